#include "download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "error.h"
#include "file_system.h"
#include "leftovers.h"
#include "net_module.h"
#include "services.h"

namespace {

struct DownloadState {
    DownloadProgress* progress = nullptr;
    long counter = 0;
    std::string sizeText = "1KB";
    bool running = false;
    bool cancelled = false;  // the running download is to stop
    bool lastCancelled = false;
    DownloadLimits limits;
    unsigned serial = 0;
};

DownloadState& State() {
    static DownloadState state;
    return state;
}

// Reads handed to the GUI are at most this long.
constexpr size_t kReadSize = 1024;
// While waiting for the server, the GUI gets its events this often.
constexpr auto kIdleEventInterval = std::chrono::milliseconds(50);

using Clock = std::chrono::steady_clock;

// One transfer in progress: the open temporary file and what went wrong.
struct Transfer {
    int fd = -1;
    int writeError = 0;  // errno of a failed write
    size_t received = 0;
    size_t maxBytes = 0;
    bool tooLarge = false;
    Clock::time_point lastEvents = Clock::now();
    Clock::time_point deadline = Clock::time_point::max();
};

// False when the transfer has run out of time.
bool InTime(const Transfer& transfer) {
    return Clock::now() < transfer.deadline;
}

void ProcessEvents(Transfer& transfer) {
    transfer.lastEvents = Clock::now();
    if (DownloadProgress* p = State().progress) p->ProcessEvents();
}

bool WriteAllBytes(int fd, const char* data, size_t size, int& error) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WritePiece(void* user, const char* data, size_t total) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (State().cancelled || !InTime(transfer)) return false;
    // A body past its limit is never stored: an endless or oversized answer
    // would fill the disk (and the manifest is read into memory).
    if (total > transfer.maxBytes - transfer.received) {
        transfer.tooLarge = true;
        return false;
    }
    transfer.received += total;
    // The piece goes to the (temporary) file in one write; what the user
    // sees is the same as appending read by read.
    if (!WriteAllBytes(transfer.fd, data, total, transfer.writeError)) {
        return false;  // stops the transfer
    }
    // libcurl hands over pieces of its own size; the program reads in
    // pieces of at most 1024 bytes, each one counted and shown.
    for (size_t offset = 0; offset < total; offset += kReadSize) {
        DownloadState& state = State();
        ++state.counter;
        if (state.progress) {
            state.progress->ShowProgress(std::to_string(state.counter) + "KB | " + state.sizeText);
        }
        ProcessEvents(transfer);
        if (state.cancelled) return false;
    }
    return true;
}

// Called about once a second and whenever the transfer has waited on the
// network; keeps the windows alive while a server is slow to answer.
// Returns false when the download is to stop.
bool Idle(void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    if (Clock::now() - transfer.lastEvents >= kIdleEventInterval) ProcessEvents(transfer);
    return !State().cancelled && InTime(transfer);
}

// Marks the routine as running for as long as it lives, and tells the
// progress receiver.
class RunningMark {
  public:
    RunningMark() {
        State().running = true;
        State().cancelled = false;
        if (DownloadProgress* p = State().progress) p->DownloadStateChanged(true);
    }
    ~RunningMark() {
        State().running = false;
        State().lastCancelled = State().cancelled;
        State().cancelled = false;
        if (DownloadProgress* p = State().progress) p->DownloadStateChanged(false);
    }
    RunningMark(const RunningMark&) = delete;
    RunningMark& operator=(const RunningMark&) = delete;
};

