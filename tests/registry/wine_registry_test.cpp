// Tests of the file backend on copies of registry files Wine wrote.

#include "wine_registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>

#include "cp1252.h"
#include "error.h"
#include "faulty_file_system.h"
#include "named_pipe.h"
#include "processes.h"
#include "registry_store.h"
#include "services.h"
#include "test_services.h"
#include "wine_hive.h"
#include "wine_reg_format.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

std::string Utf8(std::u16string_view s) {
    return QString::fromUtf16(s.data(), qsizetype(s.size())).toUtf8().toStdString();
}

std::string TypeName(uint32_t type) {
    static const char* kNames[] = {"REG_NONE",   "REG_SZ",      "REG_EXPAND_SZ",
                                   "REG_BINARY", "REG_DWORD",   "REG_DWORD_BIG_ENDIAN",
                                   "REG_LINK",   "REG_MULTI_SZ"};
    if (type < 8) return kNames[type];
    if (type == 11) return "REG_QWORD";
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", unsigned(type));
    return buf;
}

// A hive of the text that reads the whole file at once (its root asked for
// first), or only the subtrees asked for (from their first `levels` names
// on).
WineHive::Options Levels(size_t levels) {
    WineHive::Options options;
    options.indexLevels = levels;
    return options;
}

std::unique_ptr<WineHive> MakeHive(const std::string& text, bool whole, size_t levels = 0) {
    WineHive::Options options;
    options.indexLevels = levels;
    auto hive = std::make_unique<WineHive>(text, options);
    if (whole) hive->SubKeys({});
    return hive;
}

std::string Hex(const std::string& data) {
    std::string out;
    char buf[4];
    for (unsigned char c : data) {
        std::snprintf(buf, sizeof buf, "%02x", c);
        out += buf;
    }
    return out;
}

// Wine's view of a subtree in the golden files' form.
void Dump(WineHive& hive, WineHive::Path path, const std::string& rel,
          std::vector<std::string>& lines) {
    lines.push_back("K\t" + rel);
    for (const auto& [name, value] : hive.Values(path)) {
        std::string shown;  // a backslash in a value name is shown doubled
        for (char c : Utf8(name)) shown += c == '\\' ? std::string("\\\\") : std::string(1, c);
        lines.push_back("V\t" + rel + "\t" + (name.empty() ? "@" : "=" + shown) + "\t" +
                        TypeName(value.type) + "\t" + std::to_string(value.data.size()) + "\t" +
                        Hex(value.data));
    }
    for (const auto& child : hive.SubKeys(path)) {
        WineHive::Path sub = path;
        sub.push_back(child);
        Dump(hive, sub, rel == "." ? Utf8(child) : rel + "\\" + Utf8(child), lines);
    }
}

std::string DumpText(WineHive& hive, const WineHive::Path& path) {
    std::vector<std::string> lines;
    Dump(hive, path, ".", lines);
    // Sorted by key path, the key before its values, values by name.
    const auto fields = [](const std::string& line) {
        const size_t tab = line.find('\t', 2);
        return std::make_tuple(
            line.substr(2, tab == std::string::npos ? std::string::npos : tab - 2), line[0],
            tab == std::string::npos ? std::string() : line.substr(tab));
    };
    std::sort(lines.begin(), lines.end(),
              [&](const std::string& a, const std::string& b) { return fields(a) < fields(b); });
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

WineHive::Path P(std::initializer_list<const char16_t*> parts) {
    WineHive::Path out;
    for (auto p : parts) out.emplace_back(p);
    return out;
}

// A Wine prefix in a temporary folder with copies of the fixtures.
class Prefix {
  public:
    explicit Prefix(const std::string& userFixture = "user.reg",
                    const std::string& systemFixture = "system.reg") {
        if (!userFixture.empty()) fs::copy_file(FixturePath(userFixture), User());
        if (!systemFixture.empty()) fs::copy_file(FixturePath(systemFixture), System());
        registry->SetClock([] { return 0x1dd8c4200000000ULL; });
    }
    std::string Dir() const { return dir.path().toStdString(); }
    std::string User() const { return Dir() + "/user.reg"; }
    std::string System() const { return Dir() + "/system.reg"; }
    QTemporaryDir dir;
    std::shared_ptr<WineRegistry> registry = std::make_shared<WineRegistry>(Dir());
};

// The time stamp lines the test clock gives a changed key.
const std::string kNewTime = " 1797304298\n#time=1dd8c4200000000\n";

const std::string kEntry1 =
    "[Software\\\\Mirabilis\\\\ICQ\\\\NewOwners\\\\123456\\\\CustomStatusList\\\\1]";
const std::string kList = "\\Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t pos = text.find(from);
    EXPECT_NE(pos, std::string::npos) << from;
    if (pos != std::string::npos) text.replace(pos, from.size(), to);
    return text;
}

TEST(WineRegistryGoldenTest, ReadingEachFixtureGivesWinesView) {
    struct Case {
        const char* fixture;
        RegRoot root;
        WineHive::Path path;
        const char* golden;
    };
    const std::vector<Case> cases = {
        {"user.reg", RegRoot::CurrentUser, P({u"Software", u"Mirabilis"}),
         "user.reg--HKCU_Software_Mirabilis.txt"},
        {"user.reg", RegRoot::CurrentUser, P({u"Software", u"WineRegTest"}),
         "user.reg--HKCU_Software_WineRegTest.txt"},
        {"user-handedited.reg", RegRoot::CurrentUser, P({u"Software", u"Mirabilis"}),
         "user-handedited.reg--HKCU_Software_Mirabilis.txt"},
        {"user-handedited.reg", RegRoot::CurrentUser, P({u"Software", u"HandEdit"}),
         "user-handedited.reg--HKCU_Software_HandEdit.txt"},
        {"system.reg", RegRoot::LocalMachine, P({u"Software", u"Mirabilis"}),
         "system.reg--HKLM_Software_Mirabilis.txt"},
        {"system.reg", RegRoot::LocalMachine, P({u"Software", u"Wow6432Node", u"Mirabilis"}),
         "system.reg--HKLM_Software_Wow6432Node_Mirabilis.txt"},
    };
    for (const Case& c : cases) {
        const bool user = c.root == RegRoot::CurrentUser;
        Prefix prefix(user ? c.fixture : "", user ? "" : c.fixture);
        WineHive* hive = prefix.registry->Hive(c.root);
        ASSERT_NE(hive, nullptr) << c.fixture;
        EXPECT_EQ(DumpText(*hive, c.path), ReadAll(FixturePath(std::string("golden/") + c.golden)))
            << c.golden;
    }
}

TEST(WineRegistryGoldenTest, EveryValueWineWroteIsWrittenTheSameWay) {
    for (const char* fixture : {"user.reg", "user-handedited-resaved.reg", "system.reg"}) {
        WineHive hive(ReadAll(FixturePath(fixture)));
        ASSERT_TRUE(hive.Valid());
        hive.SubKeys({});  // reads the whole file
        // Every value line of the file with its continuation lines.
        std::set<std::string> written;
        std::istringstream in{std::string(hive.Text())};
        std::string line, block;
        while (std::getline(in, line)) {
            if (line.rfind("  ", 0) == 0 && !block.empty()) {
                block += line + "\n";
                continue;
            }
            if (!block.empty()) written.insert(block);
            block = !line.empty() && (line[0] == '"' || line[0] == '@') ? line + "\n" : "";
        }
        if (!block.empty()) written.insert(block);
        int checked = 0;
        std::function<void(const WineHive::Path&)> walk = [&](const WineHive::Path& path) {
            for (const auto& [name, value] : hive.Values(path)) {
                const std::string line = winereg::FormatValue(name, value);
                EXPECT_TRUE(written.count(line)) << fixture << ": " << line;
                ++checked;
            }
            for (const auto& child : hive.SubKeys(path)) {
                WineHive::Path sub = path;
                sub.push_back(child);
                walk(sub);
            }
        };
        walk({});
        EXPECT_GT(checked, 100) << fixture;
    }
}

TEST(WineRegistryTest, BackendReadsAnsiNamesAndWow64View) {
    Prefix prefix;
    RegistryStore store(prefix.registry);
    store.SetRootKey(RegRoot::LocalMachine);
    ASSERT_TRUE(store.OpenKeyReadOnly("\\software\\mirabilis\\icq\\DefaultPrefs"));
    EXPECT_EQ(store.ReadString("ICQLite Version"), "2050");
    store.SetRootKey(RegRoot::CurrentUser);
    ASSERT_TRUE(store.OpenKeyReadOnly("\\Software\\WineRegTest\\Schl\xFCssel \xE4\xF6\xFC \x80"));
    EXPECT_EQ(store.ReadString("V"), "2");
    ASSERT_TRUE(store.OpenKeyReadOnly("\\Software\\Mirabilis\\ICQ\\NewOwners"));
    EXPECT_EQ(store.GetKeyNames(), (std::vector<std::string>{"123456", "222"}));
    EXPECT_EQ(uint32_t(store.ReadInteger("LastOwner")), 123456u);
    ASSERT_TRUE(store.OpenKeyReadOnly(kList + "2"));
    EXPECT_EQ(store.ReadString("Description"),
              "Mittagspause \x96 zur\xFC"
              "ck um 13:00\r\nTel. 0123\t\"intern\" C:\\Pfad\\ \x80 ??????");
    EXPECT_EQ(store.GetDataInfo("Name").type, RegDataType::ExpandString);
}

