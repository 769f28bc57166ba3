// The real registry agent under the real Wine, on a fresh 64-bit prefix:
// every value type round-trips exactly, key paths are data, the 32-bit view
// reaches Wow6432Node, and a failed apply puts every old value back.

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "agent_codec.h"
#include "agent_process.h"
#include "agent_test_values.h"
#include "wine_live.h"

using namespace agent;
using namespace std::chrono_literals;

// Sends requests to one agent process that SetUpTestSuite starts on a temporary prefix and
// TearDownTestSuite removes together with its server. The tests share that agent through static
// helpers, and the registry keeps what earlier tests wrote, so they work with separate names below
// QuendelTest. SetUp skips a test when Wine cannot be started, but fails it when Wine starts and
// the agent gives no answer. The test that closes the agent has to stay last.
extern char** environ;

namespace {

constexpr uint8_t kUser = AGENT_ROOT_CURRENT_USER;
constexpr uint8_t kMachine = AGENT_ROOT_LOCAL_MACHINE;

class AgentUnderWine : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // X's.
        char dir[] = "/tmp/quendel-agent-wine-XXXXXX";
        // On failure prefixDir_ stays empty and agent_ null: SetUp then fails the tests, and the
        // teardown has nothing to delete.
        if (!::mkdtemp(dir)) return;
        prefixDir_ = dir;
        // Names a directory that does not exist yet, so that Wine makes a new prefix there.
        prefix_ = prefixDir_ + "/prefix";
        try {
            agent_ = std::make_unique<AgentProcess>(
                std::vector<std::string>{"wine", QUENDEL_AGENT64}, Environment());
        } catch (const AgentError& e) {
            skipReason_ = std::string("Wine cannot be started: ") + e.what();
            return;
        }
        // The first start makes the prefix: that takes a while.
        try {
            hello_ = DecodeAnswer(AGENT_OP_HELLO, agent_->Exchange(EncodeRequest(Request{}), 180s));
        } catch (const AgentError& e) {
            // Kept as text so that SetUp can report it for every test, along with what the agent
            // wrote to stderr.
            startError_ = std::string(e.what()) + "\n" + e.stderrTail;
        }
    }

    static void TearDownTestSuite() {
        if (agent_) {
            // Comes before the server is killed, so that the agent can end by itself when its
            // input closes.
            agent_->Close(5s);
            agent_.reset();
        }
        if (!prefixDir_.empty()) {
            // Nothing of this prefix may linger: its server goes too.
            RunAndWait({"wineserver", "-k"});
            std::error_code ignored;
            // With an error_code, remove_all does not throw over what it cannot delete, and
            // leftovers do not fail the suite.
            std::filesystem::remove_all(prefixDir_, ignored);
        }
    }

    // Reads prefix_, which must be set before this is called.
    static std::vector<std::pair<std::string, std::string>> Environment() {
        return {{"WINEPREFIX", prefix_},
                {"WINEDEBUG", "-all"},
                // No Mono or Gecko installer, no window when the prefix is made.
                {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                {"DISPLAY", ""}};
    }

    // Runs a program found through PATH with this process's environment plus the prefix, and waits
    // for it to end. Its exit status is dropped, and a program that cannot be started is passed
    // over silently.
    static void RunAndWait(std::vector<std::string> argv) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        env.push_back("WINEPREFIX=" + prefix_);
        // These arrays point into the strings of argv and env, so both must be complete first: a
        // later push_back could move the strings and leave the pointers dangling. A null pointer
        // has to end each array.
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid;
        if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) == 0) {
            ::waitpid(pid, nullptr, 0);
        }
    }

    void SetUp() override {
        // Checked first, because without Wine there is no agent and the assertions below would
        // turn a skip into a failure.
        if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
        ASSERT_TRUE(startError_.empty())
            << "Wine started, but the agent did not answer: " << startError_;
        // An agent that died or timed out in an earlier test is noticed here, before the test body
        // runs.
        ASSERT_TRUE(agent_ && agent_->Usable());
    }

    static Answer Ask(const Request& request) {
        return DecodeAnswer(request.op, agent_->Exchange(EncodeRequest(request), 15s));
    }

    static Answer Get(uint8_t root, uint8_t view, std::u16string path, std::u16string name) {
        Request r;
        r.op = AGENT_OP_GET_VALUE;
        r.key = KeyRef{root, view, std::move(path)};
        r.name = std::move(name);
        return Ask(r);
    }

    // A status other than found or not found is recorded as a failure and then counts as missing.
    // EXPECT is used because ASSERT works only in functions that return void.
    static bool Exists(uint8_t root, uint8_t view, std::u16string path) {
        Request r;
        r.op = AGENT_OP_KEY_EXISTS;
        r.key = KeyRef{root, view, std::move(path)};
        const Answer a = Ask(r);
        EXPECT_TRUE(a.status == AGENT_OK || a.status == AGENT_NOT_FOUND);
        return a.status == AGENT_OK;
    }

    static Change SetChange(std::u16string path, std::u16string name, Value value,
                            uint8_t root = kUser, uint8_t view = AGENT_VIEW_NATIVE) {
        return Change{AGENT_CHANGE_SET, KeyRef{root, view, std::move(path)}, std::move(name),
                      std::move(value)};
    }

    // Keeps the order of the changes; the index in an error answer counts into this list.
    static Answer Apply(std::vector<Change> changes) {
        Request r;
        r.op = AGENT_OP_APPLY;
        r.changes = std::move(changes);
        return Ask(r);
    }

    // Static because GoogleTest makes a new fixture object for each test, while prefix and agent
    // must last for the whole suite.
    static inline std::string prefixDir_, prefix_, skipReason_, startError_;
    static inline std::unique_ptr<AgentProcess> agent_;
    static inline Answer hello_;
};

