// Applies on copies of hives written by Wine: the entry keys end up with
// exactly the intended types and bytes, and the rest of the hive file is left
// byte for byte as it was.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "error.h"
#include "ini_file.h"
#include "profile_reader.h"
#include "profile_test_support.h"
#include "profile_writer.h"
#include "program_dir.h"
#include "registry_store.h"
#include "settings_file.h"
#include "status_text.h"
#include "test_services.h"
#include "wine_live.h"
#include "wine_registry.h"

namespace {

namespace fs = std::filesystem;
using std::string;
using std::vector;
const RegRoot HKCU = RegRoot::CurrentUser;

string Lower(string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A hive file cut into its preamble and one block per key section, each
// block with the blank line before it. The name is the key path as written
// in the header ("\\" doubled), lower-cased.
using Blocks = vector<std::pair<string, string>>;

Blocks SplitSections(const string& text) {
    Blocks blocks{{"", ""}};
    std::istringstream in(text);
    string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            const std::size_t end = line.rfind(']');
            string& previous = blocks.back().second;
            // The blank line before a header belongs to the new block.
            string carried;
            if (previous.size() >= 2 && previous.compare(previous.size() - 2, 2, "\n\n") == 0) {
                previous.pop_back();
                carried = "\n";
            }
            blocks.push_back({Lower(line.substr(1, end - 1)), carried});
        }
        blocks.back().second += line + "\n";
    }
    return blocks;
}

// Whether a section header names entry n of an account's status list.
bool IsEntrySection(const string& name, const string& account) {
    const string prefix = Lower("Software\\\\Mirabilis\\\\ICQ\\\\NewOwners\\\\" + account +
                                "\\\\CustomStatusList\\\\");
    if (name.rfind(prefix, 0) != 0) return false;
    const string rest = name.substr(prefix.size());
    return !rest.empty() && std::all_of(rest.begin(), rest.end(), ::isdigit);
}

// Creating a key gives the key it is created under new time stamps, as Wine
// does: the "[...] time" and "#time=" lines of the list key and of the
// account list are left out of the comparison.
string WithoutTimes(const string& block) {
    std::istringstream in(block);
    string line, out;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') line = line.substr(0, line.rfind(']') + 1);
        if (line.rfind("#time=", 0) == 0) continue;
        out += line + "\n";
    }
    return out;
}

Blocks WithoutEntries(const Blocks& blocks, const string& account) {
    const string owners = Lower("Software\\\\Mirabilis\\\\ICQ\\\\NewOwners");
    const string list = owners + Lower("\\\\" + account + "\\\\CustomStatusList");
    Blocks out;
    for (const auto& b : blocks) {
        if (IsEntrySection(b.first, account)) continue;
        out.push_back(b);
        if (b.first == owners || b.first == list) out.back().second = WithoutTimes(b.second);
    }
    return out;
}

// The value names of a section, in file order.
vector<string> ValueNames(const string& block) {
    vector<string> names;
    std::istringstream in(block);
    string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] == '"') names.push_back(line.substr(1, line.find("\"=") - 1));
    return names;
}

class WineApplyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prefix = dir.path().toStdString() + "/prefix";
        programDir = dir.path().toStdString() + "/program";
        fs::create_directories(prefix);
        fs::create_directories(programDir);
        fs::copy_file(FixturePath("user.reg"), prefix + "/user.reg");
        fs::copy_file(FixturePath("system.reg"), prefix + "/system.reg");
        hive = prefix + "/user.reg";
        original = ReadAll(hive);
        const char* old = std::getenv("WINEPREFIX");
        if (old) savedPrefix = old;
        hadPrefix = old != nullptr;
        setenv("WINEPREFIX", prefix.c_str(), 1);
    }
    void TearDown() override {
        if (hadPrefix)
            setenv("WINEPREFIX", savedPrefix.c_str(), 1);
        else
            unsetenv("WINEPREFIX");
    }

    // The start-up read: start account, lists and entries.
    string StartUp(const string& settingsText = "") {
        WriteAll(programDir + "/Einst.ini", settingsText);
        auto backend = MakeWinePrefixRegistry(prefix);
        SetProgramDir(programDir);
        SettingsFile settings;
        RegistryStore registry(backend);
        const StartAccount account = ChooseStartAccount(
            settings.StoredStartNumber(), settings.UseDefaultNumber(), registry, view);
        ReadStatusList(account.statusListPath, registry, settings.UpdateMode(), table, state, view);
        registry.Free();
        settings.Free();
        return account.statusListPath;
    }

    ApplyResult Apply(const string& statusListPath) {
        return ApplyStatusList(statusListPath, table, state, MakeWinePrefixRegistry(prefix));
    }

    // What a fresh reader of the hive sees in the four values of each entry
    // key, in the form of Wine's own dumps.
    vector<string> EntryDump(const string& account) {
        auto backend = MakeWinePrefixRegistry(prefix);
        backend->BeginSession();
        vector<string> lines;
        for (int n = 1; n <= EntryCount; ++n) {
            const string key = "Software\\Mirabilis\\ICQ\\NewOwners\\" + account +
                               "\\CustomStatusList\\" + std::to_string(n);
            const string shown = key.substr(string("Software\\Mirabilis\\").size());
            if (!backend->KeyExists(HKCU, key)) continue;
            lines.push_back("K\t" + shown);
            for (const char* name : {"Description", "LineNumber", "Name", "On"}) {
                const auto v = backend->GetValue(HKCU, key, name);
                if (!v) continue;
                static const char* types[] = {"REG_NONE", "REG_SZ", "REG_EXPAND_SZ", "REG_BINARY",
                                              "REG_DWORD"};
                static const char* hex = "0123456789abcdef";
                string data;
                for (unsigned char c : v->data) {
                    data += hex[c >> 4];
                    data += hex[c & 15];
                }
                lines.push_back("V\t" + shown + "\t=" + name + "\t" +
                                (v->type < 5 ? types[v->type] : "REG_OTHER") + "\t" +
                                std::to_string(v->data.size()) + "\t" + data);
            }
        }
        return lines;
    }

    // Every section but the account's entry keys is byte-identical and in
    // its place; the entry sections hold ICQ's four values and nothing new.
    void ExpectOnlyEntriesChanged(const string& account) {
        const string written = ReadAll(hive);
        const Blocks before = SplitSections(original);
        const Blocks after = SplitSections(written);
        EXPECT_EQ(WithoutEntries(after, account), WithoutEntries(before, account));
        for (const auto& b : after) {
            if (!IsEntrySection(b.first, account)) continue;
            vector<string> names = ValueNames(b.second);
            std::sort(names.begin(), names.end());
            EXPECT_EQ(names, (vector<string>{"Description", "LineNumber", "Name", "On"}))
                << b.first;
        }
    }

    QTemporaryDir dir;
    string prefix, programDir, hive, original, savedPrefix;
    bool hadPrefix = false;
    RecordingView view;
    MemoryStatusTable table;
    EntryState state;
};

