// Tests of writing the status table back into a registry in memory.

#include "profile_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "error.h"
#include "memory_registry.h"
#include "profile_test_support.h"
#include "registry_store.h"

namespace {

using std::string;
const RegRoot HKCU = RegRoot::CurrentUser;
// Names the same list as EntryKey("111", n) does, but with a leading and a trailing backslash.
// ApplyStatusList takes this form, while direct lookups in the hive use the relative keys without
// them.
const string ListPath = "\\Software\\Mirabilis\\ICQ\\NewOwners\\111\\CustomStatusList\\";

// Everything an apply may touch, to compare before and after.
using Snapshot = std::map<string, string>;

// Key existence is recorded apart from the values, so a key left behind without values still shows
// as a difference. Missing values become "-" through Show, and the loop runs to EntryCount, so it
// also covers entries 30 to 32, which the set-up never creates.
Snapshot Take(MemoryRegistry& reg, const string& account = "111") {
    Snapshot s;
    s["key:" + AccountKey(account)] = reg.KeyExists(HKCU, AccountKey(account)) ? "yes" : "no";
    for (int n = 1; n <= EntryCount; ++n) {
        const string key = EntryKey(account, n);
        s["key:" + key] = reg.KeyExists(HKCU, key) ? "yes" : "no";
        for (const char* name : {"LineNumber", "On", "Name", "Description", "Extra"})
            s[key + "=" + name] = Show(reg.GetValue(HKCU, key, name));
    }
    return s;
}

// The registry, the table and the states start out disagreeing on purpose, so an apply that skips
// one of them is noticed. Entry 6, for example, has "On" 0 in the registry and state 2, but is
// ticked in the table, so both must end as 1.
class ProfileWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An account as ICQ leaves it: binary texts, 29 entries, one "On"
        // missing, another value beside ICQ's four.
        reg->SetString(HKCU, AccountKey("111"), "Name", "Home");
        for (int n = 1; n <= 29; ++n) {
            // The explicit lengths keep the embedded NUL; built from a plain literal, the string
            // would stop at "T" and lose the two bytes after it.
            reg->SetBinary(HKCU, EntryKey("111", n), "Name", string("T\0x", 3));
            reg->SetBinary(HKCU, EntryKey("111", n), "Description", string("M\0", 2));
            reg->SetDword(HKCU, EntryKey("111", n), "On", n % 2);
        }
        // Has to follow the loop, which would otherwise put the DWORD 0 back for entry 4.
        reg->SetValue(HKCU, EntryKey("111", 4), "On", RegValue{regtype::None, ""});
        reg->SetString(HKCU, EntryKey("111", 6), "Extra", "bleibt");
        for (int n = 1; n <= EntryCount; ++n) {
            table.SetTitle(n, "Titel " + std::to_string(n));
            table.SetMessage(n, "");
            table.SetEnabled(n, n % 3 == 0);
            // Even entries start at 2, a state no entry has after a successful apply, where the
            // tests expect only 0 or 1.
            state[n] = n % 2 ? 1 : 2;
        }
        // The literal is split because "e" is a hex digit and would otherwise be read as part of
        // the \xDF escape.
        table.SetTitle(2,
                       "Gr\xFC\xDF"
                       "e");
        table.SetMessage(2, "Zeile\r\nzwei caf\xE9");
    }

    string Value(int n, const char* name, const string& account = "111") {
        return Show(reg->GetValue(HKCU, EntryKey(account, n), name));
    }

    // Shared with the code under test, so a test can look into the same registry after
    // ApplyStatusList returns or throws.
    std::shared_ptr<MemoryRegistry> reg = std::make_shared<MemoryRegistry>();
    MemoryStatusTable table;
    EntryState state;
};

TEST_F(ProfileWriterTest, Apply_WritesAll32EntriesAsStringsAndDwordsInOneCommit) {
    const int appliesBefore = reg->applyCount;
    EXPECT_EQ(ApplyStatusList(ListPath, table, state, reg), ApplyResult::Complete);
    // All 128 value writes, four for each of 32 entries, must arrive in a single commit.
    EXPECT_EQ(reg->applyCount, appliesBefore + 1);

    for (int n = 1; n <= EntryCount; ++n) {
        SCOPED_TRACE("entry " + std::to_string(n));
        // The states must follow what was written: entry 2 goes from 2 to 0, entry 3 stays at 1.
        EXPECT_EQ(state[n], n % 3 == 0 ? 1 : 0);
        EXPECT_EQ(Value(n, "LineNumber"), Show(RegValue{regtype::Dword, DwordValue(n)}));
        EXPECT_EQ(Value(n, "On"), Show(RegValue{regtype::Dword, DwordValue(n % 3 == 0 ? 1 : 0)}));
        // Entry 2 carries the non-ASCII texts and is compared separately after the loop.
        if (n != 2) {
            EXPECT_EQ(Value(n, "Name"),
                      Show(RegValue{regtype::Sz, Utf16Value("Titel " + std::to_string(n))}));
            EXPECT_EQ(Value(n, "Description"), Show(RegValue{regtype::Sz, Utf16Value("")}));
        }
    }
    // Umlauts go out as their UTF-8 pairs, other letters as one character.
    EXPECT_EQ(Value(2, "Name"), Show(RegValue{regtype::Sz, Utf16Value("Gr\xC3\xBC\xC3\x9F"
                                                                      "e")}));
    EXPECT_EQ(Value(2, "Description"),
              Show(RegValue{regtype::Sz, Utf16Value("Zeile\r\nzwei caf\xE9")}));
    // Values beside ICQ's four are left alone.
    EXPECT_EQ(Value(6, "Extra"), Show(RegValue{regtype::Sz, Utf16Value("bleibt")}));
}

