#pragma once

// A FileSystem over the real one that fails on request, for tests of full
// disks, read-only files and folders without write access. Install it with
// `Services().files = faulty;` (TestServices puts the real one back).
// A failing call changes nothing on disk and reports its failure as the
// real one would (Stage, and so WriteFileAtomic, with `error` set).

#include <memory>
#include <string>
#include <vector>

#include "file_system.h"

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
    bool Commit(const Staged& staged, std::string& error) override {
        return real_->Commit(staged, error);
    }
    void Discard(const Staged& staged) override { real_->Discard(staged); }

  private:
    // The error for an operation on `path`, empty when it may go ahead.
    std::string FaultFor(const std::string& path) const;

    std::shared_ptr<FileSystem> real_;
    std::string allWritesError_;
    std::vector<std::pair<std::string, std::string>> failUnder_;  // path, error
};
