// The profile-file service. The file format, including how values Windows
// cannot keep on one line are stored, is IniDocument's (ini_document.h);
// this file adds the views shared by open objects and the commit.

#include "ini_file.h"

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>

#include "error.h"
#include "error_reason.h"
#include "file_system.h"
#include "ini_document.h"
#include "services.h"

// The state of one file shared by every object open on it. It is read on
// first use and lives until the last object is released.
class IniView {
  public:
    explicit IniView(std::string path) : path_(std::move(path)) {}

    const std::string& Path() const { return path_; }

    IniDocument& Document() {
        if (!loaded_) {
            loaded_ = true;
            FileSystem& files = *Services().files;
            std::string data;
            if (files.ReadFile(path_, data)) {
                document_ = IniDocument(std::move(data));
            } else if (files.Exists(path_)) {
                // Replacing a file we could not read would lose its content.
                unreadable_ = true;
            }
        }
        return document_;
    }

    void Write(const std::string& section, const std::string& key, const std::string& value) {
        changed_ = Document().Write(section, key, value) || changed_;
    }

    // Puts every write into the file at once. Throws PlatformError when the
    // file cannot be replaced; it is then left as it was.
    void Commit() {
        if (!changed_) return;
        changed_ = false;
        std::string error;
        if (unreadable_ || !Services().files->WriteFileAtomic(path_, document_.Bytes(), error)) {
            throw PlatformError(WithGermanReason("In " + path_ + " kann nicht geschrieben werden",
                                                 GermanErrorReasonForText(error)));
        }
    }

    int openCount = 0;

  private:
    std::string path_;
    IniDocument document_;
    bool loaded_ = false;
    bool unreadable_ = false;
    bool changed_ = false;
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

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    View().Write(section, key, value);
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
