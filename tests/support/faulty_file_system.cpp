#include "faulty_file_system.h"

#include <cerrno>

namespace {

std::string Lowered(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return s;
}

bool IsUnder(const std::string& path, const std::string& root) {
    const std::string p = Lowered(path), r = Lowered(root);
    return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 &&
                      (r.back() == '/' || p[r.size()] == '/'));
}

}  // namespace

FaultyFileSystem::FaultyFileSystem(std::shared_ptr<FileSystem> real) : real_(std::move(real)) {}

void FaultyFileSystem::FailAllWrites(const std::string& error) {
    allWritesError_ = error;
}

void FaultyFileSystem::FailUnder(const std::string& path, const std::string& error) {
    failUnder_.emplace_back(path, error);
}

void FaultyFileSystem::ClearFaults() {
    allWritesError_.clear();
    failUnder_.clear();
}

std::string FaultyFileSystem::FaultFor(const std::string& path) const {
    for (const auto& [root, error] : failUnder_) {
        // As the real calls would: the caller may read errno.
        if (IsUnder(path, root)) {
            errno = error == "No space left on device" ? ENOSPC : EACCES;
            return error;
        }
    }
    return {};
}

bool FaultyFileSystem::CreateDir(const std::string& path) {
    return FaultFor(path).empty() && real_->CreateDir(path);
}

bool FaultyFileSystem::DeleteFile(const std::string& path) {
    return FaultFor(path).empty() && real_->DeleteFile(path);
}

bool FaultyFileSystem::RenameFile(const std::string& from, const std::string& to) {
    return FaultFor(from).empty() && FaultFor(to).empty() && real_->RenameFile(from, to);
}

bool FaultyFileSystem::LinkFile(const std::string& from, const std::string& to) {
    return FaultFor(from).empty() && FaultFor(to).empty() && real_->LinkFile(from, to);
}

bool FaultyFileSystem::ReplaceFile(const std::string& from, const std::string& to) {
    return FaultFor(from).empty() && FaultFor(to).empty() && real_->ReplaceFile(from, to);
}

bool FaultyFileSystem::Stage(const std::string& path, const std::string& data, Staged& staged,
                             std::string& error) {
    writes.push_back(path);
    error = allWritesError_.empty() ? FaultFor(path) : allWritesError_;
    return error.empty() && real_->Stage(path, data, staged, error);
}
