// The profile-file service over real files: shared views, the commit and
// its failures, integer rules, and bad files on disk.

#include "ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "error.h"
#include "faulty_file_system.h"
#include "folder_lock.h"
#include "named_pipe.h"
#include "processes.h"
#include "services.h"
#include "test_services.h"

namespace {

using namespace std::chrono_literals;

// Runs TIniFile against real files in a temporary folder, with a fault-injecting file system
// installed as the file service. Tests mostly follow one path: put bytes on disk with WriteAll,
// read and write through TIniFile, call Free, then compare the bytes on disk and the double's list
// of writes. Writes stay in memory until the last object open on a file is freed, and that Free is
// the commit which can throw. Objects whose names differ only in case share one view, so a test
// must free each of them before it looks for the result on disk.
class IniFileTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        dir = temp.path().toStdString();
        // The fixture keeps its own pointer to the same object, so a test can set failures and
        // read the list of writes while TIniFile works through the service.
        Services().files = faulty;
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    // Members are destroyed in reverse order, so the services outlive the temporary folder and the
    // fixture's pointer to the file system.
    TestServices services;
    std::shared_ptr<FaultyFileSystem> faulty = std::make_shared<FaultyFileSystem>();
    QTemporaryDir temp;
    std::string dir;
};

TEST_F(IniFileTest, MissingFileGivesDefaultsExactlyAndCreatesNothing) {
    TIniFile ini(Path("none.ini"));
    // The default has blanks and a line end around it to show that it comes back untouched,
    // without the trimming that stored values get.
    EXPECT_EQ(ini.ReadString("S", "k", " as given \r\n"), " as given \r\n");
    EXPECT_EQ(ini.ReadInteger("S", "k", -5), -5);
    EXPECT_TRUE(ini.ReadBool("S", "k", true));
    // Free with nothing written must not leave an empty file behind.
    ini.Free();
    EXPECT_FALSE(std::filesystem::exists(Path("none.ini")));
    EXPECT_TRUE(faulty->writes.empty());
}

TEST_F(IniFileTest, NewFileHoldsWritesInCreationOrder) {
    TIniFile ini(Path("new.ini"));
    ini.WriteString("Statusdatei", "#01", "x");
    ini.WriteInteger("1", "a", -12);
    ini.WriteBool("1", "c", true);
    ini.WriteBool("1", "d", false);
    ini.Free();
    // Sections and keys stand in the order of their first write, lines end in CR LF, and booleans
    // are stored as 1 and 0.
    EXPECT_EQ(ReadAll(Path("new.ini")), "[Statusdatei]\r\n#01=x\r\n[1]\r\na=-12\r\nc=1\r\nd=0\r\n");
}

TEST_F(IniFileTest, ObjectsOnOneFileShareOneView) {
    TIniFile a(Path("Einst.ini"));
    // The other spelling must lead to the view that a already holds; with a view of its own, b
    // would not see the uncommitted write below.
    TIniFile b(Path("EINST.INI"));
    a.WriteString("S", "k", "from a");
    EXPECT_EQ(b.ReadString("s", "K", ""), "from a");
    a.Free();
    EXPECT_FALSE(std::filesystem::exists(Path("Einst.ini")));  // b is still open
    b.WriteString("S", "m", "from b");
    b.Free();
    EXPECT_EQ(ReadAll(Path("Einst.ini")), "[S]\r\nk=from a\r\nm=from b\r\n");
    // The last Free writes the changes of both objects in a single commit.
    EXPECT_EQ(faulty->writes.size(), 1u);
}

TEST_F(IniFileTest, ObjectsOneAfterAnotherKeepAllKeys) {
    // The first object is gone when the second opens, so key a survives only if the second round
    // loads the file before adding b.
    for (const char* key : {"a", "b"}) {
        TIniFile ini(Path("x.ini"));
        ini.WriteString("S", key, key);
        ini.Free();
    }
    EXPECT_EQ(ReadAll(Path("x.ini")), "[S]\r\na=a\r\nb=b\r\n");
}

