// The Wine file backend: the prefix's hives read in pieces when first
// needed, reused while unchanged, saved through the file service.

#include "wine_registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "cp1252.h"
#include "error.h"
#include "error_reason.h"
#include "file_system.h"
#include "folder_lock.h"
#include "qt_text.h"
#include "services.h"
#include "wine_reg_format.h"

namespace {

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    int64_t mtimeNs = 0;
    int64_t ctimeNs = 0;
    bool operator==(const FileId&) const = default;
};

FileId IdOf(const struct stat& st) {
    FileId id;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.ctimeNs = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

uint64_t SystemFileTime() {
    const auto since1970 = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(since1970).count() / 100;
    return uint64_t(ticks) + winereg::kFileTimeAt1970;
}

bool IsDirectory(const std::string& path) {
    return Services().files->KindOf(path) == FileKind::Folder;
}

std::string Quoted(const std::string& path) {
    return "\"" + PathText(path) + "\"";
}

const std::string kUnchanged = " Die Registry wurde nicht ge\xE4ndert.";

// 64-bit FNV-1a, continued from `hash`.
uint64_t Fnv(std::string_view bytes, uint64_t hash = 14695981039346656037ULL) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ULL;
    return hash;
}

// A value's key in State::seen: path and name as written, ASCII case
// folded, hashed (a hive of a million accounts has a million names read).
uint64_t SeenKey(const std::string& path, const std::string& name) {
    std::string key = path + '\n' + name;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return Fnv(key);
}

// What State::seen keeps of a value: a hash of its type and data, or of
// its absence.
uint64_t Seen(const std::optional<RegValue>& value) {
    if (!value) return 0;
    const char type[4] = {char(value->type), char(value->type >> 8), char(value->type >> 16),
                          char(value->type >> 24)};
    return Fnv(value->data, Fnv(std::string_view(type, 4))) | 1;
}

// The file the hive path stands for (a symbolic link is followed).
std::string RealFile(const std::string& path) {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf)) return buf;
    return path;
}

// ": <German reason>." or "." alone: the system's own text (English, or in
// the desktop's language) never goes into the German sentence.
std::string Because(const std::string& germanReason) {
    return germanReason.empty() ? "." : ": " + germanReason + ".";
}

// `why` is a German reason, or empty.
std::string SaveError(const std::string& path, const std::string& why) {
    return "Die Registry-Datei " + Quoted(RealFile(path)) + " kann nicht gespeichert werden" +
           Because(why) + kUnchanged;
}

std::string ReadError(const std::string& path, int error) {
    return "Die Registry-Datei " + Quoted(path) + " kann nicht gelesen werden" +
           Because(GermanErrorReason(error));
}

// The hive at `path`, read in pieces through the file service: only the
// subtrees asked for are kept. The current user's keys are read a program
// at a time: the subtree "Software\<vendor>\<program>" of a key asked for
// is read at once, so that reading ICQ's accounts and lists reads the file
// once instead of once per key. Throws PlatformError naming the file when
// it cannot be read.
std::unique_ptr<WineHive> OpenHive(RegRoot root, const std::string& path) {
    std::shared_ptr<FileSystem::OpenFile> file = Services().files->OpenForReading(path);
    if (!file) throw PlatformError(ReadError(path, errno));
    WineHive::Options options;
    if (root == RegRoot::CurrentUser) options.indexLevels = 3;
    auto read = [file, path](size_t offset, char* buf, size_t len) {
        if (!file->ReadAt(offset, buf, len)) throw PlatformError(ReadError(path, errno));
    };
    return std::make_unique<WineHive>(std::move(read), file->Size(), std::move(options));
}

