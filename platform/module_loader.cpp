// Loads a module beside the executable on its first use.

#include "module_loader.h"

#include <QLibrary>
#include <filesystem>
#include <system_error>

std::string ModulePath(const std::string& name) {
    // Read from the process itself, so that it also works before the
    // application object exists.
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string dir = error ? std::string(".") : exe.parent_path().string();
    return dir + "/" + name + ".so";
}

void* LoadModuleSymbol(const std::string& path, const char* symbol, std::string& error) {
    // QLibrary does not unload the module when it goes out of scope.
    QLibrary module(QString::fromStdString(path));
    void* address = reinterpret_cast<void*>(module.resolve(symbol));
    if (address == nullptr) error = module.errorString().toStdString();
    return address;
}
