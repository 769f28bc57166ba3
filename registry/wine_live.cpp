#include "wine_live.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cp1252.h"
#include "error.h"
#include "file_system.h"
#include "qt_text.h"
#include "services.h"
#include "wine_reg_format.h"

namespace {

bool ServerLock(const std::string& dir, pid_t& pid) {
    const std::string lock = dir + "/lock";
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    const bool locked = ::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    if (locked) pid = fl.l_pid;
    return locked;
}

// The file's first line without the blanks around it; empty when the file
// cannot be read. Read with plain system calls: this runs on every start.
std::string ReadFirstLine(const std::string& path) {
    std::string line;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return line;
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const void* nl = std::memchr(buf, '\n', size_t(n));
        line.append(buf, nl ? size_t(static_cast<const char*>(nl) - buf) : size_t(n));
        if (nl) break;
    }
    ::close(fd);
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!line.empty() && blank(line.back())) line.pop_back();
    size_t i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    return line.substr(i);
}

std::string ReadFile(const std::string& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = bool(in);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string kUnchanged = " Die Registry wurde nicht ge\xE4ndert.";

const std::u16string kRegeditHeader = u"Windows Registry Editor Version 5.00";

std::u16string Utf16(const std::string& cp1252) { return Cp1252ToUtf16(cp1252); }

std::string HiveName(RegRoot root) {
    return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::u16string RegeditPath(RegRoot root, const WineHive::Path& path) {
    std::u16string out = Utf16(HiveName(root));
    for (const auto& p : path) out += u"\\" + p;
    return out;
}

void AppendHex(std::u16string& out, const std::string& data) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i) out.push_back(u',');
        const unsigned char b = static_cast<unsigned char>(data[i]);
        out.push_back(char16_t(kDigits[b >> 4]));
        out.push_back(char16_t(kDigits[b & 15]));
    }
}

void AppendQuoted(std::u16string& out, std::u16string_view text) {
    out.push_back(u'"');
    for (char16_t u : text) {
        if (u == u'\\' || u == u'"') out.push_back(u'\\');
        out.push_back(u);
    }
    out.push_back(u'"');
}

// Parses a regedit quoted string (escapes \\ \" \n \r; others give the
// character) from `i`, after the opening quote. False when unterminated.
bool ParseRegeditString(const std::u16string& line, size_t& i, std::u16string& out) {
    while (i < line.size()) {
        char16_t u = line[i++];
        if (u == u'"') return true;
        if (u == u'\\' && i < line.size()) {
            u = line[i++];
            if (u == u'n') u = u'\n';
            else if (u == u'r') u = u'\r';
        }
        out.push_back(u);
    }
    return false;
}

int Hex16(char16_t u) {
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

}  // namespace

std::optional<WineServer> FindWineServer(const std::string& prefix) {
    struct stat st;
    if (::stat(prefix.c_str(), &st) != 0) return std::nullopt;
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::vector<std::string> dirs;
    dirs.push_back("/tmp/.wine-" + std::to_string(::getuid()) + "/" + name);
    // Debian keeps the server folder under a name stored in the prefix.
    const std::string nameFile = prefix + "/wineserver";
    std::string stored;
    char link[PATH_MAX];
    const ssize_t n = ::readlink(nameFile.c_str(), link, sizeof link - 1);
    if (n > 0) {
        stored.assign(link, size_t(n));
    } else {
        stored = ReadFirstLine(nameFile);
    }
    if (!stored.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base = stored[0] == '/' ? stored : std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stored;
        dirs.push_back(base + "/" + name);
    }
    for (const auto& dir : dirs) {
        pid_t pid = 0;
        if (ServerLock(dir, pid)) return WineServer{pid, dir};
    }
    return std::nullopt;
}