// The temporary file beside the target; removed unless it was put in place.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& target) {
        const size_t slash = target.rfind('/');
        ReclaimLeftovers(slash == std::string::npos ? "." : target.substr(0, slash));
        path_ = target + TemporaryMark() + "download-" + std::to_string(++State().serial);
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) throw PlatformError(FileErrorText(errno));
    }
    ~TemporaryFile() {
        Close();
        if (!kept_) ::unlink(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    // Closes the file; the error of a failed close (a write the disk could
    // not take after all), else 0.
    int Close() {
        if (fd_ < 0) return 0;
        const int result = ::close(fd_);
        fd_ = -1;
        return result == 0 ? 0 : errno;
    }
    // Flushes what was written to the disk; the error, else 0.
    int Flush() { return fd_ >= 0 && ::fsync(fd_) != 0 ? errno : 0; }
    // Puts the file in place of `target`, replacing it in one step, and
    // flushes the folder so that the rename survives a power cut too.
    void MoveTo(const std::string& target) {
        if (::rename(path_.c_str(), target.c_str()) != 0) throw PlatformError(FileErrorText(errno));
        kept_ = true;
        const size_t slash = target.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

  private:
    std::string path_;
    int fd_ = -1;
    bool kept_ = false;
};

}  // namespace

void SetDownloadProgress(DownloadProgress* progress) {
    State().progress = progress;
}
DownloadProgress* CurrentDownloadProgress() {
    return State().progress;
}

long DownloadCounter() {
    return State().counter;
}
const std::string& UpdateSizeText() {
    return State().sizeText;
}
void SetUpdateSizeText(const std::string& text) {
    State().sizeText = text;
}
bool DownloadRunning() {
    return State().running;
}
void CancelDownload() {
    if (State().running) State().cancelled = true;
}
bool LastDownloadCancelled() {
    return State().lastCancelled;
}

DownloadLimits DefaultDownloadLimits() {
    return DownloadLimits{};
}

std::chrono::milliseconds TotalTimeLimit(const DownloadLimits& limits, size_t maxBytes) {
    // At most a month, so that the deadline stays far from overflowing.
    const long long month = 30LL * 24 * 3600 * 1000;
    const long long average = std::max(1L, limits.minAverageBytes);
    const long long bytes = (long long)std::min<size_t>(maxBytes, size_t(1) << 40);
    return std::chrono::milliseconds(
        std::min(month, limits.totalBaseMs + std::min(month, bytes / average * 1000)));
}
void SetDownloadLimits(const DownloadLimits& limits) {
    State().limits = limits;
}

std::string FileErrorText(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case EISDIR:
        case EINVAL:
            return "Ung\xFCltiger Dateiname";
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
            return "Dateizugriff verweigert";
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return "Festplatte voll";
        case EMFILE:
        case ENFILE:
            return "Zu viele ge\xF6"
                   "ffnete Dateien";
        default:
            return "E/A-Fehler " + std::to_string(error);
    }
}

bool DownloadFile(const std::string& address, const std::string& target, size_t maxBytes) {
    // A download started from the events another download lets through
    // would run inside it and hold it up; it is refused.
    if (State().running) return false;
    // libcurl is in the network module, loaded on the first download; a
    // missing module is an error of its own, not "no connection".
    const NetFunctions& net = Net();

    // Write where a file of that name (in any case) already is.
    const std::string path = Services().files->Resolve(target);
    TemporaryFile file(path);
    RunningMark running;

    Transfer transfer;
    transfer.fd = file.fd();
    transfer.maxBytes = maxBytes;
    const DownloadLimits& limits = State().limits;
    transfer.deadline = Clock::now() + TotalTimeLimit(limits, maxBytes);
    NetFetchRequest request;
    request.address = address.c_str();
    request.connectTimeoutMs = limits.connectTimeoutMs;
    request.lowSpeedBytes = limits.lowSpeedBytes;
    request.lowSpeedSeconds = limits.lowSpeedSeconds;
    request.user = &transfer;
    request.write = WritePiece;
    request.idle = Idle;
    long status = 0;
    const bool complete = net.fetch(&request, &status);

    if (transfer.writeError != 0) throw PlatformError(FileErrorText(transfer.writeError));
    if (transfer.tooLarge) throw PlatformError(kTooLargeText);
    // A file that is kept is on the disk before it takes the target's name,
    // like every other file the program keeps.
    const bool keep = complete && status >= 200 && status <= 299;
    if (const int flushError = keep ? file.Flush() : 0; flushError != 0) {
        throw PlatformError(FileErrorText(flushError));
    }
    if (const int closeError = file.Close(); closeError != 0) {
        throw PlatformError(FileErrorText(closeError));
    }
    if (!keep) return false;
    file.MoveTo(path);
    return true;
}
