/* The registry agent: serves the requests of agent_protocol.h from the
 * registry of the Wine prefix it runs in, through the registry API, so that
 * every type and byte comes through exactly. */

#define WIN32_LEAN_AND_MEAN
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600 /* RegDeleteTreeW, CompareStringOrdinal */
#endif
#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>
/* After windows.h, which it needs. */
#include <ntsecapi.h>

#include "agent_protocol.h"

/* ---- Stack protector --------------------------------------------------------- */

/* The stack protector's guard and its end, in place of libssp's: libssp
 * draws the guard from the Windows crypto provider, which under Wine loads
 * crypt32, rsaenh, user32 and gdi32 and made each start of the agent take
 * about 40 ms longer. RtlGenRandom gives the same random bytes without them. */
#if defined(__SSP__) || defined(__SSP_STRONG__) || defined(__SSP_ALL__)
uintptr_t __stack_chk_guard;

__attribute__((noreturn)) void __stack_chk_fail(void) {
    static const char text[] = "*** stack smashing detected ***: terminated\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, sizeof text - 1, &written, NULL);
    TerminateProcess(GetCurrentProcess(), 3);
    for (;;) {
    }
}

/* Runs before any function the guard protects. */
__attribute__((constructor, no_stack_protector)) static void setup_stack_guard(void) {
    if (!RtlGenRandom(&__stack_chk_guard, sizeof __stack_chk_guard) || __stack_chk_guard == 0) {
        /* libssp's own last resort: a NUL, a line end and 0xff stop most
         * string overflows at the guard. */
        __stack_chk_guard = (uintptr_t)0xff0a0000u;
    }
}
#endif

/* ---- Standard input and output ------------------------------------------ */

static HANDLE in_handle;
static HANDLE out_handle;

/* 1 when all n bytes were read; 0 at the end of input or on a read error. */
static int read_all(void* buffer, DWORD n) {
    unsigned char* p = (unsigned char*)buffer;
    while (n > 0) {
        DWORD got = 0;
        if (!ReadFile(in_handle, p, n, &got, NULL) || got == 0) return 0;
        p += got;
        n -= got;
    }
    return 1;
}

static void write_all(const void* buffer, DWORD n) {
    const unsigned char* p = (const unsigned char*)buffer;
    while (n > 0) {
        DWORD put = 0;
        /* The host is gone: nobody is left to answer. */
        if (!WriteFile(out_handle, p, n, &put, NULL) || put == 0) ExitProcess(2);
        p += put;
        n -= put;
    }
}

/* ---- Answers --------------------------------------------------------------- */

typedef struct {
    unsigned char* data;
    size_t len;
    size_t cap;
} Buffer;

static void put_bytes(Buffer* b, const void* bytes, size_t n) {
    if (b->len + n > b->cap) {
        size_t cap = b->cap ? b->cap : 256;
        while (cap < b->len + n) cap *= 2;
        b->data = (unsigned char*)realloc(b->data, cap);
        /* Out of memory: ending is the clearest answer the host can get. */
        if (!b->data) ExitProcess(3);
        b->cap = cap;
    }
    if (n) memcpy(b->data + b->len, bytes, n);
    b->len += n;
}

static void put_u8(Buffer* b, unsigned v) {
    unsigned char c = (unsigned char)v;
    put_bytes(b, &c, 1);
}

static void put_u32(Buffer* b, DWORD v) {
    unsigned char c[4];
    c[0] = (unsigned char)(v & 0xFF);
    c[1] = (unsigned char)((v >> 8) & 0xFF);
    c[2] = (unsigned char)((v >> 16) & 0xFF);
    c[3] = (unsigned char)((v >> 24) & 0xFF);
    put_bytes(b, c, 4);
}

/* Writes v over the four bytes at `at` (a count put before it was known). */
static void patch_u32(Buffer* b, size_t at, DWORD v) {
    b->data[at] = (unsigned char)(v & 0xFF);
    b->data[at + 1] = (unsigned char)((v >> 8) & 0xFF);
    b->data[at + 2] = (unsigned char)((v >> 16) & 0xFF);
    b->data[at + 3] = (unsigned char)((v >> 24) & 0xFF);
}