vector<string> ReadLines(const string& path) {
    vector<string> lines;
    std::istringstream in(ReadAll(path));
    string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

TEST_F(WineApplyTest, FirstApplyAfterStartUp_RewritesEntriesAsStringsAndDwords) {
    const string path = StartUp();
    ASSERT_EQ(path, "\\Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\");

    ASSERT_EQ(Apply(path), ApplyResult::Complete);

    // Binary texts became strings, "On" of 5 and of a string became 0, and
    // the entries 5 to 32 the list lacked were created.
    EXPECT_EQ(EntryDump("123456"),
              ReadLines(TestDataPath("user.reg--123456_CustomStatusList--after-apply.txt")));
    ExpectOnlyEntriesChanged("123456");
}

TEST_F(WineApplyTest, SecondApplyWithoutEdits_ChangesNoValue) {
    const string path = StartUp();
    ASSERT_EQ(Apply(path), ApplyResult::Complete);
    const vector<string> first = EntryDump("123456");
    original = ReadAll(hive);

    StartUp();
    ASSERT_EQ(Apply(path), ApplyResult::Complete);

    EXPECT_EQ(EntryDump("123456"), first);
    ExpectOnlyEntriesChanged("123456");
}

TEST_F(WineApplyTest, ListHoldingOnly1To29_Gets30To32) {
    {
        auto backend = MakeWinePrefixRegistry(prefix);
        RegistryStore registry(backend);
        for (int n = 5; n <= 29; ++n) {
            ASSERT_TRUE(
                registry.OpenKey("\\Software\\Mirabilis\\ICQ\\NewOwners\\222\\CustomStatusList\\" +
                                     std::to_string(n),
                                 true));
            registry.WriteString("Name", "Eintrag " + std::to_string(n));
        }
        for (int n = 1; n <= 4; ++n) {
            ASSERT_TRUE(
                registry.OpenKey("\\Software\\Mirabilis\\ICQ\\NewOwners\\222\\CustomStatusList\\" +
                                     std::to_string(n),
                                 true));
            registry.WriteInteger("On", 1);
        }
        registry.Free();
    }
    original = ReadAll(hive);
    const string path = StartUp("[ICQStatFile]\n#01=1\n[Einstellungen]\n#01=222\n#02=0\n");
    ASSERT_EQ(path, "\\Software\\Mirabilis\\ICQ\\NewOwners\\222\\CustomStatusList\\");
    table.SetTitle(30,
                   "Drei\xDF"
                   "ig");
    table.SetEnabled(31, true);

    ASSERT_EQ(Apply(path), ApplyResult::Complete);

    const vector<string> dump = EntryDump("222");
    const string k30 = "ICQ\\NewOwners\\222\\CustomStatusList\\30";
    const string k31 = "ICQ\\NewOwners\\222\\CustomStatusList\\31";
    const string k32 = "ICQ\\NewOwners\\222\\CustomStatusList\\32";
    for (const string& line : vector<string>{
             "V\t" + k30 + "\t=Description\tREG_SZ\t2\t0000",
             "V\t" + k30 + "\t=LineNumber\tREG_DWORD\t4\t1e000000",
             "V\t" + k30 + "\t=Name\tREG_SZ\t18\t4400720065006900c3007801690067000000",
             "V\t" + k30 + "\t=On\tREG_DWORD\t4\t00000000",
             "V\t" + k31 + "\t=On\tREG_DWORD\t4\t01000000",
             "V\t" + k32 + "\t=LineNumber\tREG_DWORD\t4\t20000000",
             "V\t" + k32 + "\t=Name\tREG_SZ\t2\t0000",
             // Entry 1 had "On" 1 and nothing else; its check box stayed ticked.
             "V\tICQ\\NewOwners\\222\\CustomStatusList\\1\t=On\tREG_DWORD\t4\t01000000",
             "V\tICQ\\NewOwners\\222\\CustomStatusList\\5\t=Name\tREG_"
             "SZ\t20\t450069006e007400720061006700200035000000",
             "V\tICQ\\NewOwners\\222\\CustomStatusList\\5\t=On\tREG_DWORD\t4\t00000000",
         })
        EXPECT_NE(std::find(dump.begin(), dump.end(), line), dump.end()) << line;
    EXPECT_EQ(std::count_if(dump.begin(), dump.end(), [](const string& l) { return l[0] == 'K'; }),
              32);
    ExpectOnlyEntriesChanged("222");
}

TEST_F(WineApplyTest, StoredNumberWithoutAccountKey_CreatesTheWholePath) {
    const string path = StartUp("[ICQStatFile]\n#01=1\n[Einstellungen]\n#01=999\n#02=0\n");
    ASSERT_EQ(path, "\\Software\\Mirabilis\\ICQ\\NewOwners\\999\\CustomStatusList\\");
    EXPECT_EQ(view.selectorText, "999");
    original = ReadAll(hive);

    ASSERT_EQ(Apply(path), ApplyResult::Complete);

    const vector<string> dump = EntryDump("999");
    EXPECT_EQ(std::count_if(dump.begin(), dump.end(), [](const string& l) { return l[0] == 'K'; }),
              32);
    EXPECT_EQ(dump.size(), 32u * 5u);
    ExpectOnlyEntriesChanged("999");
}

TEST_F(WineApplyTest, FailedApply_LeavesTheHiveFileAsItWas) {
    // A value write refused in the middle of entry 18.
    struct RefusingWine : WineRegistry {
        using WineRegistry::WineRegistry;
        void CheckWrite(const RegChange&) override {
            if (++writes == 70) throw PlatformError("refused");
        }
        int writes = 0;
    };
    const string path = StartUp();
    original = ReadAll(hive);
    const EntryState before = state;

    EXPECT_THROW(ApplyStatusList(path, table, state, std::make_shared<RefusingWine>(prefix)),
                 PlatformError);
    EXPECT_EQ(ReadAll(hive), original);
    EXPECT_EQ(state.values, before.values);

    // A hive whose header no longer reads as Wine's is never written.
    const string broken = "WINE REGISTRY Version 3" + original.substr(original.find('\n'));
    WriteAll(hive, broken);
    EXPECT_THROW(Apply(path), PlatformError);
    EXPECT_EQ(ReadAll(hive), broken);
}

}  // namespace
