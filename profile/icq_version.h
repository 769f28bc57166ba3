// The installed ICQ build, as ICQ records it in the local machine's hive.

#pragma once

#include <optional>
#include <string>

#include "registry_store.h"

// ICQ 5.1 and the Pro7 edition; older builds do not offer entries 30 to 32.
inline constexpr int IcqVersionWithAllEntries = 2050;

// Reads "ICQLite Version" of DefaultPrefs in the local-machine hive,
// read-only, as a decimal integer, and closes the key again. Returns nullopt
// when the key does not open. Throws PlatformError "'<text>' ist kein
// gültiger Integerwert" (Windows-1252) when the value is missing, empty or
// no decimal number, and the registry's error when it is not a string.
// Leaves the store on the current-user hive.
std::optional<int> ReadIcqVersion(RegistryStore& registry);

// The same on a store of its own over the installed registry backend
// (InstallRegistryBackend), released before it returns.
std::optional<int> ReadIcqVersion();

// StrToInt: optional leading blanks, an optional sign and decimal digits
// within the signed 32-bit range; anything else throws the error above.
int ParseIcqVersion(const std::string& text);
