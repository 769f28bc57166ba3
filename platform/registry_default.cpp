#include "registry_backend.h"
#include "wine_registry.h"

std::shared_ptr<RegistryBackend> MakeDefaultRegistryBackend() {
    return std::make_shared<WineRegistry>(WineRegistry::PrefixFromEnvironment());
}
