// Finding the wineservers that run for a Wine prefix, those this program
// reaches and those it cannot, and the wine program that belongs to one,
// without connecting to a server.

#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// A wineserver running for a prefix, found through the lock on its server
// folder (upstream /tmp/.wine-<uid>/server-<dev>-<ino>, or Debian's
// ${TMPDIR:-/tmp}/<name from $WINEPREFIX/wineserver>/server-<dev>-<ino>).
struct WineServer {
    pid_t pid = 0;
    std::string serverDir;
};
// The server running for `prefix`; nothing when none runs (or the prefix
// does not exist). Throws PlatformError naming the prefix's "wineserver"
// when a named pipe or a device stands there (it is never opened to wait).
std::optional<WineServer> FindWineServer(const std::string& prefix);

// The wine program of the Wine whose server runs as `pid`: the one beside
// the server's binary, else "wine" (found on PATH).
std::string WineProgramFor(pid_t pid);

// A wineserver that serves a prefix but that this program cannot reach: its
// server folder lies in a /tmp of its own (a Flatpak such as Bottles', a
// sandbox, a service with a private /tmp), so its lock is not where we look.
struct HiddenWineServer {
    pid_t pid = 0;
    // The Flatpak application it runs in ("com.usebottles.bottles"); empty
    // when it runs in none or that cannot be told.
    std::string flatpakApp;
    // Whether it sees other mounts than this program (its own /tmp).
    bool ownMounts = false;
};

// The wineservers among this user's processes (every process for root)
// whose working folder is the server folder of `prefix` (a wineserver works
// in it, named server-<dev>-<ino> after the prefix folder, whatever /tmp it
// sees) or, while it loads or saves the registry, the prefix folder itself;
// leaving out the one `reachable` names. Nothing when there is none or the
// prefix does not exist. Reads /proc only.
std::vector<HiddenWineServer> FindHiddenWineServers(const std::string& prefix,
                                                    const std::optional<WineServer>& reachable);

// What /proc/<pid> (given as `procDir`) tells of where that process runs:
// its Flatpak application (from root/.flatpak-info) and whether its mount
// namespace (ns/mnt) is another one than ours.
HiddenWineServer DescribeWineServerProcess(const std::string& procDir, pid_t pid);