TEST_F(AgentUnderWine, SaysItIsTheSixtyFourBitFlavour) {
    EXPECT_EQ(hello_.status, AGENT_OK);
    EXPECT_EQ(hello_.version, uint32_t(AGENT_PROTOCOL_VERSION));
    EXPECT_EQ(hello_.bits, 64u);
}

TEST_F(AgentUnderWine, EveryValueTypeRoundTripsExactly) {
    const std::u16string key = u"Software\\QuendelTest\\Types";
    std::vector<Change> changes;
    for (const auto& c : EveryValueType()) changes.push_back(SetChange(key, c.name, c.value));
    const Answer applied = Apply(changes);
    ASSERT_EQ(applied.status, AGENT_OK) << "step " << int(applied.error.step) << " change "
                                        << applied.error.index << " code " << applied.error.code;

    for (const auto& c : EveryValueType()) {
        SCOPED_TRACE(c.label);
        const Answer got = Get(kUser, AGENT_VIEW_NATIVE, key, c.name);
        ASSERT_EQ(got.status, AGENT_OK);
        EXPECT_EQ(got.value.type, c.value.type);
        EXPECT_EQ(got.value.data, c.value.data);
    }

    Request list;
    list.op = AGENT_OP_LIST_VALUES;
    list.key = KeyRef{kUser, AGENT_VIEW_NATIVE, key};
    const Answer all = Ask(list);
    ASSERT_EQ(all.status, AGENT_OK);
    // The count catches additional values and the loop below missing or altered ones, so no order
    // of the listing is assumed.
    EXPECT_EQ(all.values.size(), EveryValueType().size());
    for (const auto& c : EveryValueType()) {
        bool found = false;
        for (const auto& v : all.values) found = found || (v.name == c.name && v.value == c.value);
        EXPECT_TRUE(found) << c.label;
    }
}

