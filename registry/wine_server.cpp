// Finding running wineservers: through the lock on their server folder, and
// through the working folders of the user's processes.

#include "wine_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "error.h"
#include "error_reason.h"
#include "file_system.h"
#include "qt_text.h"
#include "services.h"

namespace {

bool ServerLock(const std::string& dir, pid_t& pid) {
    const std::string lock = dir + "/lock";
    // Never waits: a named pipe in its place is no lock.
    const int fd = ::open(lock.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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

// The first line of `text` without the blanks around it.
std::string FirstLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!line.empty() && blank(line.back())) line.pop_back();
    size_t i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    return line.substr(i);
}

// The first line of the file without the blanks around it; empty when it
// cannot be read. Read through the file service, which never waits.
std::string ReadFirstLine(const std::string& path) {
    std::string head;
    if (!Services().files->ReadFileStart(path, head, 512)) return {};
    return FirstLine(head);
}

// The first line of the prefix's server name file; empty when there is no
// such file or it cannot be read. Throws PlatformError naming it when a
// pipe or device stands there.
std::string ServerName(const std::string& path) {
    std::string head;
    if (!Services().files->ReadFileStart(path, head, 512)) {
        if (errno == ESPIPE) {
            throw PlatformError(
                WithGermanReason("Die Datei \"" + PathText(path) + "\" kann nicht gelesen werden",
                                 GermanErrorReason(errno)));
        }
        return {};
    }
    return FirstLine(head);
}

// The symbolic link's target; empty when it cannot be read.
std::string LinkTarget(const std::string& path) {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n > 0 && size_t(n) < sizeof buf ? std::string(buf, size_t(n)) : std::string();
}

// "server-<dev>-<ino>" in hex, the server folder's name Wine derives from the
// prefix folder; empty when the prefix does not exist.
std::string ServerFolderName(const std::string& prefix) {
    struct stat st;
    if (::stat(prefix.c_str(), &st) != 0) return std::string();
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return name;
}

bool AllDigits(const char* text) {
    if (*text == '\0') return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

}  // namespace

std::optional<WineServer> FindWineServer(const std::string& prefix) {
    const std::string name = ServerFolderName(prefix);
    if (name.empty()) return std::nullopt;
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
        stored = ServerName(nameFile);
    }
    if (!stored.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        const std::string base =
            stored[0] == '/' ? stored : std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stored;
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

HiddenWineServer DescribeWineServerProcess(const std::string& procDir, pid_t pid) {
    HiddenWineServer server;
    server.pid = pid;
    // A Flatpak application sees its metadata as /.flatpak-info.
    std::string info;
    Services().files->ReadFileStart(procDir + "/root/.flatpak-info", info, 4096);
    bool inApplication = false;
    size_t at = 0;
    while (at < info.size()) {
        size_t end = info.find('\n', at);
        if (end == std::string::npos) end = info.size();
        const std::string line = info.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line[0] == '[') {
            inApplication = line == "[Application]";
        } else if (inApplication && line.rfind("name=", 0) == 0) {
            server.flatpakApp = line.substr(5);
            break;
        }
    }
    const std::string theirs = LinkTarget(procDir + "/ns/mnt");
    server.ownMounts = !theirs.empty() && theirs != LinkTarget("/proc/self/ns/mnt");
    return server;
}

std::vector<HiddenWineServer> FindHiddenWineServers(const std::string& prefix,
                                                    const std::optional<WineServer>& reachable) {
    std::vector<HiddenWineServer> found;
    const std::string name = ServerFolderName(prefix);
    struct stat prefixFolder;
    if (name.empty() || ::stat(prefix.c_str(), &prefixFolder) != 0) return found;
    struct stat reached = {};
    const bool haveReached = reachable && ::stat(reachable->serverDir.c_str(), &reached) == 0;
    const uid_t uid = ::getuid();
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (const dirent* entry = ::readdir(proc)) {
        if (!AllDigits(entry->d_name)) continue;
        const pid_t pid = pid_t(std::atol(entry->d_name));
        if (reachable && pid == reachable->pid) continue;
        const std::string dir = std::string("/proc/") + entry->d_name;
        struct stat owner;
        if (::stat(dir.c_str(), &owner) != 0 || (uid != 0 && owner.st_uid != uid)) continue;
        // A wineserver works in its server folder (the same name in a /tmp
        // of its own), and in the prefix folder while it loads or saves the
        // registry.
        struct stat folder;
        if (::stat((dir + "/cwd").c_str(), &folder) != 0) continue;
        const bool inPrefix =
            folder.st_dev == prefixFolder.st_dev && folder.st_ino == prefixFolder.st_ino;
        const std::string cwd = LinkTarget(dir + "/cwd");
        const size_t slash = cwd.rfind('/');
        const bool inServerFolder =
            slash != std::string::npos && cwd.compare(slash + 1, std::string::npos, name) == 0;
        if (!inPrefix && !inServerFolder) continue;
        if (haveReached && folder.st_dev == reached.st_dev && folder.st_ino == reached.st_ino)
            continue;
        // Wine programs pass through these folders too; the server is the
        // one to name.
        if (ReadFirstLine(dir + "/comm").rfind("wineserver", 0) != 0) continue;
        found.push_back(DescribeWineServerProcess(dir, pid));
    }
    ::closedir(proc);
    return found;
}
