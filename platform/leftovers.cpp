// Temporary file names with the process id, and the reclaiming of those of
// processes that are gone.

#include "leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

const std::string kPrefix = ".quendel-";

// The process id a name marks, or 0 when it holds no mark.
pid_t MarkedProcess(const std::string& name) {
    for (size_t at = name.find(kPrefix); at != std::string::npos; at = name.find(kPrefix, at + 1)) {
        size_t i = at + kPrefix.size();
        const size_t digits = i;
        long long pid = 0;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < (1ll << 31)) {
            pid = pid * 10 + (name[i++] - '0');
        }
        if (i > digits && i < name.size() && name[i] == '-' && pid > 0 && pid < (1ll << 31)) {
            return pid_t(pid);
        }
    }
    return 0;
}

bool Runs(pid_t pid) {
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace

std::string TemporaryMark() {
    return kPrefix + std::to_string(::getpid()) + "-";
}

void ReclaimLeftovers(const std::string& dir) {
    const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    ReclaimLeftoversAt(dirFd);
    ::close(dirFd);
}

void ReclaimLeftoversAt(int dirFd) {
    // The listing gets a descriptor of its own; both name the same folder.
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* d = ::fdopendir(listFd);
    if (!d) {
        ::close(listFd);
        return;
    }
    while (const dirent* e = ::readdir(d)) {
        const pid_t pid = MarkedProcess(e->d_name);
        if (pid != 0 && !Runs(pid)) ::unlinkat(dirFd, e->d_name, 0);
    }
    ::closedir(d);
}