TEST_F(AgentUnderWine, KeyPathsAreData) {
    const std::u16string parent = u"Software\\QuendelTest\\NewOwners";
    // Looks like lines of a .reg file: a section header and the deletion of a value. It holds no
    // backslash, so it must end up as one single key name.
    const std::u16string evil = u"123\r\n[HKEY_LOCAL_MACHINE]\r\n\"x\"=-";
    ASSERT_EQ(Apply({SetChange(parent + u"\\" + evil, u"Name", Value{3, "Evil"})}).status,
              AGENT_OK);
    Request list;
    list.op = AGENT_OP_LIST_KEYS;
    list.key = KeyRef{kUser, AGENT_VIEW_NATIVE, parent};
    const Answer keys = Ask(list);
    ASSERT_EQ(keys.status, AGENT_OK);
    EXPECT_EQ(keys.subkeys, std::vector<std::u16string>{evil});
    EXPECT_EQ(Get(kUser, AGENT_VIEW_NATIVE, parent + u"\\" + evil, u"Name").value.data, "Evil");
}

TEST_F(AgentUnderWine, TheThirtyTwoBitViewIsWow6432Node) {
    const Value version{4, std::string("\x01\x05\x00\x00", 4)};
    ASSERT_EQ(Apply({SetChange(u"Software\\QuendelTest\\ICQ", u"ICQLite Version", version, kMachine,
                               AGENT_VIEW_32)})
                  .status,
              AGENT_OK);
    EXPECT_EQ(Get(kMachine, AGENT_VIEW_NATIVE, u"Software\\Wow6432Node\\QuendelTest\\ICQ",
                  u"ICQLite Version")
                  .value,
              version);
    EXPECT_EQ(Get(kMachine, AGENT_VIEW_32, u"Software\\QuendelTest\\ICQ", u"ICQLite Version").value,
              version);
    // Shows that the write was redirected and did not land in the native key as well.
    EXPECT_FALSE(Exists(kMachine, AGENT_VIEW_NATIVE, u"Software\\QuendelTest\\ICQ"));
}

