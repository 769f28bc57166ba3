#pragma once

// A file service that fails on request, over the real one: a folder without
// write access (every change fails, as for a read-only ProgramDir when not
// running as root), a disk with little or no room left (writing more file
// data than fits fails, renames and deletes still work), single files
// that cannot be deleted or replaced, one numbered change that fails, or a
// kill before one numbered change.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "file_system.h"

// Thrown instead of making the change a kill came before: nothing after it
// runs, as if the process had ended there.
struct Killed {};

class InjectedFiles : public FileSystem {
  public:
    explicit InjectedFiles(std::shared_ptr<FileSystem> inner = MakeLocalFileSystem())
        : inner_(std::move(inner)) {}

    bool readOnly = false;
    std::size_t freeSpace = SIZE_MAX;  // bytes one write may hold
    std::set<std::string> undeletable;
    int writes = 0;        // attempted file writes
    bool noLinks = false;  // a file system without hard links (FAT)
    // Changes (create, delete, rename, link, replace, stage, commit) asked
    // for so far, counted from 0; the one numbered failChange fails, and the
    // one numbered killAtChange and every later one throw Killed.
    int changes = 0;
    int failChange = -1;
    int killAtChange = -1;

    std::string Resolve(const std::string& path) override { return inner_->Resolve(path); }
    std::vector<std::string> List(const std::string& dir, const std::string& pattern,
                                  bool filesOnly) override {
        return inner_->List(dir, pattern, filesOnly);
    }
    bool Exists(const std::string& path) override { return inner_->Exists(path); }
    bool CreateDir(const std::string& path) override {
        return Allowed() && inner_->CreateDir(path);
    }
    bool DeleteFile(const std::string& path) override {
        return Allowed() && undeletable.count(path) == 0 && inner_->DeleteFile(path);
    }
    bool RenameFile(const std::string& from, const std::string& to) override {
        return Allowed() && inner_->RenameFile(from, to);
    }
    bool LinkFile(const std::string& from, const std::string& to) override {
        return Allowed() && !noLinks && inner_->LinkFile(from, to);
    }
    // Replacing a file deletes the old one, so an undeletable target stays.
    bool ReplaceFile(const std::string& from, const std::string& to) override {
        return Allowed() && undeletable.count(to) == 0 && inner_->ReplaceFile(from, to);
    }
    FileKind KindOf(const std::string& path) override { return inner_->KindOf(path); }
    using FileSystem::ReadFile;
    bool ReadFile(const std::string& path, std::string& data, size_t maxBytes) override {
        return inner_->ReadFile(path, data, maxBytes);
    }
    bool ReadFileStart(const std::string& path, std::string& data, size_t bytes) override {
        return inner_->ReadFileStart(path, data, bytes);
    }
    std::unique_ptr<OpenFile> OpenForReading(const std::string& path) override {
        return inner_->OpenForReading(path);
    }
    bool Stage(const std::string& path, const std::string& data, Staged& staged,
               std::string& error) override {
        ++writes;
        if (!Allowed()) {
            error = readOnly ? "Permission denied" : "Input/output error";
            return false;
        }
        if (data.size() > freeSpace) {
            error = "No space left on device";
            return false;
        }
        return inner_->Stage(path, data, staged, error);
    }
    bool Commit(const Staged& staged, std::string& error) override {
        if (!Allowed()) {
            inner_->Discard(staged);
            error = "Input/output error";
            return false;
        }
        // Committing replaces the target, as ReplaceFile does.
        if (undeletable.count(staged.target) != 0) {
            inner_->Discard(staged);
            error = "Permission denied";
            return false;
        }
        return inner_->Commit(staged, error);
    }
    void Discard(const Staged& staged) override { inner_->Discard(staged); }

  private:
    // Counts one change; false when it is to fail.
    bool Allowed() {
        const int number = changes++;
        if (number == killAtChange || killed_) {
            killed_ = true;
            throw Killed{};
        }
        return !readOnly && number != failChange;
    }

    std::shared_ptr<FileSystem> inner_;
    bool killed_ = false;
};