TEST(WineRegistryTest, LocalMachineWow64OnlyInWin64Prefix) {
    Prefix prefix("", "");
    const std::string head = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n";
    const std::string body =
        "\n[Software\\\\Mirabilis\\\\ICQ\\\\DefaultPrefs] 1\n\"ICQLite Version\"=\"64\"\n"
        "\n[Software\\\\Wow6432Node\\\\Mirabilis\\\\ICQ\\\\DefaultPrefs] 1\n\"ICQLite "
        "Version\"=\"32\"\n";
    for (const auto& [arch, expected] : std::vector<std::pair<std::string, std::string>>{
             {"#arch=win64\n", "32"}, {"#arch=win32\n", "64"}}) {
        WriteAll(prefix.System(), head + arch + body);
        prefix.registry->BeginSession();
        const auto v = prefix.registry->GetValue(
            RegRoot::LocalMachine, "Software\\Mirabilis\\ICQ\\DefaultPrefs", "ICQLite Version");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->data, winereg::BytesFromUtf16(Cp1252ToUtf16(expected + std::string(1, '\0'))));
    }
}

TEST(WineRegistryTest, ChangesKeepEverythingElseByteIdentical) {
    Prefix prefix;
    const std::string before = ReadAll(prefix.User());
    {
        RegistryStore store(prefix.registry);
        ASSERT_TRUE(store.OpenKey(kList + "1", false));
        store.WriteInteger("On", 0);
        store.WriteInteger("LineNumber", 1);
        store.WriteString("name",
                          "Gr\xFC\xDF"
                          "e \x80"
                          "1\r\n\"\\");
        store.Free();
    }
    const std::string expected = Replaced(
        Replaced(
            Replaced(before, kEntry1 + " 1797303895\n#time=1dd8c410fa5a56c\n", kEntry1 + kNewTime),
            "\"Name\"=hex:48,6f,6d,65,00,41,c3,bc,7a\n\"On\"=dword:00000001\n",
            "\"LineNumber\"=dword:00000001\n\"Name\"=\"Gr\\xfc\\x00dfe \\x20ac1\\r\\n\\\"\\\\\"\n"
            "\"On\"=dword:00000000\n"),
        "", "");
    EXPECT_EQ(ReadAll(prefix.User()), expected);
}

TEST(WineRegistryTest, NewKeysGoToWinesSortedPlaceWithTimeStamps) {
    Prefix prefix;
    const std::string before = ReadAll(prefix.User());
    {
        RegistryStore store(prefix.registry);
        ASSERT_TRUE(store.OpenKey(kList + "5", true));
        store.WriteString("Name", "Neu");
        store.WriteInteger("On", 1);
        ASSERT_TRUE(
            store.OpenKey("\\Software\\Mirabilis\\ICQ\\NewOwners\\999\\CustomStatusList\\1", true));
        ASSERT_TRUE(store.OpenKey("\\Software\\Zzz\\Leer", true));
        store.Free();
    }
    // Creating a key gives the key it is created under new time stamps.
    const std::string owners = "[Software\\\\Mirabilis\\\\ICQ\\\\NewOwners]";
    const std::string list =
        "[Software\\\\Mirabilis\\\\ICQ\\\\NewOwners\\\\123456\\\\CustomStatusList]";
    std::string touched =
        Replaced(before, owners + " 1797303895\n#time=1dd8c410fa59982\n", owners + kNewTime);
    touched = Replaced(touched, list + " 1797303895\n#time=1dd8c410fe0b972\n", list + kNewTime);
    const std::string next5 =
        "[Software\\\\Mirabilis\\\\ICQ\\\\NewOwners\\\\123456\\\\MixedCase\\\\SubKEY]";
    const std::string next999 = "[Software\\\\Wine\\\\AppDefaults]";
    const std::string nextZzz = "[Volatile Environment]";
    std::string expected = Replaced(
        touched, next5,
        "[Software\\\\Mirabilis\\\\ICQ\\\\NewOwners\\\\123456\\\\CustomStatusList\\\\5"
        "] 1797304298\n#time=1dd8c4200000000\n\"Name\"=\"Neu\"\n\"On\"=dword:00000001\n\n" +
            next5);
    expected = Replaced(expected, next999,
                        "[Software\\\\Mirabilis\\\\ICQ\\\\NewOwners\\\\999\\\\CustomStatusList\\\\1"
                        "] 1797304298\n#time=1dd8c4200000000\n\n" +
                            next999);
    if (before.find(nextZzz) != std::string::npos) {
        expected =
            Replaced(expected, nextZzz,
                     "[Software\\\\Zzz\\\\Leer] 1797304298\n#time=1dd8c4200000000\n\n" + nextZzz);
    } else {
        ADD_FAILURE() << "fixture changed";
    }
    EXPECT_EQ(ReadAll(prefix.User()), expected);
}

TEST(WineRegistryTest, LongBinaryWrapsAsWineWrapsIt) {
    Prefix prefix;
    const std::string before = ReadAll(prefix.User());
    const auto name =
        prefix.registry->GetValue(RegRoot::CurrentUser, kList.substr(1) + "3", "Name");
    ASSERT_TRUE(name);
    RegChange change{RegRoot::CurrentUser,
                     "Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\3",
                     std::string("Name"), RegValue{regtype::Binary, name->data + "\x01"}};
    prefix.registry->Apply({change});
    const std::string after = ReadAll(prefix.User());
    EXPECT_NE(after.find("  22,29,30,01\n\"On\"=dword:00000005\n"), std::string::npos);
    const auto reread = prefix.registry->GetValue(RegRoot::CurrentUser, change.path, "Name");
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->data, change.value.data);
    EXPECT_EQ(after.size(), before.size() + 3);
}

TEST(WineRegistryTest, WritingWhatIsThereWritesNothing) {
    Prefix prefix;
    // A temporary file an earlier copy left when it was killed goes all the
    // same: the apply held the prefix's lock.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string leftover =
        prefix.Dir() + "/.user.reg.quendel-" + std::to_string(gone) + "-Ab3xYz";
    WriteAll(leftover, "half a hive");
    struct stat before;
    ASSERT_EQ(::stat(prefix.User().c_str(), &before), 0);
    {
        RegistryStore store(prefix.registry);
        ASSERT_TRUE(store.OpenKey(kList + "4", false));
        store.WriteString("Description", "On als REG_SZ");
        ASSERT_TRUE(store.OpenKey(kList + "1", true));
        store.WriteInteger("on", 1);
        store.Free();
    }
    struct stat after;
    ASSERT_EQ(::stat(prefix.User().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ReadAll(prefix.User()), ReadAll(FixturePath("user.reg")));
    EXPECT_FALSE(fs::exists(leftover));
}

TEST(WineRegistryTest, HandEditedDuplicatesAreChangedWhereWineReadsThem) {
    Prefix prefix("user-handedited.reg", "");
    RegChange change{RegRoot::CurrentUser, "Software\\HandEdit\\Escapes", std::string("name"),
                     RegValue{regtype::Sz, winereg::BytesFromUtf16(u"neu\0")}};
    change.value.data = winereg::BytesFromUtf16(std::u16string(u"neu\0", 4));
    prefix.registry->Apply({change});
    const std::string after = ReadAll(prefix.User());
    EXPECT_NE(after.find("\"Name\"=\"first definition\"\n\"Name\"=\"neu\"\n"), std::string::npos);
    WineHive hive(after);
    const auto values = hive.Values(P({u"Software", u"HandEdit", u"Escapes"}));
    const auto it = std::find_if(values.begin(), values.end(),
                                 [](const auto& v) { return v.first == u"Name"; });
    ASSERT_NE(it, values.end());
    EXPECT_EQ(it->second.data, change.value.data);
}

// The file service counting the reads of the current user's hive: a parse
// that is reused reads nothing.
class CountingReads : public FaultyFileSystem {
  public:
    std::unique_ptr<OpenFile> OpenForReading(const std::string& path) override {
        if (path.size() >= 9 && path.compare(path.size() - 9, 9, "/user.reg") == 0) ++userReads;
        return FaultyFileSystem::OpenForReading(path);
    }
    int userReads = 0;
};

TEST(WineRegistryTest, ReopeningAnUnchangedHiveReusesTheParse) {
    TestServices services;
    auto files = std::make_shared<CountingReads>();
    Services().files = files;
    Prefix prefix;
    for (int i = 0; i < 3; ++i) {
        RegistryStore store(prefix.registry);
        EXPECT_TRUE(store.OpenKeyReadOnly(kList + "1"));
    }
    EXPECT_EQ(files->userReads, 1);
    {
        RegistryStore store(prefix.registry);
        ASSERT_TRUE(store.OpenKey(kList + "1", false));
        store.WriteInteger("On", 0);
        store.Free();
    }
    {
        RegistryStore store(prefix.registry);
        ASSERT_TRUE(store.OpenKeyReadOnly(kList + "1"));
        EXPECT_EQ(store.ReadInteger("On"), 0);
    }
    // Our own save is read again, and only the keys asked for are kept:
    // the whole text it was made from is not held on to.
    EXPECT_EQ(files->userReads, 2);
    WriteAll(prefix.User(),
             Replaced(ReadAll(prefix.User()), "\"On\"=dword:00000000", "\"On\"=dword:00000007"));
    RegistryStore store(prefix.registry);
    ASSERT_TRUE(store.OpenKeyReadOnly(kList + "1"));
    EXPECT_EQ(store.ReadInteger("On"), 7);
    EXPECT_EQ(files->userReads, 3);
}

TEST(WineRegistryTest, SaveFollowsSymlinkAndKeepsPermissions) {
    Prefix prefix;
    const std::string real = prefix.Dir() + "/elsewhere.reg";
    fs::rename(prefix.User(), real);
    fs::create_symlink(real, prefix.User());
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    RegChange change{RegRoot::CurrentUser,
                     "Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\1",
                     std::string("On"), RegValue{regtype::Dword, std::string("\0\0\0\0", 4)}};
    prefix.registry->Apply({change});
    EXPECT_TRUE(fs::is_symlink(prefix.User()));
    struct stat st;
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(ReadAll(real).find("\"On\"=dword:00000000\n"), std::string::npos);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(prefix.Dir()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"elsewhere.reg", "system.reg", "user.reg"}));
}

