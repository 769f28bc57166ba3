// The C library's file calls as the crash driver sees them: each one
// defined here is found before the C library's (the writers are linked into
// the driver), counted when it touches the watched folder, and handed on to
// the next definition (the sanitizer's, then the C library's) through
// dlsym(RTLD_NEXT).

#include "file_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Turns each call into a numbered event at which the process can die or the call can fail. A
// wrapper hands its path or descriptor to CountPath, CountAt or CountFd, which work out the file's
// name, and Count compares it with `watched` and advances the counters. A true result makes the
// wrapper return -1, otherwise it forwards through Next. The state is process-wide and the
// counters are never reset, so call numbers run on across pauses in watching.
std::string watched;  // empty: nothing is counted
long counted = 0, faultable = 0;
long killAt = 0, failAt = 0;
int failWith = 0;
FileCall failedKind = FileCall::Other;
std::string failedFile;

// F is the full pointer type of the function looked up; it must match the real signature, since
// nothing checks the cast. For open and its kin that includes the "...".
template <typename F>
F Next(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) {
        // Written with a raw system call because write() is defined in this file and would come
        // straight back to Next.
        static const char text[] = "crash_driver: no next definition of a file call\n";
        (void)!::syscall(SYS_write, 2, text, sizeof text - 1);
        ::_exit(4);
    }
    return reinterpret_cast<F>(f);
}

bool Watched(const char* path) {
    // An empty `watched` would be a prefix of every path, so it has to be ruled out before the
    // comparison below.
    if (watched.empty() || !path) return false;
    // The writers pass absolute paths; a relative one is taken from the
    // current folder.
    std::string full = path;
    if (full.empty() || full[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd)) return false;
        full = std::string(cwd) + "/" + full;
    }
    // The match must end at a path separator: with "/tmp/a" watched, "/tmp/a" and "/tmp/a/x" count
    // but "/tmp/ab" does not. `watched` must therefore carry no trailing slash.
    return full.compare(0, watched.size(), watched) == 0 &&
           (full.size() == watched.size() || full[watched.size()] == '/');
}

