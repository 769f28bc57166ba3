// Writing the status table back into the account last read.

#pragma once

#include <memory>
#include <string>

#include "registry_backend.h"
#include "status_table.h"

enum class ApplyResult {
    // statusListPath names no account (it is only "\CustomStatusList\"):
    // nothing was written and EntryState is unchanged. The caller tells the
    // user that no account was found and takes no backup.
    NoAccount,
    // All entries were written and committed; the caller takes the backup.
    Complete,
};

// Applies the table to the 32 entry keys statusListPath + n. First sets
// EntryState n to 1 for a ticked check box and 0 otherwise, for all 32
// entries; then, for n = 1 to 32, opens the entry key with create (its
// missing parents too), skips it silently when it cannot be opened, and
// writes the DWORD "LineNumber" = n, the DWORD "On", and the strings "Name"
// and "Description" (EncodeStatusText of title and message), replacing
// values of those names whatever their type; then commits everything at
// once through a RegistryStore on `backend` (the installed one when null).
//
// When not one of the 32 keys can be opened (the hive cannot be written),
// that is an error too: PlatformError "In <statusListPath> kann nicht
// geschrieben werden".
//
// All or nothing: when a value write or the commit fails, the registry is
// left as it was, EntryState gets back its values from before the call and
// the PlatformError propagates (the caller shows it and takes no backup).
ApplyResult ApplyStatusList(const std::string& statusListPath, const StatusTable& table,
                            EntryState& state, std::shared_ptr<RegistryBackend> backend = nullptr);

// Whether statusListPath names an account's list below NewOwners.
bool StatusListHasAccount(const std::string& statusListPath);
