// Fetches one HTTP(S) address into one local file while the GUI goes on.

#include "download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "error.h"
#include "file_system.h"
#include "leftovers.h"
#include "net_module.h"
#include "services.h"

namespace {

struct DownloadState {
    DownloadProgress* progress = nullptr;
    // Counted by the download's thread, shown by the caller's.
    std::atomic<long> counter = 0;
    std::string sizeText = "1KB";
    bool running = false;
    std::atomic<bool> cancelled = false;  // the running download is to stop
    bool lastCancelled = false;
    DownloadLimits limits;
    unsigned serial = 0;
};

DownloadState& State() {
    static DownloadState state;
    return state;
}

// Reads are counted in pieces of at most this many bytes.
constexpr size_t kReadSize = 1024;

using Clock = std::chrono::steady_clock;

// One transfer in progress, run by the download's thread: the open
// temporary file and what went wrong. The caller reads it once the thread
// has ended.
struct Transfer {
    const NetFunctions* net = nullptr;
    NetFetchRequest request;
    int fd = -1;
    int writeError = 0;  // errno of a failed write
    int flushError = 0;  // errno of a failed flush of the kept file
    size_t received = 0;
    size_t maxBytes = 0;
    bool tooLarge = false;
    bool complete = false;
    long status = 0;
    // Set before the thread starts: when the whole download has to end.
    Clock::time_point deadline = Clock::time_point::max();
};

// False when the transfer has run out of time.
bool InTime(const Transfer& transfer) {
    return Clock::now() < transfer.deadline;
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
    if (!WriteAllBytes(transfer.fd, data, total, transfer.writeError)) {
        return false;  // stops the transfer
    }
    // libcurl hands over pieces of its own size; the program counts reads
    // of at most 1024 bytes.
    State().counter += static_cast<long>((total + kReadSize - 1) / kReadSize);
    return true;
}

// Called at least every 50 ms while the transfer runs; false stops it.
bool Idle(void* user) {
    return !State().cancelled && InTime(*static_cast<const Transfer*>(user));
}

// The download's thread: the transfer, and the flush of a body that is
// kept, so that neither holds up the caller's events.
void RunTransfer(Transfer& transfer) {
    transfer.complete = transfer.net->fetch(&transfer.request, &transfer.status);
    const bool keep = transfer.complete && transfer.status >= 200 && transfer.status <= 299 &&
                      transfer.writeError == 0 && !transfer.tooLarge;
    if (keep && ::fsync(transfer.fd) != 0) transfer.flushError = errno;
}

std::string ProgressText(long counter) {
    return std::to_string(counter) + "KB | " + State().sizeText;
}

// Runs the transfer on a thread of its own. Meanwhile the caller's thread
// processes its events and shows the progress text at a reading pace; with
// no receiver of the progress it just waits.
void RunWhileServingEvents(Transfer& transfer) {
    DownloadProgress* progress = State().progress;
    std::atomic<bool> done = false;
    std::thread worker([&transfer, &done, progress] {
        RunTransfer(transfer);
        done = true;
        if (progress) progress->WakeUp();
    });
    if (!progress) {
        worker.join();
        return;
    }
    try {
        long shown = State().counter;
        Clock::time_point shownAt = Clock::now();
        while (!done) {
            progress->ProcessEvents(kProgressInterval);
            const long counter = State().counter;
            if (counter != shown && Clock::now() - shownAt >= kProgressInterval) {
                shown = counter;
                shownAt = Clock::now();
                progress->ShowProgress(ProgressText(counter));
            }
        }
        worker.join();
        // The last step is always seen.
        if (const long counter = State().counter; counter != shown) {
            progress->ShowProgress(ProgressText(counter));
        }
    } catch (...) {
        // An event handler let an error through: the transfer stops first.
        State().cancelled = true;
        if (worker.joinable()) worker.join();
        throw;
    }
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
    transfer.net = &net;
    transfer.fd = file.fd();
    transfer.maxBytes = maxBytes;
    const DownloadLimits& limits = State().limits;
    transfer.deadline = Clock::now() + TotalTimeLimit(limits, maxBytes);
    transfer.request.address = address.c_str();
    transfer.request.connectTimeoutMs = limits.connectTimeoutMs;
    transfer.request.lowSpeedBytes = limits.lowSpeedBytes;
    transfer.request.lowSpeedSeconds = limits.lowSpeedSeconds;
    transfer.request.user = &transfer;
    transfer.request.write = WritePiece;
    transfer.request.idle = Idle;
    RunWhileServingEvents(transfer);

    if (transfer.writeError != 0) throw PlatformError(FileErrorText(transfer.writeError));
    if (transfer.tooLarge) throw PlatformError(kTooLargeText);
    // A file that is kept is on the disk before it takes the target's name,
    // like every other file the program keeps.
    const bool keep = transfer.complete && transfer.status >= 200 && transfer.status <= 299;
    if (transfer.flushError != 0) throw PlatformError(FileErrorText(transfer.flushError));
    if (const int closeError = file.Close(); closeError != 0) {
        throw PlatformError(FileErrorText(closeError));
    }
    if (!keep) return false;
    file.MoveTo(path);
    return true;
}
