#include "net_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "error.h"

namespace {

std::string ModuleError(const std::string& path, const std::string& why) {
    return "Das Netzwerkmodul \"" + path +
           "\" kann nicht geladen werden (Download und Pr\xFC"
           "fung der Updates sind nicht m\xF6"
           "glich): " +
           why;
}

}  // namespace

std::string NetModulePath() {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string dir = error ? std::string(".") : exe.parent_path().string();
    return dir + "/" + kNetModuleName + ".so";
}

const NetFunctions& LoadNetModule(const std::string& path) {
    // Kept loaded for the rest of the process.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        throw PlatformError(ModuleError(path, why ? why : "unbekannter Fehler"));
    }
    using Entry = const NetFunctions* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, kNetEntrySymbol));
    const NetFunctions* functions = entry ? entry() : nullptr;
    if (!functions || functions->version != kNetModuleVersion || !functions->fetch ||
        !functions->verifyDetached || !functions->sha256 || !functions->sha256Pieces) {
        ::dlclose(handle);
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
