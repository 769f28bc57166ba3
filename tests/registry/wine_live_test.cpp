#include "wine_live.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "error.h"
#include "faulty_file_system.h"
#include "regedit_format.h"
#include "registry_store.h"
#include "services.h"
#include "test_services.h"
#include "wine_reg_format.h"

namespace fs = std::filesystem;

namespace {

std::string Utf16File(const std::u16string& text) {
    return "\xFF\xFE" + winereg::BytesFromUtf16(text);
}

// A process that holds the write lock on byte 0 of `lockFile`, as a running
// wineserver does, until the object goes away.
class LockHolder {
  public:
    explicit LockHolder(const std::string& lockFile) {
        int ready[2], stop[2];
        if (::pipe(ready) != 0 || ::pipe(stop) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(stop[1]);
            const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0600);
            struct flock fl = {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_len = 1;
            const char ok = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(stop[0], &c, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(stop[0]);
        stop_ = stop[1];
        char c = 'n';
        (void)!::read(ready[0], &c, 1);
        ::close(ready[0]);
        locked_ = c == 'y';
    }
    ~LockHolder() {
        if (pid_ <= 0) return;
        ::close(stop_);
        ::waitpid(pid_, nullptr, 0);
    }
    bool locked() const { return locked_; }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int stop_ = -1;
    bool locked_ = false;
};

std::string ServerName(const std::string& prefix) {
    struct stat st;
    ::stat(prefix.c_str(), &st);
    char name[64];
    std::snprintf(name, sizeof name, "server-%llx-%llx", (unsigned long long)st.st_dev,
                  (unsigned long long)st.st_ino);
    return name;
}

// A prefix with the fixture hives, a Debian-style server folder under its
// own TMPDIR, and a fake "wine" first on PATH that records its arguments,
// answers exports from export.reg (export-after.reg once something was
// imported) and keeps each import file.
class LiveWine : public ::testing::Test {
  protected:
    void SetUp() override {
        prefix = dir.path().toStdString() + "/prefix";
        fake = dir.path().toStdString() + "/fake";
        fs::create_directories(prefix + "/drive_c");
        fs::create_directories(fake + "/bin");
        fs::copy_file(FixturePath("user.reg"), prefix + "/user.reg");
        fs::copy_file(FixturePath("system.reg"), prefix + "/system.reg");
        WriteAll(prefix + "/wineserver", "wine-test-server\n");
        serverDir = dir.path().toStdString() + "/tmp/wine-test-server/" + ServerName(prefix);
        fs::create_directories(serverDir);
        WriteAll(serverDir + "/lock", "");
        WriteAll(
            fake + "/bin/wine",
            "#!/bin/sh\n"
            "echo \"$*\" >> \"$FAKE_WINE/log\"\n"
            "unix() { p=$(printf '%s' \"$1\" | tr '\\\\' '/'); case \"$p\" in\n"
            "  C:/*) printf '%s/drive_c/%s' \"$WINEPREFIX\" \"${p#C:/}\";; Z:*) printf '%s' "
            "\"${p#Z:}\";; esac; }\n"
            "case \"$2\" in\n"
            "/e) src=\"$FAKE_WINE/export.reg\"\n"
            "    [ -f \"$FAKE_WINE/imported\" ] && [ -f \"$FAKE_WINE/export-after.reg\" ] && "
            "src=\"$FAKE_WINE/export-after.reg\"\n"
            "    cp \"$src\" \"$(unix \"$3\")\";;\n"
            "/s) n=$(ls \"$FAKE_WINE\" | grep -c '^import-')\n"
            "    cp \"$(unix \"$3\")\" \"$FAKE_WINE/import-$n.reg\"; touch "
            "\"$FAKE_WINE/imported\"\n"
            "    if [ -n \"$FAKE_WINE_FAIL\" ]; then echo \"$FAKE_WINE_FAIL\" >&2; exit 1; fi;;\n"
            "esac\n");
        fs::permissions(fake + "/bin/wine", fs::perms::owner_all);
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (fake + "/bin:" + oldPath).c_str(), 1);
        ::setenv("TMPDIR", (dir.path().toStdString() + "/tmp").c_str(), 1);
        ::setenv("FAKE_WINE", fake.c_str(), 1);
        ::unsetenv("FAKE_WINE_FAIL");
        WriteAll(fake + "/export.reg", Utf16File(kExport));
        registry = std::make_shared<WineLiveRegistry>(prefix);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
        ::unsetenv("TMPDIR");
        ::unsetenv("FAKE_WINE");
        ::unsetenv("FAKE_WINE_FAIL");
    }
    std::string Log() { return fs::exists(fake + "/log") ? ReadAll(fake + "/log") : ""; }
    // How often regedit was run with `option` ("/e": exports, "/s": imports).
    int RegeditRuns(const std::string& option) {
        std::istringstream lines(Log());
        int runs = 0;
        for (std::string line; std::getline(lines, line);)
            runs += line.rfind("regedit " + option + " ", 0) == 0;
        return runs;
    }

    // What regedit /e writes for the subtree: entry 1 differs from the files.
    const std::u16string kExport =
        u"Windows Registry Editor Version 5.00\r\n\r\n"
        u"[HKEY_CURRENT_USER\\Software\\Mirabilis]\r\n\r\n"
        u"[HKEY_CURRENT_USER\\Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\1]\r\n"
        u"\"Description\"=\"Live \\\"zur\u00fcck\\\" C:\\\\x\"\r\n"
        u"\"Name\"=hex:48,6f,6d,65,00,41,c3,bc,7a\r\n"
        u"\"On\"=dword:00000000\r\n"
        u"\"Expand\"=hex(2):25,00,55,00,53,00,45,00,52,00,25,00,20,00,69,00,73,00,74,00,\\\r\n"
        u"  20,00,77,00,65,00,67,00,00,00\r\n"
        u"@=\"Standard\"\r\n\r\n";

    QTemporaryDir dir;
    std::string prefix, fake, serverDir, oldPath;
    std::shared_ptr<WineLiveRegistry> registry;
};

const std::string kEntry1 = "\\Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\1";

TEST_F(LiveWine, Detection_LockOnServerFolder) {
    EXPECT_FALSE(FindWineServer(prefix));  // the lock file is there, but nobody holds it
    {
        LockHolder server(serverDir + "/lock");
        ASSERT_TRUE(server.locked());
        const auto found = FindWineServer(prefix);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->pid, server.pid());
        EXPECT_EQ(found->serverDir, serverDir);
    }
    EXPECT_FALSE(FindWineServer(prefix));
    fs::remove_all(serverDir);
    EXPECT_FALSE(FindWineServer(prefix));
}

TEST_F(LiveWine, Detection_UpstreamServerFolder) {
    fs::remove(prefix + "/wineserver");
    const std::string base = "/tmp/.wine-" + std::to_string(::getuid());
    const bool created = !fs::exists(base);
    if (created) {
        ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    }
    const std::string upstream = base + "/" + ServerName(prefix);
    fs::create_directories(upstream);
    WriteAll(upstream + "/lock", "");
    {
        LockHolder server(upstream + "/lock");
        const auto found = FindWineServer(prefix);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->serverDir, upstream);
    }
    fs::remove_all(upstream);
    if (created) fs::remove(base);
}

