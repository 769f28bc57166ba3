// A file system for tests that fails chosen calls and passes the rest to the real one.

#include "faulty_file_system.h"

#include <cerrno>

namespace {

// Changes ASCII letters only, 'A' (65) to 'a' (97). Other bytes, such as those of UTF-8 umlauts,
// stay and must match exactly.
std::string Lowered(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return s;
}

// A prefix counts only at a folder boundary: "/a/b/c" is under "/a/b", but "/a/bc" is not. The
// size check comes first so that p[r.size()] exists.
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

// Clears only the faults set through the two Fail methods. The public switches, the undeletable
// files and the change counter keep their values.
void FaultyFileSystem::ClearFaults() {
    allWritesError_.clear();
    failUnder_.clear();
}

std::string FaultyFileSystem::FaultFor(const std::string& path) const {
    // The entry added first wins when several cover the path.
    for (const auto& [root, error] : failUnder_) {
        // As the real calls would: the caller may read errno.
        if (IsUnder(path, root)) {
            errno = error == "No space left on device" ? ENOSPC : EACCES;
            return error;
        }
    }
    return {};
}

bool FaultyFileSystem::Allowed() {
    // Takes the number before counting on, so the first change is 0 and the default -1 matches
    // none. Failed changes use up a number too.
    const int number = changes++;
    if (number == killAtChange || killed_) {
        killed_ = true;
        throw Killed{};
    }
    return !readOnly && number != failChange;
}

bool FaultyFileSystem::CreateDir(const std::string& path) {
    // Allowed comes first so that the attempt is counted even when a path fault then refuses it.
    return Allowed() && FaultFor(path).empty() && real_->CreateDir(path);
}

bool FaultyFileSystem::DeleteFile(const std::string& path) {
    return Allowed() && FaultFor(path).empty() && undeletable.count(path) == 0 &&
           real_->DeleteFile(path);
}

bool FaultyFileSystem::RenameFile(const std::string& from, const std::string& to) {
    return Allowed() && FaultFor(from).empty() && FaultFor(to).empty() &&
           real_->RenameFile(from, to);
}

bool FaultyFileSystem::LinkFile(const std::string& from, const std::string& to) {
    return Allowed() && !noLinks && FaultFor(from).empty() && FaultFor(to).empty() &&
           real_->LinkFile(from, to);
}

// Replacing a file deletes the old one, so an undeletable target stays.
bool FaultyFileSystem::ReplaceFile(const std::string& from, const std::string& to) {
    return Allowed() && undeletable.count(to) == 0 && FaultFor(from).empty() &&
           FaultFor(to).empty() && real_->ReplaceFile(from, to);
}

bool FaultyFileSystem::Stage(const std::string& path, const std::string& data, Staged& staged,
                             std::string& error) {
    // Recorded before any check, so the path is listed even if the change fails or throws Killed.
    writes.push_back(path);
    if (!Allowed()) {
        error = readOnly ? "Permission denied" : "Input/output error";
        return false;
    }
    // The error for all writes takes precedence over one for this path, and the size is checked
    // only if neither applies. Data exactly as large as freeSpace still passes.
    error = allWritesError_.empty() ? FaultFor(path) : allWritesError_;
    if (error.empty() && data.size() > freeSpace) error = "No space left on device";
    return error.empty() && real_->Stage(path, data, staged, error);
}

bool FaultyFileSystem::Commit(const Staged& staged, std::string& error) {
    if (!Allowed()) {
        // A refused commit must remove the staged data itself, because the real Commit is not
        // reached. When Allowed throws Killed this does not run, and the staged data stays behind
        // as after a real kill.
        real_->Discard(staged);
        error = "Input/output error";
        return false;
    }
    // Committing replaces the target, as ReplaceFile does.
    if (undeletable.count(staged.target) != 0) {
        real_->Discard(staged);
        error = "Permission denied";
        return false;
    }
    return real_->Commit(staged, error);
}
