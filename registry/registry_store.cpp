// RegistryStore over a backend: keys opened by path, values read with
// TRegistry's results, writes held until Free commits them all at once.

#include "registry_store.h"

#include <algorithm>
#include <map>
#include <set>

#include "cp1252.h"
#include "error.h"
#include "wine_reg_format.h"

namespace {

// Keeps a session on a registry: a current key, a list of pending changes, and an overlay that
// shows those changes to reads before they are committed. Opening a key resolves the path to its
// names and makes it current; reads then try the overlay first and the backend second, while
// writes go to both the overlay and the list. Overlay entries are keyed by root and folded path,
// so lookups ignore case. Free hands the list to the backend in the order it was made, and a store
// destroyed without Free drops it.
std::string JoinPath(const std::vector<std::string>& parts) {
    std::string out;
    size_t size = parts.size();
    for (const auto& p : parts) size += p.size();
    out.reserve(size);
    for (const auto& p : parts) {
        if (!out.empty()) out += '\\';
        out += p;
    }
    return out;
}

// Message texts are Windows-1252 bytes, as the names are, so the two can be joined without
// conversion.
std::string QuotedName(const char* text, const std::string& name) {
    return std::string(text) + " '" + name + "'";
}

// Being noreturn, these helpers let callers use a value right after the check that would have
// thrown.
[[noreturn]] void InvalidType(const std::string& name) {
    throw PlatformError(QuotedName("Ung\xFCltiger Datentyp f\xFCr", name));
}

[[noreturn]] void ReadFailed(const std::string& name) {
    throw PlatformError(QuotedName("Fehler beim Lesen der Daten f\xFCr", name));
}

[[noreturn]] void WriteFailed(const std::string& name) {
    throw PlatformError(QuotedName("Fehler beim Schreiben der Daten f\xFCr", name));
}

// Types without a case of their own, such as MultiSz, become Unknown, which ReadBinaryData accepts
// as raw bytes.
RegDataType DataType(uint32_t type) {
    switch (type) {
        case regtype::None:
            return RegDataType::None;
        case regtype::Sz:
            return RegDataType::String;
        case regtype::ExpandSz:
            return RegDataType::ExpandString;
        case regtype::Dword:
            return RegDataType::Integer;
        case regtype::Binary:
            return RegDataType::Binary;
        default:
            return RegDataType::Unknown;
    }
}

}  // namespace

// The default for backends that do not convert while reading. A missing value stays missing.
std::optional<RegValue> RegistryBackend::GetAnsiValue(RegRoot root, const std::string& path,
                                                      const std::string& name) {
    std::optional<RegValue> value = GetValue(root, path, name);
    if (value) *value = winereg::AnsiValue(std::move(*value));
    return value;
}

// Backslash-joined paths are built from current when needed; the overlay maps hold folded ones,
// whereas changes keeps the spelling the caller used.
struct RegistryStore::Impl {
    std::shared_ptr<RegistryBackend> backend;
    RegRoot root = RegRoot::CurrentUser;
    bool keyOpen = false;
    bool keyWritable = false;
    std::vector<std::string> current;
    bool freed = false;

    // Changes held until Free, and the overlay that lets reads see them.
    std::vector<RegChange> changes;
    // Can include keys the backend already has, because NoteCreated enters each parent without
    // asking.
    std::set<std::pair<RegRoot, std::string>> createdKeys;  // folded paths, with parents
    // Maps a parent to the names created directly below it, in their original spelling, for
    // GetKeyNames. The hive root is the empty path.
    std::map<std::pair<RegRoot, std::string>, std::vector<std::string>> createdChildren;
    std::map<std::tuple<RegRoot, std::string, std::string>, RegValue> writtenValues;

    // With Software\A current, B gives Software, A, B, while \B gives just B. With no key open, a
    // path without the leading backslash also starts at the root. Empty names are dropped, so a
    // trailing backslash changes nothing.
    std::vector<std::string> Resolve(const std::string& path) const {
        std::vector<std::string> parts;
        const bool relative = (path.empty() || path[0] != '\\') && keyOpen;
        parts.reserve((relative ? current.size() : 0) +
                      size_t(std::count(path.begin(), path.end(), '\\')) + 1);
        if (relative) parts = current;
        // The names between the backslashes, as RegSplitPath gives them.
        size_t start = 0;
        while (start <= path.size()) {
            size_t end = path.find('\\', start);
            if (end == std::string::npos) end = path.size();
            if (end > start) parts.emplace_back(path, start, end - start);
            start = end + 1;
        }
        return parts;
    }

    bool KeyExists(const std::vector<std::string>& parts) {
        // The hive root counts as present without asking the backend.
        if (parts.empty()) return true;
        const std::string path = JoinPath(parts);
        return (!createdKeys.empty() && createdKeys.count({root, RegFoldName(path)}) > 0) ||
               backend->KeyExists(root, path);
    }