std::string WineProgramFor(pid_t pid) {
    char buf[PATH_MAX];
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(exe.c_str(), buf, sizeof buf - 1);
    if (n > 0) {
        std::string path(buf, size_t(n));
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            const std::string dir = path.substr(0, slash);
            for (const char* name : {"wine", "wine64"}) {
                const std::string candidate = dir + "/" + name;
                struct stat st;
                if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                    ::access(candidate.c_str(), X_OK) == 0) {
                    return candidate;
                }
            }
        }
    }
    return "wine";
}

std::optional<std::string> RegeditExportToHiveText(const std::string& bytes, const std::string& hiveName) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xFE) {
        return std::nullopt;
    }
    const std::u16string text = winereg::Utf16FromBytes(std::string_view(bytes).substr(2));
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find(u'\n', start);
        if (nl == std::u16string::npos) nl = text.size();
        std::u16string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        lines.push_back(std::move(line));
        start = nl + 1;
    }
    size_t li = 0;
    while (li < lines.size() && lines[li].empty()) ++li;
    if (li >= lines.size() || lines[li] != kRegeditHeader) return std::nullopt;
    ++li;

    const std::u16string hive = winereg::Fold(Utf16(hiveName));
    std::string out = std::string(winereg::kHeader) + "\n";
    bool inHive = false;
    for (; li < lines.size(); ++li) {
        const std::u16string& line = lines[li];
        if (line.empty()) continue;
        if (line[0] == u'[') {
            const size_t close = line.rfind(u']');
            inHive = false;
            if (close == std::u16string::npos) continue;
            std::vector<std::u16string> parts;
            winereg::SplitKeyPath(line.substr(1, close - 1), parts);
            if (parts.empty() || winereg::Fold(parts[0]) != hive) continue;
            parts.erase(parts.begin());
            inHive = true;
            out += "\n[" + winereg::FormatKeyPath(parts) + "] 0\n";
            continue;
        }
        if (!inHive || (line[0] != u'"' && line[0] != u'@')) continue;
        size_t i = 1;
        std::u16string name;
        if (line[0] == u'"' && !ParseRegeditString(line, i, name)) continue;
        if (i >= line.size() || line[i] != u'=') continue;
        ++i;
        const std::u16string rest = line.substr(i);
        RegValue value;
        if (!rest.empty() && rest[0] == u'"') {
            size_t j = 1;
            std::u16string str;
            if (!ParseRegeditString(rest, j, str)) continue;
            str.push_back(0);
            value = RegValue{regtype::Sz, winereg::BytesFromUtf16(str)};
        } else if (rest.rfind(u"dword:", 0) == 0) {
            uint32_t v = 0;
            for (size_t j = 6; j < rest.size() && Hex16(rest[j]) >= 0; ++j) v = v * 16 + uint32_t(Hex16(rest[j]));
            value.type = regtype::Dword;
            for (int b = 0; b < 4; ++b) value.data.push_back(char((v >> (8 * b)) & 0xFF));
        } else if (rest.rfind(u"hex", 0) == 0) {
            size_t j = 3;
            value.type = regtype::Binary;
            if (j < rest.size() && rest[j] == u'(') {
                uint32_t t = 0;
                for (++j; j < rest.size() && Hex16(rest[j]) >= 0; ++j) t = t * 16 + uint32_t(Hex16(rest[j]));
                if (j >= rest.size() || rest[j] != u')') continue;
                ++j;
                value.type = t;
            }
            if (j >= rest.size() || rest[j] != u':') continue;
            ++j;
            std::u16string digits = rest.substr(j);
            // Continuation lines end in a backslash.
            while (!digits.empty() && digits.back() == u'\\' && li + 1 < lines.size()) {
                digits.pop_back();
                digits += lines[++li];
            }
            int high = -1;
            for (char16_t u : digits) {
                const int h = Hex16(u);
                if (h < 0) continue;
                if (high < 0) {
                    high = h;
                } else {
                    value.data.push_back(char(high * 16 + h));
                    high = -1;
                }
            }
        } else {
            continue;
        }
        out += winereg::FormatValue(name, value);
    }
    return out;
}

