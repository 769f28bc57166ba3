// Reads ICQ's accounts and one account's custom status list into the status table.

#include "profile_reader.h"

#include <cstdint>

#include "error.h"
#include "icq_layout.h"
#include "message_texts.h"
#include "qt_text.h"
#include "wine_prefixes.h"

namespace {

// Moves account and status data from the registry into the view and the status table.
// ChooseStartAccount settles the account number and builds its status list path, the form of path
// ReadStatusList takes; AccountPathAt builds the same kind of path from a list position. They
// share the caller's RegistryStore, whose currently open key decides what each read returns, so a
// key has to be opened before its values are read.
std::string ReadAccountName(RegistryStore& registry) {
    return registry.ReadString("Name");
}

// The account numbers below NewOwners. The key is opened with create, so
// it exists afterwards; where the hive cannot be written it is still read.
std::vector<std::string> OwnerNames(RegistryStore& registry) {
    registry.CloseKey();
    if (!registry.OpenKey(NewOwnersKey, true)) registry.OpenKeyReadOnly(NewOwnersKey);
    std::vector<std::string> names = registry.GetKeyNames();
    registry.CloseKey();
    return names;
}

}  // namespace

std::string NoAccountText() {
    const std::string& prefix = WinePrefixInUse();
    // Without a prefix the message stands alone; otherwise a second line names the prefix in use.
    if (prefix.empty()) return Texts().Get("#41");
    return Texts().Get("#41") + "\r\n" + Texts().Get("#p13") + " " + PathText(prefix);
}

std::string AccountLabel(const std::string& name, const std::string& number) {
    return name + " (" + number + ")";
}

StartAccount ChooseStartAccount(const std::string& storedStartNumber, bool preferLastOwner,
                                RegistryStore& registry, ProfileView& view) {
    StartAccount result;

    result.startNumber = storedStartNumber;

    view.SetStandardNumber(preferLastOwner);

    // The key is opened first because the value calls work on the open key. A stored number wins
    // unless preferLastOwner is set, and it also stays when LastOwner does not exist.
    if (registry.OpenKeyReadOnly(NewOwnersKey) && (result.startNumber.empty() || preferLastOwner) &&
        registry.ValueExists("LastOwner")) {
        // ICQ stores the account number as a DWORD; numbers above 2^31 are
        // shown unsigned.
        const auto lastOwner = static_cast<uint32_t>(registry.ReadInteger("LastOwner"));
        // A DWORD read as -1294967296 has become 3000000000 here, so the number carries no minus
        // sign into key paths.
        result.startNumber = std::to_string(lastOwner);
    }

    if (result.startNumber.empty()) {
        // With no number the path is just the suffix, and the result leaves with an empty
        // ownerList and no selector text set.
        result.statusListPath = CustomStatusListSuffix;
        return result;
    }

    result.statusListPath = StatusListPathOf(result.startNumber);

    if (registry.OpenKeyReadOnly(AccountKeyPath(result.startNumber))) {
        view.SetSelectorText(AccountLabel(ReadAccountName(registry), result.startNumber));
    } else {
        view.SetSelectorText(result.startNumber);
        view.SetAccountText(result.startNumber);
    }
    view.ClearSelectorSelection();

    result.ownerList = OwnerNames(registry);
    view.BeginListUpdate();
    for (const std::string& number : result.ownerList) {
        if (registry.OpenKeyReadOnly(AccountKeyPath(number)))
            view.AppendSelectorItem(AccountLabel(ReadAccountName(registry), number));
        // Outside the if, so the account list gets an item for each owner in ownerList order,
        // while the selector gets only those whose key opens.
        view.AppendAccountItem(number);
    }
    view.EndListUpdate();
    view.ClearSelectorSelection();
    registry.CloseKey();
    return result;
}

std::string ReadStatusText(RegistryStore& registry, const std::string& name, StatusTextPart part) {
    // Only data is moved from, so value.type stays readable whichever argument is evaluated first.
    RegData value = registry.ReadData(name);
    return DecodeStatusText(value.type, std::move(value.data), part);
}

void ReadStatusList(const std::string& statusListPath, RegistryStore& registry, int updateMode,
                    StatusTable& table, EntryState& state, ProfileView& view) {
    for (int n = 1; n <= EntryCount; ++n) {
        if (registry.OpenKeyReadOnly(EntryKeyPath(statusListPath, n))) {
            // The type is checked before ReadInteger so that only an integer is read as one. The
            // state becomes the stored number, 2 when the key opens but "On" is no integer, or 0
            // when the key does not open.
            if (registry.GetDataInfo("On").type == RegDataType::Integer)
                state[n] = registry.ReadInteger("On");
            else
                state[n] = 2;
        } else {
            state[n] = 0;
        }
    }

    // A value the settings dialog never stores names no radio button; the
    // buttons then keep their selection.
    if (updateMode >= 1 && updateMode <= 3) view.SelectUpdateMode(updateMode);

    // Entries without a key get empty texts, which replace whatever the table held for a
    // previously shown account.
    for (int n = 1; n <= EntryCount; ++n) {
        const bool present = registry.OpenKeyReadOnly(EntryKeyPath(statusListPath, n));
        table.SetTitle(n, present ? ReadStatusText(registry, "Name", StatusTextPart::Title) : "");
        table.SetMessage(
            n, present ? ReadStatusText(registry, "Description", StatusTextPart::Message) : "");
    }

    // Only a state of exactly 1 enables an entry; 0 and 2 both leave it disabled.
    for (int n = 1; n <= EntryCount; ++n) table.SetEnabled(n, state[n] == 1);
    registry.CloseKey();
}

std::string AccountPathAt(RegistryStore& registry, int selectedIndex) {
    // The names are enumerated afresh, so the index counts in the present subkey order, not in an
    // earlier ownerList. With three accounts 0 to 2 are accepted, while -1 and 3 throw.
    const std::vector<std::string> names = OwnerNames(registry);
    if (selectedIndex < 0 || static_cast<std::size_t>(selectedIndex) >= names.size())
        throw PlatformError(
            "Listenindex \xFC"
            "berschreitet das Maximum (" +
            std::to_string(selectedIndex) + ")");
    return StatusListPathOf(names[static_cast<std::size_t>(selectedIndex)]);
}