// Throws when a value of `ours` (`hiveChanges` as the hive takes them)
// that we read or wrote (`seen`: SeenKey to Seen) now holds what neither we
// saw nor we write: another program changed it meanwhile.
void RefuseChangedMeanwhile(WineHive& hive, const std::unordered_map<uint64_t, uint64_t>& seen,
                            const std::vector<const RegChange*>& ours,
                            const std::vector<WineHive::Change>& hiveChanges) {
    for (size_t i = 0; i < ours.size(); ++i) {
        const RegChange& c = *ours[i];
        if (!c.valueName) continue;
        const auto was = seen.find(SeenKey(c.path, *c.valueName));
        if (was == seen.end()) continue;
        const std::optional<RegValue> there = hive.Value(hiveChanges[i].path, *hiveChanges[i].name);
        if (Seen(there) != was->second && Seen(there) != Seen(c.value)) {
            throw PlatformError("Der Wert \"" + *c.valueName + "\" von " + c.path +
                                " wurde inzwischen von einem anderen Programm ge\xE4ndert." +
                                kUnchanged);
        }
    }
}

// The text of `hive` (the file at `path`) with `changes` applied; nothing
// when it stays as it is. The hive is dropped either way: the whole text
// that a change reads is not kept, the next read takes again only what it
// asks for. PlatformError naming the file when Wine would read a change
// otherwise than it is written.
std::optional<std::string> ChangedText(std::unique_ptr<WineHive>& hive, const std::string& path,
                                       const std::vector<WineHive::Change>& changes, uint64_t now) {
    std::optional<std::string> text;
    try {
        text = hive->Apply(changes, now);
    } catch (const WineHive::Unread& unread) {
        hive.reset();
        std::string key;
        for (const auto& part : unread.path) key += "\\" + Utf16ToCp1252BestFit(part);
        const std::string what = unread.name ? "den Wert \"" + Utf16ToCp1252BestFit(*unread.name) +
                                                   "\" in \"" + key + "\""
                                             : "den Schl\xFCssel \"" + key + "\"";
        throw PlatformError(
            SaveError(path, "Wine l\xE4se " + what + " nicht so, wie er geschrieben w\xFCrde"));
    } catch (...) {
        hive.reset();
        throw;
    }
    hive.reset();
    return text;
}

}  // namespace

struct WineRegistry::State {
    std::string path;
    bool checked = false;  // looked at on disk in this session
    bool exists = false;
    FileId id;
    std::unique_ptr<WineHive> hive;
    std::string error;  // why the file cannot be used
    // The values as last read or written by us (SeenKey to Seen): what an
    // apply compares with when the file changed meanwhile.
    std::unordered_map<uint64_t, uint64_t> seen;
};

WineRegistry::WineRegistry(std::string prefix)
    : prefix_(std::move(prefix)), clock_(SystemFileTime) {
    while (prefix_.size() > 1 && prefix_.back() == '/') prefix_.pop_back();
    for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
        states_[int(root)].reset(new State);
        states_[int(root)]->path = HivePath(root);
    }
}

WineRegistry::~WineRegistry() = default;

std::string WineRegistry::HivePath(RegRoot root) const {
    return prefix_ + (root == RegRoot::CurrentUser ? "/user.reg" : "/system.reg");
}

void WineRegistry::BeginSession() {
    for (auto& state : states_) state->checked = false;
}

void WineRegistry::ForgetReads() {
    // The file's identity stays: an apply still tells a file changed since.
    for (auto& state : states_) {
        state->hive.reset();
        state->checked = false;
    }
}

WineRegistry::State& WineRegistry::Load(RegRoot root, bool force) {
    State& s = *states_[int(root)];
    if (s.checked && !force) return s;
    s.checked = true;
    struct stat st;
    if (::stat(s.path.c_str(), &st) != 0) {
        s.exists = false;
        s.hive.reset();
        s.id = FileId();
        s.error = errno == ENOENT ? "" : ReadError(s.path, errno);
        return s;
    }
    s.exists = true;
    const FileId id = IdOf(st);
    if (id == s.id && s.hive) return s;
    s.hive.reset();
    s.error.clear();
    s.id = FileId();
    try {
        s.hive = OpenHive(root, s.path);
    } catch (const PlatformError& error) {
        s.error = error.what();
        return s;
    }
    s.id = id;
    const std::string invalid =
        "Die Registry-Datei " + Quoted(s.path) + " ist keine g\xFCltige Wine-Registry-Datei";
    const WineHive& hive = *s.hive;
    if (hive.Problem() == WineHive::Fault::Header) {
        s.error =
            invalid + ": Ihre erste Zeile ist nicht \"" + std::string(winereg::kHeader) + "\".";
    } else if (hive.Problem() == WineHive::Fault::Arch) {
        s.error = invalid + ": Wine kennt die Architektur in Zeile " +
                  std::to_string(hive.ArchLine()) + " (\"" +
                  PathText(std::string(hive.ArchText())) +
                  "\") nicht oder sie widerspricht einer fr\xFCheren.";
    } else if (root == RegRoot::CurrentUser && !hive.Arch().empty()) {
        const std::string prefixArch = PrefixArch();
        if (!prefixArch.empty() && hive.Arch() != prefixArch) {
            s.error = invalid + ": Die Architektur in Zeile " + std::to_string(hive.ArchLine()) +
                      " (\"" + PathText(std::string(hive.ArchText())) +
                      "\") ist nicht die des Wine-Ordners (" + prefixArch + ").";
        }
    }
    return s;
}

