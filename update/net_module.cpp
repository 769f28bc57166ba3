// Loads the network module on first use and calls libcurl and libsodium through it.

#include "net_module.h"

#include "error.h"
#include "module_loader.h"
#include "qt_text.h"

namespace {

std::string ModuleError(const std::string& path, const std::string& why) {
    return "Das Netzwerkmodul \"" + PathText(path) +
           "\" kann nicht geladen werden (Download und Pr\xFC"
           "fung der Updates sind nicht m\xF6"
           "glich): " +
           why;
}

}  // namespace

std::string NetModulePath() {
    return ModulePath(kNetModuleName);
}

const NetFunctions& LoadNetModule(const std::string& path) {
    std::string why;
    using Entry = const NetFunctions* (*)();
    const auto entry = reinterpret_cast<Entry>(LoadModuleSymbol(path, kNetEntrySymbol, why));
    if (!entry) throw PlatformError(ModuleError(path, why));
    const NetFunctions* functions = entry();
    if (!functions || functions->version != kNetModuleVersion || !functions->fetch ||
        !functions->verifyDetached || !functions->sha256 || !functions->sha256Pieces) {
        throw PlatformError(ModuleError(path, "falsches Modul oder falsche Version"));
    }
    return *functions;
}

const NetFunctions& Net() {
    // Loaded once; a failed load is tried again on the next use.
    static const NetFunctions* loaded = nullptr;
    if (!loaded) loaded = &LoadNetModule(NetModulePath());
    return *loaded;
}
