#pragma once

// A file service that fails on request, over the real one: a folder without
// write access (every change fails, as for a read-only ProgramDir when not
// running as root), a disk with little or no room left (writing more file
// data than fits fails, renames and deletes still work), or single files
// that cannot be deleted.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "file_system.h"

class InjectedFiles : public FileSystem {
  public:
    explicit InjectedFiles(std::shared_ptr<FileSystem> inner = MakeLocalFileSystem())
        : inner_(std::move(inner)) {}

    bool readOnly = false;
    std::size_t freeSpace = SIZE_MAX;  // bytes one write may hold
    std::set<std::string> undeletable;
    int writes = 0;  // attempted file writes

    std::string Resolve(const std::string& path) override { return inner_->Resolve(path); }
    std::vector<std::string> List(const std::string& dir, const std::string& pattern,
                                  bool filesOnly) override {
        return inner_->List(dir, pattern, filesOnly);
    }
    bool Exists(const std::string& path) override { return inner_->Exists(path); }
    bool CreateDir(const std::string& path) override {
        return !readOnly && inner_->CreateDir(path);
    }
    bool DeleteFile(const std::string& path) override {
        return !readOnly && undeletable.count(path) == 0 && inner_->DeleteFile(path);
    }
    bool RenameFile(const std::string& from, const std::string& to) override {
        return !readOnly && inner_->RenameFile(from, to);
    }
    bool ReadFile(const std::string& path, std::string& data) override {
        return inner_->ReadFile(path, data);
    }
    bool Stage(const std::string& path, const std::string& data, Staged& staged,
               std::string& error) override {
        ++writes;
        if (readOnly) {
            error = "Permission denied";
            return false;
        }
        if (data.size() > freeSpace) {
            error = "No space left on device";
            return false;
        }
        return inner_->Stage(path, data, staged, error);
    }
    bool Commit(const Staged& staged, std::string& error) override {
        return inner_->Commit(staged, error);
    }
    void Discard(const Staged& staged) override { inner_->Discard(staged); }

  private:
    std::shared_ptr<FileSystem> inner_;
};