TEST_F(ProfileWriterTest, Apply_ToStoredNumberWithoutKey_CreatesTheWholePath) {
    const string path = "\\Software\\Mirabilis\\ICQ\\NewOwners\\999\\CustomStatusList\\";
    EXPECT_EQ(ApplyStatusList(path, table, state, reg), ApplyResult::Complete);
    for (int n = 1; n <= EntryCount; ++n)
        EXPECT_EQ(Value(n, "LineNumber", "999"), Show(RegValue{regtype::Dword, DwordValue(n)}));
}

TEST_F(ProfileWriterTest, Apply_WithoutAccount_WritesNothing) {
    const Snapshot before = Take(*reg);
    const EntryState stateBefore = state;
    const int appliesBefore = reg->applyCount;

    EXPECT_EQ(ApplyStatusList("\\CustomStatusList\\", table, state, reg), ApplyResult::NoAccount);

    EXPECT_EQ(reg->applyCount, appliesBefore);
    // Take looks only below the account key, so a list created by mistake at the root of the hive
    // needs its own check.
    EXPECT_FALSE(reg->KeyExists(HKCU, "CustomStatusList"));
    EXPECT_EQ(Take(*reg), before);
    EXPECT_EQ(state.values, stateBefore.values);
}

TEST_F(ProfileWriterTest, FailedWrite_LeavesRegistryAndStatesAsBefore) {
    // The first write, one in the middle of an entry, the last of all.
    for (int failAt : {1, 7, 66, 128}) {
        SCOPED_TRACE("write " + std::to_string(failAt));
        // The registry is shared by all four rounds, so the snapshot is taken anew before each
        // failure is armed.
        const Snapshot before = Take(*reg);
        const EntryState stateBefore = state;
        // With four writes per entry, write 7 falls in entry 2 and write 66 in entry 17 (writes 65
        // to 68), so whole entries have already gone through before the refusal.
        reg->FailOnWrite(failAt, "Fehler beim Schreiben");

        EXPECT_THROW(ApplyStatusList(ListPath, table, state, reg), PlatformError);

        EXPECT_EQ(Take(*reg), before);
        EXPECT_EQ(state.values, stateBefore.values);
    }
}

TEST_F(ProfileWriterTest, FailedCommit_PropagatesAndLeavesRegistryAsBefore) {
    const Snapshot before = Take(*reg);
    const EntryState stateBefore = state;
    // Here every value write is accepted and only the commit fails, unlike in the test before.
    reg->FailNextApply("In user.reg kann nicht geschrieben werden");
    try {
        ApplyStatusList(ListPath, table, state, reg);
        // Reached only when nothing was thrown; without it, a silent success would pass the test.
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(string(e.what()), "In user.reg kann nicht geschrieben werden");
    }
    EXPECT_EQ(Take(*reg), before);
    EXPECT_EQ(state.values, stateBefore.values);

    // The next apply goes through.
    EXPECT_EQ(ApplyStatusList(ListPath, table, state, reg), ApplyResult::Complete);
}

TEST_F(ProfileWriterTest, HiveThatCannotBeWritten_IsAnErrorNotASuccess) {
    struct ReadOnlyRegistry : MemoryRegistry {
        bool CanWrite(RegRoot) override { return false; }
    };
    auto readOnly = std::make_shared<ReadOnlyRegistry>();
    // Seeds the store directly, which does not count as an apply, so the count can be compared
    // with 0 at the end.
    readOnly->SetDword(HKCU, EntryKey("111", 1), "On", 1);
    const EntryState stateBefore = state;
    try {
        ApplyStatusList(ListPath, table, state, readOnly);
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        // The message names the list path exactly as the caller passed it, backslashes included.
        EXPECT_EQ(string(e.what()), "In " + ListPath + " kann nicht geschrieben werden");
    }
    EXPECT_EQ(state.values, stateBefore.values);
    EXPECT_EQ(readOnly->applyCount, 0);
}

// The rows cover a match regardless of letter case, a list directly at the root, and a path whose
// account number between the backslashes is empty.
TEST(StatusListHasAccountTest, OnlyAListBelowNewOwnersCounts) {
    struct Case {
        const char* path;
        bool expected;
    } cases[] = {
        {"\\Software\\Mirabilis\\ICQ\\NewOwners\\111\\CustomStatusList\\", true},
        {"\\software\\mirabilis\\icq\\newowners\\111\\CustomStatusList\\", true},
        {"\\CustomStatusList\\", false},
        {"\\Software\\Mirabilis\\ICQ\\NewOwners\\\\CustomStatusList\\", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusListHasAccount(c.path), c.expected) << c.path;
}

}  // namespace
