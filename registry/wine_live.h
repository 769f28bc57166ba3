#pragma once

// The registry of a Wine prefix while a wineserver runs for it, read and
// written through Quendel's registry agent running under that Wine (the
// server holds the registry in memory and overwrites the files at its next
// save). Without a server the prefix's files are used.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent_codec.h"
#include "registry_backend.h"
#include "wine_registry.h"
#include "wine_server.h"

namespace agent {
class AgentProcess;
}

struct WineLiveOptions {
    // The folder holding quendel-agent64.exe and quendel-agent32.exe; empty:
    // the running program's folder.
    std::string agentDir;
    // How long the agent may take for its first answer (Wine may have to
    // start up) and for each later one.
    std::chrono::milliseconds firstWait{15000};
    std::chrono::milliseconds laterWait{5000};
};

class WineLiveRegistry : public RegistryBackend {
  public:
    explicit WineLiveRegistry(std::string prefix, WineLiveOptions options = {});
    // Ends the agent.
    ~WineLiveRegistry() override;

    // Looks for the server afresh, forgets what was read, and allows a new
    // attempt after a failure in an earlier session.
    void BeginSession() override;
    void ForgetReads() override;

    // While a server runs, starts the agent without waiting for its first
    // answer, so that Wine starts up while the program does what comes
    // before its first question. Nothing without a server or with an agent
    // running. A failure to start is reported by the first question.
    void StartEarly();

    // While a server runs these ask the agent: started with the server's
    // own wine on first need (the flavour by "#arch" in user.reg), kept for
    // later sessions, restarted once when it died. Local-machine keys are
    // read as a 32-bit program sees them. Each throws PlatformError naming
    // the cause when the agent cannot be started, ends, answers nonsense or
    // does not answer in time (it is ended then, and nothing is asked again
    // until the next session): a broken Wine is never an empty registry.
    bool KeyExists(RegRoot root, const std::string& path) override;
    std::vector<std::string> SubKeyNames(RegRoot root, const std::string& path) override;
    std::optional<RegValue> GetValue(RegRoot root, const std::string& path,
                                     const std::string& name) override;
    std::optional<RegValue> GetAnsiValue(RegRoot root, const std::string& path,
                                         const std::string& name) override;
    bool CanWrite(RegRoot root) override;

    // Looks for the prefix's wineservers afresh first. While one runs that
    // this program cannot reach (HiddenWineServer), nothing is written:
    // PlatformError names it and says to end it first. Otherwise all or
    // nothing, through the agent while a server runs: on failure every old
    // value is back (also when the agent died halfway: it is restarted once
    // to put them back) and PlatformError names what failed.
    void Apply(const std::vector<RegChange>& changes) override;

    WineRegistry& Files() { return *files_; }
    // Whether this session goes through a running Wine.
    bool Live();
    // How often an agent process was started in this object's life: 1 when
    // one agent served every session, more when a dead one was replaced.
    int AgentStarts() const { return agentStarts_; }

  private:
    using Values = std::vector<agent::NamedValue>;

    agent::KeyRef KeyOf(RegRoot root, const std::string& path) const;
    std::string Describe(RegRoot root, const std::string& path) const;
    // The key's values (nothing: no such key), asked once per session
    // (unless forgotten by Remember). The reference holds until the next
    // call.
    const std::optional<Values>& KeyValues(RegRoot root, const std::string& path);
    // Counts `bytes` of answers about to be kept; forgets every answer kept
    // so far first when all together would pass kMaxCachedBytes.
    void Remember(size_t bytes);
    // One exchange with the agent, starting it first when needed; a dead
    // agent is restarted once when `mayRestart`.
    agent::Answer Ask(const agent::Request& request, bool mayRestart = true);
    // Starts the agent and waits for its greeting.
    void Start();
    void Spawn();
    void Greet();
    [[noreturn]] void Fail(const std::string& message);
    // The message for an answer that does not follow the protocol.
    std::string Garbled(const std::string& detail) const;
    std::string AgentProgram() const;

    std::string prefix_;
    WineLiveOptions options_;
    std::shared_ptr<WineRegistry> files_;
    bool checked_ = false;
    bool live_ = false;
    std::optional<WineServer> server_;
    pid_t serverPid_ = 0;
    std::string wine_;
    std::unique_ptr<agent::AgentProcess> process_;
    pid_t processServer_ = 0;  // the server the running agent belongs to
    bool answeredOnce_ = false;
    bool greeted_ = false;  // the running agent has said hello
    int agentStarts_ = 0;
    std::optional<std::string> failed_;
    std::map<std::pair<int, std::u16string>, std::optional<Values>> values_;
    std::map<std::pair<int, std::u16string>, std::vector<std::string>> subkeys_;
    // What the answers kept take, counted with kCachedKeyBytes per name.
    static constexpr size_t kCachedKeyBytes = 64;
    static constexpr size_t kMaxCachedBytes = AGENT_MAX_FRAME;
    size_t cachedBytes_ = 0;
};

// The registry of the Wine prefix named by WINEPREFIX (else ~/.wine): its
// registry files, or the running Wine while a wineserver runs for it.
// Creating it reads nothing.
std::shared_ptr<RegistryBackend> MakeDefaultRegistryBackend();

// Why nothing is written into `prefix` while the `hidden` servers run: names
// each (process number, Flatpak or sandbox where it can be told) and says to
// end ICQ or that Wine first.
std::string HiddenWineRefusal(const std::string& prefix,
                              const std::vector<HiddenWineServer>& hidden);
// The notice that what was read from the files of `prefix` may be older
// than what a Wine this program cannot reach holds; empty when no such Wine
// runs. Looks for the servers each time.
std::string HiddenWineNotice(const std::string& prefix);