// A write the file service refuses (a full disk, a read-only folder)
// leaves both hives as they were, and the error names the hive and says why.
TEST(WineRegistryTest, FailedHiveWriteLeavesTheHivesAndReportsTheFileError) {
    struct Case {
        const char* what;
        std::function<void(FaultyFileSystem&, const std::string& dir)> fault;
        const char* error;   // the German reason the message gives
        const char* system;  // the system's text, which it must not hold
    };
    const std::vector<Case> cases = {
        {"full disk", [](FaultyFileSystem& f, const std::string&) { f.FailAllWrites(); },
         ": Kein Speicherplatz mehr auf dem Datentr\xE4ger.", "No space"},
        {"read-only folder", [](FaultyFileSystem& f, const std::string& dir) { f.FailUnder(dir); },
         ": Zugriff verweigert.", "Permission"},
        {"read-only system.reg",
         [](FaultyFileSystem& f, const std::string& dir) { f.FailUnder(dir + "/system.reg"); },
         ": Zugriff verweigert.", "Permission"},
        // The owner's missing write bit marks it read-only, also for root.
        {"user.reg of mode 0444",
         [](FaultyFileSystem&, const std::string& dir) {
             ::chmod((dir + "/user.reg").c_str(), 0444);
         },
         ": Zugriff verweigert.", "Permission"},
    };
    for (const Case& c : cases) {
        TestServices services;
        auto files = std::make_shared<FaultyFileSystem>();
        Services().files = files;
        Prefix prefix;
        c.fault(*files, prefix.Dir());
        const std::string user = ReadAll(prefix.User()), system = ReadAll(prefix.System());
        const std::vector<RegChange> changes = {
            {RegRoot::CurrentUser, kList.substr(1) + "1", std::string("On"),
             RegValue{regtype::Dword, std::string("\x07\0\0\0", 4)}},
            {RegRoot::LocalMachine, "Software\\Quendel", std::string("On"),
             RegValue{regtype::Dword, std::string("\x07\0\0\0", 4)}},
        };
        try {
            prefix.registry->Apply(changes);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const PlatformError& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
                << c.what << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).find(c.system), std::string::npos)
                << c.what << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find("kann nicht gespeichert werden"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_FALSE(files->writes.empty())
            << c.what << ": the write did not reach the file service";
        EXPECT_EQ(ReadAll(prefix.User()), user) << c.what;
        EXPECT_EQ(ReadAll(prefix.System()), system) << c.what;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(prefix.Dir()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"system.reg", "user.reg"}))
            << c.what << ": a staged file was left";
    }
}

// A hive Wine refuses, or one that cannot be read, is reported with the
// file's name and the cause on the first read and on a write, and nothing
// is written.
TEST(WineRegistryTest, UnusableHivesAreNeverWritten) {
    struct Case {
        const char* what;
        std::string content;  // user.reg; "/" for a folder in its place
        std::string system;   // system.reg; empty for none
        std::string cause;    // a part of the message
    };
    const std::string good = ReadAll(FixturePath("user.reg"));
    const std::string body = good.substr(good.find("\n\n[") + 1);
    const std::string head = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\n\n";
    const std::string system64 = "WINE REGISTRY Version 2\n\n#arch=win64\n";
    const std::string system32 = "WINE REGISTRY Version 2\n\n#arch=win32\n";
    const std::string invalid = " ist keine g\xFCltige Wine-Registry-Datei";
    const std::vector<Case> cases = {
        {"empty", "", "", invalid},
        {"wrong header", "WINE REGISTRY Version 1\n" + good.substr(good.find('\n') + 1), "",
         invalid + ": Ihre erste Zeile"},
        {"truncated header", "WINE REGISTRY Vers", "", invalid},
        {"binary",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\xff\xfe[\x00]\n",
                     17),
         "", invalid},
        {"other arch", head + "#arch=win32\n" + body, system64, "(win64)"},
        {"arch of a 32-bit prefix", head + "#arch=win64\n" + body, system32, "(win32)"},
        {"system.reg without arch", head + "#arch=win64\n" + body,
         "WINE REGISTRY Version 2\n\n[Software] 1\n", "(win32)"},
        {"unknown arch", head + "#arch=x86\n" + body, system64, "Zeile 4 (\"#arch=x86\")"},
        {"trailing blank", head + "#arch=win64 \n" + body, system64, "(\"#arch=win64 \")"},
        {"upper case", head + "#arch=WIN64\n" + body, system64, "#arch=WIN64"},
        {"two archs", head + "#arch=win64\n  #arch=win32\n" + body, system64, "Zeile 5"},
        {"two archs, the reason", head + "#arch=win64\n  #arch=win32\n" + body, system64,
         "\") nicht oder sie widerspricht einer fr\xFCheren."},
        {"folder", "/", system64, ": Unter diesem Namen steht ein Ordner."},
    };
    for (const Case& c : cases) {
        Prefix prefix("", "");
        if (c.content == "/") {
            fs::create_directory(prefix.User());
        } else {
            WriteAll(prefix.User(), c.content);
        }
        if (!c.system.empty()) WriteAll(prefix.System(), c.system);
        const auto expectCause = [&](const std::function<void()>& run, const char* step) {
            try {
                run();
                ADD_FAILURE() << c.what << ": no error on " << step;
            } catch (const PlatformError& e) {
                EXPECT_NE(std::string(e.what()).find("\"" + prefix.User() + "\""),
                          std::string::npos)
                    << e.what();
                EXPECT_NE(std::string(e.what()).find(c.cause), std::string::npos)
                    << c.what << ": " << e.what();
            }
        };
        expectCause(
            [&] {
                RegistryStore store(prefix.registry);
                store.OpenKeyReadOnly("\\Software");
            },
            "reading");
        expectCause(
            [&] {
                RegistryStore store(prefix.registry);
                store.OpenKey("\\Software\\Neu", true);
            },
            "opening to write");
        RegChange change{RegRoot::CurrentUser, "Software\\Neu", std::string("On"),
                         RegValue{regtype::Dword, std::string(4, '\0')}};
        expectCause([&] { prefix.registry->Apply({change}); }, "applying");
        if (c.content == "/") {
            EXPECT_TRUE(fs::is_directory(prefix.User()));
        } else {
            EXPECT_EQ(ReadAll(prefix.User()), c.content) << c.what;
        }
    }
}

