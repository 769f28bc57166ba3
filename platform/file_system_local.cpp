// The real file system over POSIX calls. Names are matched without regard to
// ASCII case, component by component, as on Windows.

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_system.h"
#include "leftovers.h"

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

std::string Lowered(std::string s) {
    for (char& c : s) c = Lower(c);
    return s;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return Lowered(a) == Lowered(b);
}

bool LessNoCaseThenBytes(const std::string& a, const std::string& b) {
    const std::string la = Lowered(a), lb = Lowered(b);
    return la != lb ? la < lb : a < b;
}

// "*" matches any run of characters, "?" exactly one. A pattern ending in
// ".*" also matches names without that extension ("*.*" matches every name),
// as Windows' folder listing does.
bool WildcardMatch(const char* p, const char* n) {
    for (; *p; ++p, ++n) {
        if (*p == '*') {
            for (;; ++n) {
                if (WildcardMatch(p + 1, n)) return true;
                if (!*n) return false;
            }
        }
        if (!*n) return std::strcmp(p, ".*") == 0;
        if (*p != '?' && Lower(*p) != Lower(*n)) return false;
    }
    return !*n;
}

bool LStat(const std::string& path, struct stat& st) {
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> EntryNames(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
}

// The entry of `dir` named `name` without regard to case (the first in byte
// order when several are); empty when there is none.
std::string FindNoCase(const std::string& dir, const std::string& name) {
    std::string best;
    for (const std::string& entry : EntryNames(dir)) {
        if (EqualNoCase(entry, name) && (best.empty() || entry < best)) best = entry;
    }
    return best;
}

std::string DirName(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates a new file named `prefix` and six random letters or digits in the
// folder open as `dirFd`, for writing; its name goes to `name`. The
// descriptor, or -1 with errno set.
int CreateTemporary(int dirFd, const std::string& prefix, std::string& name) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return -1;
        name = prefix;
        for (const unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
        const int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// True when both paths name one entry of one folder (not two hard links).
bool SameEntry(const std::string& a, const std::string& b) {
    struct stat dirA, dirB;
    return ::stat(DirName(a).c_str(), &dirA) == 0 && ::stat(DirName(b).c_str(), &dirB) == 0 &&
           dirA.st_dev == dirB.st_dev && dirA.st_ino == dirB.st_ino &&
           a.substr(a.rfind('/') + 1) == b.substr(b.rfind('/') + 1);
}

// The file a symbolic link finally names (the path itself when it is no
// link); a dangling link names its missing target.
std::string FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (!LStat(path, st) || !S_ISLNK(st.st_mode)) return path;
        char buf[4096];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
        if (n <= 0 || size_t(n) >= sizeof buf) return path;
        const std::string target(buf, size_t(n));
        path = target[0] == '/' ? target : DirName(path) + "/" + target;
    }
    return path;
}

bool WriteAllTo(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// A rename is durable only once the folder itself is on disk.
void SyncFolder(const std::string& dir) {
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Reads the regular file at `path`: all of it (EFBIG when it holds more than
// `limit` bytes), or with `start` only its first `limit` bytes. The open
// never waits: a named pipe opened without O_NONBLOCK waits for a writer for
// ever, and a pipe or device is refused before anything is read from it.
bool ReadRegularFile(const std::string& path, std::string& data, size_t limit, bool start) {
    data.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        ok = false;
        errno = S_ISDIR(st.st_mode) ? EISDIR : ESPIPE;
    }
    if (ok && !start && uint64_t(st.st_size) > limit) {
        ok = false;
        errno = EFBIG;
    }
    if (ok) data.reserve(std::min(size_t(st.st_size), limit));
    char buf[65536];
    while (ok && (!start || data.size() < limit)) {
        const size_t want = start ? std::min(sizeof buf, limit - data.size()) : sizeof buf;
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        // A file that grows while it is read stops at the limit too.
        if (size_t(n) > limit - data.size()) {
            ok = false;
            errno = EFBIG;
            break;
        }
        data.append(buf, size_t(n));
    }
    const int savedErrno = errno;
    ::close(fd);
    if (!ok) {
        data.clear();
        data.shrink_to_fit();
        errno = savedErrno;
    }
    return ok;
}

class LocalOpenFile : public FileSystem::OpenFile {
  public:
    LocalOpenFile(int fd, size_t size) : fd_(fd), size_(size) {}
    LocalOpenFile(const LocalOpenFile&) = delete;
    LocalOpenFile& operator=(const LocalOpenFile&) = delete;
    ~LocalOpenFile() override { ::close(fd_); }
    size_t Size() const override { return size_; }
    bool ReadAt(size_t offset, char* buf, size_t len) override {
        size_t done = 0;
        while (done < len) {
            const ssize_t n = ::pread(fd_, buf + done, len - done, off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) {
                errno = EIO;
                return false;
            }
            done += size_t(n);
        }
        return true;
    }

  private:
    int fd_;
    size_t size_;
};

class LocalFileSystem : public FileSystem {
  public:
    std::string Resolve(const std::string& path) override {
        struct stat st;
        if (path.empty() || LStat(path, st)) return path;
        // Walk the components; the first that matches nothing and every one
        // after it are kept as given.
        std::string out;
        size_t pos = 0;
        bool matching = true;
        for (;;) {
            const size_t end = std::min(path.find('/', pos), path.size());
            std::string part = path.substr(pos, end - pos);
            if (matching && !part.empty() && !LStat(out + part, st)) {
                const std::string found = FindNoCase(out.empty() ? "." : out, part);
                if (found.empty()) {
                    matching = false;
                } else {
                    part = found;
                }
            }
            out += part;
            if (end == path.size()) return out;
            out += '/';
            pos = end + 1;
        }
    }

    std::vector<std::string> List(const std::string& dir, const std::string& pattern,
                                  bool filesOnly) override {
        const std::string folder = Resolve(dir);
        std::vector<std::string> out;
        for (const std::string& name : EntryNames(folder)) {
            if (!WildcardMatch(pattern.c_str(), name.c_str())) continue;
            struct stat st;
            if (filesOnly &&
                (::stat((folder + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))) {
                continue;
            }
            out.push_back(name);
        }
        std::sort(out.begin(), out.end(), LessNoCaseThenBytes);
        return out;
    }

    bool Exists(const std::string& path) override {
        struct stat st;
        return ::stat(Resolve(path).c_str(), &st) == 0;
    }

    bool CreateDir(const std::string& path) override {
        return ::mkdir(Resolve(path).c_str(), 0777) == 0;
    }

    bool DeleteFile(const std::string& path) override {
        return ::unlink(Resolve(path).c_str()) == 0;
    }

    bool RenameFile(const std::string& from, const std::string& to) override {
        const std::string source = Resolve(from);
        const std::string target = Resolve(to);
        struct stat st;
        if (LStat(target, st)) return false;
        if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
            0) {
            return true;
        }
        // File systems without RENAME_NOREPLACE: the check above stands.
        return errno == EINVAL && ::rename(source.c_str(), target.c_str()) == 0;
    }

    bool LinkFile(const std::string& from, const std::string& to) override {
        return ::link(Resolve(from).c_str(), Resolve(to).c_str()) == 0;
    }

    bool ReplaceFile(const std::string& from, const std::string& to) override {
        const std::string source = Resolve(from);
        const std::string target = Resolve(to);
        if (::rename(source.c_str(), target.c_str()) != 0) return false;
        // Between two names of one file the kernel's rename does nothing and
        // leaves `from` as it was; the name must still go, or a ring a killed
        // turn left with one backup in two slots keeps a temporary file.
        // Both spellings may also name one entry ("x" and "./X"): that is
        // the file itself, and it must stay.
        struct stat left, now;
        if (LStat(source, left) && LStat(target, now) && left.st_dev == now.st_dev &&
            left.st_ino == now.st_ino && !SameEntry(source, target)) {
            ::unlink(source.c_str());
        }
        SyncFolder(DirName(target));
        return true;
    }

    FileKind KindOf(const std::string& path) override {
        struct stat st;
        if (path.empty() || ::stat(Resolve(path).c_str(), &st) != 0) return FileKind::Missing;
        if (S_ISREG(st.st_mode)) return FileKind::File;
        return S_ISDIR(st.st_mode) ? FileKind::Folder : FileKind::Other;
    }

    bool ReadFile(const std::string& path, std::string& data, size_t maxBytes) override {
        return ReadRegularFile(Resolve(path), data, maxBytes, false);
    }

    bool ReadFileStart(const std::string& path, std::string& data, size_t bytes) override {
        return ReadRegularFile(Resolve(path), data, bytes, true);
    }

    std::unique_ptr<OpenFile> OpenForReading(const std::string& path) override {
        const int fd = ::open(Resolve(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return nullptr;
        // Only regular files: a pipe or device could block or never end.
        struct stat st;
        int error = 0;
        if (::fstat(fd, &st) != 0) {
            error = errno;
        } else if (!S_ISREG(st.st_mode)) {
            error = S_ISDIR(st.st_mode) ? EISDIR : ESPIPE;
        }
        if (error != 0) {
            ::close(fd);
            errno = error;
            return nullptr;
        }
        return std::make_unique<LocalOpenFile>(fd, size_t(st.st_size));
    }

    bool Stage(const std::string& path, const std::string& data, Staged& staged,
               std::string& error) override {
        staged.target = FollowLinks(Resolve(path));
        struct stat old;
        const bool exists = ::stat(staged.target.c_str(), &old) == 0;
        // A file marked read-only is not replaced, as on Windows. Its mark is
        // the owner's missing write bit, which stops root too.
        if (exists && (old.st_mode & S_IWUSR) == 0) {
            error = std::strerror(EACCES);
            return false;
        }
        if (exists && ::access(staged.target.c_str(), W_OK) != 0) {
            error = std::strerror(errno);
            return false;
        }
        const int dirFd =
            ::open(DirName(staged.target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd < 0) {
            error = std::strerror(errno);
            return false;
        }
        staged.folder = std::shared_ptr<const int>(new int(dirFd), [](const int* fd) {
            ::close(*fd);
            delete fd;
        });
        // The folder is being written: what crashed copies left in it goes.
        ReclaimLeftoversAt(dirFd);
        std::string tempName;
        const int fd =
            CreateTemporary(dirFd, "." + BaseName(staged.target) + TemporaryMark(), tempName);
        if (fd < 0) {
            error = std::strerror(errno);
            return false;
        }
        staged.temp = DirName(staged.target) + "/" + tempName;
        const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
        bool ok = WriteAllTo(fd, data) && ::fchmod(fd, mode) == 0 && KeepOwner(fd, exists, old);
        ok = ok && ::fsync(fd) == 0;
        int savedErrno = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            savedErrno = errno;
        }
        if (!ok) {
            ::unlinkat(dirFd, tempName.c_str(), 0);
            error = std::strerror(savedErrno);
        }
        return ok;
    }

    bool Commit(const Staged& staged, std::string& error) override {
        const int dirFd = staged.folder ? *staged.folder : AT_FDCWD;
        const std::string temp = staged.folder ? BaseName(staged.temp) : staged.temp;
        const std::string target = staged.folder ? BaseName(staged.target) : staged.target;
        if (::renameat(dirFd, temp.c_str(), dirFd, target.c_str()) != 0) {
            error = std::strerror(errno);
            ::unlinkat(dirFd, temp.c_str(), 0);
            return false;
        }
        if (staged.folder) {
            ::fsync(dirFd);
        } else {
            SyncFolder(DirName(staged.target));
        }
        return true;
    }

    void Discard(const Staged& staged) override {
        if (staged.folder) {
            ::unlinkat(*staged.folder, BaseName(staged.temp).c_str(), 0);
        } else {
            ::unlink(staged.temp.c_str());
        }
    }

  private:
    // Gives the temporary file the old file's owner. Not permitted (an
    // unprivileged user) is no failure: the file then stays the user's own.
    static bool KeepOwner(int fd, bool exists, const struct stat& old) {
        if (!exists || (old.st_uid == ::geteuid() && old.st_gid == ::getegid())) return true;
        return ::fchown(fd, old.st_uid, old.st_gid) == 0 || errno == EPERM;
    }
};

}  // namespace

std::shared_ptr<FileSystem> MakeLocalFileSystem() {
    return std::make_shared<LocalFileSystem>();
}

std::string HomeFolder() {
    const char* env = std::getenv("HOME");
    std::string home = env && *env ? env : "";
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
    }
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home;
}
