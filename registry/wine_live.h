// The registry of a Wine prefix: its running Wine's while a wineserver runs
// for it, else its files.
//
// While a server runs, the registry is read and written through Quendel's
// registry agent running under that Wine (the server holds the registry in
// memory and overwrites the files at its next save). The agent's protocol
// stays inside the backend.

#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "registry_backend.h"
#include "wine_server.h"

struct WineLiveOptions {
    // For reading the files alone, where starting Wine for each of many
    // prefixes would be slow: no running Wine is looked for or asked.
    bool filesOnly = false;
    // The folder holding quendel-agent64.exe and quendel-agent32.exe; empty:
    // the running program's folder.
    std::string agentDir;
    // How long the agent may take for its first answer (Wine may have to
    // start up) and for each later one.
    std::chrono::milliseconds firstWait{15000};
    std::chrono::milliseconds laterWait{5000};
    // Called each time an agent process has been started (a test counts
    // them).
    std::function<void()> agentStarted;
};

// What a prefix's registry offers beyond any backend: whether it goes
// through a running Wine, and an early start of that Wine's part.
class WinePrefixRegistry : public RegistryBackend {
  public:
    // While a server runs, starts the agent without waiting for its first
    // answer, so that Wine starts up while the program does what comes
    // before its first question. Nothing without a server or with an agent
    // running. A failure to start is reported by the first question.
    virtual void StartEarly() = 0;

    // Whether this session goes through a running Wine.
    virtual bool Live() = 0;

    // BeginSession looks for the server afresh, forgets what was read, and
    // allows a new attempt after a failure in an earlier session.
    //
    // While a server runs, reading asks the agent: started with the server's
    // own wine on first need (the flavour by "#arch" in user.reg), kept for
    // later sessions, restarted once when it died. Local-machine keys are
    // read as a 32-bit program sees them. Each throws PlatformError naming
    // the cause when the agent cannot be started, ends, answers nonsense or
    // does not answer in time (it is ended then, and nothing is asked again
    // until the next session): a broken Wine is never an empty registry.
    //
    // Apply looks for the prefix's wineservers afresh first. While one runs
    // that this program cannot reach (HiddenWineServer), nothing is written:
    // PlatformError names it and says to end it first. Otherwise all or
    // nothing, through the agent while a server runs: on failure every old
    // value is back (also when the agent died halfway: it is restarted once
    // to put them back) and PlatformError names what failed.
};

// The registry of the Wine prefix at `prefix`: its running Wine's while a
// wineserver runs for it (looked for at each session), else its files.
// Creating it reads nothing.
std::shared_ptr<WinePrefixRegistry> MakeWinePrefixRegistry(std::string prefix,
                                                           WineLiveOptions options = {});

// Why nothing is written into `prefix` while the `hidden` servers run: names
// each (process number, Flatpak or sandbox where it can be told) and says to
// end ICQ or that Wine first.
std::string HiddenWineRefusal(const std::string& prefix,
                              const std::vector<HiddenWineServer>& hidden);
// The notice that what was read from the files of `prefix` may be older
// than what a Wine this program cannot reach holds; empty when no such Wine
// runs. Looks for the servers each time.
std::string HiddenWineNotice(const std::string& prefix);
