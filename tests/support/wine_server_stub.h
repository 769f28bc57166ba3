// Wineservers for tests: the lock a running server holds on its server
// folder, held by a child process without any Wine; and a real wineserver
// that runs with a /tmp of its own.

#pragma once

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

// A real wineserver (the one on PATH) for `prefix`, started in a mount
// namespace of its own with a private tmpfs on /tmp, as Wine runs in a
// Flatpak or a sandbox: `unshare --mount` (for a user other than root with
// `--user --map-root-user`). The prefix must lie outside /tmp. The server is
// killed (nothing saved) when the object goes away.
class SandboxedWineServer {
  public:
    explicit SandboxedWineServer(const std::string& prefix);
    ~SandboxedWineServer();
    SandboxedWineServer(const SandboxedWineServer&) = delete;
    SandboxedWineServer& operator=(const SandboxedWineServer&) = delete;

    // Empty when the server runs; else why it could not be started (no Wine,
    // unsharing not permitted here).
    const std::string& skipReason() const { return skipReason_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    std::string skipReason_;
};
