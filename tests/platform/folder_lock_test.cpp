// The folder lock: one holder at a time; a second waits for the first and
// gives up when the wait is over.

#include "folder_lock.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(FolderLockTest, SecondHolderGivesUpAfterItsWait) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    auto first = std::make_unique<FolderLock>(folder, 0ms);
    ASSERT_TRUE(first->Held());
    EXPECT_FALSE(FolderLock(folder, 50ms).Held());
    first.reset();
    EXPECT_TRUE(FolderLock(folder, 0ms).Held());
}

TEST(FolderLockTest, SecondHolderWaitsForTheFirstToFinish) {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    auto first = std::make_unique<FolderLock>(folder, 0ms);
    ASSERT_TRUE(first->Held());
    std::thread release([&first] {
        std::this_thread::sleep_for(100ms);
        first.reset();
    });
    const FolderLock second(folder, 10s);
    release.join();
    EXPECT_TRUE(second.Held());
}

TEST(FolderLockTest, MissingFolderGivesNoLock) {
    EXPECT_FALSE(FolderLock("/nonexistent/quendel", 0ms).Held());
}

}  // namespace
