// Leftover temporary files: those of processes that are gone are reclaimed
// when their folder is next locked or written; everything else stays.

#include "leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <set>

#include "file_system.h"
#include "folder_lock.h"
#include "test_services.h"

namespace {

// The id of a process that has ended.
pid_t GoneProcess() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

TEST(LeftoversTest, OnlyFilesOfGoneProcessesAreReclaimed) {
    QTemporaryDir temp;
    const std::string dir = temp.path().toStdString();
    const std::string gone = std::to_string(GoneProcess());
    const std::string mine = std::to_string(::getpid());
    const struct {
        std::string name;
        bool reclaimed;
    } cases[] = {
        {".user.reg.quendel-" + gone + "-Ab3xYz", true},
        {"updater.exe.quendel-" + gone + "-download-3", true},
        {".1.icq.quendel-" + gone + "-backup", true},
        {".user.reg.quendel-" + mine + "-Ab3xYz", false},  // still being written
        {"user.reg", false},
        {".user.reg.Ab3xYz", false},  // no process named
        {"notes.quendel-" + gone, false},
        {"notes-quendel-" + gone + "-x", false},
        {".quendel-x-" + gone + "-", false},
    };
    for (const auto& c : cases) WriteAll(dir + "/" + c.name, "x");
    ReclaimLeftovers(dir);
    const std::set<std::string> left = Names(dir);
    for (const auto& c : cases) EXPECT_EQ(left.count(c.name), c.reclaimed ? 0u : 1u) << c.name;
}

TEST(LeftoversTest, WritingAFileReclaimsItsFolder) {
    QTemporaryDir temp;
    const std::string dir = temp.path().toStdString();
    const std::string leftover = ".Einst.ini.quendel-" + std::to_string(GoneProcess()) + "-q1w2e3";
    WriteAll(dir + "/" + leftover, "half");
    std::string error;
    ASSERT_TRUE(MakeLocalFileSystem()->WriteFileAtomic(dir + "/Einst.ini", "[S]\r\n", error));
    EXPECT_EQ(Names(dir), std::set<std::string>{"Einst.ini"});
}

// Holding the lock is enough: an apply that in the end writes nothing
// still tidies its folder.
TEST(LeftoversTest, LockingAFolderReclaimsIt) {
    QTemporaryDir temp;
    const std::string dir = temp.path().toStdString();
    const std::string leftover = ".user.reg.quendel-" + std::to_string(GoneProcess()) + "-q1w2e3";
    WriteAll(dir + "/user.reg", "kept");
    WriteAll(dir + "/" + leftover, "half");
    {
        const FolderLock lock(dir, kFolderLockWait);
        ASSERT_TRUE(lock.Held());
        EXPECT_EQ(Names(dir), std::set<std::string>{"user.reg"});
    }
    EXPECT_EQ(ReadAll(dir + "/user.reg"), "kept");
}

// The leftovers go through the folder that was opened: renamed since, it
// is still the one tidied, and a new folder under the old name is not.
TEST(LeftoversTest, ReclaimGoesThroughTheFolderOpened) {
    QTemporaryDir temp;
    const std::string root = temp.path().toStdString();
    const std::string gone = std::to_string(GoneProcess());
    std::filesystem::create_directory(root + "/prefix");
    WriteAll(root + "/prefix/.user.reg.quendel-" + gone + "-a", "half");
    const int dirFd = ::open((root + "/prefix").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dirFd, 0);
    std::filesystem::rename(root + "/prefix", root + "/moved");
    std::filesystem::create_directory(root + "/prefix");
    WriteAll(root + "/prefix/.user.reg.quendel-" + gone + "-b", "other");
    ReclaimLeftoversAt(dirFd);
    ::close(dirFd);
    EXPECT_TRUE(Names(root + "/moved").empty());
    EXPECT_EQ(Names(root + "/prefix").size(), 1u);
}

}  // namespace