    // Enters the key and each of its parents: for Software\A it adds Software below the root, then
    // A below Software. The insert's result keeps a child from being listed twice when a second
    // key shares the parent.
    void NoteCreated(const std::vector<std::string>& parts) {
        std::vector<std::string> prefix;
        for (const auto& part : parts) {
            const std::string parentFolded = RegFoldName(JoinPath(prefix));
            prefix.push_back(part);
            if (createdKeys.insert({root, RegFoldName(JoinPath(prefix))}).second) {
                createdChildren[{root, parentFolded}].push_back(part);
            }
        }
    }

    // The value as stored, with strings still in UTF-16. A pending write hides what the backend
    // holds under that name.
    std::optional<RegValue> Value(const std::string& name) {
        if (!keyOpen) return std::nullopt;
        const std::string path = JoinPath(current);
        if (!writtenValues.empty()) {
            auto it = writtenValues.find({root, RegFoldName(path), RegFoldName(name)});
            if (it != writtenValues.end()) return it->second;
        }
        return backend->GetValue(root, path, name);
    }

    // The value as the ANSI functions give it (winereg::AnsiValue).
    std::optional<RegValue> AnsiValue(const std::string& name) {
        if (!keyOpen) return std::nullopt;
        const std::string path = JoinPath(current);
        if (!writtenValues.empty()) {
            auto it = writtenValues.find({root, RegFoldName(path), RegFoldName(name)});
            if (it != writtenValues.end()) return winereg::AnsiValue(it->second);
        }
        return backend->GetAnsiValue(root, path, name);
    }

    void Write(const std::string& name, RegValue value) {
        // A key opened by OpenKeyReadOnly fails here, as does a write after Free.
        if (freed || !keyOpen || !keyWritable) WriteFailed(name);
        RegChange change;
        change.root = root;
        change.path = JoinPath(current);
        change.valueName = name;
        change.value = std::move(value);
        try {
            // Asked before anything is recorded, so a refused write leaves neither a pending
            // change nor an overlay entry. The backend's own message is replaced by one naming the
            // value.
            backend->CheckWrite(change);
        } catch (const PlatformError&) {
            WriteFailed(name);
        }
        // The overlay keeps just the latest value of a name, while the list keeps each write. The
        // copy must come before the move below, which empties change.
        writtenValues[{root, RegFoldName(change.path), RegFoldName(name)}] = change.value;
        changes.push_back(std::move(change));
    }
};

namespace {

// A static inside the function is built on first use, so installing a backend does not depend on
// the initialization order of other globals.
std::shared_ptr<RegistryBackend>& Installed() {
    static std::shared_ptr<RegistryBackend> backend;
    return backend;
}

}  // namespace

void InstallRegistryBackend(std::shared_ptr<RegistryBackend> backend) {
    Installed() = std::move(backend);
}

