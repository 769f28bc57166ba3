#pragma once

// The registry of a Wine prefix while a wineserver runs for it. The server
// holds the registry in memory and overwrites the files at its next save,
// so reads and writes then go through that Wine's own regedit: subtrees are
// exported (/e) when first needed in a session, and the keys written are
// imported (/s) at commit. Without a server the prefix's files are used.
// The import file is written through the file service (Services().files).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "registry_backend.h"
#include "wine_hive.h"
#include "wine_registry.h"
#include "wine_server.h"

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

// The registry of the Wine prefix named by WINEPREFIX (else ~/.wine): its
// registry files, or the running Wine while a wineserver runs for it.
// Creating it reads nothing.
std::shared_ptr<RegistryBackend> MakeDefaultRegistryBackend();
