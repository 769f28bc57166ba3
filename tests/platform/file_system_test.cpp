// The real file system: names without regard to case, listings, renames
// that never replace, and atomic writes.

#include "file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "named_pipe.h"
#include "test_services.h"

namespace {

namespace fs = std::filesystem;

class FileSystemTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    mode_t Mode(const std::string& name) const {
        struct stat st {};
        ::stat(Path(name).c_str(), &st);
        return st.st_mode & 07777;
    }

    QTemporaryDir temp;
    std::string dir = temp.path().toStdString();
    std::shared_ptr<FileSystem> files = MakeLocalFileSystem();
};

TEST_F(FileSystemTest, ResolveMatchesEachComponentWithoutCase) {
    fs::create_directory(Path("Backup"));
    WriteAll(Path("Backup/1.icq"), "x");
    EXPECT_EQ(files->Resolve(Path("BACKUP/1.ICQ")), Path("Backup/1.icq"));
    EXPECT_EQ(files->Resolve(Path("backup/new.icq")), Path("Backup/new.icq"));
    EXPECT_EQ(files->Resolve(Path("none/1.icq")), Path("none/1.icq"));
    EXPECT_EQ(files->Resolve(Path("Backup/1.icq")), Path("Backup/1.icq"));
    EXPECT_TRUE(files->Exists(Path("backup/1.Icq")));
}

TEST_F(FileSystemTest, ListMatchesPatternWithoutCaseFilesOnlySorted) {
    for (const char* name : {"b.lng", "A.LNG", "a.lng", ".hidden.lng", "c.txt", "lng"}) {
        WriteAll(Path(name), "");
    }
    fs::create_directory(Path("dir.lng"));
    EXPECT_EQ(files->List(dir, "*.Lng", true),
              (std::vector<std::string>{".hidden.lng", "A.LNG", "a.lng", "b.lng"}));
    EXPECT_EQ(files->List(dir, "*.lng", false).size(), 5u);
    EXPECT_EQ(files->List(dir, "?.txt", true), std::vector<std::string>{"c.txt"});
    EXPECT_EQ(files->List(dir, "*.*", true).size(), 6u);
    EXPECT_TRUE(files->List(Path("missing"), "*", true).empty());
}

TEST_F(FileSystemTest, RenameNeverReplaces) {
    WriteAll(Path("2.icq"), "two");
    WriteAll(Path("3.ICQ"), "three");
    EXPECT_FALSE(files->RenameFile(Path("2.icq"), Path("3.icq")));
    EXPECT_EQ(ReadAll(Path("2.icq")), "two");
    EXPECT_EQ(ReadAll(Path("3.ICQ")), "three");
    EXPECT_TRUE(files->DeleteFile(Path("3.icq")));
    EXPECT_TRUE(files->RenameFile(Path("2.ICQ"), Path("3.icq")));
    EXPECT_EQ(ReadAll(Path("3.icq")), "two");
    EXPECT_FALSE(files->RenameFile(Path("2.icq"), Path("4.icq")));
}

// A backup ring a killed turn left with one backup under two slot names
// (two hard links) is turned again: the kernel's rename between two names of
// one file does nothing, and the name it was given to move must still go.
TEST_F(FileSystemTest, ReplaceBetweenTwoNamesOfOneFileLeavesOnlyTheTarget) {
    WriteAll(Path("2.icq"), "two");
    ASSERT_EQ(::link(Path("2.icq").c_str(), Path("3.icq").c_str()), 0);
    ASSERT_EQ(::link(Path("2.icq").c_str(), Path(".3.icq.new").c_str()), 0);
    EXPECT_TRUE(files->ReplaceFile(Path(".3.icq.new"), Path("3.icq")));
    EXPECT_FALSE(fs::exists(Path(".3.icq.new")));
    EXPECT_EQ(ReadAll(Path("3.icq")), "two");
    EXPECT_EQ(ReadAll(Path("2.icq")), "two");
}

// One name reached by two spellings is one file, not two names of it:
// replacing it by itself keeps it.
TEST_F(FileSystemTest, ReplaceOfAFileByItselfKeepsIt) {
    WriteAll(Path("1.icq"), "one");
    for (const std::string& other : {Path("1.icq"), Path("1.ICQ"), dir + "/./1.icq"}) {
        EXPECT_TRUE(files->ReplaceFile(Path("1.icq"), other)) << other;
        EXPECT_EQ(ReadAll(Path("1.icq")), "one") << other;
    }
}