std::string RegeditImportFile(const std::vector<RegeditKey>& keys) {
    std::u16string out = u"\uFEFF" + kRegeditHeader + u"\r\n";
    for (const RegeditKey& key : keys) {
        out += key.remove ? u"\r\n[-" : u"\r\n[";
        out += key.path + u"]\r\n";
        if (key.remove) continue;
        for (const auto& [name, value] : key.values) {
            if (name.empty()) {
                out += u"@";
            } else {
                AppendQuoted(out, name);
            }
            out += u"=";
            if (!value) {
                out += u"-\r\n";
                continue;
            }
            const std::u16string units = winereg::Utf16FromBytes(value->data);
            const bool plainString = value->type == regtype::Sz && value->data.size() >= 2 &&
                                     value->data.size() % 2 == 0 && !units.empty() && units.back() == 0 &&
                                     units.find_first_of(std::u16string(u"\r\n\0", 3)) == units.size() - 1;
            if (plainString) {
                AppendQuoted(out, std::u16string_view(units).substr(0, units.size() - 1));
            } else if (value->type == regtype::Dword && value->data.size() == 4) {
                char buf[16];
                uint32_t v = 0;
                for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<unsigned char>(value->data[i])) << (8 * i);
                std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(v));
                out += Utf16(buf);
            } else {
                char buf[24];
                if (value->type == regtype::Binary) {
                    std::snprintf(buf, sizeof buf, "hex:");
                } else {
                    std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(value->type));
                }
                out += Utf16(buf);
                AppendHex(out, value->data);
            }
            out += u"\r\n";
        }
    }
    out += u"\r\n";
    return winereg::BytesFromUtf16(out);
}

WineLiveRegistry::WineLiveRegistry(std::string prefix)
    : prefix_(std::move(prefix)), files_(std::make_shared<WineRegistry>(prefix_)) {}

WineLiveRegistry::~WineLiveRegistry() = default;

void WineLiveRegistry::BeginSession() {
    files_->BeginSession();
    checked_ = false;
    exports_.clear();
}

bool WineLiveRegistry::Live() {
    if (!checked_) {
        checked_ = true;
        server_ = FindWineServer(prefix_);
        wine_ = server_ ? WineProgramFor(server_->pid) : std::string();
    }
    return server_.has_value();
}

std::string WineLiveRegistry::TempFile(const std::string& suffix) {
    struct stat st;
    const std::string driveC = prefix_ + "/drive_c";
    const std::string dir = ::stat(driveC.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? driveC : "/tmp";
    std::string path = dir + "/quendel-XXXXXX" + suffix;
    const int fd = ::mkstemps(path.data(), int(suffix.size()));
    if (fd < 0) {
        throw PlatformError("Eine tempor\xE4re Datei in " + dir + " kann nicht angelegt werden: " +
                            std::strerror(errno) + ".");
    }
    ::close(fd);
    return path;
}

std::string WineLiveRegistry::WindowsPathOf(const std::string& unixPath) const {
    const std::string driveC = prefix_ + "/drive_c/";
    std::string out;
    if (unixPath.rfind(driveC, 0) == 0) {
        out = "C:\\" + unixPath.substr(driveC.size());
    } else {
        out = "Z:" + unixPath;
    }
    for (char& c : out) {
        if (c == '/') c = '\\';
    }
    return out;
}

std::string WineLiveRegistry::RunRegedit(const std::vector<std::string>& args, int& exitCode) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("WINEPREFIX", QString::fromLocal8Bit(prefix_.c_str()));
    env.insert("WINEDEBUG", "-all");
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList list{QStringLiteral("regedit")};
    for (const auto& a : args) list << ToQString(a);
    process.start(QString::fromLocal8Bit(wine_.c_str()), list);
    if (!process.waitForStarted(30000)) {
        exitCode = -1;
        return "Wine (" + wine_ + ") kann nicht gestartet werden.";
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(5000);
        exitCode = -1;
        return "Wine (" + wine_ + ") antwortet nicht.";
    }
    exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return FromQString(QString::fromUtf8(process.readAll()).trimmed());
}

