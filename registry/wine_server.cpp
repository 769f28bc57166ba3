// Finding a running wineserver through the lock on its server folder.

#include "wine_server.h"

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

// The first line of the prefix's server name file without the blanks
// around it; empty when there is no such file or it cannot be read. Throws
// PlatformError naming it when a pipe or device stands there.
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
    std::string line = head.substr(0, head.find('\n'));
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!line.empty() && blank(line.back())) line.pop_back();
    size_t i = 0;
    while (i < line.size() && blank(line[i])) ++i;
    return line.substr(i);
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
