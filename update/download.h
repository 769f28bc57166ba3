// DownloadFile: fetches one HTTP(S) address into one local file on a thread
// of its own, while the calling (GUI) thread goes on serving its events and
// shows the progress through a DownloadProgress. Logic only: the window that
// shows the progress implements DownloadProgress.

#pragma once

#include <chrono>
#include <cstddef>
#include <string>

// Where the download routine reports. The update dialog implements it (its
// Label2, and the application's events). Every call but WakeUp comes on the
// thread that called DownloadFile.
class DownloadProgress {
  public:
    virtual ~DownloadProgress() = default;
    // The progress text "<DownloadCounter>KB | <UpdateSizeText>": at most
    // every kProgressInterval while data arrive, and once more after the
    // last read.
    virtual void ShowProgress(const std::string& text) = 0;
    // Processes the events of the calling thread as they come, for at most
    // `wait` or until WakeUp is called.
    virtual void ProcessEvents(std::chrono::milliseconds wait) = 0;
    // Ends a running ProcessEvents early. Called from the download's own
    // thread when the transfer has ended.
    virtual void WakeUp() = 0;
    // A download begins or ends: commands that would start another download
    // or delete the manifest are refused meanwhile.
    virtual void DownloadStateChanged(bool running) = 0;
};

// How often the progress text changes at most: as fast as a person reads,
// and a screen reader is not flooded.
inline constexpr std::chrono::milliseconds kProgressInterval{100};

// The receiver of the progress (null: nothing is shown, no events are
// processed). Not owned.
void SetDownloadProgress(DownloadProgress* progress);
DownloadProgress* CurrentDownloadProgress();

// Number of reads that yielded data in every download of this process; 0 at
// start, never reset.
long DownloadCounter();

// The size text shown after the counter; "1KB" at start.
const std::string& UpdateSizeText();
void SetUpdateSizeText(const std::string& text);

// True while DownloadFile runs (also inside the events it lets the GUI
// process). Starting another download meanwhile is refused.
bool DownloadRunning();

// Stops the running download (if any) at its next read or wait: it then
// ends as a broken-off transfer does, returning false and leaving nothing
// behind. Called by the user's cancel and by a close of the main window.
void CancelDownload();
// True when the download that ended last was stopped by CancelDownload.
bool LastDownloadCancelled();

// The largest update manifest and the largest signature accepted: both are
// a few lines of text.
inline constexpr size_t kMaxManifestBytes = 16 * 1024;
// The largest update file accepted (the program, the updater, a language
// file); the released program is a few MiB.
inline constexpr size_t kMaxUpdateFileBytes = 64 * 1024 * 1024;

// How long a dead, stalled or trickling server may hold a download.
struct DownloadLimits {
    long connectTimeoutMs = 15000;  // connecting (name lookup included)
    long lowSpeedBytes = 64;        // a transfer slower than this many bytes per
    long lowSpeedSeconds = 30;      // second for this many seconds is given up
    // A whole download may take totalBaseMs plus the time its size limit
    // takes at minAverageBytes a second: a minute for the manifest, 69
    // minutes for an update file. A server that sends just above the low
    // speed (64 MiB would take days) is given up then.
    long totalBaseMs = 60000;
    long minAverageBytes = 16 * 1024;
};
DownloadLimits DefaultDownloadLimits();
// The time a download of at most `maxBytes` may take in all under `limits`.
std::chrono::milliseconds TotalTimeLimit(const DownloadLimits& limits, size_t maxBytes);
// Replaces the limits in force (tests use small ones).
void SetDownloadLimits(const DownloadLimits& limits);

// Fetches `address` (http or https; proxies from the usual lower-case
// environment variables; https checked against the system's certificates;
// never served from a cache) into the file `target`.
//
// The data arrive in reads of at most 1024 bytes; each read adds 1 to
// DownloadCounter. The transfer runs on a thread of its own; meanwhile the
// calling thread processes its events (never held up for longer than a
// file operation on the target's folder) and shows the progress text. The bytes go to a temporary
// file beside the target, which replaces the target only when the whole body arrived with a 2xx
// status.
//
// Returns true when it did. Returns false (and leaves an earlier file at
// `target` as it was) for an empty or malformed address, a server that
// cannot be reached, a status other than 2xx, a transfer that broke off,
// stalled or took longer than TotalTimeLimit for `maxBytes`, a transfer cancelled by
// CancelDownload, and when another download is running.
//
// Throws PlatformError with the system's German file error text
// ("Ung\xFCltiger Dateiname" for a missing folder, "Dateizugriff verweigert"
// for missing rights, ...) when the file cannot be created, written or put
// in place, and with kTooLargeText when the body grows past `maxBytes`;
// nothing is left behind then either. Throws PlatformError naming the
// network module (net_module.h) when it is missing.
bool DownloadFile(const std::string& address, const std::string& target,
                  size_t maxBytes = kMaxUpdateFileBytes);

// The file error of a body larger than its limit.
inline constexpr const char* kTooLargeText = "Die Datei ist zu gro\xDF";

// The German file error text for an errno value.
std::string FileErrorText(int error);