std::string FileOf(int fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

bool Faultable(FileCall call) {
    return call == FileCall::Write || call == FileCall::Flush || call == FileCall::Close ||
           call == FileCall::Rename || call == FileCall::Link;
}

// Counts a call on `file` (when watched); kills the process before the
// chosen call. True when this call is to fail (errno is set then).
bool Count(FileCall call, const std::string& file) {
    if (!Watched(file.c_str())) return false;
    // Counted before the comparison, so killAt 1 hits the first call. For open, write, fsync the
    // counts are 1, 2, 3 but the faultable ones are write 1 and fsync 2: the same N names
    // different calls for a kill and for a fault.
    ++counted;
    if (killAt > 0 && counted == killAt) ::kill(::getpid(), SIGKILL);
    if (!Faultable(call)) return false;
    ++faultable;
    // Equality makes the fault hit once; a retry of the failed call gets the next number and goes
    // through.
    if (failAt > 0 && faultable == failAt) {
        failedKind = call;
        failedFile = file;
        // Set last, because copying the file name above may allocate and change errno.
        errno = failWith;
        return true;
    }
    return false;
}

bool CountFd(FileCall call, int fd) {
    // Testing `watched` first spares the readlink in FileOf while counting is off.
    return !watched.empty() && Count(call, FileOf(fd));
}

bool CountPath(FileCall call, const char* path) {
    return !watched.empty() && path && Count(call, path);
}

// A path given relative to the folder open as `dir` (the writers name
// their temporary files so).
bool CountAt(FileCall call, int dir, const char* path) {
    if (watched.empty() || !path) return false;
    // An absolute path ignores `dir`, and AT_FDCWD is no real descriptor to look up; Watched
    // completes a relative path from the current folder.
    if (path[0] == '/' || dir == AT_FDCWD) return Count(call, path);
    return Count(call, FileOf(dir) + "/" + path);
}

mode_t ModeOf(int flags, va_list args) {
    // The mode argument exists only when a file may be created, and reading it otherwise is
    // undefined. O_TMPFILE shares bits with O_DIRECTORY, so all its bits are compared.
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

}  // namespace

void WatchFileCalls(const std::string& folder) {
    watched = folder;
}

void StopWatchingFileCalls() {
    watched.clear();
}

// Zero or less turns the kill off. `n` is compared with the running total, so it has to lie above
// the calls already counted to take effect.
void KillBeforeFileCall(long n) {
    killAt = n;
}

void FailFileCall(long n, int error) {
    failAt = n;
    failWith = error;
}

long CountedFileCalls() {
    return counted;
}

long FaultableFileCalls() {
    return faultable;
}

FileCall FailedCallKind() {
    return failedKind;
}

const std::string& FailedCallFile() {
    return failedFile;
}

const char* FileCallName(FileCall call) {
    switch (call) {
        case FileCall::Open:
            return "open";
        case FileCall::Write:
            return "write";
        case FileCall::Flush:
            return "fsync";
        case FileCall::Close:
            return "close";
        case FileCall::Rename:
            return "rename";
        case FileCall::Link:
            return "link";
        case FileCall::Unlink:
            return "unlink";
        case FileCall::Other:
            break;
    }
    return "other";
}

// The definitions that stand in front of the C library's.
extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    // The result can be ignored since Open is not faultable and Count returns false for it; the
    // kill can still happen here.
    CountPath(FileCall::Open, path);
    return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    CountPath(FileCall::Open, path);
    return Next<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    CountAt(FileCall::Open, dir, path);
    return Next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

int mkostemp(char* pattern, int flags) {
    // Counted before the X's are replaced, so the name is still the pattern; its folder is enough
    // for the match.
    CountPath(FileCall::Open, pattern);
    return Next<int (*)(char*, int)>("mkostemp")(pattern, flags);
}

int mkstemp(char* pattern) {
    CountPath(FileCall::Open, pattern);
    return Next<int (*)(char*)>("mkstemp")(pattern);
}

ssize_t write(int fd, const void* data, size_t size) {
    if (CountFd(FileCall::Write, fd)) return -1;
    return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, size);
}

int fsync(int fd) {
    if (CountFd(FileCall::Flush, fd)) return -1;
    return Next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
    if (CountFd(FileCall::Flush, fd)) return -1;
    return Next<int (*)(int)>("fdatasync")(fd);
}

int close(int fd) {
    // The name is looked up while the descriptor is still open. The real close then runs and may
    // overwrite errno, hence the saved copy.
    if (CountFd(FileCall::Close, fd)) {
        const int error = errno;
        Next<int (*)(int)>("close")(fd);
        errno = error;
        return -1;
    }
    return Next<int (*)(int)>("close")(fd);
}

int rename(const char* from, const char* to) {
    // The target decides whether the call counts, so moving a file out of the watched folder goes
    // uncounted.
    if (CountPath(FileCall::Rename, to)) return -1;
    return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    if (CountAt(FileCall::Rename, toDir, to)) return -1;
    return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    if (CountAt(FileCall::Rename, toDir, to)) return -1;
    return Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(
        fromDir, from, toDir, to, flags);
}

int link(const char* from, const char* to) {
    if (CountPath(FileCall::Link, to)) return -1;
    return Next<int (*)(const char*, const char*)>("link")(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    if (CountAt(FileCall::Link, toDir, to)) return -1;
    return Next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromDir, from, toDir,
                                                                            to, flags);
}

int unlink(const char* path) {
    CountPath(FileCall::Unlink, path);
    return Next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int dir, const char* path, int flags) {
    CountAt(FileCall::Unlink, dir, path);
    return Next<int (*)(int, const char*, int)>("unlinkat")(dir, path, flags);
}

int mkdir(const char* path, mode_t mode) {
    // Other calls advance the kill numbering but leave the fault numbering alone.
    CountPath(FileCall::Other, path);
    return Next<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int fchmod(int fd, mode_t mode) {
    CountFd(FileCall::Other, fd);
    return Next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
    CountFd(FileCall::Other, fd);
    return Next<int (*)(int, uid_t, gid_t)>("fchown")(fd, owner, group);
}

}  // extern "C"
