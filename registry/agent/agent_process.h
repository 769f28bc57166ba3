// A running registry agent (or anything that speaks its protocol): the
// process with pipes on its standard input, output and error, and one
// request/answer exchange at a time with a bounded wait.

#pragma once

#include <sys/types.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace agent {

// Why talking to the agent failed. what() is an English detail; stderrTail
// holds the end of what the process wrote to its standard error (Wine's own
// complaints, such as a prefix it refuses).
class AgentError : public std::runtime_error {
  public:
    enum class Kind {
        StartFailed,  // the program could not be run
        Died,         // it ended, or closed its output, before answering
        TimedOut,     // no complete answer within the wait
        Garbage       // the answer does not follow the protocol
    };
    AgentError(Kind kind, const std::string& what, std::string stderrTail = {}, int status = -1)
        : std::runtime_error(what), kind(kind), stderrTail(std::move(stderrTail)), status(status) {}
    Kind kind;
    std::string stderrTail;
    // How a process that died ended (waitpid's status); -1 when not known.
    int status;
};

class AgentProcess {
  public:
    // Starts `argv` (argv[0] is looked up on PATH) with the current
    // environment plus `env` (replacing variables of the same name).
    // Throws AgentError(StartFailed) when it cannot be run.
    AgentProcess(const std::vector<std::string>& argv,
                 const std::vector<std::pair<std::string, std::string>>& env);
    // Close() with a wait of half a second.
    ~AgentProcess();

    AgentProcess(const AgentProcess&) = delete;
    AgentProcess& operator=(const AgentProcess&) = delete;

    // Sends one request body as a frame and returns the answer's body.
    // Throws AgentError: Died when the process ended or closed its output
    // first, TimedOut when the whole answer did not come within `timeout`
    // (the process is killed then), Garbage when its frame length is out of
    // range. After any of these the process is no longer usable.
    std::string Exchange(const std::string& body, std::chrono::milliseconds timeout);

    // Closes the process's input and waits up to `wait` for it to end by
    // itself; kills it past that. True when it ended by itself.
    bool Close(std::chrono::milliseconds wait);
    // Whether the process can still be talked to.
    bool Usable() const { return pid_ > 0; }
    // Ends the process at once (SIGKILL) and reaps it.
    void Kill();
    pid_t Pid() const { return pid_; }

  private:
    [[noreturn]] void Fail(AgentError::Kind kind, const std::string& what);
    // Reads what is waiting on standard error into stderr_ (its tail).
    void DrainStderr();

    pid_t pid_ = -1;
    int in_ = -1;   // its standard input
    int out_ = -1;  // its standard output
    int err_ = -1;  // its standard error
    std::string stderr_;
};

}  // namespace agent
