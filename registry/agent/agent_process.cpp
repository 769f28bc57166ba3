// Runs a registry agent as a child process and exchanges frames with it.

#include "agent_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <thread>

#include "agent_codec.h"

// Starts a child process with pipes on its standard input, output and error, then trades one
// framed request for one framed answer at a time. The parent's pipe ends do not block; a poll
// against a single deadline does the waiting and empties standard error meanwhile. A failure while
// talking to the child ends it, because the position in the stream is then unknown, and reaches
// the caller as an AgentError. A `pid_` of zero or less means that there is no child left to talk
// to or reap.
extern char** environ;

namespace agent {

namespace {

using Clock = std::chrono::steady_clock;

// Only the tail of standard error is kept, in bytes.
constexpr size_t kStderrKept = 4096;

// Never negative, because poll takes a negative timeout as "wait for ever". Fractions are cut off:
// 0.9 ms left gives 0.
int MillisLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(left);
}

// Resetting to -1 makes a second call harmless; otherwise it could close a new descriptor that got
// the same number.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A write to a pipe whose reader is gone raises SIGPIPE, which would end
// the whole program: the signal is held back for this thread and taken
// away again when it was ours.
ssize_t WriteNoSigpipe(int fd, const char* data, size_t n) {
    sigset_t pipeSet, oldSet, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigpending(&pending);
    // A SIGPIPE already pending before the write belongs to someone else and must not be taken
    // away below.
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    const ssize_t written = ::write(fd, data, n);
    // The calls below may change errno, and Exchange decides by it whether to wait, retry or give
    // up.
    const int savedErrno = errno;
    if (written < 0 && savedErrno == EPIPE && !wasPending) {
        const timespec zero = {0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    errno = savedErrno;
    return written;
}

std::string ExitText(int status) {
    if (WIFEXITED(status)) return "exited with code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
    return "ended";
}

}  // namespace

// The destructor does not run when a constructor throws, so each failure path closes the pipe ends
// opened so far by hand.
AgentProcess::AgentProcess(const std::vector<std::string>& argv,
                           const std::vector<std::pair<std::string, std::string>>& env) {
    if (argv.empty()) throw AgentError(AgentError::Kind::StartFailed, "no program given");
    int inPipe[2], outPipe[2], errPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0) {
        throw AgentError(AgentError::Kind::StartFailed, std::strerror(errno));
    }
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(inPipe[0]);
        ::close(inPipe[1]);
        throw AgentError(AgentError::Kind::StartFailed, std::strerror(e));
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int e = errno;
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]}) ::close(fd);
        throw AgentError(AgentError::Kind::StartFailed, std::strerror(e));
    }

    std::vector<std::string> envStrings;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry(*e);
        // Compares whole names, so replacing "PATH" drops "PATH=/bin" but keeps "PATHEXT=x".
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [n, v] : env) replaced = replaced || n == name;
        if (!replaced) envStrings.push_back(entry);
    }
    for (const auto& [n, v] : env) envStrings.push_back(n + "=" + v);
    std::vector<char*> envp, args;
    // These pointers lead into the strings, so `envStrings` must not change from here until the
    // spawn.
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& s : argCopy) args.push_back(s.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // Nothing else of ours may stay open in the agent (and so in Wine): a
    // pipe end it held would keep another process of ours from seeing EOF.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    // posix_spawnp returns the error number instead of setting errno, hence strerror(rc) below.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        for (int fd : {inPipe[1], outPipe[0], errPipe[0]}) ::close(fd);
        throw AgentError(AgentError::Kind::StartFailed, argv[0] + ": " + std::strerror(rc));
    }
    pid_ = pid;
    in_ = inPipe[1];
    out_ = outPipe[0];
    err_ = errPipe[0];
    for (int fd : {in_, out_, err_}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

AgentProcess::~AgentProcess() {
    Close(std::chrono::milliseconds(500));
}

// Closing the input lets the agent see end of file and finish by itself. True only when it did so
// within `wait`; otherwise it is killed. A wait of 0 still checks once.
bool AgentProcess::Close(std::chrono::milliseconds wait) {
    if (pid_ <= 0) return false;
    CloseFd(in_);
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The process is reaped and its number may be reused, so it is cleared first; Kill
            // then only closes the pipes.
            pid_ = -1;
            Kill();
            return true;
        }
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Kill();
    return false;
}

