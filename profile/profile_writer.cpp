// Writes the status table back into the account last read.

#include "profile_writer.h"

#include <cctype>

#include "error.h"
#include "icq_layout.h"
#include "registry_store.h"
#include "status_text.h"

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

void WriteEntries(RegistryStore& registry, const std::string& statusListPath,
                  const StatusTable& table, const EntryState& state) {
    int opened = 0;
    for (int n = 1; n <= EntryCount; ++n) {
        registry.SetRootKey(RegRoot::CurrentUser);
        if (!registry.OpenKey(EntryKeyPath(statusListPath, n), true)) continue;
        ++opened;
        registry.WriteInteger("LineNumber", n);
        registry.WriteInteger("On", state[n] == 1 ? 1 : 0);
        registry.WriteString("Name", EncodeStatusText(table.Title(n)));
        registry.WriteString("Description", EncodeStatusText(table.Message(n)));
        registry.CloseKey();
    }
    // A single entry key that cannot be opened is skipped; when none can,
    // the hive itself cannot be written, and that is no success.
    if (opened == 0) throw PlatformError("In " + statusListPath + " kann nicht geschrieben werden");
}

}  // namespace

bool StatusListHasAccount(const std::string& statusListPath) {
    const std::string prefix = std::string(NewOwnersKey) + "\\";
    if (!StartsWithNoCase(statusListPath, prefix)) return false;
    const std::string rest = statusListPath.substr(prefix.size());
    const std::size_t slash = rest.find('\\');
    return slash != std::string::npos && slash > 0;
}

ApplyResult ApplyStatusList(const std::string& statusListPath, const StatusTable& table,
                            EntryState& state, std::shared_ptr<RegistryBackend> backend) {
    if (!StatusListHasAccount(statusListPath)) return ApplyResult::NoAccount;

    const EntryState before = state;
    for (int n = 1; n <= EntryCount; ++n) state[n] = table.Enabled(n) ? 1 : 0;

    try {
        RegistryStore registry(std::move(backend));
        WriteEntries(registry, statusListPath, table, state);
        registry.CloseKey();
        registry.Free();
    } catch (...) {
        // Nothing was committed, so the stored states are still those read.
        state = before;
        throw;
    }
    return ApplyResult::Complete;
}