// The architecture Wine gives the prefix: the one system.reg names (win32
// when it names none), or without the file the one of a new prefix. Empty
// when system.reg cannot be read.
std::string WineRegistry::PrefixArch() {
    State& system = Load(RegRoot::LocalMachine, false);
    if (!system.exists) {
        const char* arch = std::getenv("WINEARCH");
        return arch && std::string_view(arch) == "win32" ? "win32" : "win64";
    }
    if (!system.hive) return {};
    return system.hive->Arch().empty() ? "win32" : std::string(system.hive->Arch());
}

WineHive* WineRegistry::Hive(RegRoot root) {
    State& s = Load(root, false);
    if (!s.error.empty()) throw PlatformError(s.error);
    return s.hive.get();
}

WineHive::Path WineRegistry::HiveKeyPath(RegRoot root, const std::string& path) {
    // The names between the backslashes (as RegSplitPath splits), converted
    // where they stand.
    WineHive::Path parts;
    parts.reserve(size_t(std::count(path.begin(), path.end(), '\\')) + 2);
    const std::string_view text = path;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\\', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.push_back(Cp1252ToUtf16(text.substr(start, end - start)));
        start = end + 1;
    }
    if (root == RegRoot::LocalMachine && !parts.empty() && winereg::Fold(parts[0]) == u"software" &&
        !(parts.size() > 1 && winereg::Fold(parts[1]) == u"wow6432node")) {
        WineHive* hive = Hive(root);
        if (hive && hive->Win64()) parts.insert(parts.begin() + 1, u"Wow6432Node");
    }
    return parts;
}

bool WineRegistry::KeyExists(RegRoot root, const std::string& path) {
    WineHive* hive = Hive(root);
    return hive && hive->KeyExists(HiveKeyPath(root, path));
}

std::vector<std::string> WineRegistry::SubKeyNames(RegRoot root, const std::string& path) {
    std::vector<std::string> names;
    if (WineHive* hive = Hive(root)) {
        hive->SubKeys(HiveKeyPath(root, path), [&names](const std::u16string& name) {
            names.push_back(Utf16ToCp1252BestFitUnits(name));
        });
    }
    return names;
}

std::optional<RegValue> WineRegistry::GetValue(RegRoot root, const std::string& path,
                                               const std::string& name) {
    WineHive* hive = Hive(root);
    if (!hive) return std::nullopt;
    std::optional<RegValue> value = hive->Value(HiveKeyPath(root, path), Cp1252ToUtf16(name));
    states_[int(root)]->seen.insert_or_assign(SeenKey(path, name), Seen(value));
    return value;
}

std::optional<RegValue> WineRegistry::GetAnsiValue(RegRoot root, const std::string& path,
                                                   const std::string& name) {
    WineHive* hive = Hive(root);
    if (!hive) return std::nullopt;
    const WineHive::Path key = HiveKeyPath(root, path);
    const std::u16string units = Cp1252ToUtf16(name);
    // An apply compares with the value as Wine holds it. A text is parsed
    // again for what is kept: its UTF-16 form is let go of first.
    std::optional<RegValue> value = hive->Value(key, units);
    states_[int(root)]->seen.insert_or_assign(SeenKey(path, name), Seen(value));
    if (!value || !winereg::IsText(value->type)) return value;
    value.reset();
    return hive->AnsiValue(key, units);
}

