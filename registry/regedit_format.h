#pragma once

// regedit's import and export files (version 5: UTF-16LE with a byte-order
// mark, "Windows Registry Editor Version 5.00", CR LF), to and from Wine's
// registry file form. Pure functions over bytes; no files.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "registry_backend.h"

// The text of a regedit export as a Wine registry file of the hive named by
// `hiveName` ("HKEY_CURRENT_USER", ...). Keys of other hives are left out.
// Nothing when the byte-order mark or the header is wrong.
std::optional<std::string> RegeditExportToHiveText(const std::string& exportBytes,
                                                   const std::string& hiveName);

// One key of a regedit import: its full path ("HKEY_CURRENT_USER\..."),
// the values to set (nothing: delete the value), or the whole key deleted.
struct RegeditKey {
    std::u16string path;
    std::vector<std::pair<std::u16string, std::optional<RegValue>>> values;
    bool remove = false;
};
// A regedit import file. Strings with a line break or NUL, and anything not
// plainly terminated, are written as hex(N): so that Wine stores exactly
// the bytes.
std::string RegeditImportFile(const std::vector<RegeditKey>& keys);
