// The file operations the system uses. Failures are results, never
// exceptions. Paths are byte strings; file names are matched without regard
// to (ASCII) case, as on Windows: an operation on "Update.ini" finds an
// existing "update.ini".

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a path names (a symbolic link followed).
enum class FileKind {
    Missing,  // nothing, or nothing that can be looked at
    File,     // a regular file
    Folder,
    Other,  // a named pipe, a device or a socket: never opened to be read
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;

    // The path of the existing file or folder that matches `path` when
    // compared without regard to case (component by component). Returns
    // `path` itself when nothing matches or it exists exactly.
    virtual std::string Resolve(const std::string& path) = 0;

    // Names (no folder) of the entries in `dir` whose names match the
    // wildcard `pattern` ("*" and "?") without regard to case. Files only
    // when filesOnly; hidden files included. Sorted by name without regard
    // to case, ties by bytes. A missing folder gives an empty list.
    virtual std::vector<std::string> List(const std::string& dir, const std::string& pattern,
                                          bool filesOnly) = 0;

    virtual bool Exists(const std::string& path) = 0;
    // What `path` names; Missing when nothing does or it cannot be looked at.
    virtual FileKind KindOf(const std::string& path) = 0;
    virtual bool CreateDir(const std::string& path) = 0;  // no parents
    virtual bool DeleteFile(const std::string& path) = 0;
    // Fails when `to` exists, as Windows' rename does.
    virtual bool RenameFile(const std::string& from, const std::string& to) = 0;
    // Gives the file `from` a second name `to` in the same file system (a
    // hard link). False when `to` exists, `from` is missing, or the file
    // system has no such links; nothing changes then.
    virtual bool LinkFile(const std::string& from, const std::string& to) = 0;
    // Renames `from` to `to`, replacing an existing `to` in one step: at
    // every moment `to` names either the old file or the new one. The folder
    // is flushed to disk afterwards, so the rename survives a power cut.
    // When both already name one file (hard links), `from` goes and `to`
    // stays. False when it cannot be made; nothing changes then.
    virtual bool ReplaceFile(const std::string& from, const std::string& to) = 0;

    // Whole-file read of a regular file, at most `maxBytes` long. Never
    // waits: a named pipe or a device is not opened for reading. False when
    // the file cannot be read; errno says why: ENOENT and the other errors
    // of opening it, EISDIR for a folder, ESPIPE for anything else that is
    // no regular file (a pipe, a device, a socket), EFBIG for a file larger
    // than `maxBytes`. `data` is empty then.
    virtual bool ReadFile(const std::string& path, std::string& data, size_t maxBytes) = 0;
    bool ReadFile(const std::string& path, std::string& data) {
        return ReadFile(path, data, SIZE_MAX);
    }
    // The first `bytes` bytes of a regular file (all of it when it is
    // shorter); false as ReadFile.
    virtual bool ReadFileStart(const std::string& path, std::string& data, size_t bytes) = 0;

    // A regular file opened for reading in pieces. Reads see the file that
    // was opened, also after its name is given to another file.
    class OpenFile {
      public:
        virtual ~OpenFile() = default;
        // Its size when it was opened.
        virtual size_t Size() const = 0;
        // Reads `len` bytes from `offset` into `buf`. False when they cannot
        // all be read (errno says why; EIO when the file got shorter).
        virtual bool ReadAt(size_t offset, char* buf, size_t len) = 0;
    };
    // The file opened for reading; nullptr when it cannot be opened or is no
    // regular file (errno says why).
    virtual std::unique_ptr<OpenFile> OpenForReading(const std::string& path) = 0;

    // The one way a file is replaced: stage, then commit. The new content
    // waits in a temporary file in the same folder as the file (a symbolic
    // link is followed to its target) until it is committed.
    struct Staged {
        std::string target;  // the file that will be replaced
        std::string temp;    // the temporary file holding the new content
        // The folder of both as it was opened when staging: the commit and
        // the discard go through it, so that a folder renamed meanwhile
        // keeps neither a temporary file nor the new content from its file.
        // Null for a file system that has no such handle.
        std::shared_ptr<const int> folder;
    };

    // Writes `data` to a temporary file beside `path`, with the old file's
    // mode (a new file: 0666 less the umask) and owner, and flushes it to
    // disk. The owner is kept where the system permits it: an unprivileged
    // user cannot give a file away, and then the temporary file stays the
    // user's own (the content matters more). Never creates a folder.
    // True: `staged` holds the file to commit or discard. False: a file
    // marked read-only (its owner has no write bit, which stops root too)
    // is not replaced (as on Windows), or the temporary
    // file could not be written; nothing is left behind and `error` says
    // why (strerror text).
    virtual bool Stage(const std::string& path, const std::string& data, Staged& staged,
                       std::string& error) = 0;
    // Renames the staged file over its target and flushes the folder.
    // True: the target holds the new content. False: the target is
    // untouched, the temporary file is removed and `error` says why.
    virtual bool Commit(const Staged& staged, std::string& error) = 0;
    // Removes a staged file that will not be committed.
    virtual void Discard(const Staged& staged) = 0;

    // Replaces `path` with `data`: Stage, then Commit. On failure the old
    // file is untouched and `error` says why.
    virtual bool WriteFileAtomic(const std::string& path, const std::string& data,
                                 std::string& error) {
        Staged staged;
        return Stage(path, data, staged, error) && Commit(staged, error);
    }
};

// The real file system.
std::shared_ptr<FileSystem> MakeLocalFileSystem();

// The user's home folder: $HOME, else the one of the user's password entry;
// without a trailing "/". Empty when neither names one.
std::string HomeFolder();