TEST_F(IniFileTest, FileNameFoundWithoutRegardToCase) {
    // The file uses bare LF, and the commit must keep that line end instead of bringing in CR LF.
    WriteAll(Path("einst.ini"), "[S]\nk=1\n");
    TIniFile ini(Path("Einst.ini"));
    EXPECT_EQ(ini.ReadInteger("S", "k", 0), 1);
    ini.WriteInteger("S", "k", 2);
    ini.Free();
    EXPECT_EQ(ReadAll(Path("einst.ini")), "[S]\nk=2\n");
    // A second file under the requested spelling would split the settings in two; the existing
    // name has to win.
    EXPECT_FALSE(std::filesystem::exists(Path("Einst.ini")));
}

TEST_F(IniFileTest, UnchangedFileIsNotWritten) {
    WriteAll(Path("same.ini"), "[S]\r\nk = v\r\n");
    TIniFile ini(Path("same.ini"));
    // The stored value reads as "v" despite the blanks around the equals sign, so writing "v"
    // again is no change and the line keeps its layout.
    ini.WriteString("S", "k", "v");
    (void)ini.ReadString("S", "other", "");
    ini.Free();
    EXPECT_TRUE(faulty->writes.empty());
}

TEST_F(IniFileTest, ReleaseWithoutFreeDropsWrites) {
    WriteAll(Path("keep.ini"), "[S]\r\nk=old\r\n");
    try {
        TIniFile ini(Path("keep.ini"));
        ini.WriteString("S", "k", "new");
        // The exception leaves the block before any Free, so the destructor runs with a write
        // still pending and has to discard it.
        throw PlatformError("handler failed");
    } catch (const PlatformError&) {
    }
    EXPECT_EQ(ReadAll(Path("keep.ini")), "[S]\r\nk=old\r\n");
    EXPECT_TRUE(faulty->writes.empty());
    // A new object must start from the disk. If the dropped view were still shared, "new" would
    // show up here.
    TIniFile again(Path("keep.ini"));
    EXPECT_EQ(again.ReadString("S", "k", ""), "old");
    again.Free();
}

TEST_F(IniFileTest, FreeTwiceCommitsOnce) {
    TIniFile ini(Path("twice.ini"));
    ini.WriteString("S", "k", "v");
    ini.Free();
    // The second call finds nothing left to commit and must neither write again nor throw.
    ini.Free();
    EXPECT_EQ(faulty->writes.size(), 1u);
}

enum class Fault { FullDisk, ReadOnlyFile, ReadOnlyFolder };

// Runs the same commit once for each Fault value; the faults differ in how the double is set up
// and in the reason expected at the end of the message.
class IniCommitFailure : public IniFileTest, public testing::WithParamInterface<Fault> {};

TEST_P(IniCommitFailure, OldFileStaysWholeAndErrorNamesPath) {
    const std::string path = Path("Einst.ini");
    const std::string old = "; mine\r\n[S]\r\nk=old\r\n";
    WriteAll(path, old);
    // The reason comes in German, after the system's fixed text.
    std::string reason = ": Zugriff verweigert";
    switch (GetParam()) {
        case Fault::FullDisk:
            // The full disk is the one case with its own reason; the two read-only cases share the
            // "access denied" text set above.
            faulty->FailAllWrites("No space left on device");
            reason = ": Kein Speicherplatz mehr auf dem Datentr\xE4ger";
            break;
        case Fault::ReadOnlyFile:
            // Fails writes to this one file, while the next case fails everything below the
            // folder.
            faulty->FailUnder(path);
            break;
        case Fault::ReadOnlyFolder:
            faulty->FailUnder(dir);
            break;
    }
    TIniFile ini(path);
    ini.WriteString("S", "k", "new");
    // A second change in a new section makes a partly written result visible: the old content must
    // stay whole, with neither change in it.
    ini.WriteString("T", "n", "1");
    try {
        ini.Free();
        FAIL() << "commit did not fail";
    } catch (const PlatformError& e) {
        EXPECT_EQ(std::string(e.what()), "In " + path + " kann nicht geschrieben werden" + reason);
    }
    EXPECT_EQ(ReadAll(path), old);
    // The first entry is the file itself and the count below is one, so together they prove that
    // the failed commit left no temporary file in the folder.
    EXPECT_EQ(std::filesystem::directory_iterator(dir)->path().filename(), "Einst.ini");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, IniCommitFailure,
                         testing::Values(Fault::FullDisk, Fault::ReadOnlyFile,
                                         Fault::ReadOnlyFolder));