static void put_str(Buffer* b, const WCHAR* s, size_t units) {
    size_t i;
    put_u32(b, (DWORD)units);
    for (i = 0; i < units; ++i) {
        put_u8(b, s[i] & 0xFF);
        put_u8(b, s[i] >> 8);
    }
}

static void put_blob(Buffer* b, const void* bytes, DWORD n) {
    put_u32(b, n);
    put_bytes(b, bytes, n);
}

static void put_ascii(Buffer* b, const char* text) {
    size_t i, n = strlen(text);
    put_u32(b, (DWORD)n);
    for (i = 0; i < n; ++i) {
        put_u8(b, (unsigned char)text[i]);
        put_u8(b, 0);
    }
}

static void send_answer(Buffer* b) {
    unsigned char len[4];
    len[0] = (unsigned char)(b->len & 0xFF);
    len[1] = (unsigned char)((b->len >> 8) & 0xFF);
    len[2] = (unsigned char)((b->len >> 16) & 0xFF);
    len[3] = (unsigned char)((b->len >> 24) & 0xFF);
    write_all(len, 4);
    write_all(b->data, (DWORD)b->len);
    b->len = 0;
}

static void answer_status(Buffer* b, unsigned status) {
    put_u8(b, status);
    send_answer(b);
}

static void answer_error(Buffer* b, unsigned step, DWORD index, LONG code, int restored,
                         const char* detail) {
    put_u8(b, AGENT_ERROR);
    put_u8(b, step);
    put_u32(b, index);
    put_u32(b, (DWORD)code);
    put_u8(b, restored ? 1 : 0);
    put_ascii(b, detail);
    send_answer(b);
}

static void answer_bad_request(Buffer* b, const char* detail) {
    put_u8(b, AGENT_BAD_REQUEST);
    put_ascii(b, detail);
    send_answer(b);
}

/* ---- Requests -------------------------------------------------------------- */

typedef struct {
    const unsigned char* p;
    size_t left;
    const char* bad; /* why the request is malformed; NULL while it is fine */
} Reader;

static unsigned get_u8(Reader* r) {
    if (r->bad || r->left < 1) {
        if (!r->bad) r->bad = "request ends early";
        return 0;
    }
    r->left -= 1;
    return *r->p++;
}

static DWORD get_u32(Reader* r) {
    DWORD v;
    if (r->bad || r->left < 4) {
        if (!r->bad) r->bad = "request ends early";
        return 0;
    }
    v = (DWORD)r->p[0] | ((DWORD)r->p[1] << 8) | ((DWORD)r->p[2] << 16) | ((DWORD)r->p[3] << 24);
    r->p += 4;
    r->left -= 4;
    return v;
}

/* A NUL-terminated copy of a counted string (free it), or NULL when the
 * request is malformed. */
static WCHAR* get_str(Reader* r) {
    DWORD units = get_u32(r), i;
    WCHAR* s;
    if (r->bad) return NULL;
    if (units > r->left / 2) {
        r->bad = "string longer than the request";
        return NULL;
    }
    s = (WCHAR*)malloc(((size_t)units + 1) * sizeof(WCHAR));
    if (!s) ExitProcess(3);
    for (i = 0; i < units; ++i) {
        s[i] = (WCHAR)(r->p[2 * i] | (r->p[2 * i + 1] << 8));
        if (s[i] == 0) {
            free(s);
            r->bad = "a path or name holds a NUL";
            return NULL;
        }
    }
    s[units] = 0;
    r->p += 2 * (size_t)units;
    r->left -= 2 * (size_t)units;
    return s;
}

/* The blob's bytes inside the request. */
static const unsigned char* get_blob(Reader* r, DWORD* size) {
    const unsigned char* data;
    *size = get_u32(r);
    if (r->bad) return NULL;
    if (*size > r->left) {
        r->bad = "data longer than the request";
        return NULL;
    }
    data = r->p;
    r->p += *size;
    r->left -= *size;
    return data;
}

typedef struct {
    HKEY root;
    REGSAM view;
    WCHAR* path;
} Key;

