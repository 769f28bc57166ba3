// What RegistryStore needs of a registry: look up keys and values of a hive,
// and apply a set of changes all at once. Backends: the Wine prefix's
// registry files and a running Wine (and an in-memory tree in tests).
//
// Paths are relative to the hive root, components separated by "\", without
// a leading or trailing "\" (an empty path is the root). Names are
// Windows-1252 and match without regard to case. Value data are the bytes
// Windows holds: strings as UTF-16LE with their terminator, DWORDs as four
// little-endian bytes.

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

enum class RegRoot { CurrentUser, LocalMachine };

namespace regtype {
constexpr uint32_t None = 0;
constexpr uint32_t Sz = 1;
constexpr uint32_t ExpandSz = 2;
constexpr uint32_t Binary = 3;
constexpr uint32_t Dword = 4;
constexpr uint32_t MultiSz = 7;
}  // namespace regtype

struct RegValue {
    uint32_t type = regtype::None;
    std::string data;
};

// One change: creates the key (and its missing parents) at `path`; when
// valueName is set, also sets that value (replacing any of that name).
struct RegChange {
    RegRoot root = RegRoot::CurrentUser;
    std::string path;
    std::optional<std::string> valueName;
    RegValue value;
};

class RegistryBackend {
  public:
    virtual ~RegistryBackend() = default;

    // Called when a RegistryStore session starts; a backend may refresh its
    // view here (and reuse what it parsed when nothing changed on disk).
    virtual void BeginSession() {}
    // Lets go of what was read and kept for later sessions (a hive's text
    // may be as long as its longest value); the next lookup reads afresh.
    // What an apply compares with stays.
    virtual void ForgetReads() {}

    virtual bool KeyExists(RegRoot root, const std::string& path) = 0;
    // Direct subkeys, in the registry's enumeration order.
    virtual std::vector<std::string> SubKeyNames(RegRoot root, const std::string& path) = 0;
    virtual std::optional<RegValue> GetValue(RegRoot root, const std::string& path,
                                             const std::string& name) = 0;
    // The value as the ANSI registry functions hand it out
    // (winereg::AnsiValue): by default GetValue's value converted; a backend
    // may convert as it reads, so that a long text is never held as UTF-16.
    virtual std::optional<RegValue> GetAnsiValue(RegRoot root, const std::string& path,
                                                 const std::string& name);
    // Whether a key can be created at `path` (false e.g. for a missing
    // prefix folder or a hive that could not be read).
    virtual bool CanWrite(RegRoot root) = 0;

    // Called for each value write as it is made, before the commit. A
    // backend may refuse it by throwing PlatformError (the write fails).
    virtual void CheckWrite(const RegChange&) {}

    // Applies all changes at once: all or nothing. Throws PlatformError with
    // a clear message when they cannot be applied; nothing is changed then.
    // An empty change set writes nothing.
    virtual void Apply(const std::vector<RegChange>& changes) = 0;
};

// A Windows-1252 key or value name folded for comparison without regard to
// case (as the registry compares names).
std::string RegFoldName(const std::string& name);

// Splits a path at "\" into its components, dropping empty ones.
std::vector<std::string> RegSplitPath(const std::string& path);