void AgentProcess::Kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // SIGKILL cannot be caught, so this wait is for reaping, without which a zombie would
        // remain.
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }
    CloseFd(in_);
    CloseFd(out_);
    CloseFd(err_);
}

void AgentProcess::DrainStderr() {
    if (err_ < 0) return;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(err_, buf, sizeof buf);
        if (n > 0) {
            stderr_.append(buf, size_t(n));
            // Drops the oldest bytes: 4096 kept plus 10 new loses the first 10.
            if (stderr_.size() > kStderrKept) stderr_.erase(0, stderr_.size() - kStderrKept);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // End of file: closing sets `err_` to -1, so Exchange stops polling a pipe that would
        // report a hang-up at once every time. An empty pipe (EAGAIN) stays open.
        if (n == 0) CloseFd(err_);
        return;
    }
}

// Always throws. Only for Died does it wait, up to 50 * 10 ms, for an exit status; otherwise the
// error carries -1.
void AgentProcess::Fail(AgentError::Kind kind, const std::string& what) {
    std::string detail = what;
    int status = -1;
    if (pid_ > 0 && kind == AgentError::Kind::Died) {
        // Give a dying process a moment to be reaped, for its exit status.
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                detail += " (the process " + ExitText(status) + ")";
                pid_ = -1;
                break;
            }
            status = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Must come before Kill, which closes `err_` and would lose the agent's last words.
    DrainStderr();
    Kill();
    throw AgentError(kind, detail, stderr_, status);
}

// The deadline covers sending and receiving together. A body that Frame refuses throws before a
// byte is sent, so the agent stays usable.
std::string AgentProcess::Exchange(const std::string& body, std::chrono::milliseconds timeout) {
    if (pid_ <= 0) throw AgentError(AgentError::Kind::Died, "the agent is not running");
    const Clock::time_point deadline = Clock::now() + timeout;
    std::string frame;
    try {
        frame = Frame(body);
    } catch (const ProtocolError& e) {
        // Our own request is too large: the agent is fine.
        throw AgentError(AgentError::Kind::Garbage, e.what());
    }

    // Waits until `fd` is ready for `events`, draining standard error
    // meanwhile; false when the deadline passed.
    const auto wait = [&](int fd, short events) {
        for (;;) {
            pollfd fds[2] = {{fd, events, 0}, {err_, POLLIN, 0}};
            const int n = ::poll(fds, err_ >= 0 ? 2 : 1, MillisLeft(deadline));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            if (err_ >= 0 && fds[1].revents) DrainStderr();
            // A hang-up or error counts as ready too; the read or write that follows then finds
            // out which.
            if (fds[0].revents) return true;
        }
    };

    size_t sent = 0;
    while (sent < frame.size()) {
        const ssize_t n = WriteNoSigpipe(in_, frame.data() + sent, frame.size() - sent);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            if (!wait(in_, POLLOUT)) Fail(AgentError::Kind::TimedOut, "no answer in time");
            continue;
        }
        Fail(AgentError::Kind::Died, "the agent stopped reading its input");
    }

    std::string answer;
    unsigned char header[4];
    size_t want = 4, got = 0;
    bool inBody = false;
    for (;;) {
        char* into = inBody ? answer.data() + got : reinterpret_cast<char*>(header) + got;
        // Asks for no more than the current part lacks: 4 header bytes, then exactly the announced
        // length. After 3 header bytes it asks for 1.
        const ssize_t n = ::read(out_, into, want - got);
        if (n > 0) {
            got += size_t(n);
            if (got < want) continue;
            if (inBody) return answer;
            try {
                want = FrameLength(header);
            } catch (const ProtocolError& e) {
                Fail(AgentError::Kind::Garbage, e.what());
            }
            answer.assign(want, '\0');
            got = 0;
            inBody = true;
            continue;
        }
        if (n == 0) Fail(AgentError::Kind::Died, "the agent ended without answering");
        if (errno == EINTR) continue;
        if (errno != EAGAIN) Fail(AgentError::Kind::Died, std::strerror(errno));
        if (!wait(out_, POLLIN)) Fail(AgentError::Kind::TimedOut, "no answer in time");
    }
}

}  // namespace agent