TEST_F(IniFileTest, CommitIntoMissingFolderFailsAndCreatesNothing) {
    // The parent folder does not exist. The commit reports that as an error and does not create
    // the folder on its own.
    const std::string path = Path("Backup/1.icq");
    TIniFile ini(path);
    ini.WriteString("Statusdatei", "#01", "x");
    EXPECT_THROW(ini.Free(), PlatformError);
    EXPECT_FALSE(std::filesystem::exists(Path("Backup")));
}

TEST_F(IniFileTest, FileThatCannotBeReadIsNeverReplaced) {
    // A folder under the file's name stands for something that exists but can't be read as a file.
    // Reading falls back to the default, but the commit must refuse, or it would replace what it
    // could not read.
    std::filesystem::create_directory(Path("odd.ini"));
    TIniFile ini(Path("odd.ini"));
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "d");
    ini.WriteString("S", "k", "v");
    EXPECT_THROW(ini.Free(), PlatformError);
    EXPECT_TRUE(std::filesystem::is_directory(Path("odd.ini")));
}

// A named pipe in place of the file is never waited on, and neither it nor
// a file larger than the limit reads as an empty file: the first read is
// the file error naming it, and nothing is written.
TEST_F(IniFileTest, PipeOrOversizedFileIsTheFileErrorNamingIt) {
    MakeNamedPipe(Path("Einst.ini"));
    std::filesystem::create_directory(Path("Backup"));
    {
        std::FILE* f = std::fopen(Path("Backup/big.icq").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // Growing the empty file to one byte over the limit gives it the size without writing the
    // content.
    std::filesystem::resize_file(Path("Backup/big.icq"), kMaxProfileFileBytes + 1);
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {Path("Einst.ini"), "Unter diesem Namen steht keine gew\xF6hnliche Datei"},
        {Path("Backup/big.icq"), "Die Datei ist zu gro\xDF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The read runs beside the pipe so that the helper can report whether it blocked and which
        // error text it ended with. The pipe takes part in both cases, also when the file read is
        // the large one.
        const PipeRun run = RunBesidePipe(Path("Einst.ini"), [&] {
            TIniFile ini(c.path);
            ini.ReadInteger("Statusdatei", "#01", 0);
        });
        EXPECT_FALSE(run.waited);
        EXPECT_EQ(run.error, "Die Datei \"" + c.path + "\" kann nicht gelesen werden: " + c.reason);
        // A fresh object shows that the failure isn't limited to the first read: a write and a
        // later read both throw.
        TIniFile ini(c.path);
        EXPECT_THROW(ini.WriteString("S", "k", "v"), PlatformError);
        EXPECT_THROW(ini.ReadString("S", "k", ""), PlatformError) << "every read";
        // No write was accepted, so Free has nothing to commit and must pass without an exception.
        ini.Free();
    }
    EXPECT_EQ(std::filesystem::file_size(Path("Backup/big.icq")), kMaxProfileFileBytes + 1);
    EXPECT_TRUE(faulty->writes.empty());
}

// One stored text with the default handed to ReadInteger and the number it must give.
struct IntCase {
    std::string stored;  // as in the file after "k="
    int def;
    int expected;
};

TEST_F(IniFileTest, ReadIntegerTakesDelphiForms) {
    // Hexadecimal takes "$", "0x" or "X", with a sign in front, and fills 32 bits, so $FFFFFFFF is
    // -1 while $100000000 is too large. Decimal 2147483648 is one above the largest int and gives
    // the default. Blanks after an unquoted value are cut off, but inside quotes only leading ones
    // are accepted: "\" 42\"" is 42 and "\"42 \"" fails. The failing rows use 9 as default, which
    // can't be mistaken for a parsed zero.
    const IntCase cases[] = {
        {"42", 0, 42},
        {"\" 42\"", 0, 42},
        {"42 ", 0, 42},
        {"+7", 0, 7},
        {"-7", 0, -7},
        {"$1F", 0, 31},
        {"0x1f", 0, 31},
        {"X10", 0, 16},
        {"-$10", 0, -16},
        {"$FFFFFFFF", 0, -1},
        {"2147483647", 0, 2147483647},
        {"-2147483648", 0, -2147483647 - 1},
        {"2147483648", 9, 9},
        {"$100000000", 9, 9},
        {"12abc", 9, 9},
        {"", 9, 9},
        {"\"42 \"", 9, 9},
        {"1.5", 9, 9},
        {"0x", 9, 9},
        {"- 1", 9, 9},
        {"true", 9, 9},
    };
    std::string file = "[S]\r\n";
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each case gets a key of its own, k0 to k20, so one file and one object serve the whole
        // table.
        file += "k" + std::to_string(i) + "=" + cases[i].stored + "\r\n";
    }
    WriteAll(Path("int.ini"), file);
    TIniFile ini(Path("int.ini"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ini.ReadInteger("S", "k" + std::to_string(i), cases[i].def), cases[i].expected)
            << cases[i].stored;
    }
    ini.Free();
}

TEST_F(IniFileTest, ReadBoolIsIntegerNotZero) {
    WriteAll(Path("b.ini"), "[S]\r\nt=true\r\nm=-1\r\nz=0\r\nn=2\r\n");
    TIniFile ini(Path("b.ini"));
    // "true" is not an integer, so the result is whatever default was passed; the pair of calls
    // with opposite defaults shows it.
    EXPECT_TRUE(ini.ReadBool("S", "t", true));
    EXPECT_FALSE(ini.ReadBool("S", "t", false));
    EXPECT_TRUE(ini.ReadBool("S", "m", false));
    EXPECT_FALSE(ini.ReadBool("S", "z", true));
    EXPECT_TRUE(ini.ReadBool("S", "n", false));
    ini.Free();
}

TEST_F(IniFileTest, AwkwardValuesSurviveTheFile) {
    // Line breaks, leading blanks, a quote and a trailing tab would each damage a plain
    // "key=value" line, so the stored form has to encode them reversibly.
    const std::string value = "Zeile 1\r\n  Zeile 2 \"\t";
    TIniFile w(Path("s.icq"));
    w.WriteString("1", "c", value);
    w.Free();
    // Opened after the writer was freed, so the value really comes from the disk and not from a
    // shared view.
    TIniFile r(Path("s.icq"));
    EXPECT_EQ(r.ReadString("1", "c", ""), value);
    r.Free();
}

TEST_F(IniFileTest, HugeFileReadsWithoutCrash) {
    // 100 MB of web page with a section at the very end.
    const std::string path = Path("huge.ini");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string line = "<p>" + std::string(1020, 'x') + "</p>\n";
        // Each line has 1028 bytes (3 + 1020 + 4 + 1), and 102400 of them make 105267200 bytes
        // before the section starts.
        for (int i = 0; i < 100 * 1024; ++i) std::fwrite(line.data(), 1, line.size(), f);
        std::fputs("[S]\nk=found\n", f);
        std::fclose(f);
    }
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("S", "k", "d"), "found");
    // Section names must match as a whole: "Sec" begins with the existing "S" and still finds
    // nothing.
    EXPECT_EQ(ini.ReadString("Sec", "k", "d"), "d");
    ini.Free();
    std::filesystem::remove(path);
}