WineHive* WineLiveRegistry::Subtree(RegRoot root, const WineHive::Path& path) {
    if (path.size() < 2) return nullptr;
    // Two levels ("Software\Mirabilis"), three below Wow6432Node.
    const size_t depth = path.size() >= 3 && winereg::Fold(path[1]) == u"wow6432node" ? 3 : 2;
    const WineHive::Path top(path.begin(), path.begin() + depth);
    std::u16string folded;
    for (const auto& p : top) folded += winereg::Fold(p) + u"\\";
    auto& slot = exports_[{int(root), folded}];
    if (slot) return slot.get();
    const std::string file = TempFile(".reg");
    int exitCode = 0;
    RunRegedit({"/e", WindowsPathOf(file), FromQString(QString::fromStdU16String(RegeditPath(root, top)))},
               exitCode);
    bool ok = false;
    const std::string bytes = ReadFile(file, ok);
    ::unlink(file.c_str());
    if (exitCode == -1) {
        // Wine could not be run: the files are at most one server save old.
        exports_.erase({int(root), folded});
        return files_->Hive(root);
    }
    const auto text = RegeditExportToHiveText(bytes, HiveName(root));
    slot.reset(new WineHive(text ? *text : std::string(winereg::kHeader) + "\n", true));
    return slot.get();
}

bool WineLiveRegistry::KeyExists(RegRoot root, const std::string& path) {
    if (!Live()) return files_->KeyExists(root, path);
    const WineHive::Path hivePath = files_->HiveKeyPath(root, path);
    WineHive* sub = Subtree(root, hivePath);
    return sub ? sub->KeyExists(hivePath) : files_->KeyExists(root, path);
}

std::vector<std::string> WineLiveRegistry::SubKeyNames(RegRoot root, const std::string& path) {
    if (!Live()) return files_->SubKeyNames(root, path);
    const WineHive::Path hivePath = files_->HiveKeyPath(root, path);
    WineHive* sub = Subtree(root, hivePath);
    if (!sub) return files_->SubKeyNames(root, path);
    std::vector<std::string> names;
    for (const auto& n : sub->SubKeys(hivePath)) names.push_back(Utf16ToCp1252BestFit(n));
    return names;
}

std::optional<RegValue> WineLiveRegistry::GetValue(RegRoot root, const std::string& path,
                                                   const std::string& name) {
    if (!Live()) return files_->GetValue(root, path, name);
    const WineHive::Path hivePath = files_->HiveKeyPath(root, path);
    WineHive* sub = Subtree(root, hivePath);
    return sub ? sub->Value(hivePath, Utf16(name)) : files_->GetValue(root, path, name);
}

