// Leftover temporary files: those of processes that are gone are reclaimed
// when their folder is next written; everything else stays.

#include "leftovers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <set>

#include "file_system.h"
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

}  // namespace
