#pragma once

// A wineserver pretended for tests: the lock a running server holds on its
// server folder, held by a child process, without any Wine.

#include <sys/types.h>

#include <string>

// Holds the write lock on byte 0 of `lockFile` (created when missing), as a
// running wineserver does, from a child process until the object goes away.
class LockHolder {
  public:
    explicit LockHolder(const std::string& lockFile);
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Whether the child got the lock.
    bool locked() const { return locked_; }
    // The child's process id (what a lookup of the server reports).
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int stop_ = -1;
    bool locked_ = false;
};

// The name of the server folder of `prefix`: "server-<dev>-<ino>" in hex.
std::string WineServerFolderName(const std::string& prefix);
