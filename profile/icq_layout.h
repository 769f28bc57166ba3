// Where ICQ keeps its accounts and their custom status lists in the
// current user's hive, and ICQ's installed version in the local machine's.

#pragma once

#include <string>

// One subkey per account, named by the account number.
inline constexpr const char* NewOwnersKey = "\\Software\\Mirabilis\\ICQ\\NewOwners";
// Appended to an account key (or to nothing, when no account is known).
inline constexpr const char* CustomStatusListSuffix = "\\CustomStatusList\\";
// Local machine, read only.
inline constexpr const char* DefaultPrefsKey = "\\software\\mirabilis\\icq\\DefaultPrefs";

// "\Software\Mirabilis\ICQ\NewOwners\" + number.
inline std::string AccountKeyPath(const std::string& number) {
    return std::string(NewOwnersKey) + "\\" + number;
}

// The status list of an account: its key + "\CustomStatusList\".
inline std::string StatusListPathOf(const std::string& number) {
    return AccountKeyPath(number) + CustomStatusListSuffix;
}

// The key of entry n (1..32) of a status list.
inline std::string EntryKeyPath(const std::string& statusListPath, int n) {
    return statusListPath + std::to_string(n);
}
