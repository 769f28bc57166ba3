/* The protocol the registry agent speaks on its standard input and output,
 * shared by the agent (C, Windows) and the host (C++).
 *
 * The agent is a Windows console program run by the prefix's own wine. It
 * reads requests from stdin and writes one answer per request to stdout,
 * in order. It ends when stdin closes. Everything is binary: no byte of a
 * key path, name or value is ever read as text, so a CR LF or a "[" in an
 * account number is just data.
 *
 * Frame: a 32-bit little-endian length N (1 <= N <= AGENT_MAX_FRAME),
 * then N bytes of body. A request body starts with its op (u8), an answer
 * body with its status (u8). A frame whose length is out of range cannot be
 * skipped safely: the agent answers AGENT_BAD_REQUEST and ends.
 *
 * Fields, all little-endian, packed:
 *   u8, u32    unsigned integers
 *   str        u32 count of UTF-16 units, then the units (2 bytes each).
 *              No terminator. A path or name holding a NUL unit is refused
 *              (the registry API cannot carry it).
 *   blob       u32 byte count, then the bytes (value data, exactly as the
 *              registry holds them).
 *   key        u8 root (AGENT_ROOT_*), u8 view (AGENT_VIEW_*), str path.
 *              The path is relative to the root, components separated by
 *              "\" (the registry's own separator); empty is the root.
 *
 * Requests (op, fields -> answers):
 *   AGENT_OP_HELLO        u32 protocol version of the host
 *                         -> OK u32 protocol version of the agent,
 *                            u32 pointer bits of the agent (32 or 64)
 *   AGENT_OP_KEY_EXISTS   key -> OK | NOT_FOUND
 *   AGENT_OP_LIST_KEYS    key -> OK u32 n, n x str (subkey names, in the
 *                         registry's enumeration order) | NOT_FOUND
 *   AGENT_OP_LIST_VALUES  key -> OK u32 n, n x (str name, u32 type, blob
 *                         data), in enumeration order | NOT_FOUND
 *   AGENT_OP_GET_VALUE    key, str name (empty: the default value)
 *                         -> OK u32 type, blob data | NOT_FOUND (no such
 *                            key or value)
 *   AGENT_OP_APPLY        u32 n, n x change -> OK | ERROR
 *     change: u8 kind, key, then by kind
 *       AGENT_CHANGE_SET           str name, u32 type, blob data
 *       AGENT_CHANGE_DELETE_VALUE  str name (a missing value is no error)
 *       AGENT_CHANGE_CREATE_KEY    nothing
 *       AGENT_CHANGE_DELETE_KEY    nothing: deletes the key with everything
 *                                  below it (a missing key is no error).
 *                                  This undoes keys an earlier batch made;
 *                                  when the batch fails, what it deleted is
 *                                  not brought back, so send it last.
 *     All or nothing. The agent reads the old value of every change first,
 *     exactly; then creates the keys (and missing parents) and writes in
 *     order; then reads every written value back (a later change of the
 *     same value in the batch supersedes an earlier one). On any failure it
 *     writes the old values back exactly, deletes the keys the batch
 *     created, checks that, and answers ERROR naming the change and step.
 *
 * Answers:
 *   AGENT_OK           fields as above
 *   AGENT_NOT_FOUND    nothing
 *   AGENT_ERROR        u8 step (AGENT_STEP_*), u32 index of the change
 *                      (AGENT_NO_INDEX for other requests), u32 Windows
 *                      error code, u8 restored (1: every old value is back,
 *                      checked; 0: not), str detail (ASCII, for the log of
 *                      a developer; the host words the message)
 *   AGENT_BAD_REQUEST  str detail; the request was malformed
 *
 * Values are written byte for byte: a string without its terminator, an
 * odd byte count, a two-byte DWORD stay exactly as sent. */

#ifndef QUENDEL_AGENT_PROTOCOL_H
#define QUENDEL_AGENT_PROTOCOL_H

enum {
    AGENT_PROTOCOL_VERSION = 1,
    /* Large enough for any key the program reads (values are at most a few
     * KiB), small enough that a garbled length is refused at once. */
    AGENT_MAX_FRAME = 16 * 1024 * 1024
};

enum {
    AGENT_OP_HELLO = 1,
    AGENT_OP_KEY_EXISTS = 2,
    AGENT_OP_LIST_KEYS = 3,
    AGENT_OP_LIST_VALUES = 4,
    AGENT_OP_GET_VALUE = 5,
    AGENT_OP_APPLY = 6
};

enum { AGENT_ROOT_CURRENT_USER = 0, AGENT_ROOT_LOCAL_MACHINE = 1 };

/* AGENT_VIEW_32 opens keys with KEY_WOW64_32KEY: a 64-bit agent then sees
 * the local machine's Software as a 32-bit program does (Wow6432Node). */
enum { AGENT_VIEW_NATIVE = 0, AGENT_VIEW_32 = 1 };

enum {
    AGENT_CHANGE_SET = 1,
    AGENT_CHANGE_DELETE_VALUE = 2,
    AGENT_CHANGE_CREATE_KEY = 3,
    AGENT_CHANGE_DELETE_KEY = 4
};

enum { AGENT_OK = 0, AGENT_NOT_FOUND = 1, AGENT_ERROR = 2, AGENT_BAD_REQUEST = 3 };

enum {
    AGENT_STEP_READ = 1,       /* a read request, or reading an old value */
    AGENT_STEP_CREATE_KEY = 2, /* opening or creating the change's key */
    AGENT_STEP_WRITE = 3,      /* setting or deleting the value */
    AGENT_STEP_READ_BACK = 4   /* the value read back differs or is missing */
};

#define AGENT_NO_INDEX 0xFFFFFFFFu

#endif
