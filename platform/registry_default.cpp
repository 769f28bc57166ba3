/*
 * Each call builds a new AgentLiveRegistry on the prefix WineRegistry::PrefixFromEnvironment
 * returns.
 */
#include "agent_live_registry.h"
#include "registry_backend.h"

std::shared_ptr<RegistryBackend> MakeDefaultRegistryBackend() {
    return std::make_shared<AgentLiveRegistry>(WineRegistry::PrefixFromEnvironment());
}
