/*
 * Builds the default backend: a live Wine registry over the environment's prefix.
 */
#include "registry_backend.h"
#include "wine_live.h"

std::shared_ptr<RegistryBackend> MakeDefaultRegistryBackend() {
    return std::make_shared<WineLiveRegistry>(WineRegistry::PrefixFromEnvironment());
}
