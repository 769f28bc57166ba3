// Tests of reading accounts and status lists from a registry in memory.

#include "profile_reader.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "error.h"
#include "icq_version.h"
#include "memory_registry.h"
#include "profile_test_support.h"
#include "program_dir.h"
#include "registry_store.h"
#include "settings_file.h"
#include "test_services.h"

namespace {

using std::string;
// Tests the choice of the start account, the reading of its status list, the switch to another
// account and the version check, all on a registry held in memory. A test prepares a settings file
// and registry keys, then calls Choose or Read, which open a SettingsFile and a RegistryStore, run
// the code and free both. Results arrive in a recording view, a status table and the entry states.
// Choosing yields the path of a status list, and that path is what the reading step takes as
// input.
const RegRoot HKCU = RegRoot::CurrentUser;

// Each test starts with an empty registry and no settings file; the helpers add just what the case
// needs.
class ProfileReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Has to come before the path is asked for, so that the settings file lies in the
        // temporary folder.
        SetProgramDir(dir.path().toStdString());
        iniPath = SettingsFile::Path();
    }

    void Settings(const string& text) { WriteAll(iniPath, text); }

    // Without a name the key is created but gets no "Name" value, which is a different case from
    // an empty name.
    void Account(const string& number, const char* name = nullptr) {
        reg->CreateKey(HKCU, AccountKey(number));
        if (name) reg->SetString(HKCU, AccountKey(number), "Name", name);
    }

    // Opens settings and store anew on each call, so changes a test made in between are seen. If
    // choosing throws, both are released without Free.
    StartAccount Choose() {
        SettingsFile settings;
        RegistryStore store(reg);
        StartAccount account = ChooseStartAccount(settings.StoredStartNumber(),
                                                  settings.UseDefaultNumber(), store, view);
        store.Free();
        settings.Free();
        return account;
    }

    // Fills table and state from the given path and passes the stored update mode along; what an
    // earlier call left in them is still there when it starts.
    void Read(const string& statusListPath) {
        SettingsFile settings;
        RegistryStore store(reg);
        ReadStatusList(statusListPath, store, settings.UpdateMode(), table, state, view);
        store.Free();
        settings.Free();
    }

    QTemporaryDir dir;
    string iniPath;
    // Held by shared pointer so that a test can put in a registry with other behaviour before
    // calling the helpers.
    std::shared_ptr<MemoryRegistry> reg = std::make_shared<MemoryRegistry>();
    RecordingView view;
    MemoryStatusTable table;
    EntryState state;
};

// ---- start account ----

struct StartCase {
    const char* what;
    const char* settings;
    // A separate flag, because a missing LastOwner has to be told apart from any number it could
    // hold.
    bool hasLastOwner;
    uint32_t lastOwner;
    const char* expectedNumber;
    const char* expectedSelector;
    bool expectedStandardNumber;
};

// The test framework finds this by argument-dependent lookup and shows the description of a
// failing case instead of the raw bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.what;
}

class StartAccountTest : public ProfileReaderTest,
                         public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartAccountTest, ChoosesTheAccountAndShowsItsLabel) {
    const StartCase& c = GetParam();
    Settings(c.settings);
    // Two accounts have the same name, so only the number in the label tells them apart.
    Account("111", "Home");
    Account("222", "Work");
    Account("123456", "Home");
    if (c.hasLastOwner) reg->SetDword(HKCU, OwnersKey(), "LastOwner", c.lastOwner);

    const StartAccount account = Choose();

    EXPECT_EQ(account.startNumber, c.expectedNumber);
    EXPECT_EQ(view.selectorText, c.expectedSelector);
    EXPECT_EQ(view.standardNumber, c.expectedStandardNumber);
    EXPECT_EQ(account.statusListPath, "\\Software\\Mirabilis\\ICQ\\NewOwners\\" +
                                          string(c.expectedNumber) + "\\CustomStatusList\\");
    // The number of calls is left open; what counts is that the selection was cleared at least
    // once.
    EXPECT_GE(view.selectionCleared, 1);
}

