// Reading ICQ's accounts and one account's custom status list into the
// status table. Every function works on a RegistryStore the caller opened on
// the current-user hive (and releases afterwards); the settings they need
// come as values from the caller (SettingsFile). Errors of the registry (a
// value of an unexpected type) are PlatformError and end the caller's
// handler.

#pragma once

#include <string>
#include <vector>

#include "profile_view.h"
#include "registry_store.h"
#include "status_table.h"
#include "status_text.h"

// What the start-account choice yields.
struct StartAccount {
    // The account the program starts with; empty when none was found (the
    // caller then shows MessageTexts "#41" in the selector).
    std::string startNumber;
    // StatusListPath: the account's key + "\CustomStatusList\", or only
    // "\CustomStatusList\" when startNumber is empty.
    std::string statusListPath;
    // The subkey names of NewOwners in enumeration order; empty when
    // startNumber is empty (no list is built then).
    std::vector<std::string> ownerList;
};

// MessageTexts "#41" ("Keine ICQ Nr. gefunden!"); with a Wine prefix in
// use, followed by CR LF, "#p13" ("Gesucht in:"), a blank and the prefix's
// path, so that a wrong prefix does not look like "no ICQ account".
std::string NoAccountText();

// The account label of the selector: the "Name" value, a blank and the
// number in parentheses ("Home (123456)"; without a name " (222)").
std::string AccountLabel(const std::string& name, const std::string& number);

// Chooses the start account from the settings' stored start number (empty:
// none), their choice to prefer ICQ's last-used account and ICQ's
// "LastOwner", ticks (preferLastOwner) or clears SICQNr, sets the selector's text (the account
// label, or the bare number with ICQNr's text when the account key is missing) and, when an account
// was found, appends the labels of all accounts to the selector and all
// account numbers to ICQNr, leaving no selector item selected. The NewOwners
// key is opened with create then, so the caller's Free creates it when
// missing. Throws PlatformError for a "LastOwner" that is not a DWORD or a
// "Name" that is not a string.
StartAccount ChooseStartAccount(const std::string& storedStartNumber, bool preferLastOwner,
                                RegistryStore& registry, ProfileView& view);

// Reads the 32 entries below statusListPath into the table: EntryState
// (the DWORD "On", 2 for a missing "On" or one of another type, 0 for an
// absent entry key), then selects the radio button of the stored
// `updateMode` (a value outside 1..3 leaves the radio buttons as they are),
// then every title and message (DecodeStatusText by
// the value's type; empty for an absent key), then ticks exactly the check
// boxes whose EntryState is 1. All 32 rows are rewritten. A failing read
// throws PlatformError; rows already filled keep their new contents.
void ReadStatusList(const std::string& statusListPath, RegistryStore& registry, int updateMode,
                    StatusTable& table, EntryState& state, ProfileView& view);

// The StatusListPath of the selector item at selectedIndex (0 = first, -1 =
// none selected): NewOwners is opened with create and enumerated afresh, and
// the name at that position is taken; items and names are matched by
// position only. Throws PlatformError "Listenindex überschreitet das
// Maximum (<index>)" (Windows-1252) when the index is outside the
// enumeration, before anything has changed.
std::string AccountPathAt(RegistryStore& registry, int selectedIndex);

// One value as table text: DecodeStatusText of the current key's value
// `name`, by the value's own type.
std::string ReadStatusText(RegistryStore& registry, const std::string& name, StatusTextPart part);