// A named pipe in place of a hive is never waited on: reading is the file
// error naming it, and nothing is written.
TEST(WineRegistryTest, APipeInPlaceOfAHiveIsTheFileErrorNamingIt) {
    for (const bool user : {true, false}) {
        SCOPED_TRACE(user ? "user.reg" : "system.reg");
        Prefix prefix(user ? "" : "user.reg", user ? "system.reg" : "");
        const std::string pipe = user ? prefix.User() : prefix.System();
        MakeNamedPipe(pipe);
        const PipeRun run = RunBesidePipe(pipe, [&] {
            RegistryStore store(prefix.registry);
            if (!user) store.SetRootKey(RegRoot::LocalMachine);
            store.OpenKeyReadOnly("\\Software");
        });
        EXPECT_FALSE(run.waited);
        EXPECT_EQ(run.error, "Die Registry-Datei \"" + pipe +
                                 "\" kann nicht gelesen werden: Unter diesem Namen steht keine "
                                 "gew\xF6hnliche Datei.");
    }
}

// Hives Wine reads although they look odd: the architecture line with a
// CR LF, blanks before it, a NUL after it, or after the first key (where
// it is a key's option); no architecture line at all.
TEST(WineRegistryTest, ArchitectureLinesWineAccepts) {
    const std::string head = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\n\n";
    const std::string key = "\n[Software\\\\T] 1\n\"v\"=dword:00000001\n";
    const std::vector<std::string> users = {
        head + "#arch=win64\r\n" + key,
        head + " \t#arch=win64\n" + key,
        head + std::string("#arch=win64\0junk\n", 17) + key,
        head + "#arch=win64\n" + key + "#arch=win32\n",
        head + key,
    };
    for (const std::string& user : users) {
        Prefix prefix("", "");
        WriteAll(prefix.User(), user);
        WriteAll(prefix.System(), "WINE REGISTRY Version 2\n\n#arch=win64\n");
        EXPECT_TRUE(prefix.registry->KeyExists(RegRoot::CurrentUser, "Software\\T")) << user;
    }
}

// A change Wine would not read back as made is refused with the file's name
// and the value, and the hive stays as it was.
TEST(WineRegistryTest, ChangeWineWouldNotReadIsRefused) {
    Prefix prefix;
    const std::string before = ReadAll(prefix.User());
    RegChange change{RegRoot::CurrentUser, "Software\\Neu", std::string(16384, 'y'),
                     RegValue{regtype::Dword, std::string(4, '\0')}};
    try {
        prefix.registry->Apply({change});
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("\"" + prefix.User() +
                            "\" kann nicht gespeichert werden: Wine l\xE4se den Wert \"yyy"),
                  std::string::npos)
            << what;
        EXPECT_NE(what.find("\" in \"\\Software\\Neu\" nicht so, wie er geschrieben w\xFCrde."),
                  std::string::npos)
            << what.substr(what.size() - 200);
    }
    EXPECT_EQ(ReadAll(prefix.User()), before);
}

