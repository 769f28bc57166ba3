// An exclusive lock on a folder, held while a file in it is read, changed
// and written back, so that two copies of the program (or two objects of
// one) never both write what they read before the other wrote. It is an
// advisory lock (flock) on the folder itself: no lock file is left behind,
// and programs that do not ask for it (Wine) are not held up.

#pragma once

#include <chrono>
#include <string>

class FolderLock {
  public:
    // Waits up to `wait` for the lock on `folder`. A folder that cannot be
    // opened gives no lock (there is then nothing to write either). Once
    // the lock is held, the temporary files crashed processes left in the
    // folder are deleted (ReclaimLeftoversAt, through the folder opened).
    FolderLock(const std::string& folder, std::chrono::milliseconds wait);
    // Releases the lock.
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // True when the lock is held; false when another holder kept it for
    // longer than the wait, or the folder could not be opened.
    bool Held() const { return held_; }
    // True when another holder kept the lock for longer than the wait.
    bool TimedOut() const { return fd_ >= 0 && !held_; }

  private:
    int fd_ = -1;
    bool held_ = false;
};

// How long a second copy waits for the first to finish its write.
inline constexpr std::chrono::milliseconds kFolderLockWait{5000};