bool WineRegistry::CanWrite(RegRoot root) {
    if (!IsDirectory(prefix_)) return false;
    return Hive(root) != nullptr;
}

struct WineRegistry::Pending {
    State* state;
    std::string text;
    FileSystem::Staged staged;
};

void WineRegistry::Apply(const std::vector<RegChange>& changes) {
    if (changes.empty()) return;
    if (!IsDirectory(prefix_)) {
        throw PlatformError("Der Wine-Ordner " + Quoted(prefix_) + " existiert nicht." +
                            kUnchanged);
    }
    // Another copy of the program applying at the same time waits for this
    // one: each reads the hive, changes it and writes it under the lock, so
    // neither writes over what the other wrote.
    const FolderLock lock(prefix_, kFolderLockWait);
    if (lock.TimedOut()) {
        throw PlatformError("Die Registry wird gerade von einem anderen Programm gespeichert." +
                            kUnchanged);
    }
    std::vector<Pending> pending;
    const uint64_t now = clock_();
    for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
        std::vector<const RegChange*> ours;
        for (const RegChange& c : changes) {
            if (c.root == root) ours.push_back(&c);
        }
        if (ours.empty()) continue;
        std::optional<std::string> text = NewHiveText(root, ours, now);
        if (text) pending.push_back(Pending{states_[int(root)].get(), std::move(*text), {}});
    }
    WriteHives(pending);
    // What we wrote is what a later apply compares with.
    for (const RegChange& c : changes) {
        if (c.valueName)
            states_[int(c.root)]->seen.insert_or_assign(SeenKey(c.path, *c.valueName),
                                                        Seen(c.value));
    }
}

std::optional<std::string> WineRegistry::NewHiveText(RegRoot root,
                                                     const std::vector<const RegChange*>& ours,
                                                     uint64_t now) {
    std::vector<WineHive::Change> hiveChanges;
    for (const RegChange* c : ours) {
        WineHive::Change hc;
        hc.path = HiveKeyPath(root, c->path);
        if (c->valueName) hc.name = Cp1252ToUtf16(*c->valueName);
        hc.value = c->value;
        hiveChanges.push_back(std::move(hc));
    }
    const FileId read = states_[int(root)]->id;
    State& s = Load(root, true);
    if (!s.exists && s.error.empty()) {
        throw PlatformError("Die Registry-Datei " + Quoted(s.path) + " existiert nicht." +
                            kUnchanged);
    }
    if (!s.error.empty()) throw PlatformError(s.error + kUnchanged);
    // Changed on disk since we read it: our changes go on top of what it
    // holds now, unless someone else changed a value we change too.
    if (!(s.id == read)) RefuseChangedMeanwhile(*s.hive, s.seen, ours, hiveChanges);
    return ChangedText(s.hive, s.path, hiveChanges, now);
}

void WineRegistry::WriteHives(std::vector<Pending>& pending) {
    // Every hive is staged before the first is committed, so that a full
    // disk changes none of them.
    FileSystem& files = *Services().files;
    std::string error;
    for (size_t i = 0; i < pending.size(); ++i) {
        if (!files.Stage(pending[i].state->path, pending[i].text, pending[i].staged, error)) {
            for (size_t j = 0; j < i; ++j) files.Discard(pending[j].staged);
            throw PlatformError(SaveError(pending[i].state->path, GermanErrorReasonForText(error)));
        }
    }
    for (size_t i = 0; i < pending.size(); ++i) {
        Pending& p = pending[i];
        if (!files.Commit(p.staged, error)) {
            for (size_t j = i + 1; j < pending.size(); ++j) files.Discard(pending[j].staged);
            throw PlatformError(SaveError(p.state->path, GermanErrorReasonForText(error)));
        }
        struct stat st;
        State& s = *p.state;
        s.id = ::stat(s.path.c_str(), &st) == 0 ? IdOf(st) : FileId();
        s.checked = false;
    }
}