static int get_key(Reader* r, Key* key) {
    unsigned root = get_u8(r), view = get_u8(r);
    key->path = NULL;
    if (r->bad) return 0;
    if (root != AGENT_ROOT_CURRENT_USER && root != AGENT_ROOT_LOCAL_MACHINE) {
        r->bad = "unknown root";
        return 0;
    }
    if (view != AGENT_VIEW_NATIVE && view != AGENT_VIEW_32) {
        r->bad = "unknown view";
        return 0;
    }
    key->root = root == AGENT_ROOT_CURRENT_USER ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    key->view = view == AGENT_VIEW_32 ? KEY_WOW64_32KEY : 0;
    key->path = get_str(r);
    return key->path != NULL;
}

/* ---- Registry helpers ------------------------------------------------------ */

static LONG open_key(const Key* key, REGSAM access, HKEY* h) {
    return RegOpenKeyExW(key->root, key->path, 0, access | key->view, h);
}

/* Reads a value exactly: its type and every byte (malloc'd, free it). */
static LONG read_value(HKEY h, const WCHAR* name, DWORD* type, BYTE** data, DWORD* size) {
    for (;;) {
        DWORD need = 0;
        LONG rc = RegQueryValueExW(h, name, NULL, type, NULL, &need);
        if (rc != ERROR_SUCCESS) return rc;
        *data = (BYTE*)malloc(need ? need : 1);
        if (!*data) ExitProcess(3);
        *size = need;
        rc = RegQueryValueExW(h, name, NULL, type, *data, size);
        if (rc == ERROR_SUCCESS) return rc;
        free(*data);
        *data = NULL;
        /* The value grew in between: ask again. */
        if (rc != ERROR_MORE_DATA) return rc;
    }
}

/* Writes exactly `size` bytes. RegSetValueExW (on Windows and in Wine) adds
 * a terminator to a string whose last unit is not NUL when the unit after
 * the data happens to be NUL; the data is copied before a non-NUL tail so
 * that a string without its terminator, or of odd length, stays as sent. */
static LONG write_value(HKEY h, const WCHAR* name, DWORD type, const BYTE* data, DWORD size) {
    LONG rc;
    BYTE* copy = (BYTE*)malloc((size_t)size + 4);
    if (!copy) ExitProcess(3);
    if (size) memcpy(copy, data, size);
    memset(copy + size, 0xFF, 4);
    rc = RegSetValueExW(h, name, 0, type, copy, size);
    free(copy);
    return rc;
}

/* ---- Read requests --------------------------------------------------------- */

/* Opens the key a read request names (the key must be all the request
   holds). Returns 1 with the open key in *h; otherwise answers the request
   (a bad request, NOT_FOUND, or the error) and returns 0. */
static int open_requested_key(Reader* r, Buffer* out, REGSAM access, HKEY* h) {
    Key key;
    LONG rc;
    if (!get_key(r, &key) || r->left) {
        free(key.path);
        answer_bad_request(out, r->bad ? r->bad : "trailing bytes");
        return 0;
    }
    rc = open_key(&key, access, h);
    free(key.path);
    if (rc == ERROR_FILE_NOT_FOUND) {
        answer_status(out, AGENT_NOT_FOUND);
        return 0;
    }
    if (rc != ERROR_SUCCESS) {
        answer_error(out, AGENT_STEP_READ, AGENT_NO_INDEX, rc, 1, "RegOpenKeyExW failed");
        return 0;
    }
    return 1;
}

static void serve_key_exists(Reader* r, Buffer* out) {
    HKEY h;
    if (!open_requested_key(r, out, KEY_QUERY_VALUE, &h)) return;
    RegCloseKey(h);
    answer_status(out, AGENT_OK);
}

static void serve_list_keys(Reader* r, Buffer* out) {
    HKEY h;
    LONG rc;
    DWORD count = 0, i;
    size_t countAt;
    static WCHAR name[32768];
    if (!open_requested_key(r, out, KEY_ENUMERATE_SUB_KEYS, &h)) return;
    put_u8(out, AGENT_OK);
    countAt = out->len;
    put_u32(out, 0);
    for (i = 0;; ++i) {
        DWORD len = sizeof name / sizeof name[0];
        rc = RegEnumKeyExW(h, i, name, &len, NULL, NULL, NULL, NULL);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) {
            RegCloseKey(h);
            out->len = 0;
            answer_error(out, AGENT_STEP_READ, AGENT_NO_INDEX, rc, 1, "RegEnumKeyExW failed");
            return;
        }
        put_str(out, name, len);
        ++count;
    }
    RegCloseKey(h);
    patch_u32(out, countAt, count);
    send_answer(out);
}

