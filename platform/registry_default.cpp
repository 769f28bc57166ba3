#include "registry_backend.h"
#include "agent_live_registry.h"

std::shared_ptr<RegistryBackend> MakeDefaultRegistryBackend() {
    return std::make_shared<AgentLiveRegistry>(WineRegistry::PrefixFromEnvironment());
}
