// The running-Wine backend: reads through regedit exports, writes
// through regedit imports that are read back and undone when incomplete.

#include "wine_live.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cp1252.h"
#include "error.h"
#include "error_reason.h"
#include "file_system.h"
#include "qt_text.h"
#include "regedit_format.h"
#include "services.h"
#include "wine_reg_format.h"

namespace {

const std::string kUnchanged = " Die Registry wurde nicht ge\xE4ndert.";

std::u16string Utf16(const std::string& cp1252) {
    return Cp1252ToUtf16(cp1252);
}

std::string HiveName(RegRoot root) {
    return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::u16string RegeditPath(RegRoot root, const WineHive::Path& path) {
    std::u16string out = Utf16(HiveName(root));
    for (const auto& p : path) out += u"\\" + p;
    return out;
}

}  // namespace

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
    const std::string dir =
        ::stat(driveC.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? driveC : "/tmp";
    std::string path = dir + "/quendel-XXXXXX" + suffix;
    const int fd = ::mkstemps(path.data(), int(suffix.size()));
    if (fd < 0) {
        throw PlatformError("Eine tempor\xE4re Datei in " + dir +
                            " kann nicht angelegt werden" + WithGermanReason("", GermanErrorReason(errno)) + ".");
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
    RunRegedit(
        {"/e", WindowsPathOf(file), FromQString(QString::fromStdU16String(RegeditPath(root, top)))},
        exitCode);
    std::string bytes;
    Services().files->ReadFile(file, bytes);  // nothing read: an empty hive
    ::unlink(file.c_str());
    if (exitCode == -1) {
        // Wine could not be run: the files are at most one server save old.
        exports_.erase({int(root), folded});
        return files_->Hive(root);
    }
    const auto text = RegeditExportToHiveText(bytes, HiveName(root));
    slot.reset(new WineHive(text ? *text : std::string(winereg::kHeader) + "\n"));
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
        auto v = std::find_if(it->values.begin(), it->values.end(), [&](const auto& e) {
            return winereg::Fold(e.first) == winereg::Fold(name);
        });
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
        const bool listed =
            std::any_of(undoImport.begin(), undoImport.end(), [&](const RegeditKey& u) {
                return u.remove && winereg::Fold(u.path) == winereg::Fold(removePath);
            });
        if (!listed) undoImport.push_back(RegeditKey{removePath, {}, true});
    }

    // Writes the import file through the file service and has Wine import
    // it. False when the file cannot be written (Wine is then asked
    // nothing), with `output` saying why.
    const auto runImport = [&](const std::vector<RegeditKey>& import, int& exitCode,
                               std::string& output) {
        const std::string file = TempFile(".reg");
        std::string error;
        const bool written =
            Services().files->WriteFileAtomic(file, RegeditImportFile(import), error);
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

    std::string message =
        "Wine hat die \xC4nderungen an der Registry nicht \xFC"
        "bernommen";
    message += output.empty() ? std::string(".") : ":\n" + output;
    int undoExit = 0;
    std::string undoOutput;
    if (!runImport(undoImport, undoExit, undoOutput) || undoExit != 0) message += "\n" + undoOutput;
    exports_.clear();
    throw PlatformError(message);
}

std::shared_ptr<RegistryBackend> MakeDefaultRegistryBackend() {
    return std::make_shared<WineLiveRegistry>(WineRegistry::PrefixFromEnvironment());
}