TEST_F(AgentUnderWine, AFailedApplyRestoresEveryOldValueExactly) {
    const std::u16string key = u"Software\\QuendelTest\\Restore";
    // Old values that a restore by way of text or of the type's usual size would damage: NULs
    // inside a string, a DWORD of two bytes, a string of three bytes.
    const Value oldText{1, Utf16Bytes(std::u16string(u"ab\0cd\0", 6))};
    const Value oldShort{4, std::string("\x34\x12", 2)};
    const Value oldOdd{1, std::string("a\0b", 3)};
    ASSERT_EQ(Apply({SetChange(key, u"Text", oldText), SetChange(key, u"Short", oldShort),
                     SetChange(key, u"Odd", oldOdd)})
                  .status,
              AGENT_OK);

    // Wine refuses a key name over 256 units and a value name over 16,383.
    const std::u16string longKey(300, u'k');
    // One unit over the limit.
    const std::u16string longName(16384, u'n');
    // Both key cases use the same long name and differ in its parent. Directly below the existing
    // key, reading the old state already fails; below the missing NewParent, the failure comes
    // only when keys are created.
    const struct {
        const char* label;
        Change failing;
        uint8_t step;
    } cases[] = {
        {"a key name Wine refuses even to look up",
         SetChange(key + u"\\" + longKey, u"v", Value{3, "x"}), AGENT_STEP_READ},
        {"a key that cannot be created below a new one",
         SetChange(key + u"\\NewParent\\" + longKey, u"v", Value{3, "x"}), AGENT_STEP_CREATE_KEY},
        {"a value that cannot be written", SetChange(key, longName, Value{3, "x"}),
         AGENT_STEP_WRITE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Before the failing change come three overwrites, one of which also changes the type,
        // then a new value and a path that needs two new keys, so undoing has to cover each sort.
        // Every case starts from the old values only if the one before restored them.
        const Answer failed = Apply({
            SetChange(key, u"Text", Value{1, Utf16Bytes(std::u16string(u"new\0", 4))}),
            SetChange(key, u"Short", Value{4, std::string("\x00\x00\x00\x00", 4)}),
            SetChange(key, u"Odd", Value{3, ""}),
            SetChange(key, u"Added", Value{3, "added"}),
            SetChange(key + u"\\NewKey\\Deeper", u"v", Value{3, "x"}),
            c.failing,
        });
        ASSERT_EQ(failed.status, AGENT_ERROR);
        // Counted from 0: five good changes precede the failing one.
        EXPECT_EQ(failed.error.index, 5u);
        EXPECT_EQ(failed.error.step, c.step);
        // This is only the agent's own word; the reads below check it.
        EXPECT_TRUE(failed.error.restored);

        EXPECT_EQ(Get(kUser, AGENT_VIEW_NATIVE, key, u"Text").value, oldText);
        EXPECT_EQ(Get(kUser, AGENT_VIEW_NATIVE, key, u"Short").value, oldShort);
        EXPECT_EQ(Get(kUser, AGENT_VIEW_NATIVE, key, u"Odd").value, oldOdd);
        EXPECT_EQ(Get(kUser, AGENT_VIEW_NATIVE, key, u"Added").status, AGENT_NOT_FOUND);
        EXPECT_FALSE(Exists(kUser, AGENT_VIEW_NATIVE, key + u"\\NewKey"));
        // Matters for the second case, where NewParent may be made on the way to the long name and
        // must go again.
        EXPECT_FALSE(Exists(kUser, AGENT_VIEW_NATIVE, key + u"\\NewParent"));
    }
}

TEST_F(AgentUnderWine, ALaterChangeOfTheSameValueInABatchWins) {
    const std::u16string key = u"Software\\QuendelTest\\Twice";
    // Registry names match regardless of case, so both changes mean the same value although their
    // strings differ.
    const Answer answer =
        Apply({SetChange(key, u"Name", Value{3, "first"}),
               SetChange(u"SOFTWARE\\QuendelTest\\twice", u"NAME", Value{3, "second"})});
    ASSERT_EQ(answer.status, AGENT_OK) << "the first write's read-back is not held against it";
    // The inner parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(Get(kUser, AGENT_VIEW_NATIVE, key, u"Name").value, (Value{3, "second"}));
}

TEST_F(AgentUnderWine, DeletesValuesAndWholeKeys) {
    const std::u16string key = u"Software\\QuendelTest\\Delete";
    ASSERT_EQ(Apply({SetChange(key, u"Keep", Value{3, "k"}), SetChange(key, u"Drop", Value{3, "d"}),
                     SetChange(key + u"\\Sub\\Deeper", u"v", Value{3, "x"})})
                  .status,
              AGENT_OK);
    Change dropValue{AGENT_CHANGE_DELETE_VALUE, KeyRef{kUser, AGENT_VIEW_NATIVE, key}, u"Drop", {}};
    // Sub still has the subkey Deeper, so the whole subtree must go, not just an empty key.
    Change dropKey{
        AGENT_CHANGE_DELETE_KEY, KeyRef{kUser, AGENT_VIEW_NATIVE, key + u"\\Sub"}, u"", {}};
    // Deleting a key that does not exist counts as done; otherwise this change would fail the
    // whole batch.
    Change dropMissing{
        AGENT_CHANGE_DELETE_KEY, KeyRef{kUser, AGENT_VIEW_NATIVE, key + u"\\None"}, u"", {}};
    ASSERT_EQ(Apply({dropValue, dropKey, dropMissing}).status, AGENT_OK);
    EXPECT_EQ(Get(kUser, AGENT_VIEW_NATIVE, key, u"Drop").status, AGENT_NOT_FOUND);
    EXPECT_EQ(Get(kUser, AGENT_VIEW_NATIVE, key, u"Keep").value, (Value{3, "k"}));
    EXPECT_FALSE(Exists(kUser, AGENT_VIEW_NATIVE, key + u"\\Sub"));
}

TEST_F(AgentUnderWine, MalformedRequestsAreRefusedAndTheAgentGoesOn) {
    // A name holding a NUL cannot pass the registry API; it is refused, not cut.
    const Answer nul =
        Apply({SetChange(u"Software\\QuendelTest", std::u16string(u"a\0b", 3), Value{3, "x"})});
    EXPECT_EQ(nul.status, AGENT_BAD_REQUEST);
    // A name cut at the NUL would have left a value called "a" here.
    EXPECT_EQ(Get(kUser, AGENT_VIEW_NATIVE, u"Software\\QuendelTest", u"a").status,
              AGENT_NOT_FOUND);
    // A body of one byte with an op the agent does not know, sent as it is, without EncodeRequest.
    const std::string unknown("\x63", 1);
    EXPECT_EQ(DecodeAnswer(0x63, agent_->Exchange(unknown, 15s)).status, AGENT_BAD_REQUEST);
    // The same process must still answer a HELLO after both refusals.
    EXPECT_EQ(Ask(Request{}).status, AGENT_OK);
}

// The live backend finds the running server, starts its own agent with
// that server's wine, and reads and writes through it exactly.
TEST_F(AgentUnderWine, TheLiveBackendGoesThroughTheAgent) {
    WineLiveOptions options;
    options.agentDir = std::filesystem::path(QUENDEL_AGENT64).parent_path().string();
    // Declared before backend, so it outlives the callback that refers to it.
    int agentStarts = 0;
    options.agentStarted = [&agentStarts] { ++agentStarts; };
    const auto backend = MakeWinePrefixRegistry(prefix_, options);
    WinePrefixRegistry& live = *backend;
    // The suite's own agent keeps the prefix's server running for the backend to find.
    live.BeginSession();
    ASSERT_TRUE(live.Live()) << "the server of the prefix is found";
    std::vector<RegChange> changes;
    for (const auto& c : EveryValueType()) {
        // Leaves out the entry whose name has line breaks, brackets and a quote; the default value
        // with its empty name stays in.
        if (c.name.find_first_of(u"\r\n[]\"") != std::u16string::npos) continue;
        changes.push_back(RegChange{RegRoot::CurrentUser, "Software\\QuendelTest\\Live",
                                    std::string(c.name.begin(), c.name.end()),
                                    RegValue{c.value.type, c.value.data}});
    }
    changes.push_back(RegChange{RegRoot::LocalMachine, "Software\\QuendelTest\\Prefs",
                                std::string("ICQLite Version"), RegValue{1, Utf16Bytes(u"5.1")}});
    live.Apply(changes);
    // The values are read back in a second session, and the count at the end demands that it goes
    // on with the agent already started.
    live.BeginSession();
    for (const auto& change : changes) {
        SCOPED_TRACE(*change.valueName);
        const auto got = live.GetValue(change.root, change.path, *change.valueName);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->type, change.value.type);
        EXPECT_EQ(got->data, change.value.data);
    }
    // Asks the suite's agent, a different process from the backend's, so the write is confirmed
    // independently.
    EXPECT_EQ(Get(kMachine, AGENT_VIEW_NATIVE, u"Software\\Wow6432Node\\QuendelTest\\Prefs",
                  u"ICQLite Version")
                  .status,
              AGENT_OK)
        << "the local machine as a 32-bit program sees it";
    EXPECT_EQ(agentStarts, 1);
}

// agent_ stays set afterwards, so TearDownTestSuite calls Close a second time on an agent that has
// already ended.
TEST_F(AgentUnderWine, EndsWhenItsInputCloses) {
    // Last: the suite's agent goes away here.
    EXPECT_TRUE(agent_->Close(10s));
}

}  // namespace