static void serve_list_values(Reader* r, Buffer* out) {
    HKEY h;
    LONG rc;
    DWORD count = 0, i, dataCap = 4096;
    size_t countAt;
    static WCHAR name[32768];
    BYTE* data;
    if (!open_requested_key(r, out, KEY_QUERY_VALUE, &h)) return;
    data = (BYTE*)malloc(dataCap);
    if (!data) ExitProcess(3);
    put_u8(out, AGENT_OK);
    countAt = out->len;
    put_u32(out, 0);
    for (i = 0;;) {
        DWORD len = sizeof name / sizeof name[0], type = 0, size = dataCap;
        rc = RegEnumValueW(h, i, name, &len, NULL, &type, data, &size);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc == ERROR_MORE_DATA && size > dataCap) {
            /* Same index again with room for its data. */
            free(data);
            dataCap = size;
            data = (BYTE*)malloc(dataCap);
            if (!data) ExitProcess(3);
            continue;
        }
        if (rc != ERROR_SUCCESS) {
            free(data);
            RegCloseKey(h);
            out->len = 0;
            answer_error(out, AGENT_STEP_READ, AGENT_NO_INDEX, rc, 1, "RegEnumValueW failed");
            return;
        }
        put_str(out, name, len);
        put_u32(out, type);
        put_blob(out, data, size);
        ++count;
        ++i;
    }
    free(data);
    RegCloseKey(h);
    patch_u32(out, countAt, count);
    send_answer(out);
}

static void serve_get_value(Reader* r, Buffer* out) {
    Key key;
    WCHAR* name = NULL;
    HKEY h;
    LONG rc;
    DWORD type = 0, size = 0;
    BYTE* data = NULL;
    if (get_key(r, &key)) name = get_str(r);
    if (!name || r->left) {
        free(key.path);
        free(name);
        answer_bad_request(out, r->bad ? r->bad : "trailing bytes");
        return;
    }
    rc = open_key(&key, KEY_QUERY_VALUE, &h);
    free(key.path);
    if (rc == ERROR_SUCCESS) {
        rc = read_value(h, name, &type, &data, &size);
        RegCloseKey(h);
    }
    free(name);
    if (rc == ERROR_FILE_NOT_FOUND) {
        answer_status(out, AGENT_NOT_FOUND);
    } else if (rc != ERROR_SUCCESS) {
        answer_error(out, AGENT_STEP_READ, AGENT_NO_INDEX, rc, 1, "reading the value failed");
    } else {
        put_u8(out, AGENT_OK);
        put_u32(out, type);
        put_blob(out, data, size);
        send_answer(out);
    }
    free(data);
}

/* ---- Apply ----------------------------------------------------------------- */

typedef struct {
    unsigned kind;
    Key key;
    WCHAR* name;
    DWORD type;
    const BYTE* data;
    DWORD size;
    /* What was there before. */
    int keyExisted;
    WCHAR* createdTop; /* the first missing key of the path, which undo deletes */
    int oldExists;
    DWORD oldType;
    BYTE* oldData;
    DWORD oldSize;
} Change;

static void free_changes(Change* changes, DWORD n) {
    DWORD i;
    for (i = 0; i < n; ++i) {
        free(changes[i].key.path);
        free(changes[i].name);
        free(changes[i].createdTop);
        free(changes[i].oldData);
    }
    free(changes);
}

static int has_name(const Change* c) {
    return c->kind == AGENT_CHANGE_SET || c->kind == AGENT_CHANGE_DELETE_VALUE;
}