// The stored number wins only if the settings were saved, it is not empty and #02 is false: with
// 222 stored and LastOwner 111, #02=0 gives 222 and #02=1 gives 111. A missing #02 counts as true.
// If LastOwner is then missing, the stored number is used after all. The last row has no account
// key, so its label is the bare number, and reading 0xFFFFFFFF as signed would give -1 instead of
// 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Rules, StartAccountTest,
    ::testing::Values(StartCase{"settings never saved: LastOwner", "", true, 123456, "123456",
                                "Home (123456)", true},
                      StartCase{"stored number, #02 false: stored number",
                                "[ICQStatFile]\n#01=1\n[Einstellungen]\n#01=222\n#02=0\n", true,
                                111, "222", "Work (222)", false},
                      StartCase{"stored number, #02 true: LastOwner",
                                "[ICQStatFile]\n#01=1\n[Einstellungen]\n#01=222\n#02=1\n", true,
                                111, "111", "Home (111)", true},
                      StartCase{"stored number empty, #02 false: LastOwner",
                                "[ICQStatFile]\n#01=1\n[Einstellungen]\n#01=\n#02=0\n", true, 111,
                                "111", "Home (111)", false},
                      StartCase{"number counts only once the settings were saved",
                                "[Einstellungen]\n#01=222\n#02=0\n", true, 111, "111", "Home (111)",
                                false},
                      StartCase{"stored number, #02 true, no LastOwner",
                                "[ICQStatFile]\n#01=1\n[Einstellungen]\n#01=222\n", false, 0, "222",
                                "Work (222)", true},
                      StartCase{"LastOwner above 2^31 is unsigned", "", true, 0xFFFFFFFFu,
                                "4294967295", "4294967295", true}));

TEST_F(ProfileReaderTest, StoredNumberWithoutKey_ShowsBareNumberAndListsRealAccounts) {
    // 999 is stored as the number to use but has no key, so it must be shown as chosen without
    // being added to the lists.
    Settings("[ICQStatFile]\n#01=1\n[Einstellungen]\n#01=999\n#02=0\n");
    Account("111", "Home");
    Account("222");
    reg->SetDword(HKCU, OwnersKey(), "LastOwner", 111);

    const StartAccount account = Choose();

    EXPECT_EQ(account.startNumber, "999");
    EXPECT_EQ(view.selectorText, "999");
    EXPECT_EQ(view.accountText, "999");
    // The label is always name, blank and number in brackets, so an account without a name starts
    // with the blank.
    EXPECT_EQ(view.selectorItems, (std::vector<string>{"Home (111)", " (222)"}));
    EXPECT_EQ(view.accountItems, (std::vector<string>{"111", "222"}));
    EXPECT_EQ(account.ownerList, (std::vector<string>{"111", "222"}));
    // The view must have left its update state once the lists are filled.
    EXPECT_FALSE(view.inListUpdate);
}

TEST_F(ProfileReaderTest, LabelsWithAndWithoutName) {
    Account("111", "Home");
    Account("222");
    // The literal is split before the "e" because that letter is a hexadecimal digit and would
    // otherwise become part of the escape.
    Account("333",
            "Gr\xFC\xDF"
            "e");
    reg->SetDword(HKCU, OwnersKey(), "LastOwner", 222);

    Choose();

    EXPECT_EQ(view.selectorText, " (222)");
    EXPECT_EQ(view.selectorItems, (std::vector<string>{"Home (111)", " (222)",
                                                       "Gr\xFC\xDF"
                                                       "e (333)"}));
    EXPECT_EQ(view.accountItems, (std::vector<string>{"111", "222", "333"}));
    // 222 has a key, and the account text stays empty; the stored 999 without a key had its number
    // put there.
    EXPECT_EQ(view.accountText, "");
}

TEST_F(ProfileReaderTest, NoAccountAtAll_BuildsNoListAndCreatesNothing) {
    const StartAccount account = Choose();

    EXPECT_EQ(account.startNumber, "");
    // With no number the path keeps only its tail, and ReadStatusList takes such a path as "no
    // account".
    EXPECT_EQ(account.statusListPath, "\\CustomStatusList\\");
    EXPECT_TRUE(view.selectorItems.empty());
    EXPECT_TRUE(view.accountItems.empty());
    // Looking for accounts must not create the key when there is no number to start with.
    EXPECT_FALSE(reg->KeyExists(HKCU, OwnersKey()));
}

