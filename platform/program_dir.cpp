// The program's folder, where every file the program keeps for itself is found.

#include "program_dir.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <system_error>

#include "build_config.h"
#include "file_system.h"

namespace fs = std::filesystem;

namespace {

struct ProgramPaths {
    std::string dir;
    std::string fileName;
    bool set = false;
};

// The first call settles both values for the process. QCoreApplication gives an empty path until
// an application object exists, so that object has to come before the first use of ProgramDir or
// ProgramFileName; otherwise "." stays the folder until SetProgramDir replaces it.
ProgramPaths& Paths() {
    static ProgramPaths paths;
    if (!paths.set) {
        paths.set = true;
        const QString exe = QCoreApplication::applicationFilePath();
        if (!exe.isEmpty()) {
            const QFileInfo info(exe);
            paths.dir = info.absolutePath().toStdString();
            paths.fileName = info.fileName().toStdString();
        } else {
            // Built as whole strings: GCC 12 at -O3 warns (-Wrestrict, a
            // false positive) about assigning the literals in place.
            paths.dir = std::string(".");
            paths.fileName = std::string("ICQ-Quendel");
        }
    }
    return paths;
}

// What PrepareProgramDir found. While `prepared` is false, ShippedDir answers with ProgramDir and
// IsInstalledCopy with false. An empty packagedOverride leaves IsPackagedCopy to decide by itself.
struct CopyState {
    bool prepared = false;
    bool installed = false;
    std::string shippedDir;
    std::optional<bool> packagedOverride;
};

CopyState& State() {
    static CopyState state;
    return state;
}

// Folds ASCII letters only, whatever the locale. The bytes of a UTF-8 sequence pass unchanged, so
// names that differ in the case of an umlaut count as different.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return text;
}

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && Lower(text.substr(text.size() - tail.size())) == tail;
}

// Whether the user may create files in dir. For root, whom the kernel lets
// write anywhere, the folder's permission bits decide, so that a program
// folder installed read-only stays untouched there too.
bool FolderWritable(const std::string& dir) {
    struct statvfs vfs {};
    if (statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0) return false;
    if (access(dir.c_str(), W_OK) != 0) return false;
    if (geteuid() != 0) return true;
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) return false;
    // Root is measured by the one permission class it falls into for this folder. Root-owned with
    // mode 0555 gives false, with 0755 true; owner 1000 and group 0 with 0775 gives true through
    // the group bit.
    if (st.st_uid == 0) return (st.st_mode & S_IWUSR) != 0;
    if (st.st_gid == 0) return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

// The value of key "Data" in section "Install" of the marker, or nothing.
std::optional<std::string> MarkerDataDir(const std::string& markerPath) {
    // A few lines; never waited on (a pipe in its place is no marker).
    std::string text;
    if (!MakeLocalFileSystem()->ReadFile(markerPath, text, 64 * 1024)) return std::nullopt;
    std::istringstream in(text);
    std::string line;
    std::string section;
    std::string data;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        const auto start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        line.erase(0, start);
        if (line.front() == '[' && line.back() == ']') {
            section = Lower(line.substr(1, line.size() - 2));
            continue;
        }
        const auto eq = line.find('=');
        // Spaces beside the "=" belong to the key and the value, so "Data =x" has the key "data "
        // and is passed over. With several Data lines the last one counts.
        if (section == "install" && eq != std::string::npos &&
            Lower(line.substr(0, eq)) == "data") {
            data = line.substr(eq + 1);
        }
    }
    // An empty result still means that the marker was read; PrepareProgramDirFor then treats the
    // copy as installed and leaves shippedDir at the executable's folder.
    return data;
}

// The entry of dir whose name equals name without regard to case, or name.
std::string MatchNoCase(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    if (fs::exists(dir / name, ec)) return name;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (Lower(entry) == Lower(name)) return entry;
    }
    return name;
}

// Copies from to `to` through a temporary file in the target folder, so
// that `to` is never left half-written, and gives it from's modification
// time.
bool CopyKeepingTime(const fs::path& from, const fs::path& to, std::string& error) {
    std::error_code ec;
    const auto time = fs::last_write_time(from, ec);
    if (ec) {
        error = from.string() + ": " + ec.message();
        return false;
    }
    fs::path temp = to;
    temp += ".quendel-tmp";
    fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
    // copy_file carries the permission bits over, so a file shipped as 0444 would become a copy
    // the user cannot edit; adding 0600 makes it 0644.
    if (!ec)
        fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add,
                        ec);
    // Set before the rename, so that the target appears with its final time. Stamped with the time
    // of copying, it would look newer to RefreshLanguageFiles than an update shipped with an
    // earlier date.
    if (!ec) fs::last_write_time(temp, time, ec);
    if (!ec) fs::rename(temp, to, ec);
    if (ec) {
        error = to.string() + ": " + ec.message();
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    }
    return true;
}

