// The profile-file service. The file format, including how values Windows
// cannot keep on one line are stored, is IniDocument's (ini_document.h);
// this file adds the views shared by open objects and the commit.

#include "ini_file.h"

#include <cerrno>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "error.h"
#include "error_reason.h"
#include "file_system.h"
#include "folder_lock.h"
#include "ini_document.h"
#include "qt_text.h"
#include "services.h"

// The state of one file shared by every object open on it. It is read on
// first use and lives until the last object is released.
class IniView {
  public:
    explicit IniView(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    IniDocument& Document() {
        if (!loaded_) {
            FileSystem& files = *Services().files;
            std::string data;
            if (files.ReadFile(path_, data, kMaxProfileFileBytes)) {
                read_ = true;
                document_ = IniDocument(std::move(data));
            } else if (errno == ESPIPE || errno == EFBIG) {
                // A pipe or device, or a file too large to hold: never
                // taken for an empty file.
                throw PlatformError(
                    WithGermanReason("Die Datei " + Quoted(path_) + " kann nicht gelesen werden",
                                     GermanErrorReason(errno)));
            } else if (files.Exists(path_)) {
                // Replacing a file we could not read would lose its content.
                unreadable_ = true;
            }
            loaded_ = true;
        }
        return document_;
    }

    void Write(const std::string& section, const std::string& key, std::string value) {
        IniDocument& document = Document();
        // Reading alone needs no fingerprint of the file: it is taken of the
        // bytes as read, before the first write changes them.
        if (!hashed_) {
            hashed_ = true;
            readHash_ = read_ ? Hash(document.Bytes()) : kNoFile;
        }
        // What the file held before the first write of the key, to tell a
        // value someone else changed meanwhile from one only we change.
        const std::string name = IniDocument::Folded(section) + '\n' + IniDocument::Folded(key);
        auto [it, first] = writes_.try_emplace(name);
        if (first) {
            order_.push_back(name);
            it->second = {section, key, document.Read(section, key), {}};
        }
        changed_ = document.Write(section, key, value) || changed_;
        // The caller's text is kept, not copied: a status message may be
        // megabytes long.
        it->second.value = std::move(value);
    }

    // Puts every write into the file at once, under the folder's lock. When
    // the file changed since it was read (another copy of the program wrote
    // it), the writes are made on top of what it holds now. Throws
    // PlatformError when the file cannot be replaced, when someone else
    // changed a value we change too, or when the lock stays held; the file
    // is then left as it was.
    void Commit() {
        if (!changed_) return;
        changed_ = false;
        const std::string cannot = "In " + PathText(path_) + " kann nicht geschrieben werden";
        if (unreadable_) throw PlatformError(cannot);
        FolderLock lock(FolderOf(path_), kFolderLockWait);
        if (lock.TimedOut()) {
            throw PlatformError(cannot +
                                ": Die Datei wird gerade von einem anderen Programm "
                                "geschrieben");
        }
        FileSystem& files = *Services().files;
        std::string now;
        const bool readable = files.ReadFile(path_, now, kMaxProfileFileBytes);
        if (!readable && files.Exists(path_)) throw PlatformError(cannot);
        if ((readable ? Hash(now) : kNoFile) != readHash_) {
            IniDocument current(std::move(now));
            for (const std::string& name : order_) {
                const Change& change = writes_.at(name);
                const std::optional<std::string> there = current.Read(change.section, change.key);
                if (change.value == change.before || there == change.value) continue;
                if (there != change.before) {
                    throw PlatformError(cannot + ": [" + change.section + "] " + change.key +
                                        " wurde inzwischen von einem anderen Programm ge\xE4ndert");
                }
                current.Write(change.section, change.key, change.value);
            }
            document_ = std::move(current);
        }
        std::string error;
        if (!files.WriteFileAtomic(path_, document_.Bytes(), error)) {
            throw PlatformError(WithGermanReason(cannot, GermanErrorReasonForText(error)));
        }
        read_ = true;
        hashed_ = false;  // the next write takes the bytes just written
        writes_.clear();
        order_.clear();
    }

    int openCount = 0;

  private:
    struct Change {
        std::string section, key;
        std::optional<std::string> before;  // as read from the file
        std::string value;
    };
    static constexpr size_t kNoFile = 0;
    static size_t Hash(const std::string& data) {
        return std::hash<std::string>()(data) | 1;  // never kNoFile
    }
    static std::string Quoted(const std::string& path) { return "\"" + PathText(path) + "\""; }
    static std::string FolderOf(const std::string& path) {
        const size_t slash = path.rfind('/');
        return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    }

    std::string path_;
    IniDocument document_;
    bool loaded_ = false;
    bool unreadable_ = false;
    bool changed_ = false;
    bool read_ = false;                     // the file was read (or written)
    bool hashed_ = false;                   // readHash_ is taken
    size_t readHash_ = kNoFile;             // of the bytes read; kNoFile: no file
    std::map<std::string, Change> writes_;  // by folded section and key
    std::vector<std::string> order_;        // names of writes_ in order
};

namespace {

// The views of the files open now, by resolved path without regard to case
// (so that two names of a file not yet created share one view too). One
// thread uses them.
std::map<std::string, std::weak_ptr<IniView>>& OpenViews() {
    static std::map<std::string, std::weak_ptr<IniView>> views;
    return views;
}

std::string ViewKey(std::string path) {
    for (char& c : path) {
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return path;
}

std::shared_ptr<IniView> OpenView(const std::string& path) {
    const std::string resolved = Services().files->Resolve(path);
    std::weak_ptr<IniView>& slot = OpenViews()[ViewKey(resolved)];
    std::shared_ptr<IniView> view = slot.lock();
    if (!view) {
        view = std::make_shared<IniView>(resolved);
        slot = view;
    }
    ++view->openCount;
    return view;
}

// Drops this object's hold; returns the view when it was the last one.
std::shared_ptr<IniView> Release(std::shared_ptr<IniView>& held) {
    std::shared_ptr<IniView> view = std::move(held);
    if (!view || --view->openCount > 0) return nullptr;
    OpenViews().erase(ViewKey(view->Path()));
    return view;
}

}  // namespace

std::optional<int> ParseInteger(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    bool hex = false;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == s.size()) return std::nullopt;
    const uint64_t limit = hex ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    uint64_t value = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * (hex ? 16 : 10) + uint64_t(digit);
        if (value > limit) return std::nullopt;
    }
    const uint32_t bits = negative ? 0u - uint32_t(value) : uint32_t(value);
    return int32_t(bits);
}

TIniFile::TIniFile(const std::string& path) : fileName_(path), view_(OpenView(path)) {}

TIniFile::~TIniFile() {
    // An object not freed is released while an error unwinds: when it is
    // the last one, the writes still held are dropped, nothing is written.
    Release(view_);
}

IniView& TIniFile::View() {
    if (!view_) throw std::logic_error("TIniFile used after Free: " + fileName_);
    return *view_;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) {
    std::optional<std::string> value = View().Document().Read(section, key);
    return value ? *value : defaultValue;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) {
    const std::optional<std::string> value = View().Document().Read(section, key);
    if (!value) return defaultValue;
    return ParseInteger(*value).value_or(defaultValue);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, std::string value) {
    View().Write(section, key, std::move(value));
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void TIniFile::Free() {
    if (std::shared_ptr<IniView> last = Release(view_)) last->Commit();
}