TEST_F(ProfileReaderTest, StoredNumberWithoutOwnersKey_CreatesOwnersKey) {
    Settings("[ICQStatFile]\n#01=1\n[Einstellungen]\n#01=555\n");

    const StartAccount account = Choose();

    // #02 is missing and so counts as true, but there is no LastOwner either, which leaves the
    // stored number.
    EXPECT_EQ(account.startNumber, "555");
    EXPECT_EQ(view.selectorText, "555");
    EXPECT_TRUE(account.ownerList.empty());
    // Unlike the case without any number, a stored number leads to the key being created, still
    // without an account in it.
    EXPECT_TRUE(reg->KeyExists(HKCU, OwnersKey()));
}

TEST_F(ProfileReaderTest, ValuesOfWrongType_RaiseRegistryErrors) {
    {
        SCOPED_TRACE("LastOwner as string");
        // The text holds a valid number, but the type is wrong and no conversion is tried.
        reg->SetString(HKCU, OwnersKey(), "LastOwner", "111");
        EXPECT_THROW(Choose(), PlatformError);
    }
    {
        SCOPED_TRACE("Name as binary");
        // Replaces the string by a proper number, so that the second call gets past LastOwner and
        // fails at the name instead.
        reg->SetDword(HKCU, OwnersKey(), "LastOwner", 111);
        reg->SetBinary(HKCU, AccountKey("111"), "Name", "Home");
        EXPECT_THROW(Choose(), PlatformError);
    }
}

// ---- the status list ----

