// A child process that holds a wineserver's lock, and a real wineserver in a
// mount namespace of its own, for tests.

#include "wine_server_stub.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Runs `argv` with `prefix` as WINEPREFIX and standard error into `err`;
// with `wait` its exit status, else its process id.
int Spawn(const std::vector<std::string>& argv, const std::string& prefix, bool wait,
          std::string* err = nullptr) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> env = {"WINEPREFIX=" + prefix, "WINEDEBUG=-all"};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "WINEPREFIX=", 11) != 0 && std::strncmp(*e, "WINEDEBUG=", 10) != 0)
            env.push_back(*e);
    // args and envp only point into the strings of argv and env, so env must be complete by now: a
    // later push_back could move its strings.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the new program; dup2 clears the flag on its copy,
    // so standard error alone stays connected.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = ::fork();
    // Only standard error is kept. Exit code 127, the shell's code for a command not found, tells
    // that exec failed.
    if (pid == 0) {
        ::dup2(pipeFds[1], 2);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(null);
    ::close(pipeFds[1]);
    if (!wait) {
        ::close(pipeFds[0]);
        return pid;
    }
    char buf[512];
    ssize_t n;
    // Read to the end before waiting: a child that fills the pipe would block, and waitpid would
    // never return. The output is drained even when the caller does not want it.
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0)
        if (err) err->append(buf, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    // This is the raw wait status, not the exit code; callers compare it with 0 only.
    return status;
}

std::string ReadLink(const std::string& path) {
    char buf[4096];
    // readlink adds no terminator, so the length counts. A failure gives an empty string, which
    // the start-up loop below takes as "not there yet".
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

}  // namespace

// The lock needs a process of its own, because fcntl locks never conflict within one process. The
// child reports over `ready` whether it got the lock, and the constructor waits for that byte, so
// locked() is settled on return.
LockHolder::LockHolder(const std::string& lockFile) {
    int ready[2], stop[2];
    // Close-on-exec: a program the test starts must not keep the child alive.
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        // pid_ is still -1 here, so the destructor does nothing.
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ready[0]);
        ::close(stop[1]);
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        // F_SETLK does not wait: when another process holds the lock it fails at once and the
        // child reports 'n'.
        const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        // Nothing is ever written to `stop`. The read returns when the parent's end closes, in the
        // destructor or because the parent died, and the exit then drops the lock.
        char c;
        (void)!::read(stop[0], &c, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    stop_ = stop[1];
    // Stays 'n' when the fork failed or the child died before it could report.
    char c = 'n';
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    locked_ = c == 'y';
}

LockHolder::~LockHolder() {
    if (pid_ <= 0) return;
    ::close(stop_);
    ::waitpid(pid_, nullptr, 0);
}

std::string WineServerFolderName(const std::string& prefix) {
    struct stat st = {};
    ::stat(prefix.c_str(), &st);
    char name[64];
    // Device 2049 and inode 255 give "server-801-ff".
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return name;
}

SandboxedWineServer::SandboxedWineServer(const std::string& prefix) {
    if (Spawn({"sh", "-c", "command -v wineserver"}, prefix, true) != 0) {
        skipReason_ = "no wineserver on PATH (scripts/deps.sh --test installs Wine)";
        return;
    }
    std::vector<std::string> unshare = {"unshare"};
    // A user other than root may mount only inside a user namespace that maps them to root.
    if (::getuid() != 0) {
        unshare.push_back("--user");
        unshare.push_back("--map-root-user");
    }
    unshare.push_back("--mount");
    auto probe = unshare;
    // Tries the same mount with a short-lived shell first, since only a waited run collects the
    // error text for skipReason_.
    probe.insert(probe.end(), {"sh", "-c", "mount -t tmpfs tmpfs /tmp"});
    std::string complaint;
    if (Spawn(probe, prefix, true, &complaint) != 0) {
        skipReason_ = "unshare --mount with a tmpfs on /tmp is not permitted here: " + complaint;
        return;
    }
    auto run = unshare;
    // -f keeps the server in the foreground, so it does not fork away from the known process id;
    // -p keeps it running without clients.
    run.insert(run.end(), {"sh", "-c", "mount -t tmpfs tmpfs /tmp && exec wineserver -f -p"});
    pid_ = Spawn(run, prefix, false);
    // Each program execs the next, so the server keeps the process id; it is
    // up once it works in its server folder.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadLink("/proc/" + std::to_string(pid_) + "/cwd").find("/server-") ==
           std::string::npos) {
        int status;
        // pid_ is tested first, because waitpid(-1) would collect any child of the test.
        if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) == pid_ ||
            std::chrono::steady_clock::now() > deadline) {
            skipReason_ = "the wineserver in its own mount namespace did not start";
            // If waitpid above already collected the process, kill fails and the second wait is
            // skipped. After a timeout the server is killed and collected here; pid_ = -1 then
            // leaves the destructor nothing to do.
            if (pid_ > 0 && ::kill(pid_, SIGKILL) == 0) ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SandboxedWineServer::~SandboxedWineServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}
