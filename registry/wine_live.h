#pragma once

// The registry of a Wine prefix while a wineserver runs for it. The server
// holds the registry in memory and overwrites the files at its next save,
// so reads and writes then go through that Wine's own regedit: subtrees are
// exported (/e) when first needed in a session, and the keys written are
// imported (/s) at commit. Without a server the prefix's files are used.

#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "registry_backend.h"
#include "wine_hive.h"
#include "wine_registry.h"

// A wineserver running for a prefix, found through the lock on its server
// folder (upstream /tmp/.wine-<uid>/server-<dev>-<ino>, or Debian's
// ${TMPDIR:-/tmp}/<name from $WINEPREFIX/wineserver>/server-<dev>-<ino>),
// without connecting to it.
struct WineServer {
    pid_t pid = 0;
    std::string serverDir;
};
std::optional<WineServer> FindWineServer(const std::string& prefix);

// The wine program of the Wine whose server runs as `pid`: the one beside
// the server's binary, else "wine" (found on PATH).
std::string WineProgramFor(pid_t pid);

// The text of a regedit export (UTF-16LE with a byte-order mark,
// "Windows Registry Editor Version 5.00", CR LF) as a Wine registry file of
// the hive named by `hiveName` ("HKEY_CURRENT_USER", ...). Keys of other
// hives are left out. Nothing when the header is wrong.
std::optional<std::string> RegeditExportToHiveText(const std::string& exportBytes,
                                                   const std::string& hiveName);

// One key of a regedit import: its full path ("HKEY_CURRENT_USER\..."),
// the values to set (nothing: delete the value), or the whole key deleted.
struct RegeditKey {
    std::u16string path;
    std::vector<std::pair<std::u16string, std::optional<RegValue>>> values;
    bool remove = false;
};
// A regedit import file (UTF-16LE with a byte-order mark, version 5 header,
// CR LF). Strings with a line break or NUL, and anything not plainly
// terminated, are written as hex(N): so that Wine stores exactly the bytes.
std::string RegeditImportFile(const std::vector<RegeditKey>& keys);

class WineLiveRegistry : public RegistryBackend {
public:
    explicit WineLiveRegistry(std::string prefix);
    ~WineLiveRegistry() override;

    void BeginSession() override;
    bool KeyExists(RegRoot root, const std::string& path) override;
    std::vector<std::string> SubKeyNames(RegRoot root, const std::string& path) override;
    std::optional<RegValue> GetValue(RegRoot root, const std::string& path,
                                     const std::string& name) override;
    bool CanWrite(RegRoot root) override;
    void Apply(const std::vector<RegChange>& changes) override;

    // Whether this session goes through a running Wine.
    bool Live();

private:
    WineHive* Subtree(RegRoot root, const WineHive::Path& path);
    std::string RunRegedit(const std::vector<std::string>& args, int& exitCode);
    std::string WindowsPathOf(const std::string& unixPath) const;
    std::string TempFile(const std::string& suffix);

    std::string prefix_;
    std::shared_ptr<WineRegistry> files_;
    bool checked_ = false;
    std::optional<WineServer> server_;
    std::string wine_;
    std::map<std::pair<int, std::u16string>, std::unique_ptr<WineHive>> exports_;
};
