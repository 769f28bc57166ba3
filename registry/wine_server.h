#pragma once

// Finding the wineserver that runs for a Wine prefix, and the wine program
// that belongs to it, without connecting to the server.

#include <sys/types.h>

#include <optional>
#include <string>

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
