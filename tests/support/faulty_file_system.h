// A FileSystem over the real one that fails on request, for tests of full
// disks, read-only files and folders without write access, files that
// cannot be deleted or replaced, file systems without hard links, one
// numbered change that fails, or a kill before one numbered change. Install
// it with `Services().files = faulty;` (TestServices puts the real one
// back). A failing call changes nothing on disk and reports its failure as
// the real one would (Stage, and so WriteFileAtomic, with `error` set).

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "file_system.h"

// Thrown instead of making the change a kill came before: nothing after it
// runs, as if the process had ended there.
struct Killed {};

class FaultyFileSystem : public FileSystem {
  public:
    explicit FaultyFileSystem(std::shared_ptr<FileSystem> real = MakeLocalFileSystem());

    // Every file write (Stage, WriteFileAtomic) fails with `error` ("No
    // space left on device": a full disk).
    void FailAllWrites(const std::string& error = "No space left on device");
    // File writes, CreateDir, DeleteFile, RenameFile, LinkFile and
    // ReplaceFile fail for `path` itself and everything under it (compared
    // without regard to case): a read-only file, or a folder without write
    // access.
    void FailUnder(const std::string& path, const std::string& error = "Permission denied");
    void ClearFaults();

    // Paths a file write was asked to replace, failed or not.
    std::vector<std::string> writes;

    // Every change fails, as in a folder without write access when not
    // running as root.
    bool readOnly = false;
    // Bytes one file write may hold: a larger one fails "No space left on
    // device"; renames and deletes still work.
    std::size_t freeSpace = SIZE_MAX;
    // Files (the exact path) that cannot be deleted or replaced.
    std::set<std::string> undeletable;
    // A file system without hard links (FAT): LinkFile fails.
    bool noLinks = false;
    // Changes (create, delete, rename, link, replace, stage, commit) asked
    // for so far, counted from 0; the one numbered failChange fails, and the
    // one numbered killAtChange and every later one throw Killed.
    int changes = 0;
    int failChange = -1;
    int killAtChange = -1;

    std::string Resolve(const std::string& path) override { return real_->Resolve(path); }
    std::vector<std::string> List(const std::string& dir, const std::string& pattern,
                                  bool filesOnly) override {
        return real_->List(dir, pattern, filesOnly);
    }
    bool Exists(const std::string& path) override { return real_->Exists(path); }
    FileKind KindOf(const std::string& path) override { return real_->KindOf(path); }
    using FileSystem::ReadFile;
    bool ReadFile(const std::string& path, std::string& data, size_t maxBytes) override {
        return real_->ReadFile(path, data, maxBytes);
    }
    bool ReadFileStart(const std::string& path, std::string& data, size_t bytes) override {
        return real_->ReadFileStart(path, data, bytes);
    }
    std::unique_ptr<OpenFile> OpenForReading(const std::string& path) override {
        return real_->OpenForReading(path);
    }
    bool CreateDir(const std::string& path) override;
    bool DeleteFile(const std::string& path) override;
    bool RenameFile(const std::string& from, const std::string& to) override;
    bool LinkFile(const std::string& from, const std::string& to) override;
    bool ReplaceFile(const std::string& from, const std::string& to) override;
    bool Stage(const std::string& path, const std::string& data, Staged& staged,
               std::string& error) override;
    bool Commit(const Staged& staged, std::string& error) override;
    void Discard(const Staged& staged) override { real_->Discard(staged); }

  private:
    // Counts one change; false when it is to fail.
    bool Allowed();
    // The error for an operation on `path`, empty when it may go ahead.
    std::string FaultFor(const std::string& path) const;

    std::shared_ptr<FileSystem> real_;
    std::string allWritesError_;
    std::vector<std::pair<std::string, std::string>> failUnder_;  // path, error
    bool killed_ = false;
};