bool WineLiveRegistry::CanWrite(RegRoot root) {
    if (!Live()) return files_->CanWrite(root);
    struct stat st;
    return ::stat(prefix_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void WineLiveRegistry::Apply(const std::vector<RegChange>& changes) {
    if (changes.empty()) return;
    if (!Live()) {
        files_->Apply(changes);
        return;
    }
    // The keys written, each with its values (the last write of a name wins).
    struct KeyChange {
        RegRoot root;
        WineHive::Path path;
        std::vector<std::pair<std::u16string, RegValue>> values;
    };
    std::vector<KeyChange> keys;
    for (const RegChange& c : changes) {
        WineHive::Path path = files_->HiveKeyPath(c.root, c.path);
        auto it = std::find_if(keys.begin(), keys.end(), [&](const KeyChange& k) {
            if (k.root != c.root || k.path.size() != path.size()) return false;
            for (size_t i = 0; i < path.size(); ++i) {
                if (winereg::Fold(k.path[i]) != winereg::Fold(path[i])) return false;
            }
            return true;
        });
        if (it == keys.end()) {
            keys.push_back(KeyChange{c.root, path, {}});
            it = keys.end() - 1;
        }
        if (!c.valueName) continue;
        const std::u16string name = Utf16(*c.valueName);
        auto v = std::find_if(it->values.begin(), it->values.end(),
                              [&](const auto& e) { return winereg::Fold(e.first) == winereg::Fold(name); });
        if (v != it->values.end()) {
            v->second = c.value;
        } else {
            it->values.emplace_back(name, c.value);
        }
    }

    // What is there now, to undo a half-done import.
    std::vector<RegeditKey> doImport, undoImport;
    for (const KeyChange& k : keys) {
        RegeditKey key{RegeditPath(k.root, k.path), {}, false};
        RegeditKey undo{key.path, {}, false};
        WineHive* sub = Subtree(k.root, k.path);
        if (!sub) sub = files_->Hive(k.root);
        const bool existed = sub && sub->KeyExists(k.path);
        for (const auto& [name, value] : k.values) {
            key.values.emplace_back(name, value);
            undo.values.emplace_back(name, sub ? sub->Value(k.path, name) : std::nullopt);
        }
        doImport.push_back(std::move(key));
        if (existed) {
            undoImport.push_back(std::move(undo));
            continue;
        }
        // Undoing a new key removes the first of its parents the import creates.
        WineHive::Path created = k.path;
        for (size_t n = 1; n < k.path.size(); ++n) {
            const WineHive::Path prefix(k.path.begin(), k.path.begin() + n);
            WineHive* in = n >= 2 ? Subtree(k.root, prefix) : files_->Hive(k.root);
            if (!in || !in->KeyExists(prefix)) {
                created = prefix;
                break;
            }
        }
        const std::u16string removePath = RegeditPath(k.root, created);
        const bool listed = std::any_of(undoImport.begin(), undoImport.end(), [&](const RegeditKey& u) {
            return u.remove && winereg::Fold(u.path) == winereg::Fold(removePath);
        });
        if (!listed) undoImport.push_back(RegeditKey{removePath, {}, true});
    }

    // Writes the import file through the file service and has Wine import
    // it. False when the file cannot be written (Wine is then asked
    // nothing), with `output` saying why.
    const auto runImport = [&](const std::vector<RegeditKey>& import, int& exitCode, std::string& output) {
        const std::string file = TempFile(".reg");
        std::string error;
        const bool written = Services().files->WriteFileAtomic(file, RegeditImportFile(import), error);
        if (written) {
            output = RunRegedit({"/s", WindowsPathOf(file)}, exitCode);
        } else {
            output = "Die Datei \"" + file + "\" kann nicht gespeichert werden: " + error + ".";
        }
        ::unlink(file.c_str());
        return written;
    };
    int exitCode = 0;
    std::string output;
    if (!runImport(doImport, exitCode, output)) throw PlatformError(output + kUnchanged);

    // Read back what Wine holds now.
    exports_.clear();
    bool complete = true;
    for (const KeyChange& k : keys) {
        WineHive* sub = Subtree(k.root, k.path);
        if (!sub) continue;  // keys right under the hive root cannot be read back here
        if (!sub->KeyExists(k.path)) {
            complete = false;
            break;
        }
        for (const auto& [name, value] : k.values) {
            const auto now = sub->Value(k.path, name);
            if (!now || now->type != value.type || now->data != value.data) complete = false;
        }
    }
    if (complete) return;

    std::string message = "Wine hat die \xC4nderungen an der Registry nicht \xFC" "bernommen";
    message += output.empty() ? std::string(".") : ":\n" + output;
    int undoExit = 0;
    std::string undoOutput;
    if (!runImport(undoImport, undoExit, undoOutput) || undoExit != 0) message += "\n" + undoOutput;
    exports_.clear();
    throw PlatformError(message);
}