TEST_F(LiveWine, ReadsGoThroughRegeditWhileServerRuns) {
    LockHolder server(serverDir + "/lock");
    RegistryStore store(registry);
    ASSERT_TRUE(store.OpenKeyReadOnly(kEntry1));
    EXPECT_EQ(store.ReadInteger("On"), 0);  // the files say 1
    EXPECT_EQ(store.ReadString("Description"),
              "Live \"zur\xFC"
              "ck\" C:\\x");
    EXPECT_EQ(store.ReadString("Expand"), "%USER% ist weg");
    EXPECT_EQ(store.GetDataInfo("Expand").type, RegDataType::ExpandString);
    EXPECT_EQ(store.ReadString(""), "Standard");
    EXPECT_EQ(store.GetDataSize("Name"), 9);
    EXPECT_FALSE(store.OpenKeyReadOnly(
        "\\Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\2"));
    EXPECT_EQ(RegeditRuns("/e"), 1);
    store.SetRootKey(RegRoot::LocalMachine);  // a win64 prefix: the 32-bit view
    EXPECT_FALSE(store.OpenKeyReadOnly("\\Software\\Mirabilis\\ICQ\\DefaultPrefs"));
    const std::string log = Log();
    EXPECT_NE(log.find(".reg HKEY_LOCAL_MACHINE\\Software\\Wow6432Node\\Mirabilis\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.rfind("regedit /e C:\\quendel-", 0), 0u) << log;
    EXPECT_NE(log.find(".reg HKEY_CURRENT_USER\\Software\\Mirabilis\n"), std::string::npos) << log;
}

TEST_F(LiveWine, WineThatCannotRun_ReadsFallBackToTheFiles) {
    fs::permissions(fake + "/bin/wine", fs::perms::owner_read);
    ::setenv("PATH", (fake + "/bin").c_str(), 1);
    LockHolder server(serverDir + "/lock");
    RegistryStore store(registry);
    ASSERT_TRUE(store.OpenKeyReadOnly(kEntry1));
    EXPECT_EQ(store.ReadInteger("On"), 1);
}

TEST_F(LiveWine, NoServer_FilesAreUsed) {
    RegistryStore store(registry);
    ASSERT_TRUE(store.OpenKeyReadOnly(kEntry1));
    EXPECT_EQ(store.ReadInteger("On"), 1);
    EXPECT_EQ(Log(), "");
}

TEST_F(LiveWine, ApplyImportsOnlyTheKeysWritten) {
    WriteAll(
        fake + "/export-after.reg",
        Utf16File(
            kExport.substr(0, kExport.find(u"\"On\"")) + u"\"On\"=dword:00000001\r\n" +
            u"\"LineNumber\"=dword:00000001\r\n\"Title\"=\"Gr\u00fc\u00dfe \\\"x\\\" \\\\\"\r\n"
            u"\"Text\"=hex(1):41,00,0d,00,0a,00,42,00,00,00\r\n"));
    const std::string before = ReadAll(prefix + "/user.reg");
    LockHolder server(serverDir + "/lock");
    {
        RegistryStore store(registry);
        ASSERT_TRUE(store.OpenKey(kEntry1, false));
        store.WriteInteger("On", 1);
        store.WriteInteger("LineNumber", 1);
        store.WriteString("Title",
                          "Gr\xFC\xDF"
                          "e \"x\" \\");
        store.WriteString("Text", "A\r\nB");
        store.Free();
    }
    EXPECT_EQ(RegeditRuns("/s"), 1);
    EXPECT_EQ(ReadAll(prefix + "/user.reg"), before);
    EXPECT_EQ(
        ReadAll(fake + "/import-0.reg"),
        Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n"
                  u"[HKEY_CURRENT_"
                  u"USER\\Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\1]\r\n"
                  u"\"On\"=dword:00000001\r\n\"LineNumber\"=dword:00000001\r\n"
                  u"\"Title\"=\"Gr\u00fc\u00dfe \\\"x\\\" \\\\\"\r\n"
                  u"\"Text\"=hex(1):41,00,0d,00,0a,00,42,00,00,00\r\n\r\n"));
    RegistryStore store(registry);
    ASSERT_TRUE(store.OpenKeyReadOnly(kEntry1));
    EXPECT_EQ(store.ReadString("Text"), "A\r\nB");
}

TEST_F(LiveWine, FailedImport_ReportsWinesTextAndUndoes) {
    ::setenv("FAKE_WINE_FAIL", "regedit: Zugriff verweigert", 1);
    LockHolder server(serverDir + "/lock");
    RegistryStore store(registry);
    ASSERT_TRUE(store.OpenKey(kEntry1, false));
    store.WriteInteger("On", 1);
    store.WriteInteger("LineNumber", 1);
    ASSERT_TRUE(
        store.OpenKey("\\Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\9", true));
    store.WriteInteger("On", 1);
    ASSERT_TRUE(
        store.OpenKey("\\Software\\Mirabilis\\ICQ\\NewOwners\\777\\CustomStatusList\\1", true));
    store.WriteInteger("On", 1);
    try {
        store.Free();
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_NE(std::string(e.what()).find("regedit: Zugriff verweigert"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(RegeditRuns("/s"), 2);
    EXPECT_EQ(
        ReadAll(fake + "/import-1.reg"),
        Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n"
                  u"[HKEY_CURRENT_"
                  u"USER\\Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\1]\r\n"
                  u"\"On\"=dword:00000000\r\n\"LineNumber\"=-\r\n\r\n"
                  u"[-HKEY_CURRENT_"
                  u"USER\\Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\9]\r\n"
                  u"\r\n[-HKEY_CURRENT_USER\\Software\\Mirabilis\\ICQ\\NewOwners\\777]\r\n\r\n"));
}

TEST_F(LiveWine, ImportFileThatCannotBeWritten_ReportsTheFileError) {
    TestServices services;
    auto files = std::make_shared<FaultyFileSystem>();
    Services().files = files;
    files->FailAllWrites();
    const std::string before = ReadAll(prefix + "/user.reg");
    LockHolder server(serverDir + "/lock");
    RegistryStore store(registry);
    ASSERT_TRUE(store.OpenKey(kEntry1, false));
    store.WriteInteger("On", 1);
    try {
        store.Free();
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("No space left on device"), std::string::npos) << what;
        EXPECT_EQ(what.find("Wine hat"), std::string::npos) << what;
    }
    EXPECT_EQ(files->writes.size(), 1u);
    EXPECT_EQ(RegeditRuns("/s"), 0);
    EXPECT_EQ(ReadAll(prefix + "/user.reg"), before);
    EXPECT_TRUE(fs::is_empty(prefix + "/drive_c"));  // no import file is left behind
}

TEST(RegeditImportTest, EachValueTypeIsWrittenSoThatWineStoresItsBytes) {
    struct Case {
        std::u16string name;
        std::optional<RegValue> value;
        std::u16string line;
    };
    const std::vector<Case> cases = {
        {u"sz",
         RegValue{regtype::Sz, winereg::BytesFromUtf16(std::u16string(u"a\"b\\\u20ac\0", 6))},
         u"\"sz\"=\"a\\\"b\\\\\u20ac\""},
        {u"", RegValue{regtype::Sz, winereg::BytesFromUtf16(std::u16string(u"x\0", 2))},
         u"@=\"x\""},
        {u"crlf", RegValue{regtype::Sz, winereg::BytesFromUtf16(std::u16string(u"\r\n\0", 3))},
         u"\"crlf\"=hex(1):0d,00,0a,00,00,00"},
        {u"noterm", RegValue{regtype::Sz, winereg::BytesFromUtf16(u"A")},
         u"\"noterm\"=hex(1):41,00"},
        {u"nul", RegValue{regtype::Sz, winereg::BytesFromUtf16(std::u16string(u"a\0b\0", 4))},
         u"\"nul\"=hex(1):61,00,00,00,62,00,00,00"},
        {u"expand",
         RegValue{regtype::ExpandSz, winereg::BytesFromUtf16(std::u16string(u"%A%\0", 4))},
         u"\"expand\"=hex(2):25,00,41,00,25,00,00,00"},
        {u"dword", RegValue{regtype::Dword, std::string("\x01\x00\x00\x80", 4)},
         u"\"dword\"=dword:80000001"},
        {u"short", RegValue{regtype::Dword, std::string("\x01", 1)}, u"\"short\"=hex(4):01"},
        {u"bin", RegValue{regtype::Binary, std::string("\x00\xff", 2)}, u"\"bin\"=hex:00,ff"},
        {u"empty", RegValue{regtype::Binary, ""}, u"\"empty\"=hex:"},
        {u"qword", RegValue{11, std::string(8, '\x07')},
         u"\"qword\"=hex(b):07,07,07,07,07,07,07,07"},
        {u"gone", std::nullopt, u"\"gone\"=-"},
    };
    for (const Case& c : cases) {
        const std::string file =
            RegeditImportFile({RegeditKey{u"HKEY_CURRENT_USER\\K", {{c.name, c.value}}, false}});
        EXPECT_EQ(
            file,
            Utf16File(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n" +
                      c.line + u"\r\n\r\n"))
            << winereg::FormatValue(c.name, c.value.value_or(RegValue{}));
    }
}

TEST(RegeditExportTest, WrongHeaderOrOtherHiveGivesNothing) {
    EXPECT_FALSE(RegeditExportToHiveText("REGEDIT4\r\n", "HKEY_CURRENT_USER"));
    EXPECT_FALSE(RegeditExportToHiveText(Utf16File(u"REGEDIT4\r\n"), "HKEY_CURRENT_USER"));
    const auto text = RegeditExportToHiveText(
        Utf16File(u"Windows Registry Editor Version "
                  u"5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\X]\r\n\"v\"=\"1\"\r\n"),
        "HKEY_CURRENT_USER");
    ASSERT_TRUE(text);
    WineHive hive(*text);
    EXPECT_TRUE(hive.Valid());
    EXPECT_FALSE(hive.KeyExists({u"Software"}));
}

}  // namespace