// Brings the shipped language files into the user's LNG folder.
void RefreshLanguageFiles(ProgramDirSetup& setup) {
    std::error_code ec;
    const fs::path shippedLng = fs::path(setup.shippedDir) / "LNG";
    const fs::path userLng = fs::path(setup.programDir) / MatchNoCase(setup.programDir, "LNG");
    fs::create_directories(userLng, ec);
    if (ec) {
        setup.error = userLng.string() + ": " + ec.message();
        return;
    }
    std::map<std::string, std::string> userNames;  // lower-case name -> name
    for (fs::directory_iterator it(userLng, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        userNames.emplace(Lower(name), name);
    }
    for (fs::directory_iterator it(shippedLng, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        const std::string name = it->path().filename().string();
        if (!it->is_regular_file(fileEc) || !EndsWithNoCase(name, ".lng")) continue;
        const auto known = userNames.find(Lower(name));
        // The user's spelling of the name is kept; on a case-sensitive file system "german.lng"
        // would otherwise gain a twin "German.lng".
        const fs::path target = userLng / (known != userNames.end() ? known->second : name);
        if (known != userNames.end()) {
            const auto shippedTime = fs::last_write_time(it->path(), fileEc);
            if (fileEc) continue;
            const auto userTime = fs::last_write_time(target, fileEc);
            // Equal times mark a copy made from this very version, a later user time a file
            // changed since; both stay. A file shipped with 12:00 over a copy from 10:00 goes on
            // to be replaced.
            if (!fileEc && shippedTime <= userTime) continue;
            if (!fs::is_regular_file(target, fileEc)) continue;  // a folder or link the user made
        }
        std::string error;
        if (CopyKeepingTime(it->path(), target, error)) {
            setup.refreshedLanguageFiles.push_back(target.filename().string());
        } else if (setup.error.empty()) {
            setup.error = error;
        }
    }
}

}  // namespace

const std::string& ProgramDir() {
    return Paths().dir;
}

// Paths() runs the lookup before the assignment, so a later call cannot overwrite `dir` with the
// executable's folder. "/opt/q//" becomes "/opt/q", while "/" keeps its only character.
void SetProgramDir(const std::string& dir) {
    Paths().dir = dir;
    while (Paths().dir.size() > 1 && Paths().dir.back() == '/') Paths().dir.pop_back();
}

const std::string& ProgramFileName() {
    return Paths().fileName;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

ProgramDirSetup PrepareProgramDirFor(const std::string& exeDir, const std::string& userDataHome) {
    ProgramDirSetup setup;
    setup.programDir = exeDir;
    setup.shippedDir = exeDir;

    const auto data = MarkerDataDir(JoinPath(exeDir, INSTALL_MARKER));
    // The permissions are asked only when there is no marker, so a copy with a marker counts as
    // installed even in a writable folder.
    setup.installed = data.has_value() || !FolderWritable(exeDir);
    if (!setup.installed) return setup;

    if (data && !data->empty()) {
        const fs::path dataPath(*data);
        // With exeDir "/opt/q/bin", the value "../share/q/" becomes "/opt/q/share/q/", and the
        // loop below drops the last slash. The ".." is resolved in the text alone, without
        // following links on disk.
        setup.shippedDir = (dataPath.is_absolute() ? dataPath : fs::path(exeDir) / dataPath)
                               .lexically_normal()
                               .string();
        while (setup.shippedDir.size() > 1 && setup.shippedDir.back() == '/')
            setup.shippedDir.pop_back();
    }
    if (userDataHome.empty()) {
        setup.error = "no folder for the user's own files (HOME is not set)";
        return setup;
    }
    setup.programDir = JoinPath(userDataHome, "quendel");
    std::error_code ec;
    fs::create_directories(setup.programDir, ec);
    if (ec) {
        setup.error = setup.programDir + ": " + ec.message();
        return setup;
    }
    RefreshLanguageFiles(setup);
    return setup;
}

// ProgramDir() has to name the executable's folder on entry, and SetProgramDir then replaces it by
// the result. A second call would therefore take the per-user folder for the executable's.
void PrepareProgramDir() {
    std::string dataHome;
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory specification asks. With
    // neither source dataHome stays empty, which matters only for an installed copy.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        dataHome = xdg;
    } else if (const std::string home = HomeFolder(); !home.empty() && home != "/") {
        dataHome = home + "/.local/share";
    }
    const ProgramDirSetup setup = PrepareProgramDirFor(ProgramDir(), dataHome);
    SetProgramDir(setup.programDir);
    State().prepared = true;
    State().installed = setup.installed;
    State().shippedDir = setup.shippedDir;
    if (!setup.error.empty()) {
        std::fprintf(stderr, "Quendel: %s\n", setup.error.c_str());
    }
}

const std::string& ShippedDir() {
    return State().prepared ? State().shippedDir : ProgramDir();
}

bool IsInstalledCopy() {
    return State().prepared && State().installed;
}

bool IsPackagedCopy() {
    // The override is looked at first and can force either answer, even false in a build with
    // QUENDEL_PACKAGED set.
    if (State().packagedOverride) return *State().packagedOverride;
    return QUENDEL_PACKAGED != 0 || IsInstalledCopy();
}

void SetPackagedCopy(bool packaged) {
    State().packagedOverride = packaged;
}