TEST_F(ProfileReaderTest, ReadStatusList_DecodesEachValueByItsType) {
    const string a = "111";
    // The explicit length keeps the zero byte inside the text. It comes out as a line break,
    // "Ha\r\nllo", and does not end the string.
    reg->SetBinary(HKCU, EntryKey(a, 1), "Name", string("Ha\0llo", 6));
    // The bytes are UTF-8 with a zero at the end: C3 BC becomes the single byte FC, and the
    // closing zero is dropped.
    reg->SetBinary(HKCU, EntryKey(a, 1), "Description",
                   string("\xC3\xBC"
                          "ber\0",
                          6));
    reg->SetDword(HKCU, EntryKey(a, 1), "On", 1);
    reg->SetBinary(HKCU, EntryKey(a, 5), "Name", "Bin");
    // The same UTF-8 decoding applies when the description is stored as a string, so C3 A4 becomes
    // E4.
    reg->SetString(HKCU, EntryKey(a, 5), "Description", "Zeile\r\nzwei \xC3\xA4");
    reg->SetDword(HKCU, EntryKey(a, 5), "On", 0);
    // A key without values differs from a missing key: its state becomes 2, while entries without
    // a key get 0.
    reg->CreateKey(HKCU, EntryKey(a, 7));
    // Numbers other than 0 and 1 are kept as the state, but only 1 enables the entry.
    reg->SetDword(HKCU, EntryKey(a, 8), "On", 5);
    // The wrong type counts as a missing value, so this gives state 2 and not 1. Unlike in the
    // account choice, no error is raised.
    reg->SetString(HKCU, EntryKey(a, 9), "On", "1");
    // Neither an expandable string as name nor a number as description is accepted; both cells
    // come out empty.
    reg->SetValue(HKCU, EntryKey(a, 10), "Name", RegValue{regtype::ExpandSz, Utf16Value("x")});
    reg->SetDword(HKCU, EntryKey(a, 10), "Description", 7);
    reg->SetBinary(HKCU, EntryKey(a, 11), "Name", "");
    reg->SetDword(HKCU, EntryKey(a, 11), "On", 1);
    reg->SetString(HKCU, EntryKey(a, 29), "Name", "Last");

    // Whatever the table held before is replaced.
    for (int n = 1; n <= EntryCount; ++n) {
        table.SetTitle(n, "old");
        table.SetMessage(n, "old");
        table.SetEnabled(n, true);
        // A value that none of the expected rows has, so an entry that was skipped stands out.
        state[n] = 9;
    }

    Read("\\Software\\Mirabilis\\ICQ\\NewOwners\\111\\CustomStatusList\\");

    // Rows name the entries worth checking, including 2, 30 and 32, which have no key and must
    // lose their old content.
    struct Row {
        int n;
        string title, message;
        int32_t state;
        bool enabled;
    } rows[] = {
        {1, "Ha\r\nllo",
         "\xFC"
         "ber",
         1, true},
        {5, "Bin", "Zeile\r\nzwei \xE4", 0, false},
        {7, "", "", 2, false},
        {8, "", "", 5, false},
        {9, "", "", 2, false},
        {10, "", "", 2, false},
        {11, "", "", 1, true},
        {29, "Last", "", 2, false},
        {2, "", "", 0, false},
        {30, "", "", 0, false},
        {32, "", "", 0, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("entry " + std::to_string(r.n));
        EXPECT_EQ(table.Title(r.n), r.title);
        EXPECT_EQ(table.Message(r.n), r.message);
        EXPECT_EQ(state[r.n], r.state);
        EXPECT_EQ(table.Enabled(r.n), r.enabled);
    }
}

TEST_F(ProfileReaderTest, ReadStatusList_WithoutAccount_ClearsTheTable) {
    for (int n = 1; n <= EntryCount; ++n) {
        table.SetTitle(n, "old");
        table.SetEnabled(n, true);
        state[n] = 1;
    }
    // A path without a number still has to run through the whole table, or texts of the account
    // shown before would remain.
    Read("\\CustomStatusList\\");
    for (int n = 1; n <= EntryCount; ++n) {
        EXPECT_EQ(table.Title(n), "");
        EXPECT_FALSE(table.Enabled(n));
        EXPECT_EQ(state[n], 0);
    }
}

TEST_F(ProfileReaderTest, ReadStatusList_SelectsStoredUpdateMode) {
    // The initial mode matters for stored numbers that match no button, as these leave the view as
    // it was. A missing #03 selects mode 3.
    struct Case {
        const char* settings;
        int initial;
        int expected;
    } cases[] = {
        {"", 0, 3},
        {"[Einstellungen]\n#03=1\n", 0, 1},
        {"[Einstellungen]\n#03=2\n", 0, 2},
        {"[Einstellungen]\n#03=7\n", 2, 2},  // names no button: left as it was
        {"[Einstellungen]\n#03=0\n", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        Settings(c.settings);
        // Set again for each case, because the view keeps the mode that the case before selected.
        view.updateMode = c.initial;
        Read("\\CustomStatusList\\");
        EXPECT_EQ(view.updateMode, c.expected);
    }
}

// ---- choosing another account ----

TEST_F(ProfileReaderTest, AccountPathAt_MatchesByPositionInFreshEnumeration) {
    Account("111", "Home");
    Account("222");
    RegistryStore store(reg);
    // The position counts from zero in the list of account keys as the registry has it now, and
    // the names play no part.
    EXPECT_EQ(AccountPathAt(store, 0),
              "\\Software\\Mirabilis\\ICQ\\NewOwners\\111\\CustomStatusList\\");
    EXPECT_EQ(AccountPathAt(store, 1),
              "\\Software\\Mirabilis\\ICQ\\NewOwners\\222\\CustomStatusList\\");
    store.Free();
}

TEST_F(ProfileReaderTest, AccountPathAt_OutsideTheList_RaisesIndexError) {
    Account("111", "Home");
    Account("222");
    // Valid positions for two accounts are 0 and 1. The number in the message is the requested
    // index, so asking for 2 gives "(2)".
    struct Case {
        int index;
        const char* message;
    } cases[] = {
        {-1,
         "Listenindex \xFC"
         "berschreitet das Maximum (-1)"},
        {2,
         "Listenindex \xFC"
         "berschreitet das Maximum (2)"},
    };
    for (const Case& c : cases) {
        // A new store per case, since the error leaves the one before it released without Free.
        RegistryStore store(reg);
        try {
            AccountPathAt(store, c.index);
            // Records the failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << "no error for index " << c.index;
        } catch (const PlatformError& e) {
            EXPECT_EQ(string(e.what()), c.message);
        }
    }
}

TEST_F(ProfileReaderTest, AccountPathAt_NoOwnersKey_FailsAndLeavesRegistryAlone) {
    {
        RegistryStore store(reg);
        EXPECT_THROW(AccountPathAt(store, 0), PlatformError);
        // The handler ends with the error: the store is released unfreed.
    }
    // Checked after the store is gone, so a key created while it was being released would be
    // noticed too.
    EXPECT_FALSE(reg->KeyExists(HKCU, OwnersKey()));
}

TEST_F(ProfileReaderTest, HiveThatCannotBeWritten_StillListsAndSwitchesAccounts) {
    // Refuses write access for every root but otherwise behaves like the registry in memory, so
    // the test can still fill it directly.
    struct ReadOnlyRegistry : MemoryRegistry {
        bool CanWrite(RegRoot) override { return false; }
    };
    auto readOnly = std::make_shared<ReadOnlyRegistry>();
    readOnly->SetString(HKCU, AccountKey("111"), "Name", "Home");
    readOnly->CreateKey(HKCU, AccountKey("222"));
    readOnly->SetDword(HKCU, OwnersKey(), "LastOwner", 222);
    // Swapped in before Choose, which builds its store from this pointer.
    reg = readOnly;

    Choose();
    EXPECT_EQ(view.selectorItems, (std::vector<string>{"Home (111)", " (222)"}));
    RegistryStore store(reg);
    EXPECT_EQ(AccountPathAt(store, 1),
              "\\Software\\Mirabilis\\ICQ\\NewOwners\\222\\CustomStatusList\\");
}

TEST_F(ProfileReaderTest, OtherAccountRead_ReplacesEditedCells) {
    Account("111", "Home");
    Account("222");
    reg->SetString(HKCU, EntryKey("222", 3), "Name", "Zwei");
    table.SetTitle(3, "edited");
    // Account 222 has entry 3 but no entry 4, so one edited cell is overwritten and the other must
    // be cleared.
    table.SetTitle(4, "edited");
    RegistryStore store(reg);
    const string path = AccountPathAt(store, 1);
    // Read opens a store of its own on the same registry, so this one is finished first.
    store.Free();
    Read(path);
    EXPECT_EQ(table.Title(3), "Zwei");
    EXPECT_EQ(table.Title(4), "");
}

// ---- ICQ version ----

TEST(IcqVersionTest, ReadsDecimalVersionOrFails) {
    const string prefs = "software\\mirabilis\\icq\\DefaultPrefs";
    // Value and expectation are optional independently: no value means that it is missing from the
    // key, no expectation means that an error with the given text is due. Leading blanks are
    // accepted and a trailing one is not. A missing value gives the same message as an empty one.
    struct Case {
        const char* what;
        std::optional<string> value;  // nullopt: value missing
        std::optional<int> expected;  // nullopt: error
        const char* error;
    } cases[] = {
        {"current", string("2050"), 2050, ""},
        {"older", string("2049"), 2049, ""},
        {"leading blanks", string("  2050"), 2050, ""},
        {"not a number", string("20x0"), std::nullopt, "'20x0' ist kein g\xFCltiger Integerwert"},
        {"trailing blank", string("2050 "), std::nullopt,
         "'2050 ' ist kein g\xFCltiger Integerwert"},
        {"empty", string(""), std::nullopt, "'' ist kein g\xFCltiger Integerwert"},
        {"missing", std::nullopt, std::nullopt, "'' ist kein g\xFCltiger Integerwert"},
        {"too large", string("99999999999"), std::nullopt,
         "'99999999999' ist kein g\xFCltiger Integerwert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto reg = std::make_shared<MemoryRegistry>();
        // The key exists in every case. Without it the result would be "no version" instead of an
        // error.
        reg->CreateKey(RegRoot::LocalMachine, prefs);
        if (c.value) reg->SetString(RegRoot::LocalMachine, prefs, "ICQLite Version", *c.value);
        RegistryStore store(reg);
        if (c.expected) {
            EXPECT_EQ(ReadIcqVersion(store), c.expected);
        } else {
            try {
                ReadIcqVersion(store);
                ADD_FAILURE() << "no error";
            } catch (const PlatformError& e) {
                EXPECT_EQ(string(e.what()), c.error);
            }
        }
    }
}

TEST(IcqVersionTest, NoKeyOrNoString) {
    auto reg = std::make_shared<MemoryRegistry>();
    {
        RegistryStore store(reg);
        // No key at all is an ordinary answer, an empty optional, and raises nothing.
        EXPECT_EQ(ReadIcqVersion(store), std::nullopt);
    }
    // The number would be a valid version, but only a string is accepted, so the type alone causes
    // the error.
    reg->SetDword(RegRoot::LocalMachine, "software\\mirabilis\\icq\\DefaultPrefs",
                  "ICQLite Version", 2050);
    RegistryStore store(reg);
    EXPECT_THROW(ReadIcqVersion(store), PlatformError);
}

}  // namespace