// What another copy of the program does to the file while this one holds
// it open: a table of changes made on disk between the read and the commit.
TEST_F(IniFileTest, FileChangedSinceRead_WritesGoOnTopOrRefuseWhenTheSameValueChanged) {
    // The state both copies start from. This copy then changes mine from 0 to 1, and each case
    // below replaces the file in between.
    const std::string base = "[S]\r\nmine=0\r\nother=0\r\n";
    const struct {
        const char* name;
        std::string onDisk;  // written by the other copy meanwhile ("" deletes)
        bool refused;
        std::string expected;  // the file afterwards
    } cases[] = {
        {"another key changed", "[S]\r\nmine=0\r\nother=2\r\n", false,
         "[S]\r\nmine=1\r\nother=2\r\n"},
        {"another section added", base + "[T]\r\nk=v\r\n", false,
         "[S]\r\nmine=1\r\nother=0\r\n[T]\r\nk=v\r\n"},
        {"the same value, the same way", "[S]\r\nmine=1\r\nother=2\r\n", false,
         "[S]\r\nmine=1\r\nother=2\r\n"},
        {"the same value, another way", "[S]\r\nmine=7\r\nother=2\r\n", true,
         "[S]\r\nmine=7\r\nother=2\r\n"},
        {"the file deleted", "", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("Einst.ini");
        WriteAll(path, base);
        TIniFile ini(path);
        // This read fixes what the object knows, mine=0, before the disk changes. The commit
        // compares against this value to find out whether somebody else touched the key.
        ASSERT_EQ(ini.ReadString("S", "mine", ""), "0");
        ini.WriteString("S", "mine", "1");
        if (c.onDisk.empty()) {
            std::filesystem::remove(path);
        } else {
            WriteAll(path, c.onDisk);
        }
        bool refused = false;
        try {
            // The commit merges into the file as it is now. With other=2 on disk and mine still 0,
            // the result holds mine=1 and other=2. With mine=7, the value is neither the one read
            // nor the one to be written, so the commit refuses and leaves 7 in place. A deleted
            // file counts as a changed value and isn't created again.
            ini.Free();
        } catch (const PlatformError& e) {
            refused = true;
            EXPECT_EQ(std::string(e.what()),
                      "In " + path +
                          " kann nicht geschrieben werden: [S] mine wurde inzwischen von einem "
                          "anderen Programm ge\xE4ndert");
        }
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(std::filesystem::exists(path) ? ReadAll(path) : "", c.expected);
    }
}

TEST_F(IniFileTest, CommitWaitsWhileAnotherCopyWritesTheFolder) {
    const std::string path = Path("Einst.ini");
    // Takes the folder lock without waiting, so the assertion below fails at once if something
    // else holds it.
    auto other = std::make_unique<FolderLock>(dir, 0ms);
    ASSERT_TRUE(other->Held());
    // The lock is released from a second thread because the main thread will be inside Free by
    // then. The delay has to stay below the time a commit is ready to wait.
    std::thread finish([&other] {
        std::this_thread::sleep_for(200ms);
        other.reset();
    });
    TIniFile ini(path);
    ini.WriteString("S", "k", "v");
    ini.Free();
    // The thread works on the local variable other by reference, so it must have ended before the
    // test returns.
    finish.join();
    EXPECT_EQ(ReadAll(path), "[S]\r\nk=v\r\n");
}

// Two copies of the program, each applying its own keys to one file many
// times at once: every key of both is in the file afterwards.
TEST_F(IniFileTest, TwoProcessesWritingAtOnceLoseNothing) {
    // The real file system takes the place of the double here, so the processes meet on actual
    // atomic writes.
    Services().files = MakeLocalFileSystem();
    const std::string path = Path("Einst.ini");
    WriteAll(path, "[S]\r\n");
    constexpr int kRounds = 30;
    EXPECT_TRUE(RunInProcessesAtOnce(2, [&](int copy) {
        // The pause inside the loop is (round * 7 + copy * 3) % 5 milliseconds and shifts the
        // copies against each other: in round 1 copy 0 sleeps 2 ms and copy 1 not at all.
        for (int round = 0; round < kRounds; ++round) {
            TIniFile ini(path);
            (void)ini.ReadString("S", "x", "");  // read, then change
            ::usleep(useconds_t(1000 * ((round * 7 + copy * 3) % 5)));
            // The copy number is part of the key, so the two never change the same value and no
            // commit may be refused as a conflict.
            ini.WriteInteger("S", "copy" + std::to_string(copy) + "-" + std::to_string(round),
                             round);
            ini.Free();
        }
        return true;
    }));
    TIniFile ini(path);
    for (int copy = 0; copy < 2; ++copy) {
        for (int round = 0; round < kRounds; ++round) {
            // Rounds count from 0, so the default -1 marks a lost key clearly.
            EXPECT_EQ(ini.ReadInteger(
                          "S", "copy" + std::to_string(copy) + "-" + std::to_string(round), -1),
                      round)
                << copy << " " << round;
        }
    }
    ini.Free();
}

}  // namespace