RegistryStore::RegistryStore(std::shared_ptr<RegistryBackend> backend) : impl_(new Impl) {
    // The store shares ownership, so installing another backend later does not affect a store
    // already made.
    impl_->backend = backend ? std::move(backend) : Installed();
    if (!impl_->backend)
        throw PlatformError(
            "Die Registry ist nicht verf\xFC"
            "gbar.");
    impl_->backend->BeginSession();
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
RegistryStore::~RegistryStore() = default;

// The current key belongs to the old root, so it is closed first. Pending changes stay, since each
// carries its own root.
void RegistryStore::SetRootKey(RegRoot root) {
    CloseKey();
    impl_->root = root;
}

bool RegistryStore::OpenKeyReadOnly(const std::string& path) {
    auto parts = impl_->Resolve(path);
    // Returning before any member is set is what leaves the former key current on failure.
    if (!impl_->KeyExists(parts)) return false;
    impl_->current = std::move(parts);
    impl_->keyOpen = true;
    impl_->keyWritable = false;
    return true;
}

bool RegistryStore::OpenKey(const std::string& path, bool create) {
    if (impl_->freed) return false;
    auto parts = impl_->Resolve(path);
    // Asked even for an existing key, because the key becomes writable.
    if (!impl_->backend->CanWrite(impl_->root)) return false;
    if (!impl_->KeyExists(parts)) {
        if (!create || parts.empty()) return false;
        // A change without a value name only creates the key. One entry is enough for missing
        // parents too, since applying it creates them.
        RegChange change;
        change.root = impl_->root;
        change.path = JoinPath(parts);
        impl_->changes.push_back(std::move(change));
        impl_->NoteCreated(parts);
    }
    impl_->current = std::move(parts);
    impl_->keyOpen = true;
    impl_->keyWritable = true;
    return true;
}

std::vector<std::string> RegistryStore::GetKeyNames() {
    if (!impl_->keyOpen) return {};
    const std::string path = JoinPath(impl_->current);
    std::vector<std::string> names;
    // A key that is only pending is unknown to the backend and has its names in the overlay alone.
    if (impl_->backend->KeyExists(impl_->root, path)) {
        names = impl_->backend->SubKeyNames(impl_->root, path);
    }
    auto it = impl_->createdChildren.find({impl_->root, RegFoldName(path)});
    if (it == impl_->createdChildren.end()) return names;
    const auto less = [](const std::string& a, const std::string& b) {
        return RegFoldName(a) < RegFoldName(b);
    };
    // Names the backend already gave are skipped, ignoring case. The rest go in by binary search
    // on folded names, which relies on the backend's list being in that order.
    for (const auto& child : it->second) {
        const std::string folded = RegFoldName(child);
        const bool known = std::any_of(names.begin(), names.end(), [&](const std::string& n) {
            return RegFoldName(n) == folded;
        });
        if (!known) names.insert(std::upper_bound(names.begin(), names.end(), child, less), child);
    }
    return names;
}

// A missing value gives None and size 0, the same as a typeless value without data; ValueExists
// tells them apart.
RegDataInfo RegistryStore::GetDataInfo(const std::string& name) {
    RegDataInfo info;
    const auto value = impl_->AnsiValue(name);
    if (!value) return info;
    info.type = DataType(value->type);
    info.size = int(value->data.size());
    return info;
}

RegData RegistryStore::ReadData(const std::string& name) {
    RegData read;
    auto value = impl_->AnsiValue(name);
    if (!value) return read;
    read.type = DataType(value->type);
    read.data = std::move(value->data);
    return read;
}

int RegistryStore::GetDataSize(const std::string& name) {
    const auto value = impl_->AnsiValue(name);
    return value ? int(value->data.size()) : -1;
}

int RegistryStore::ReadBinaryData(const std::string& name, void* buffer, int bufferSize) {
    const auto value = impl_->AnsiValue(name);
    if (!value) return 0;
    const RegDataType type = DataType(value->type);
    const std::string& data = value->data;
    // Type and size are checked before the copy, so on an error the buffer is untouched. Data too
    // large for it raises the same error as a wrong type.
    if ((type != RegDataType::Binary && type != RegDataType::None &&
         type != RegDataType::Unknown) ||
        int(data.size()) > bufferSize) {
        InvalidType(name);
    }
    std::copy(data.begin(), data.end(), static_cast<char*>(buffer));
    return int(data.size());
}

std::string RegistryStore::ReadString(const std::string& name) {
    auto value = impl_->AnsiValue(name);
    if (!value) return {};
    std::string data = std::move(value->data);
    // Comes before the type check, so a value without data reads as empty text whatever its type.
    if (data.empty()) return {};
    if (value->type != regtype::Sz && value->type != regtype::ExpandSz) InvalidType(name);
    const size_t nul = data.find('\0');
    if (nul != std::string::npos) data.resize(nul);
    return data;
}

int32_t RegistryStore::ReadInteger(const std::string& name) {
    const auto value = impl_->AnsiValue(name);
    if (!value) ReadFailed(name);
    const std::string& data = value->data;
    // Length is tested before type: a string of six bytes reports a read error, one of three bytes
    // an invalid type.
    if (data.size() > 4) ReadFailed(name);
    if (value->type != regtype::Dword) InvalidType(name);
    uint32_t v = 0;
    // The lowest byte comes first: 01 02 00 00 gives 1 + 2 * 256 = 513. Shorter data leaves the
    // upper bytes zero.
    for (size_t i = 0; i < data.size(); ++i) {
        v |= uint32_t(static_cast<unsigned char>(data[i])) << (8 * i);
    }
    return static_cast<int32_t>(v);
}

bool RegistryStore::ValueExists(const std::string& name) {
    return impl_->Value(name).has_value();
}

void RegistryStore::WriteInteger(const std::string& name, int32_t value) {
    // Split up as unsigned, so a negative number keeps its bit pattern: -2 is stored as FE FF FF
    // FF.
    const uint32_t v = static_cast<uint32_t>(value);
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i) data[i] = char((v >> (8 * i)) & 0xFF);
    impl_->Write(name, RegValue{regtype::Dword, std::move(data)});
}

void RegistryStore::WriteString(const std::string& name, const std::string& value) {
    std::u16string units = Cp1252ToUtf16(value);
    // The terminator is part of the stored data: AB becomes three units, six bytes.
    units.push_back(u'\0');
    impl_->Write(name, RegValue{regtype::Sz, winereg::BytesFromUtf16(units)});
}

void RegistryStore::ForgetReads() {
    impl_->backend->ForgetReads();
}

void RegistryStore::CloseKey() {
    impl_->keyOpen = false;
    impl_->keyWritable = false;
    impl_->current.clear();
}

void RegistryStore::Free() {
    if (impl_->freed) return;
    // Set before Apply, so a commit that throws is not repeated by a second call; the changes have
    // left the object by then.
    impl_->freed = true;
    CloseKey();
    std::vector<RegChange> changes;
    changes.swap(impl_->changes);
    // With the overlay gone, a key opened for reading after this shows what the backend holds.
    impl_->writtenValues.clear();
    impl_->createdKeys.clear();
    impl_->createdChildren.clear();
    if (!changes.empty()) impl_->backend->Apply(changes);
}