TEST_F(FileSystemTest, CreateDirMakesNoParents) {
    EXPECT_FALSE(files->CreateDir(Path("a/b")));
    EXPECT_TRUE(files->CreateDir(Path("a")));
    EXPECT_FALSE(files->CreateDir(Path("A")));
    EXPECT_TRUE(files->CreateDir(Path("A/b")));
    EXPECT_TRUE(fs::is_directory(Path("a/b")));
}

TEST_F(FileSystemTest, AtomicWriteKeepsPermissionsAndLeavesNoTemporaryFile) {
    WriteAll(Path("Einst.ini"), "old");
    ::chmod(Path("Einst.ini").c_str(), 0640);
    std::string error;
    ASSERT_TRUE(files->WriteFileAtomic(Path("einst.INI"), "new", error)) << error;
    EXPECT_EQ(ReadAll(Path("Einst.ini")), "new");
    EXPECT_EQ(Mode("Einst.ini"), 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
}

TEST_F(FileSystemTest, AtomicWriteReplacesTheTargetOfALink) {
    fs::create_directory(Path("real"));
    WriteAll(Path("real/Einst.ini"), "old");
    fs::create_symlink("real/Einst.ini", Path("link.ini"));
    std::string error;
    ASSERT_TRUE(files->WriteFileAtomic(Path("link.ini"), "new", error)) << error;
    EXPECT_TRUE(fs::is_symlink(Path("link.ini")));
    EXPECT_EQ(ReadAll(Path("real/Einst.ini")), "new");
}

TEST_F(FileSystemTest, AtomicWriteIntoMissingFolderFailsAndCreatesNothing) {
    std::string error;
    EXPECT_FALSE(files->WriteFileAtomic(Path("Backup/1.icq"), "x", error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(fs::exists(Path("Backup")));
}

// Stage, then commit: a staged file changes nothing until it is committed,
// and one that is discarded leaves nothing behind.
TEST_F(FileSystemTest, StagedFilesChangeNothingUntilCommitted) {
    WriteAll(Path("user.reg"), "old user");
    WriteAll(Path("system.reg"), "old system");
    FileSystem::Staged user, system;
    std::string error;
    ASSERT_TRUE(files->Stage(Path("user.reg"), "new user", user, error)) << error;
    ASSERT_TRUE(files->Stage(Path("system.reg"), "new system", system, error)) << error;
    EXPECT_EQ(ReadAll(Path("user.reg")), "old user");
    EXPECT_EQ(ReadAll(Path("system.reg")), "old system");
    files->Discard(system);
    ASSERT_TRUE(files->Commit(user, error)) << error;
    EXPECT_EQ(ReadAll(Path("user.reg")), "new user");
    EXPECT_EQ(ReadAll(Path("system.reg")), "old system");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2);
}

// A failed read says why in errno, as the registry's messages show it.
TEST_F(FileSystemTest, FailedReadSaysWhyInErrno) {
    std::string data;
    errno = 0;
    EXPECT_FALSE(files->ReadFile(Path("missing"), data));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(files->ReadFile(dir, data));
    EXPECT_EQ(errno, EISDIR);
}

// A file whose owner may not write it is read-only, as the read-only
// attribute is on Windows: also for root, whom permissions do not stop.
TEST_F(FileSystemTest, AtomicWriteRefusesFileWithoutTheOwnersWriteBit) {
    const struct {
        mode_t mode;
        bool refused;
    } cases[] = {{0444, true}, {0400, true},  {0466, true},
                 {0555, true}, {0644, false}, {0600, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string path = Path("ro.ini");
        fs::remove(path);
        WriteAll(path, "old");
        ::chmod(path.c_str(), c.mode);
        std::string error;
        EXPECT_EQ(files->WriteFileAtomic(path, "new", error), !c.refused);
        EXPECT_EQ(ReadAll(path), c.refused ? "old" : "new");
        if (c.refused) {
            EXPECT_EQ(error, std::strerror(EACCES));
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
    }
}

TEST_F(FileSystemTest, ReadFileReadsOnlyRegularFiles) {
    std::string data = "stale";
    EXPECT_FALSE(files->ReadFile(Path("missing"), data));
    EXPECT_TRUE(data.empty());
    EXPECT_FALSE(files->ReadFile(dir, data));
    WriteAll(Path("f"), std::string("a\0b", 3));
    EXPECT_TRUE(files->ReadFile(Path("F"), data));
    EXPECT_EQ(data, std::string("a\0b", 3));
}

// A named pipe or a device is never opened to be read: the open would wait
// for a writer for ever (a pipe) or read without end (a device).
TEST_F(FileSystemTest, PipesAndDevicesAreRefusedWithoutWaiting) {
    MakeNamedPipe(Path("user.reg"));
    EXPECT_EQ(files->KindOf(Path("user.reg")), FileKind::Other);
    for (const bool start : {false, true}) {
        SCOPED_TRACE(start ? "start" : "whole");
        std::string data = "stale";
        bool read = true;
        int error = 0;
        const PipeRun run = RunBesidePipe(Path("user.reg"), [&] {
            read = start ? files->ReadFileStart(Path("USER.reg"), data, 10)
                         : files->ReadFile(Path("USER.reg"), data);
            error = errno;
        });
        EXPECT_FALSE(run.waited);
        EXPECT_FALSE(read);
        EXPECT_EQ(error, ESPIPE);
        EXPECT_TRUE(data.empty());
    }
    std::string data;
    EXPECT_FALSE(files->ReadFile("/dev/zero", data));
    EXPECT_EQ(errno, ESPIPE);
    EXPECT_EQ(files->KindOf("/dev/zero"), FileKind::Other);
}

TEST_F(FileSystemTest, KindOfTellsFilesFoldersAndNothing) {
    WriteAll(Path("f"), "x");
    fs::create_symlink(Path("f"), Path("link"));
    EXPECT_EQ(files->KindOf(Path("F")), FileKind::File);
    EXPECT_EQ(files->KindOf(Path("link")), FileKind::File);
    EXPECT_EQ(files->KindOf(dir), FileKind::Folder);
    EXPECT_EQ(files->KindOf(Path("missing")), FileKind::Missing);
    EXPECT_EQ(files->KindOf(""), FileKind::Missing);
}

// A size limit refuses a larger file before it is read (a sparse file of
// 1 GiB takes no room); ReadFileStart takes the beginning of any size.
TEST_F(FileSystemTest, ReadFileRefusesFilesPastTheLimit) {
    WriteAll(Path("f"), "abcdef");
    std::string data;
    EXPECT_TRUE(files->ReadFile(Path("f"), data, 6));
    EXPECT_EQ(data, "abcdef");
    errno = 0;
    EXPECT_FALSE(files->ReadFile(Path("f"), data, 5));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_TRUE(data.empty());
    EXPECT_TRUE(files->ReadFileStart(Path("f"), data, 4));
    EXPECT_EQ(data, "abcd");
    EXPECT_TRUE(files->ReadFileStart(Path("f"), data, 100));
    EXPECT_EQ(data, "abcdef");

    fs::resize_file(Path("f"), size_t(1) << 30);
    errno = 0;
    EXPECT_FALSE(files->ReadFile(Path("f"), data, size_t(256) << 20));
    EXPECT_EQ(errno, EFBIG);
}

// The home folder: $HOME without a trailing "/", else the password entry's.
TEST(HomeFolderTest, HomeIsTheEnvironmentsElseThePasswordEntrys) {
    const char* old = std::getenv("HOME");
    const std::string saved = old ? old : "";
    ::setenv("HOME", "/home/u/", 1);
    EXPECT_EQ(HomeFolder(), "/home/u");
    ::unsetenv("HOME");
    EXPECT_FALSE(HomeFolder().empty());
    EXPECT_EQ(HomeFolder().back() == '/', HomeFolder() == "/");
    if (old) ::setenv("HOME", saved.c_str(), 1);
}

// Staged files go through the folder as it was opened: a folder renamed
// between staging and committing gets the new content and keeps no
// temporary file, and a discard there leaves nothing either.
TEST_F(FileSystemTest, AFolderRenamedAfterStagingKeepsNoTemporaryFile) {
    fs::create_directory(Path("prefix"));
    WriteAll(Path("prefix/user.reg"), "old user");
    WriteAll(Path("prefix/system.reg"), "old system");
    FileSystem::Staged user, system;
    std::string error;
    ASSERT_TRUE(files->Stage(Path("prefix/user.reg"), "new user", user, error)) << error;
    ASSERT_TRUE(files->Stage(Path("prefix/system.reg"), "new system", system, error)) << error;
    fs::rename(Path("prefix"), Path("moved"));
    files->Discard(system);
    ASSERT_TRUE(files->Commit(user, error)) << error;
    EXPECT_EQ(ReadAll(Path("moved/user.reg")), "new user");
    EXPECT_EQ(ReadAll(Path("moved/system.reg")), "old system");
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("moved")), {}), 2);
}

}  // namespace