TEST(WineRegistryTest, TruncatedHiveReadsWhatWineReads) {
    const std::string good = ReadAll(FixturePath("user.reg"));
    const size_t cut = good.find("\"Name\"=hex:03,0a") + 40;
    WineHive hive(good.substr(0, cut));
    ASSERT_TRUE(hive.Valid());
    const auto path =
        P({u"Software", u"Mirabilis", u"ICQ", u"NewOwners", u"123456", u"CustomStatusList", u"3"});
    const auto name = hive.Value(path, u"Name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->type, regtype::Binary);  // the cut line still parses as hex
    EXPECT_TRUE(hive.Value(path, u"Description"));
    EXPECT_FALSE(hive.Value(path, u"On"));
}

TEST(WineRegistryTest, MissingPrefixReadsNothingAndWriteCreatesNothing) {
    QTemporaryDir dir;
    const std::string missing = dir.path().toStdString() + "/no-prefix";
    auto registry = std::make_shared<WineRegistry>(missing);
    RegistryStore store(registry);
    EXPECT_FALSE(store.OpenKeyReadOnly("\\Software"));
    EXPECT_FALSE(store.OpenKey("\\Software\\Neu", true));
    RegChange change{RegRoot::CurrentUser, "Software\\Neu", std::nullopt, {}};
    try {
        registry->Apply({change});
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace

RegValue Dword(uint32_t n) {
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i) data[size_t(i)] = char((n >> (8 * i)) & 0xFF);
    return {regtype::Dword, data};
}

RegChange SetOn(int entry, uint32_t n) {
    return {RegRoot::CurrentUser, kList + std::to_string(entry), std::string("On"), Dword(n)};
}

std::optional<RegValue> OnOf(const std::string& prefix, int entry) {
    WineRegistry fresh(prefix);
    return fresh.GetValue(RegRoot::CurrentUser, kList + std::to_string(entry), "On");
}

// What another copy of the program applies between this copy's read and
// its apply: its change stays, and ours goes on top, unless it changed the
// very value we change, and to something else.
TEST(WineRegistryTest, HiveChangedSinceRead_ApplyGoesOnTopOrRefusesTheSameValue) {
    const struct {
        const char* name;
        RegChange other;
        bool refused;
        uint32_t entry1, entry2;  // "On" of entries 1 and 2 afterwards
    } cases[] = {
        {"another value", SetOn(2, 5), false, 7, 5},
        {"the same value, the same way", SetOn(1, 7), false, 7, 0},
        {"the same value, another way", SetOn(1, 9), true, 9, 0},
    };
    for (const auto& c : cases) {
        for (const bool forget : {false, true}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(forget ? "reads forgotten before the apply" : "reads kept");
            Prefix prefix;
            ASSERT_TRUE(prefix.registry->GetValue(RegRoot::CurrentUser, kList + "1", "On"));
            if (forget) prefix.registry->ForgetReads();
            WineRegistry other(prefix.Dir());
            other.Apply({c.other});
            bool refused = false;
            try {
                prefix.registry->Apply({SetOn(1, 7)});
            } catch (const PlatformError& e) {
                refused = true;
                EXPECT_EQ(
                    std::string(e.what()),
                    "Der Wert \"On\" von " + kList +
                        "1 wurde inzwischen von einem anderen Programm ge\xE4ndert. Die Registry "
                        "wurde nicht ge\xE4ndert.");
            }
            EXPECT_EQ(refused, c.refused);
            EXPECT_EQ(OnOf(prefix.Dir(), 1)->data, Dword(c.entry1).data);
            const auto entry2 = OnOf(prefix.Dir(), 2);
            if (c.entry2 != 0) {
                ASSERT_TRUE(entry2);
                EXPECT_EQ(entry2->data, Dword(c.entry2).data);
            }
        }
    }
}

// Two copies of the program applying to two accounts' entries of one hive
// at once, many times: neither loses an apply of the other.
TEST(WineRegistryTest, TwoProcessesApplyingAtOnceLoseNothing) {
    Prefix prefix;
    constexpr uint32_t kRounds = 20;
    EXPECT_TRUE(RunInProcessesAtOnce(2, [&](int copy) {
        WineRegistry registry(prefix.Dir());
        for (uint32_t round = 1; round <= kRounds; ++round) {
            (void)registry.GetValue(RegRoot::CurrentUser, kList + std::to_string(copy + 1), "On");
            ::usleep(useconds_t(1000 * ((round * 7 + uint32_t(copy) * 3) % 4)));
            registry.Apply({SetOn(copy + 1, 100 * uint32_t(copy) + round)});
        }
        return true;
    }));
    EXPECT_EQ(OnOf(prefix.Dir(), 1)->data, Dword(kRounds).data);
    EXPECT_EQ(OnOf(prefix.Dir(), 2)->data, Dword(100 + kRounds).data);
}

// Reading keeps only the lines before the first key and the sections of
// the subtree asked for, however large the rest of the file is; a change
// reads the whole file and writes every other line back unchanged.
TEST(WineHiveTest, ReadingKeepsOnlyTheSubtreeAskedFor) {
    const std::string head =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\n\n#arch=win64\n\n";
    const std::string icq =
        "[Software\\\\Mirabilis\\\\ICQ\\\\NewOwners\\\\1] 1\n\"Name\"=\"Home\"\n\n";
    const std::string other =
        "[Software\\\\Other] 1\n\"Big\"=\"" + std::string(300000, 'x') + "\"\n\n";
    const std::string text = head + other + icq + other;
    for (size_t piece : {size_t(7), size_t(4096), kHivePiece}) {
        WineHive::Options options;
        options.indexLevels = 3;
        options.piece = piece;
        WineHive hive(text, options);
        ASSERT_TRUE(hive.Valid());
        EXPECT_TRUE(hive.Text() == head) << piece;
        const WineHive::Path owner = {u"Software", u"Mirabilis", u"ICQ", u"NewOwners", u"1"};
        ASSERT_TRUE(hive.Value(owner, u"Name")) << piece;
        EXPECT_TRUE(hive.Text() == head + icq) << piece;
        const auto written = hive.Apply({{owner, std::u16string(u"On"), Dword(1)}}, 1);
        ASSERT_TRUE(written);
        EXPECT_TRUE(written->substr(0, head.size() + other.size()) == head + other);
        EXPECT_TRUE(written->substr(written->size() - other.size()) == other);
    }
}

// A key nested far deeper than any stack holds frames for: reading it,
// changing it and freeing the hive never recurse by its depth.
TEST(WineHiveTest, DeeplyNestedKeyIsReadChangedAndFreed) {
    constexpr size_t kDepth = 100000;
    std::string header;
    for (size_t i = 0; i < kDepth; ++i) header += i ? "\\\\k" : "k";
    const std::string text =
        "WINE REGISTRY Version 2\n\n[" + header + "] 1\n#time=1\n\"v\"=\"x\"\n";
    const WineHive::Path path(kDepth, u"k");
    for (bool indexAll : {true, false}) {
        SCOPED_TRACE(indexAll ? "full index" : "partial index");
        auto hive = MakeHive(text, indexAll);
        ASSERT_TRUE(hive->Valid());
        EXPECT_TRUE(hive->KeyExists(path));
        ASSERT_TRUE(hive->Value(path, u"v"));
        EXPECT_EQ(hive->Value(path, u"v")->data.size(), 4u);  // "x" in UTF-16 with its NUL
        const auto changed =
            hive->Apply({{path, u"v", {regtype::Sz, std::string("y\0\0\0", 4)}}}, 1);
        ASSERT_TRUE(changed);
        hive.reset();
        auto again = MakeHive(*changed, indexAll);
        EXPECT_EQ(again->Value(path, u"v")->data, std::string("y\0\0\0", 4));
    }
}

// The local-machine hive indexes only the subtrees asked for and rules out
// the other keys by their raw header bytes; a header that spells the key
// asked for in another case or with escapes must still be found, and one
// with characters Wine keeps apart from its letters must not, exactly as a
// full parse finds it.
TEST(WineHiveTest, PartialIndexFindsWhatTheFullParseFinds) {
    const std::string head =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n";
    const WineHive::Path path = {u"Software", u"Mirabilis", u"ICQ", u"Kontakte"};
    const std::vector<std::pair<std::string, bool>> headers = {
        {"Software\\\\Mirabilis\\\\ICQ\\\\Kontakte", true},
        {"SOFTWARE\\\\mirabilis\\\\Icq\\\\KONTAKTE", true},
        {"Software\\\\Mirabilis\\\\ICQX\\\\Kontakte", false},
        {"Software\\\\Mirabilis\\\\IC\\\\Kontakte", false},
        {"Software\\\\Mirabilis\\\\ICQ\\\\KontakteX", false},
        {"Software\\\\Mirabilis", false},
        {"Software\\\\\\\\Mirabilis\\\\ICQ\\\\Kontakte", true},     // doubled separator
        {"Software\\x5cMirabilis\\\\ICQ\\\\Kontakte", true},        // escaped separator
        {"\\Software\\\\Mirabilis\\\\ICQ\\\\Kontakte", true},       // escaped letter
        {"Software\\\\Mirabilis\\\\ICQ\\\\\\x212aontakte", false},  // U+212A is no "k" for Wine
        {"Software\\\\Mirabilis\\\\ICQ\\\\\xE2\x84\xAAontakte", false},  // the same in UTF-8
        {"Software\\\\Mira\\x62ilis\\\\ICQ\\\\Kontakte",
         true},  // escaped letter past the first 8 bytes
        {"Software\\\\Mirabilis\\\\ICQ\\\\KontaktE", true},  // case in the last, short piece
        {"Software\\\\Mirabilis|\\ICQ\\\\Kontakte", false},  // "|" is the separator's byte | 0x20
        {"Software\\\\Mirabilis\\\\ICQ\\\\Kont\xC3\xA4kte",
         false},  // non-ASCII that folds elsewhere
        {"Software\\\\Mira\rbilis\\\\ICQ\\\\Kontakte",
         false},  // a CR inside the line is a character
        {"Software\\\\Mirabilis\\\\ICQ\\\\\\\\Kontakte", true},  // doubled separator at the end
    };
    for (const auto& [header, found] : headers) {
        const std::string text =
            head + "\n[Software\\\\Classes\\\\Mirabilis] 1\n\"ICQLite Version\"=\"1\"\n" + "\n[" +
            header + "] 1\n\"ICQLite Version\"=\"2050\"\n" +
            "\n[Software\\\\Mirabilit] 1\n\"ICQLite Version\"=\"3\"\n";
        for (bool indexAll : {true, false}) {
            auto hivePtr = MakeHive(text, indexAll);
            WineHive& hive = *hivePtr;
            ASSERT_TRUE(hive.Valid());
            EXPECT_EQ(hive.KeyExists(path), found)
                << header << (indexAll ? " (full)" : " (partial)");
            const auto value = hive.Value(path, u"icqlite version");
            EXPECT_EQ(value.has_value(), found) << header;
            if (value) {
                EXPECT_EQ(value->data, winereg::BytesFromUtf16(u"2050" + std::u16string(1, u'\0')));
            }
            EXPECT_EQ(hive.SubKeys({u"software"}).size(), 3u) << header;
        }
    }
}

namespace {

// Hives of the text that read only the subtrees asked for, in pieces of
// every size that ends them at every place of short header lines.
std::vector<std::unique_ptr<WineHive>> PartialHives(const std::string& text) {
    std::vector<std::unique_ptr<WineHive>> hives;
    for (size_t piece : {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                         14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 64, 65536}) {
        WineHive::Options options;
        options.piece = piece;
        hives.push_back(std::make_unique<WineHive>(text, options));
    }
    return hives;
}

}  // namespace

// The same on whole lines: where a line holds a key header for Wine's
// loader (blanks before it, a "[" inside a value, the content cut at a NUL
// byte or before the CR of a CR LF, the text ending inside a name), also
// when the search reads the text in pieces.
TEST(WineHiveTest, PartialIndexSeesTheHeaderLinesTheFullParseSees) {
    const std::string head =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n";
    const std::string key = "Software\\\\Mirabilis\\\\ICQ\\\\Kontakte";
    const std::string other = "\n[Software\\\\Classes\\\\Mirabilis] 1\n";
    const std::string value = "\"ICQLite Version\"=\"2050\"\n";
    const WineHive::Path path = {u"Software", u"Mirabilis", u"ICQ", u"Kontakte"};
    const std::vector<std::pair<std::string, bool>> texts = {
        {other + " \t\r[" + key + "] 1\n" + value, true},
        {other + "\"v\"=\"[" + key + "]\"\n" + value, false},
        {other + "\"v\"=\"a[b\" [" + key + "]\n" + value, false},
        {other + "[Software\\\\Classes\\\\X] 1 [" + key + "]\n" + value, false},
        {other + "[Software\\\\Classes\\\\X] 1\n[" + key + "]\r\n" + value, true},
        {other + "[" + key + "]", true},
        {other + "[" + key.substr(0, 30), false},
        {other + "[" + key.substr(0, 30) + "\r\n" + value, false},
        {other + "[" + key.substr(0, 12) + std::string(1, '\0') + key.substr(12) + "] 1\n" + value,
         false},
        {other + "[" + key + std::string(1, '\0') + "] 1\n" + value, false},
        {other + std::string(1, '\0') + "[" + key + "] 1\n" + value, false},
        {other + "[Software\\\\Mira\\x62ilis\\\\ICQ\\\\Kontakte] 1\n" + value, true},
        {other + "[software\\\\MIRABILIS\\\\icq\\\\kontaktE] 1\n" + value, true},
        {other + "[Software\\\\Mirabilis\\\\ICQ\\\\Kont\xC3\xA4kte] 1\n" + value, false},
        {other + "[Software\\\\Mirabilis\\\\ICQ\\\\KontaktX] 1\n" + value, false},
    };
    for (const auto& [body, found] : texts) {
        const std::string text = head + body;
        WineHive& full = *MakeHive(text, true).release();
        const std::unique_ptr<WineHive> owned(&full);
        ASSERT_TRUE(full.Valid());
        EXPECT_EQ(full.KeyExists(path), found) << body << " (full)";
        size_t variant = 0;
        for (auto& hive : PartialHives(text)) {
            EXPECT_EQ(hive->KeyExists(path), found) << body << " (partial " << variant << ")";
            for (const WineHive::Path& parent :
                 {WineHive::Path{u"software"}, WineHive::Path{u"Software", u"Mirabilis"}}) {
                EXPECT_EQ(hive->SubKeys(parent), full.SubKeys(parent))
                    << body << " (partial " << variant << ")";
            }
            ++variant;
        }
    }
}

// Units fold as Wine's case table pairs them (checked against Wine 8 for
// every unit): a letter folds only to a lower case that folds back to it.
TEST(WineHiveTest, NamesFoldAsWinesCaseTable) {
    const std::vector<std::pair<char16_t, char16_t>> folds = {
        {u'K', u'k'},     {0x212A, 0x212A},  // Kelvin sign
        {0x1E9E, 0x1E9E}, {0xDF, 0xDF},      // capital and small sharp s
        {0x3A9, 0x3C9},   {0x2126, 0x2126},  // Omega and the Ohm sign
        {0xC5, 0xE5},     {0x212B, 0x212B},  // A with ring and the Angstrom sign
        {0x1C4, 0x1C6},   {0x1C5, 0x1C5},    // DZ with caron, and its title case
        {0x1F1, 0x1F3},   {0x1F2, 0x1F2},    // DZ and its title case
        {0x398, 0x3B8},   {0x3F4, 0x3F4},    // Theta and the capital theta symbol
        {0x1F88, 0x1F80}, {0x1FBC, 0x1FB3},  // capitals with prosgegrammeni
        {0x1FFC, 0x1FF3}, {0x130, 0x130},    // I with dot above
        {0x178, 0xFF},    {0x410, 0x430},    // Y with diaeresis, Cyrillic A
        {0xD83D, 0xD83D}, {0xDE00, 0xDE00},  // surrogates
    };
    for (const auto& [unit, folded] : folds)
        EXPECT_EQ(int(winereg::FoldUnit(unit)), int(folded)) << std::hex << int(unit);
}

// Hand-written hives at the edges of Wine's loader: each is read as Wine 8
// itself read it (its view of "Software\\T" through the registry API), by
// the whole-file index and by every lazy one.
TEST(WineHiveTest, HandWrittenHivesReadAsWine) {
    struct Case {
        const char* what;
        std::string body;  // after the header and the architecture line
        std::string wine;  // Wine's view of Software\T
    };
    const std::vector<Case> cases = {
        {"a backslash before a non-ASCII character; a UTF-8 surrogate",
         "\n[Software\\\\T] "
         "1\n\"a\"=\"x\\\xc3\xbcy\"\n\"b\"=\"\\\xe2\x82\xacz\"\n\"c\"="
         "\"s\xed\xa0\x80t\"\n\"\\\xc3\xa4\"=dword:1\n",
         "K\t.\nV\t.\t=a\tREG_SZ\t8\t7800fc0079000000\nV\t.\t=b\tREG_SZ\t6\tac207a000000\nV\t.\t="
         "c\tREG_SZ\t8\t730000d874000000\nV\t.\t=\xc3\xa4\tREG_DWORD\t4\t01000000\n"},
        {"broken UTF-8 after a backslash and alone",
         "\n[Software\\\\T] "
         "1\n\"a\"=\"<\\\xff>\"\n\"b\"=\"<\\\xc3(>\"\n\"c\"=\"<\\\x80>\"\n\"d\"=\"<\xed\xbf\xbf>"
         "\"\n\"e\"=\"<\\\xf0\x9f\x98\x80>\"\n\"f\"=\"<\\\xed\xa0\x80>\"\n\"g\"=\"<\xe0\x80\x80>"
         "\"\n\"h\"=\"<\\\xc3\"\n\"i\"=\"<\\\xe2\x82>\"\n",
         "K\t.\nV\t.\t=a\tREG_SZ\t6\t3c003e000000\nV\t.\t=b\tREG_SZ\t8\t3c0028003e000000\nV\t.\t="
         "c\tREG_SZ\t6\t3c003e000000\nV\t.\t=d\tREG_SZ\t8\t3c00ffdf3e000000\nV\t.\t=e\tREG_"
         "SZ\t10\t3c003dd800de3e000000\nV\t.\t=f\tREG_SZ\t8\t3c0000d83e000000\nV\t.\t=g\tREG_"
         "SZ\t6\t3c003e000000\nV\t.\t=h\tREG_SZ\t4\t3c000000\nV\t.\t=i\tREG_SZ\t6\t3c003e000000\n"},
        {"names Wine's case table keeps apart or pairs",
         "\n[Software\\\\T] "
         "1\n\"k\"=dword:1\n\"\\x212a\"=dword:2\n\"\\xdf\"=dword:3\n\"\\x1e9e\"=dword:"
         "4\n\"\\x3c9\"=dword:5\n\"\\x2126\"=dword:6\n\"\\xe5\"=dword:7\n\"\\x212b\"=dword:"
         "8\n\"\\x1c5\"=dword:9\n\"\\x1c6\"=dword:a\n\"\\x1f2\"=dword:b\n\"\\x1f3\"=dword:"
         "c\n\"\\x3f4\"=dword:d\n\"\\x3b8\"=dword:e\n\"K\"=dword:f\n\"\\x1c4\"=dword:10\n\"\\xc5\"="
         "dword:11\n\"\\x1f88\"=dword:12\n\"\\x1f80\"=dword:13\n\n[Software\\\\T\\\\\\x212a] "
         "1\n\"a\"=dword:1\n\n[Software\\\\T\\\\k] 1\n\"b\"=dword:2\n\n[Software\\\\T\\\\K] "
         "1\n\"c\"=dword:3\n",
         "K\t.\nV\t.\t=k\tREG_DWORD\t4\t0f000000\nV\t.\t=\xc3\x9f\tREG_DWORD\t4\t03000000\nV\t.\t="
         "\xc3\xa5\tREG_DWORD\t4\t11000000\nV\t.\t=\xc7\x85\tREG_DWORD\t4\t09000000\nV\t.\t="
         "\xc7\x86\tREG_DWORD\t4\t10000000\nV\t.\t=\xc7\xb2\tREG_DWORD\t4\t0b000000\nV\t.\t="
         "\xc7\xb3\tREG_DWORD\t4\t0c000000\nV\t.\t=\xce\xb8\tREG_DWORD\t4\t0e000000\nV\t.\t="
         "\xcf\x89\tREG_DWORD\t4\t05000000\nV\t.\t=\xcf\xb4\tREG_DWORD\t4\t0d000000\nV\t.\t="
         "\xe1\xba\x9e\tREG_DWORD\t4\t04000000\nV\t.\t=\xe1\xbe\x88\tREG_DWORD\t4\t13000000\nV\t."
         "\t=\xe2\x84\xa6\tREG_DWORD\t4\t06000000\nV\t.\t=\xe2\x84\xaa\tREG_"
         "DWORD\t4\t02000000\nV\t.\t=\xe2\x84\xab\tREG_DWORD\t4\t08000000\nK\tk\nV\tk\t=b\tREG_"
         "DWORD\t4\t02000000\nV\tk\t=c\tREG_DWORD\t4\t03000000\nK\t\xe2\x84\xaa\nV\t\xe2\x84\xaa\t="
         "a\tREG_DWORD\t4\t01000000\n"},
        {"hex data continued into the next line, also one that looks like a key header (of a key "
         "asked for, after one that is not)",
         "\n[Software\\\\S] 1\n\"h\"=hex:01,\\\n[Software\\\\T\\\\Ghost] "
         "1\n\"g\"=dword:1\n\n[Software\\\\T] 1\n\"h\"=hex:01,02,\\\n[Software\\\\T\\\\Swallowed] "
         "1\n\"s\"=dword:5\n\"str\"=\"a\\\\b\"\n[Software\\\\T\\\\Real] "
         "1\n\"r\"=dword:6\n\n[Software\\\\T\\\\Z] 1\n\"z\"=hex:01,\\ junk\n  "
         "02\n\"e\"=hex:03,\\\n\n[Software\\\\T\\\\Y] 1\n\"last\"=hex:03,\\",
         "K\t.\nV\t.\t=h\tREG_NONE\t0\t\nV\t.\t=s\tREG_DWORD\t4\t05000000\nV\t.\t=str\tREG_"
         "SZ\t8\t61005c0062000000\nK\tReal\nV\tReal\t=r\tREG_DWORD\t4\t06000000\nK\tY\nV\tY\t="
         "last\tREG_NONE\t0\t\nK\tZ\nV\tZ\t=e\tREG_BINARY\t1\t03\nV\tZ\t=z\tREG_BINARY\t2\t0102\n"},
    };
    const std::string head =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\n\n#arch=win64\n";
    for (const Case& c : cases) {
        const std::string text = head + c.body;
        WineHive full(text);
        ASSERT_TRUE(full.Valid()) << c.what;
        EXPECT_EQ(DumpText(full, {u"Software", u"T"}), c.wine) << c.what;
        size_t variant = 0;
        for (auto& hive : PartialHives(text)) {
            EXPECT_EQ(DumpText(*hive, {u"Software", u"T"}), c.wine)
                << c.what << " (partial " << variant++ << ")";
        }
        for (size_t levels : {1, 2, 3}) {
            WineHive lazy(text, Levels(levels));
            EXPECT_EQ(DumpText(lazy, {u"Software", u"T"}), c.wine)
                << c.what << " levels " << levels;
        }
    }
}

// Wine's limits: a key name of more than 256 UTF-16 units fails its key
// (the keys above it are made, its values are dropped, and so are the
// lines' continuations it does not read), a value name of more than 16,383
// units drops the value; a header may start with backslashes.
TEST(WineHiveTest, WinesNameLimits) {
    const std::string head =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\n\n#arch=win64\n";
    const std::string pair = "\\xd83d\\xde00";  // one character, two units
    std::string pairs128;
    for (int i = 0; i < 128; ++i) pairs128 += pair;
    const std::string text =
        head + "\n[\\\\Software\\\\T\\\\Lead1] 1\n\"v\"=dword:1\n" +
        "\n[\\\\\\\\Software\\\\T\\\\Lead2] 1\n\"v\"=dword:2\n" + "\n[Software\\\\T\\\\" +
        std::string(256, 'a') + "] 1\n\"v\"=dword:3\n" + "\n[Software\\\\T\\\\" +
        std::string(257, 'b') + "] 1\n\"v\"=dword:4\n" + "\n[Software\\\\T\\\\" + pairs128 +
        "] 1\n\"v\"=dword:5\n" + "\n[Software\\\\T\\\\" + pairs128 + "c] 1\n\"v\"=dword:6\n" +
        "\n[Software\\\\T\\\\New\\\\" + std::string(257, 'd') + "] 1\n\"h\"=hex:01,\\\n" +
        "[Software\\\\T\\\\AfterFailed] 1\n\"v\"=dword:7\n" + "\n[Software\\\\T\\\\V] 1\n\"" +
        std::string(16383, 'x') + "\"=dword:8\n\"" + std::string(16384, 'y') +
        "\"=hex:01,\\\n[Software\\\\T\\\\AfterLong] 1\n\"v\"=dword:9\n";
    std::u16string emoji128;
    for (int i = 0; i < 128; ++i) emoji128 += u"\xD83D\xDE00";
    const std::string dword = "\tREG_DWORD\t4\t0";
    const std::string wine =
        "K\t.\nK\tAfterFailed\nV\tAfterFailed\t=v" + dword + "7000000\n" +
        "K\tAfterLong\nV\tAfterLong\t=v" + dword + "9000000\n" + "K\tLead1\nV\tLead1\t=v" + dword +
        "1000000\n" + "K\tLead2\nV\tLead2\t=v" + dword + "2000000\n" + "K\tNew\n" +
        "K\tV\nV\tV\t=" + std::string(16383, 'x') + dword + "8000000\n" + "K\t" +
        std::string(256, 'a') + "\nV\t" + std::string(256, 'a') + "\t=v" + dword + "3000000\n" +
        "K\t" + Utf8(emoji128) + "\nV\t" + Utf8(emoji128) + "\t=v" + dword + "5000000\n";
    WineHive full(text);
    EXPECT_EQ(DumpText(full, {u"Software", u"T"}), wine);
    for (size_t levels : {0, 2, 3}) {
        WineHive lazy(text, Levels(levels));
        EXPECT_EQ(DumpText(lazy, {u"Software", u"T"}), wine) << levels;
    }
}

// Writing next to what Wine reads differently: a name Wine keeps apart from
// the one written stays; a value added to a key whose last value is left
// open at the end of the file, or a key added after it, lands where Wine
// reads it and leaves the open value as it was; a name longer than Wine
// allows is refused, and nothing is written.
TEST(WineHiveTest, WritesLandWhereWineReadsThem) {
    const std::string head =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\n\n#arch=win64\n";
    struct Case {
        const char* what;
        std::string body;
        WineHive::Change change;
        std::vector<std::pair<std::u16string, std::string>> after;  // Software\T's values (hex)
    };
    const RegValue one{regtype::Dword, std::string("\x01\0\0\0", 4)};
    const std::vector<Case> cases = {
        {"Kelvin sign beside k",
         "\n[Software\\\\T] 1\n\"k\"=dword:2\n\"\\x212a\"=dword:3\n",
         {{u"Software", u"T"}, std::u16string(u"k"), one},
         {{u"k", "01000000"}, {u"\u212A", "03000000"}}},
        {"capital sharp s beside \xDF",
         "\n[Software\\\\T] 1\n\"\\xdf\"=dword:2\n\"\\x1e9e\"=dword:3\n",
         {{u"Software", u"T"}, std::u16string(u"\u1E9E"), one},
         {{u"\u00DF", "02000000"}, {u"\u1E9E", "01000000"}}},
        {"open hex value at the end, no line end",
         "\n[Software\\\\T] 1\n\"h\"=hex:01,02,\\",
         {{u"Software", u"T"}, std::u16string(u"z"), one},
         {{u"h", ""}, {u"z", "01000000"}}},
        {"open hex value at the end, with a line end",
         "\n[Software\\\\T] 1\n\"h\"=hex:01,02,\\\n",
         {{u"Software", u"T"}, std::u16string(u"z"), one},
         {{u"h", ""}, {u"z", "01000000"}}},
        {"new key after an open value",
         "\n[Software\\\\T] 1\n\"h\"=hex:01,02,\\",
         {{u"Software", u"T", u"U"}, std::u16string(u"u"), one},
         {{u"h", ""}}},
    };
    for (const Case& c : cases) {
        WineHive hive(head + c.body);
        const auto text = hive.Apply({c.change}, 0x1dd8c4200000000ULL);
        ASSERT_TRUE(text) << c.what;
        WineHive reread(*text);
        std::vector<std::pair<std::u16string, std::string>> values;
        for (const auto& [name, value] : reread.Values({u"Software", u"T"}))
            values.emplace_back(name, Hex(value.data));
        EXPECT_EQ(values, c.after) << c.what << "\n" << *text;
        const auto written = reread.Value(c.change.path, *c.change.name);
        EXPECT_TRUE(written && written->data == one.data) << c.what << "\n" << *text;
    }
    const std::string text = head + "\n[Software\\\\T] 1\n\"v\"=dword:1\n";
    const std::vector<WineHive::Change> refused = {
        {{u"Software", u"T"}, std::u16string(16384, u'y'), one},
        {{u"Software", u"T", std::u16string(257, u'k')}, std::u16string(u"v"), one},
        {{u"Software", u"T", std::u16string(257, u'k')}, std::nullopt, {}},
    };
    for (const auto& change : refused) {
        WineHive hive(text);
        EXPECT_THROW(hive.Apply({change}, 0x1dd8c4200000000ULL), WineHive::Unread);
    }
}

// A hive that indexes only the keys asked for (their own subtree, or the
// subtree of their first three names as the current user's hive does)
// reads every key of Wine's files as the full parse reads it, whether the
// keys are asked for parents first or children first.
TEST(WineHiveTest, PartialIndexReadsEveryKeyOfWinesFilesAsTheFullParse) {
    for (const char* fixture : {"user.reg", "user-handedited.reg", "user-fresh.reg"}) {
        const std::string text = ReadAll(FixturePath(fixture));
        WineHive full(text);
        std::vector<WineHive::Path> keys;
        std::function<void(const WineHive::Path&)> walk = [&](const WineHive::Path& path) {
            keys.push_back(path);
            for (const auto& child : full.SubKeys(path)) {
                WineHive::Path sub = path;
                sub.push_back(child);
                walk(sub);
            }
        };
        walk({});
        ASSERT_GT(keys.size(), 30u) << fixture;
        for (size_t levels : {0, 3}) {
            for (bool childrenFirst : {false, true}) {
                WineHive::Options options;
                options.indexLevels = levels;
                if (childrenFirst) options.piece = 100;
                WineHive lazy(text, std::move(options));
                std::vector<WineHive::Path> order(keys.begin() + 1, keys.end());
                if (childrenFirst) std::reverse(order.begin(), order.end());
                for (const auto& key : order) {
                    const std::string where = std::string(fixture) + " " + Utf8(key.back()) +
                                              " levels " + std::to_string(levels) +
                                              (childrenFirst ? " children first" : "");
                    EXPECT_TRUE(lazy.KeyExists(key)) << where;
                    EXPECT_EQ(lazy.SubKeys(key), full.SubKeys(key)) << where;
                    const auto values = lazy.Values(key);
                    EXPECT_EQ(values.size(), full.Values(key).size()) << where;
                    for (const auto& [name, value] : values) {
                        const auto expected = full.Value(key, name);
                        ASSERT_TRUE(expected) << where;
                        EXPECT_EQ(value.type, expected->type) << where;
                        EXPECT_EQ(value.data, expected->data) << where;
                    }
                }
                EXPECT_EQ(lazy.SubKeys({}), full.SubKeys({})) << fixture;
            }
        }
    }
}

// A write indexes the whole file first: a hive that indexed only some keys,
// or lazily the whole tree, writes exactly what the full parse writes.
TEST(WineHiveTest, WritingAfterAPartialIndexWritesWhatTheFullParseWrites) {
    const std::string text = ReadAll(FixturePath("user-handedited.reg"));
    const std::vector<WineHive::Change> changes = {
        {P({u"Software", u"Mirabilis", u"ICQ", u"NewOwners", u"123456", u"CustomStatusList", u"1"}),
         std::u16string(u"Name"),
         RegValue{regtype::Sz, winereg::BytesFromUtf16(std::u16string(u"Neu\0", 4))}},
        {P({u"Software", u"Neu", u"Schl\u00fcssel"}), std::u16string(u"On"),
         RegValue{regtype::Dword, std::string("\x01\0\0\0", 4)}},
    };
    WineHive full(text);
    const auto expected = full.Apply(changes, 0x1dd8c4200000000ULL);
    ASSERT_TRUE(expected);
    for (const WineHive::Path& asked :
         {WineHive::Path{}, P({u"Software", u"Mirabilis"}), P({u"Control Panel"})}) {
        WineHive lazy(text, Levels(0));
        lazy.KeyExists(asked);
        EXPECT_EQ(lazy.Apply(changes, 0x1dd8c4200000000ULL), expected) << asked.size();
    }
}

// Looking a value up by name (told mostly from the raw bytes of its line)
// finds the one reading all values finds: the last of that name in any
// case, spelling or escape.
TEST(WineHiveTest, ValueLookupFindsWhatReadingAllValuesFinds) {
    const std::string text = std::string("WINE REGISTRY Version 2\n\n[Software\\\\Test] 1\n") +
                             "\"Name\"=\"a\"\n"
                             "\"NAME\"=\"b\"\n"
                             "\"Na\\x006de\"=\"c\"\n"
                             "\"Namen\"=\"d\"\n"
                             "\"Nam\"=\"e\"\n"
                             "\"N\\\"ame\"=\"f\"\n"
                             "\"Nam\xC3\xA9\"=\"g\"\n"
                             "  \"Description\"=\"h\"\n"
                             "\"Descr\rption\"=\"i\"\n"
                             "@=\"j\"\n"
                             "\"On\"=dword:00000001\n"
                             "\"\\x212aey\"=\"k\"\n"
                             "\"Kex\"=\"l\"\n"
                             "\"Ke\"\n"
                             "\"Key\"=\"m\"\n"
                             "\"Quote\"\"=\"n\"\n";
    const WineHive::Path path = {u"Software", u"Test"};
    for (bool indexAll : {true, false}) {
        auto hivePtr = MakeHive(text, indexAll);
        WineHive& hive = *hivePtr;
        const auto all = hive.Values(path);
        ASSERT_GT(all.size(), 10u);
        for (const std::u16string name :
             {u"name", u"Name", u"NAMEN", u"nam", u"n\"ame", u"Nam\u00e9", u"description",
              u"Descr\rption", u"", u"on", u"key", u"KEY", u"kex", u"ke", u"quote", u"missing"}) {
            const auto expected = std::find_if(all.begin(), all.end(), [&](const auto& v) {
                return winereg::Fold(v.first) == winereg::Fold(name);
            });
            const auto value = hive.Value(path, name);
            ASSERT_EQ(value.has_value(), expected != all.end()) << Utf8(name);
            if (value) {
                EXPECT_EQ(value->data, expected->second.data) << Utf8(name);
            }
        }
    }
}

// The ANSI form made straight from the text is the UTF-16 value converted,
// for every value of Wine's files and of hand-written ones: escapes, UTF-8,
// surrogates, texts given in hex (an odd byte), texts longer than a piece.
void ExpectAnsiValuesAsConverted(WineHive& hive, const WineHive::Path& path) {
    for (const auto& [name, value] : hive.Values(path)) {
        const auto ansi = hive.AnsiValue(path, name);
        ASSERT_TRUE(ansi) << Utf8(name);
        const RegValue expected = winereg::AnsiValue(value);
        EXPECT_EQ(ansi->type, expected.type) << Utf8(name);
        EXPECT_EQ(ansi->data, expected.data) << Utf8(name);
    }
    for (const auto& child : hive.SubKeys(path)) {
        WineHive::Path sub = path;
        sub.push_back(child);
        ExpectAnsiValuesAsConverted(hive, sub);
    }
}

TEST(WineHiveTest, AnsiValueIsTheValueConverted) {
    for (const char* fixture : {"user.reg", "user-handedited.reg", "system.reg"}) {
        SCOPED_TRACE(fixture);
        WineHive hive(ReadAll(FixturePath(fixture)));
        ExpectAnsiValuesAsConverted(hive, {});
    }
    std::string longText;
    for (int i = 0; i < 5000; ++i) longText += i % 3 ? "\\x20ac" : "\xc3\xa4";
    WineHive hive(std::string("WINE REGISTRY Version 2\n\n[Software\\\\T] 1\n") +
                  "\"a\"=\"x\\\xc3\xbcy\\x0101\\101\\n\xf0\x9f\x98\x80\xed\xa0\x80\"\n"
                  "\"b\"=hex(1):41,00,01,01,42\n\"c\"=hex(2):e4,00,00,00\n"
                  "\"d\"=str(7):\"x\\0y\"\n\"e\"=str(2):\"%PATH%\"\n\"f\"=\"" +
                  longText + "\"\n\"g\"=dword:00000102\n\"h\"=hex:c3,a4\n\"i\"=\"\"\n");
    ExpectAnsiValuesAsConverted(hive, {u"Software", u"T"});
    EXPECT_EQ(hive.AnsiValue({u"Software", u"T"}, u"a")->data, "x\xFCyaA\n???\0"s);
    EXPECT_EQ(hive.AnsiValue({u"Software", u"T"}, u"b")->data, "Aa"s);
}

// Thousands of keys, their headers in no order and spelt in other cases,
// with escapes, or met first as the parent of another key: each is found
// by any spelling of its name, with the values of all its headers, listed
// in Wine's order under the name it was first written with, and a key
// written under it gets that name in its header.
TEST(WineHiveTest, ManyKeysInAnyOrderAndSpellingAreFoundAndListed) {
    constexpr int kKeys = 3000;
    const auto dword = [](int n) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "dword:%08x\n", unsigned(n));
        return std::string(buf);
    };
    std::string body;
    std::string later;  // second headers of some keys, after all the first ones
    std::vector<std::u16string> expected;
    for (int i = 0; i < kKeys; ++i) {
        const int n = int((int64_t(i) * 7919) % kKeys);  // every key once, in no order
        const std::string digits = std::to_string(n);
        const std::string written = n % 3 == 0   ? "KEY" + digits
                                    : n % 3 == 1 ? "\\x004bey" + digits  // "Key"
                                                 : "key" + digits;
        std::u16string first = n % 3 == 0 ? u"KEY" : n % 3 == 1 ? u"Key" : u"key";
        if (n % 7 == 0) {
            body += "\n[Software\\\\T\\\\kEY" + digits + "\\\\Sub] 1\n";
            first = u"kEY";
        }
        body += "\n[Software\\\\T\\\\" + written + "] 1\n\"v\"=" + dword(n);
        if (n % 5 == 0) later += "\n[software\\\\t\\\\KeY" + digits + "] 1\n\"w\"=" + dword(n);
        expected.push_back(first + std::u16string(digits.begin(), digits.end()));
    }
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return winereg::Compare(a, b) < 0; });
    const std::string text =
        "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\n\n#arch=win64\n" + body + later;
    for (bool indexAll : {true, false}) {
        SCOPED_TRACE(indexAll ? "full index" : "partial index");
        auto hivePtr = MakeHive(text, indexAll, 2);
        WineHive& hive = *hivePtr;
        ASSERT_TRUE(hive.Valid());
        EXPECT_EQ(hive.SubKeys({u"Software", u"T"}), expected);
        for (int n = 0; n < kKeys; ++n) {
            const std::string digits = std::to_string(n);
            const WineHive::Path key = {u"SOFTWARE", u"t",
                                        u"kEy" + std::u16string(digits.begin(), digits.end())};
            const auto v = hive.Value(key, u"V");
            ASSERT_TRUE(v) << n;
            EXPECT_EQ(v->data, Dword(uint32_t(n)).data) << n;
            EXPECT_EQ(hive.Value(key, u"w").has_value(), n % 5 == 0) << n;
            EXPECT_EQ(hive.SubKeys(key).size(), n % 7 == 0 ? 1u : 0u) << n;
        }
        const auto written =
            hive.Apply({{{u"Software", u"T", u"key1", u"New"}, std::u16string(u"v"), Dword(1)}}, 1);
        ASSERT_TRUE(written);
        EXPECT_NE(written->find("\n[Software\\\\T\\\\Key1\\\\New] "), std::string::npos);
    }
}