static int same_name(const WCHAR* a, const WCHAR* b) {
    return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

/* Whether change j names the same value (or key) as change i. */
static int same_target(const Change* i, const Change* j) {
    if (i->key.root != j->key.root || i->key.view != j->key.view) return 0;
    if (!same_name(i->key.path, j->key.path)) return 0;
    if (!has_name(i) || !has_name(j)) return i->kind == j->kind;
    return same_name(i->name, j->name);
}

/* The shortest prefix of the change's path that does not exist yet. */
static LONG find_created_top(Change* c) {
    const WCHAR* path = c->key.path;
    size_t len = wcslen(path), end;
    for (end = 1; end <= len; ++end) {
        if (end < len && path[end] != L'\\') continue;
        {
            Key prefix = c->key;
            HKEY h;
            LONG rc;
            WCHAR* part = (WCHAR*)malloc((end + 1) * sizeof(WCHAR));
            if (!part) ExitProcess(3);
            memcpy(part, path, end * sizeof(WCHAR));
            part[end] = 0;
            prefix.path = part;
            rc = open_key(&prefix, KEY_QUERY_VALUE, &h);
            if (rc == ERROR_SUCCESS) {
                RegCloseKey(h);
                free(part);
                continue;
            }
            if (rc != ERROR_FILE_NOT_FOUND) {
                free(part);
                return rc;
            }
            c->createdTop = part;
            return ERROR_SUCCESS;
        }
    }
    return ERROR_SUCCESS;
}

static LONG read_old(Change* c) {
    HKEY h;
    LONG rc;
    if (c->kind == AGENT_CHANGE_DELETE_KEY) return ERROR_SUCCESS;
    rc = open_key(&c->key, KEY_QUERY_VALUE, &h);
    if (rc == ERROR_FILE_NOT_FOUND) return find_created_top(c);
    if (rc != ERROR_SUCCESS) return rc;
    c->keyExisted = 1;
    if (has_name(c)) {
        rc = read_value(h, c->name, &c->oldType, &c->oldData, &c->oldSize);
        if (rc == ERROR_SUCCESS) {
            c->oldExists = 1;
        } else if (rc == ERROR_FILE_NOT_FOUND) {
            rc = ERROR_SUCCESS;
        }
    }
    RegCloseKey(h);
    return rc;
}

/* Deletes the key at `path` below the key's root (in its view) with its
 * subtree. A key that is already gone is no error. */
static LONG delete_tree(const Key* key, const WCHAR* path) {
    const WCHAR* slash = wcsrchr(path, L'\\');
    HKEY parent;
    LONG rc;
    if (slash) {
        Key parentKey = *key;
        WCHAR* parentPath = (WCHAR*)malloc(((size_t)(slash - path) + 1) * sizeof(WCHAR));
        if (!parentPath) ExitProcess(3);
        memcpy(parentPath, path, (size_t)(slash - path) * sizeof(WCHAR));
        parentPath[slash - path] = 0;
        parentKey.path = parentPath;
        rc = open_key(&parentKey, KEY_ALL_ACCESS, &parent);
        free(parentPath);
        if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS) return rc;
        rc = RegDeleteTreeW(parent, slash + 1);
        RegCloseKey(parent);
    } else {
        rc = RegDeleteTreeW(key->root, path);
    }
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

/* Sets *step to the step that failed. */
static LONG write_change(const Change* c, unsigned* step) {
    HKEY h;
    LONG rc;
    if (c->kind == AGENT_CHANGE_DELETE_KEY) {
        *step = AGENT_STEP_WRITE;
        return delete_tree(&c->key, c->key.path);
    }
    rc = RegCreateKeyExW(c->key.root, c->key.path, 0, NULL, REG_OPTION_NON_VOLATILE,
                         KEY_SET_VALUE | KEY_QUERY_VALUE | c->key.view, NULL, &h, NULL);
    *step = AGENT_STEP_CREATE_KEY;
    if (rc != ERROR_SUCCESS) return rc;
    *step = AGENT_STEP_WRITE;
    if (c->kind == AGENT_CHANGE_SET) {
        rc = write_value(h, c->name, c->type, c->data, c->size);
    } else if (c->kind == AGENT_CHANGE_DELETE_VALUE) {
        rc = RegDeleteValueW(h, c->name);
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    }
    RegCloseKey(h);
    return rc;
}

/* ERROR_SUCCESS when the value holds exactly the type and bytes given
 * (exists = 0: when it is missing); ERROR_INVALID_DATA when it differs. */
static LONG check_value(const Key* key, const WCHAR* name, int exists, DWORD type, const BYTE* data,
                        DWORD size) {
    HKEY h;
    DWORD nowType = 0, nowSize = 0;
    BYTE* now = NULL;
    LONG rc = open_key(key, KEY_QUERY_VALUE, &h);
    if (rc == ERROR_FILE_NOT_FOUND && !exists) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    rc = read_value(h, name, &nowType, &now, &nowSize);
    RegCloseKey(h);
    if (rc == ERROR_FILE_NOT_FOUND) return exists ? ERROR_INVALID_DATA : ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    if (!exists || nowType != type || nowSize != size || (size && memcmp(now, data, size) != 0)) {
        rc = ERROR_INVALID_DATA;
    }
    free(now);
    return rc;
}

static LONG check_change(const Change* c) {
    if (c->kind == AGENT_CHANGE_SET) {
        return check_value(&c->key, c->name, 1, c->type, c->data, c->size);
    }
    if (c->kind == AGENT_CHANGE_DELETE_VALUE) return check_value(&c->key, c->name, 0, 0, NULL, 0);
    {
        HKEY h;
        LONG rc = open_key(&c->key, KEY_QUERY_VALUE, &h);
        if (rc == ERROR_SUCCESS) RegCloseKey(h);
        if (c->kind == AGENT_CHANGE_DELETE_KEY) {
            if (rc == ERROR_SUCCESS) return ERROR_INVALID_DATA;
            return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
        }
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_DATA : rc;
    }
}

/* Puts back what changes [0, count) found, newest first, deletes the keys
 * they created, then checks it all. 1 when everything is as before. */
static int restore(const Change* changes, DWORD count) {
    int ok = 1;
    DWORD i;
    for (i = count; i-- > 0;) {
        const Change* c = &changes[i];
        HKEY h;
        LONG rc;
        if (!has_name(c) || !c->keyExisted) continue;
        rc = open_key(&c->key, KEY_SET_VALUE, &h);
        if (rc != ERROR_SUCCESS) {
            ok = 0;
            continue;
        }
        if (c->oldExists) {
            rc = write_value(h, c->name, c->oldType, c->oldData, c->oldSize);
        } else {
            rc = RegDeleteValueW(h, c->name);
            if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
        }
        RegCloseKey(h);
        if (rc != ERROR_SUCCESS) ok = 0;
    }
    for (i = count; i-- > 0;) {
        if (changes[i].createdTop &&
            delete_tree(&changes[i].key, changes[i].createdTop) != ERROR_SUCCESS) {
            ok = 0;
        }
    }
    for (i = 0; i < count; ++i) {
        const Change* c = &changes[i];
        if (c->createdTop) {
            Key top = c->key;
            HKEY h;
            LONG rc;
            top.path = c->createdTop;
            rc = open_key(&top, KEY_QUERY_VALUE, &h);
            if (rc == ERROR_SUCCESS) RegCloseKey(h);
            if (rc != ERROR_FILE_NOT_FOUND) ok = 0;
        } else if (has_name(c) && check_value(&c->key, c->name, c->oldExists, c->oldType,
                                              c->oldData, c->oldSize) != ERROR_SUCCESS) {
            ok = 0;
        }
    }
    return ok;
}

static void serve_apply(Reader* r, Buffer* out) {
    DWORD n = get_u32(r), i;
    Change* changes;
    LONG rc;
    if (r->bad) {
        answer_bad_request(out, r->bad);
        return;
    }
    /* Each change takes at least 7 bytes: a larger count is a lie. */
    if (n > r->left / 7) {
        answer_bad_request(out, "more changes than the request holds");
        return;
    }
    changes = (Change*)calloc(n ? n : 1, sizeof(Change));
    if (!changes) ExitProcess(3);
    for (i = 0; i < n && !r->bad; ++i) {
        Change* c = &changes[i];
        c->kind = get_u8(r);
        if (!get_key(r, &c->key)) break;
        if (c->kind == AGENT_CHANGE_SET) {
            c->name = get_str(r);
            c->type = get_u32(r);
            c->data = get_blob(r, &c->size);
        } else if (c->kind == AGENT_CHANGE_DELETE_VALUE) {
            c->name = get_str(r);
        } else if (c->kind != AGENT_CHANGE_CREATE_KEY && c->kind != AGENT_CHANGE_DELETE_KEY &&
                   !r->bad) {
            r->bad = "unknown change";
        }
    }
    if (r->bad || r->left) {
        free_changes(changes, n);
        answer_bad_request(out, r->bad ? r->bad : "trailing bytes");
        return;
    }

    for (i = 0; i < n; ++i) {
        rc = read_old(&changes[i]);
        if (rc != ERROR_SUCCESS) {
            free_changes(changes, n);
            answer_error(out, AGENT_STEP_READ, i, rc, 1, "reading the old value failed");
            return;
        }
    }
    for (i = 0; i < n; ++i) {
        unsigned step;
        rc = write_change(&changes[i], &step);
        if (rc != ERROR_SUCCESS) {
            /* The failed change may have created keys before it failed. */
            const int restored = restore(changes, i + 1);
            free_changes(changes, n);
            answer_error(out, step, i, rc, restored,
                         step == AGENT_STEP_CREATE_KEY ? "creating the key failed"
                                                       : "writing the value failed");
            return;
        }
    }
    for (i = 0; i < n; ++i) {
        DWORD j;
        int superseded = 0;
        for (j = i + 1; j < n && !superseded; ++j) {
            superseded = same_target(&changes[i], &changes[j]);
        }
        if (superseded) continue;
        rc = check_change(&changes[i]);
        if (rc != ERROR_SUCCESS) {
            const int restored = restore(changes, n);
            free_changes(changes, n);
            answer_error(out, AGENT_STEP_READ_BACK, i, rc, restored,
                         "the value read back differs from the one written");
            return;
        }
    }
    free_changes(changes, n);
    answer_status(out, AGENT_OK);
}

/* ---- Main loop ------------------------------------------------------------- */

int wmain(void) {
    Buffer out = {NULL, 0, 0};
    unsigned char* body = NULL;
    in_handle = GetStdHandle(STD_INPUT_HANDLE);
    out_handle = GetStdHandle(STD_OUTPUT_HANDLE);
    /* Nothing may turn a LF into CR LF, should the C library ever write. */
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);

    for (;;) {
        unsigned char len[4];
        DWORD size;
        Reader r;
        if (!read_all(len, 4)) break;
        size = (DWORD)len[0] | ((DWORD)len[1] << 8) | ((DWORD)len[2] << 16) | ((DWORD)len[3] << 24);
        if (size < 1 || size > AGENT_MAX_FRAME) {
            answer_bad_request(&out, "frame length out of range");
            break;
        }
        free(body);
        body = (unsigned char*)malloc(size);
        if (!body) ExitProcess(3);
        if (!read_all(body, size)) break;
        r.p = body + 1;
        r.left = size - 1;
        r.bad = NULL;
        switch (body[0]) {
            case AGENT_OP_HELLO:
                get_u32(&r);
                if (r.bad || r.left) {
                    answer_bad_request(&out, r.bad ? r.bad : "trailing bytes");
                    break;
                }
                put_u8(&out, AGENT_OK);
                put_u32(&out, AGENT_PROTOCOL_VERSION);
                put_u32(&out, (DWORD)(sizeof(void*) * 8));
                send_answer(&out);
                break;
            case AGENT_OP_KEY_EXISTS:
                serve_key_exists(&r, &out);
                break;
            case AGENT_OP_LIST_KEYS:
                serve_list_keys(&r, &out);
                break;
            case AGENT_OP_LIST_VALUES:
                serve_list_values(&r, &out);
                break;
            case AGENT_OP_GET_VALUE:
                serve_get_value(&r, &out);
                break;
            case AGENT_OP_APPLY:
                serve_apply(&r, &out);
                break;
            default:
                answer_bad_request(&out, "unknown request");
                break;
        }
    }
    free(body);
    free(out.data);
    return 0;
}
