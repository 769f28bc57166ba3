#include "registry_backend.h"

std::shared_ptr<RegistryBackend> MakeDefaultRegistryBackend() {
    return std::make_shared<MemoryRegistry>();
}
