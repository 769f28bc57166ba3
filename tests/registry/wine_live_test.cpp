// Finding a running wineserver (also one with a /tmp of its own, and a
// runner's own), and the live registry backend against the stand-in agent, started
// by a fake "wine" while a (pretended) wineserver holds its lock: every value type comes through
// exactly, the agent is kept and restarted once, and a dead, garbling or silent agent or a missing
// Wine is a clear error.

#include "wine_live.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "agent_codec.h"
#include "cp1252.h"
#include "error.h"
#include "named_pipe.h"
#include "registry_store.h"
#include "test_services.h"
#include "wine_reg_format.h"
#include "wine_registry.h"
#include "wine_server_stub.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string Utf16(const std::u16string& s) {
    return winereg::BytesFromUtf16(s);
}

// The value's type and bytes, for comparisons ("missing" when there is none).
std::string Dump(const std::optional<RegValue>& v) {
    return v ? std::to_string(v->type) + ":" + v->data : "missing";
}

const std::string kEntry1 = "Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList\\1";

// A prefix with the fixture hives and a Debian-style server folder, a fake
// "wine" first on PATH that logs its arguments and runs the stand-in agent
// (with the options in the file "once" for its next start only), and the
// stand-in's registry in the file "state".
class AgentLive : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string root = dir.path().toStdString();
        prefix = root + "/prefix";
        fake = root + "/fake";
        agents = root + "/agents";
        fs::create_directories(prefix);
        fs::create_directories(fake + "/bin");
        fs::create_directories(agents);
        fs::copy_file(FixturePath("user.reg"), prefix + "/user.reg");
        fs::copy_file(FixturePath("system.reg"), prefix + "/system.reg");
        WriteAll(agents + "/quendel-agent64.exe", "MZ");
        WriteAll(agents + "/quendel-agent32.exe", "MZ");
        WriteAll(prefix + "/wineserver", "wine-test-server\n");
        serverDir = root + "/tmp/wine-test-server/" + WineServerFolderName(prefix);
        fs::create_directories(serverDir);
        WriteAll(serverDir + "/lock", "");
        WriteAll(fake + "/bin/wine",
                 "#!/bin/sh\n"
                 "echo \"$* WINEPREFIX=$WINEPREFIX\" >> \"$FAKE_WINE/log\"\n"
                 "args=\n"
                 "if [ -f \"$FAKE_WINE/once\" ]; then args=$(cat \"$FAKE_WINE/once\"); rm "
                 "\"$FAKE_WINE/once\"; fi\n"
                 "exec \"" QUENDEL_STANDIN_AGENT "\" --state \"$FAKE_WINE/state\" $args\n");
        fs::permissions(fake + "/bin/wine", fs::perms::owner_all);
        oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (fake + "/bin:" + oldPath).c_str(), 1);
        ::setenv("TMPDIR", (root + "/tmp").c_str(), 1);
        ::setenv("FAKE_WINE", fake.c_str(), 1);
        options.agentDir = agents;
        options.laterWait = 2s;
        options.agentStarted = [this] { ++agentStarts; };
    }
    void TearDown() override {
        registry.reset();
        ::setenv("PATH", oldPath.c_str(), 1);
        ::unsetenv("TMPDIR");
        ::unsetenv("FAKE_WINE");
    }

    WinePrefixRegistry& Registry() {
        if (!registry) registry = MakeWinePrefixRegistry(prefix, options);
        return *registry;
    }
    std::shared_ptr<WinePrefixRegistry> Backend() {
        Registry();
        return registry;
    }
    std::string Log() { return fs::exists(fake + "/log") ? ReadAll(fake + "/log") : ""; }
    // The next start of the stand-in gets these options.
    void Once(const std::string& args) { WriteAll(fake + "/once", args); }

    // Puts values into the stand-in's registry before it starts.
    void Seed(const std::vector<agent::Change>& changes) {
        agent::Request apply;
        apply.op = AGENT_OP_APPLY;
        apply.changes = changes;
        std::string state = fs::exists(fake + "/state") ? ReadAll(fake + "/state") : "";
        WriteAll(fake + "/state", state + agent::Frame(agent::EncodeRequest(apply)));
    }
    static agent::Change Set(const std::string& path, const std::u16string& name, RegValue value,
                             uint8_t root = AGENT_ROOT_CURRENT_USER) {
        return agent::Change{
            AGENT_CHANGE_SET,
            agent::KeyRef{root, AGENT_VIEW_NATIVE, std::u16string(path.begin(), path.end())},
            name,
            {value.type, value.data}};
    }

    std::string ErrorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const PlatformError& e) {
            return e.what();
        }
        ADD_FAILURE() << "no error";
        return "";
    }

    QTemporaryDir dir;
    std::string prefix, fake, agents, serverDir, oldPath;
    WineLiveOptions options;
    std::shared_ptr<WinePrefixRegistry> registry;
    int agentStarts = 0;  // by any registry of the test
};

struct TypeCase {
    const char* label;
    RegValue value;
};

const TypeCase kTypes[] = {
    {"string", {regtype::Sz, Utf16(std::u16string(u"Home\0", 5))}},
    {"string with an embedded NUL", {regtype::Sz, Utf16(std::u16string(u"ab\0cd\0", 6))}},
    {"string of odd length", {regtype::Sz, std::string("a\0b", 3)}},
    {"string without terminator", {regtype::Sz, Utf16(u"abc")}},
    {"expandable string", {regtype::ExpandSz, Utf16(std::u16string(u"%A%\0", 4))}},
    {"DWORD", {regtype::Dword, std::string("\x01\x00\x00\x00", 4)}},
    {"DWORD of two bytes", {regtype::Dword, std::string("\x34\x12", 2)}},
    {"QWORD", {11, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)}},
    {"REG_NONE", {regtype::None, ""}},
    {"multi-string", {regtype::MultiSz, Utf16(std::u16string(u"a\0b\0\0", 5))}},
    {"binary", {regtype::Binary, std::string("Home\0A\xc3\xbc", 8)}},
};

// Every value of kTypes reads back from kEntry1 with its type and data.
void ExpectEveryTypeRead(RegistryBackend& registry) {
    for (const auto& c : kTypes) {
        SCOPED_TRACE(c.label);
        const auto got = registry.GetValue(RegRoot::CurrentUser, kEntry1, c.label);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->type, c.value.type);
        EXPECT_EQ(got->data, c.value.data);
    }
}

}  // namespace

TEST_F(AgentLive, Detection_LockOnServerFolder) {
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

TEST_F(AgentLive, Detection_UpstreamServerFolder) {
    fs::remove(prefix + "/wineserver");
    const std::string base = "/tmp/.wine-" + std::to_string(::getuid());
    const bool created = !fs::exists(base);
    if (created) {
        ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
    }
    const std::string upstream = base + "/" + WineServerFolderName(prefix);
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

TEST_F(AgentLive, NoServer_TheFilesAreUsedAndNoWineRuns) {
    RegistryStore store(Backend());
    ASSERT_TRUE(store.OpenKeyReadOnly("\\" + kEntry1));
    EXPECT_EQ(store.ReadInteger("On"), 1);
    EXPECT_EQ(Log(), "");
}

// A look into the files alone starts no Wine, also while a server runs.
TEST_F(AgentLive, FilesOnly_TheFilesAreReadAndNoWineRunsWhileAServerRuns) {
    Seed({Set(kEntry1, u"On", {regtype::Dword, std::string("\x07\x00\x00\x00", 4)})});
    LockHolder server(serverDir + "/lock");
    options.filesOnly = true;
    RegistryStore store(Backend());
    ASSERT_TRUE(store.OpenKeyReadOnly("\\" + kEntry1));
    EXPECT_EQ(store.ReadInteger("On"), 1);
    EXPECT_FALSE(Registry().Live());
    Registry().StartEarly();
    EXPECT_EQ(agentStarts, 0);
    EXPECT_EQ(Log(), "");
}

TEST_F(AgentLive, EveryValueTypeIsReadExactlyThroughTheAgent) {
    std::vector<agent::Change> seed;
    for (const auto& c : kTypes) seed.push_back(Set(kEntry1, Cp1252ToUtf16(c.label), c.value));
    Seed(seed);
    LockHolder server(serverDir + "/lock");
    Registry().BeginSession();
    ASSERT_NO_FATAL_FAILURE(ExpectEveryTypeRead(Registry()));
    // Names match without regard to case.
    EXPECT_TRUE(Registry().GetValue(RegRoot::CurrentUser, kEntry1, "DWORD OF TWO BYTES"));
    EXPECT_FALSE(Registry().GetValue(RegRoot::CurrentUser, kEntry1, "On")) << "not the files";
    EXPECT_FALSE(Registry().KeyExists(RegRoot::CurrentUser, kEntry1 + "\\x"));
    EXPECT_EQ(agentStarts, 1);
    const std::string log = Log();
    EXPECT_NE(log.find(agents + "/quendel-agent64.exe WINEPREFIX=" + prefix), std::string::npos)
        << log;
}

TEST_F(AgentLive, TheAgentIsKeptAcrossSessions) {
    Seed({Set(kEntry1, u"On", {regtype::Dword, std::string("\x01\x00\x00\x00", 4)})});
    LockHolder server(serverDir + "/lock");
    for (int i = 0; i < 3; ++i) {
        RegistryStore store(Backend());
        ASSERT_TRUE(store.OpenKeyReadOnly("\\" + kEntry1));
        EXPECT_EQ(store.ReadInteger("On"), 1);
        store.Free();
    }
    EXPECT_EQ(agentStarts, 1);
}

// Started early, Wine runs the agent before the first question, and that
// question is answered by it: one start. Without a server nothing starts.
TEST_F(AgentLive, AnAgentStartedEarlyAnswersTheFirstQuestion) {
    Registry().StartEarly();
    EXPECT_EQ(agentStarts, 0);
    Seed({Set(kEntry1, u"On", {regtype::Dword, std::string("\x07\x00\x00\x00", 4)})});
    LockHolder server(serverDir + "/lock");
    Registry().BeginSession();
    Registry().StartEarly();
    EXPECT_EQ(agentStarts, 1);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Log().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_NE(Log().find("quendel-agent64.exe"), std::string::npos) << "before any question";
    RegistryStore store(Backend());
    ASSERT_TRUE(store.OpenKeyReadOnly("\\" + kEntry1));
    EXPECT_EQ(store.ReadInteger("On"), 7);
    EXPECT_EQ(agentStarts, 1);
}

// An early start that fails says nothing; the first question says why.
TEST_F(AgentLive, AFailedEarlyStartIsReportedByTheFirstQuestion) {
    LockHolder server(serverDir + "/lock");
    fs::remove(agents + "/quendel-agent64.exe");
    Registry().BeginSession();
    EXPECT_NO_THROW(Registry().StartEarly());
    EXPECT_NE(ErrorOf([&] {
                  Registry().KeyExists(RegRoot::CurrentUser, "Software");
              }).find("quendel-agent64.exe fehlt"),
              std::string::npos);
}

TEST_F(AgentLive, AWin32PrefixGetsTheThirtyTwoBitAgent) {
    std::string user = ReadAll(prefix + "/user.reg");
    user.replace(user.find("#arch=win64"), 11, "#arch=win32");
    WriteAll(prefix + "/user.reg", user);
    LockHolder server(serverDir + "/lock");
    Registry().BeginSession();
    Registry().KeyExists(RegRoot::CurrentUser, "Software");
    EXPECT_NE(Log().find("/quendel-agent32.exe "), std::string::npos) << Log();
}

TEST_F(AgentLive, TheIcqVersionIsReadThroughTheThirtyTwoBitView) {
    Seed({Set("Software\\Wow6432Node\\Mirabilis\\ICQ\\DefaultPrefs", u"ICQLite Version",
              {regtype::Sz, Utf16(std::u16string(u"1234\0", 5))}, AGENT_ROOT_LOCAL_MACHINE)});
    LockHolder server(serverDir + "/lock");
    RegistryStore store(Backend());
    store.SetRootKey(RegRoot::LocalMachine);
    ASSERT_TRUE(store.OpenKeyReadOnly("\\Software\\Mirabilis\\ICQ\\DefaultPrefs"));
    EXPECT_EQ(store.ReadString("ICQLite Version"), "1234");
}

TEST_F(AgentLive, AnApplyWritesEveryValueTypeExactly) {
    LockHolder server(serverDir + "/lock");
    const std::string before = ReadAll(prefix + "/user.reg");
    std::vector<RegChange> changes;
    for (const auto& c : kTypes) {
        changes.push_back(RegChange{RegRoot::CurrentUser, kEntry1, std::string(c.label), c.value});
    }
    Registry().BeginSession();
    Registry().Apply(changes);
    EXPECT_EQ(ReadAll(prefix + "/user.reg"), before) << "the files are the server's";

    // A fresh backend (and agent) reads what the stand-in kept.
    registry.reset();
    Registry().BeginSession();
    ASSERT_NO_FATAL_FAILURE(ExpectEveryTypeRead(Registry()));
}

TEST_F(AgentLive, KeyPathsAreData) {
    LockHolder server(serverDir + "/lock");
    const std::string owners = "Software\\Mirabilis\\ICQ\\NewOwners";
    const std::string evil = "123\r\n[HKEY_LOCAL_MACHINE\\Software\\EvilK]";
    {
        RegistryStore store(Backend());
        ASSERT_TRUE(store.OpenKey("\\" + owners + "\\" + evil + "\\CustomStatusList\\1", true));
        store.WriteInteger("On", 1);
        store.Free();
    }
    Registry().BeginSession();
    // "\" is the registry's separator: the name before it is one key, with the CR LF in it.
    EXPECT_EQ(Registry().SubKeyNames(RegRoot::CurrentUser, owners),
              std::vector<std::string>{"123\r\n[HKEY_LOCAL_MACHINE"});
    EXPECT_FALSE(Registry().KeyExists(RegRoot::LocalMachine, "Software\\EvilK"));
}

// Without a server the account number lands in user.reg: escaped as Wine
// escapes it, so that it reads back as the one key it was, and nothing else.
TEST_F(AgentLive, KeyPathsAreDataInTheFilesToo) {
    const std::string owners = "Software\\Mirabilis\\ICQ\\NewOwners";
    const std::string evil = "111]\r\n[-HKEY_CURRENT_USER";
    WineRegistry before(prefix);
    const auto accounts = before.SubKeyNames(RegRoot::CurrentUser, owners);
    {
        RegistryStore store(Backend());
        ASSERT_TRUE(store.OpenKey("\\" + owners + "\\" + evil + "\\CustomStatusList\\1", true));
        store.WriteInteger("On", 1);
        store.Free();
    }
    EXPECT_NE(
        ReadAll(prefix + "/user.reg").find("NewOwners\\\\111\\]\\r\\n\\[-HKEY_CURRENT_USER\\\\"),
        std::string::npos);
    WineRegistry after(prefix);
    auto expected = accounts;
    expected.push_back(evil);
    auto got = after.SubKeyNames(RegRoot::CurrentUser, owners);
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(
        after.GetValue(RegRoot::CurrentUser, owners + "\\" + evil + "\\CustomStatusList\\1", "On"));
    EXPECT_EQ(Log(), "") << "no Wine without a server";
}

TEST_F(AgentLive, AFailedApplyNamesTheValue) {
    LockHolder server(serverDir + "/lock");
    Once("--fail-apply-at 1");
    Registry().BeginSession();
    const std::string message = ErrorOf([&] {
        Registry().Apply({RegChange{RegRoot::CurrentUser,
                                    kEntry1,
                                    std::string("On"),
                                    {regtype::Dword, std::string(4, '\0')}},
                          RegChange{RegRoot::CurrentUser,
                                    kEntry1,
                                    std::string("Name"),
                                    {regtype::Sz, Utf16(std::u16string(u"x\0", 2))}}});
    });
    EXPECT_EQ(message,
              "Wine hat die \xC4nderungen an der Registry nicht \xFC"
              "bernommen. Der Wert kann nicht geschrieben werden: HKEY_CURRENT_USER\\" +
                  kEntry1 + ", Wert \"Name\" (Fehler 5). Die alten Werte sind wiederhergestellt.");
}

TEST_F(AgentLive, AnAgentThatDiesMidApplyIsRestartedAndPutsTheOldValuesBack) {
    const RegValue oldText{regtype::Sz, Utf16(std::u16string(u"ab\0cd\0", 6))};
    const RegValue oldShort{regtype::Dword, std::string("\x34\x12", 2)};
    Seed({Set(kEntry1, u"Description", oldText), Set(kEntry1, u"On", oldShort)});
    LockHolder server(serverDir + "/lock");
    Once("--die-after-writes 4");
    Registry().BeginSession();
    ASSERT_TRUE(Registry().KeyExists(RegRoot::CurrentUser, kEntry1));
    const std::string newKey = "Software\\Mirabilis\\ICQ\\NewOwners\\777\\CustomStatusList\\1";
    const std::string message = ErrorOf([&] {
        Registry().Apply({
            RegChange{RegRoot::CurrentUser,
                      kEntry1,
                      std::string("Description"),
                      {regtype::Sz, Utf16(std::u16string(u"new\0", 4))}},
            RegChange{RegRoot::CurrentUser,
                      kEntry1,
                      std::string("On"),
                      {regtype::Dword, std::string(4, '\0')}},
            RegChange{RegRoot::CurrentUser, kEntry1, std::string("Added"), {regtype::Binary, "x"}},
            RegChange{RegRoot::CurrentUser, newKey, std::nullopt, {}},
            RegChange{RegRoot::CurrentUser,
                      newKey,
                      std::string("On"),
                      {regtype::Dword, std::string(4, '\0')}},
        });
    });
    EXPECT_NE(message.find("ist beim Schreiben ausgefallen (beendet (Exit-Code 1))"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("Die alten Werte sind wiederhergestellt."), std::string::npos)
        << message;
    EXPECT_EQ(agentStarts, 2);

    registry.reset();
    Registry().BeginSession();
    EXPECT_EQ(Dump(Registry().GetValue(RegRoot::CurrentUser, kEntry1, "Description")),
              Dump(oldText));
    EXPECT_EQ(Dump(Registry().GetValue(RegRoot::CurrentUser, kEntry1, "On")), Dump(oldShort));
    EXPECT_FALSE(Registry().GetValue(RegRoot::CurrentUser, kEntry1, "Added"));
    EXPECT_FALSE(
        Registry().KeyExists(RegRoot::CurrentUser, "Software\\Mirabilis\\ICQ\\NewOwners\\777"));
}

// An agent that fails at the write itself: a silent or garbling one is
// ended and the outcome is unknown; a dead one is replaced by one that puts
// the old values back, or the message says they could not be put back.
TEST_F(AgentLive, AnApplyThatFailsAtTheWriteSaysWhatBecameOfTheValues) {
    const std::string unknown = " Ob die \xC4nderungen geschrieben wurden, ist nicht bekannt.";
    const std::string broke =
        "Das Registry-Programm unter Wine (wine) ist beim Schreiben ausgefallen (beendet "
        "(Exit-Code 1)).";
    const struct {
        const char* label;
        const char* once;        // the apply is the stand-in's third request
        bool agentGone;          // the agent program is removed after the first start
        std::string start, end;  // of the message
        int starts;
    } cases[] = {
        {"silent", "--hang-on 3", false,
         "Wine (wine) antwortet nicht: das Registry-Programm hat in 0,3 Sekunden nicht "
         "geantwortet und wurde beendet." +
             unknown,
         "", 1},
        {"garbling", "--garbage-on 3", false,
         "Das Registry-Programm unter Wine (wine) antwortet unverst\xE4ndlich (", ")." + unknown,
         1},
        {"dead", "--die-on 3", false, broke + " Die alten Werte sind wiederhergestellt.", "", 2},
        {"dead, and no agent to put the values back", "--die-on 3", true,
         broke + " Die alten Werte konnten nicht wiederhergestellt werden: Das Registry-Programm " +
             agents + "/quendel-agent64.exe fehlt",
         "", 1},
    };
    Seed({Set(kEntry1, u"On", {regtype::Dword, std::string(4, '\0')})});
    LockHolder server(serverDir + "/lock");
    options.laterWait = 300ms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Once(c.once);
        agentStarts = 0;
        Registry().BeginSession();
        ASSERT_TRUE(Registry().KeyExists(RegRoot::CurrentUser, kEntry1));
        if (c.agentGone) fs::remove(agents + "/quendel-agent64.exe");
        const std::string message = ErrorOf([&] {
            Registry().Apply({RegChange{RegRoot::CurrentUser,
                                        kEntry1,
                                        std::string("On"),
                                        {regtype::Dword, std::string("\x01\x00\x00\x00", 4)}}});
        });
        EXPECT_TRUE(message.starts_with(c.start)) << message;
        EXPECT_TRUE(message.ends_with(c.end)) << message;
        EXPECT_EQ(agentStarts, c.starts);
        registry.reset();
        WriteAll(agents + "/quendel-agent64.exe", "MZ");
    }
}

TEST_F(AgentLive, ADeadAgentIsRestartedOnce) {
    Seed({Set(kEntry1, u"On", {regtype::Dword, std::string(4, '\0')})});
    LockHolder server(serverDir + "/lock");
    Once("--die-on 3");  // after hello and one answer
    Registry().BeginSession();
    EXPECT_TRUE(Registry().KeyExists(RegRoot::CurrentUser, "Software"));
    EXPECT_TRUE(Registry().KeyExists(RegRoot::CurrentUser, "Software\\Mirabilis"));
    EXPECT_EQ(agentStarts, 2);
}

TEST_F(AgentLive, AnAgentThatKeepsDyingIsAnErrorNotAnEmptyRegistry) {
    LockHolder server(serverDir + "/lock");
    WriteAll(fake + "/bin/wine", "#!/bin/sh\necho 'wine: cannot run this prefix' >&2\nexit 1\n");
    RegistryStore store(Backend());
    const std::string message =
        ErrorOf([&] { store.OpenKeyReadOnly("\\Software\\Mirabilis\\ICQ\\NewOwners"); });
    EXPECT_NE(message.find("wine: cannot run this prefix"), std::string::npos) << message;
    // An agent that never answered is not started again: that would fail alike.
    EXPECT_EQ(agentStarts, 1);
    // No new attempt in this session.
    EXPECT_EQ(ErrorOf([&] { Registry().SubKeyNames(RegRoot::CurrentUser, "Software"); }), message);
    EXPECT_EQ(agentStarts, 1);
}

TEST_F(AgentLive, GarbageIsAnErrorAndTheAgentIsEnded) {
    Seed({Set(kEntry1, u"On", {regtype::Dword, std::string(4, '\0')})});
    LockHolder server(serverDir + "/lock");
    Once("--garbage-on 2");
    Registry().BeginSession();
    const std::string message =
        ErrorOf([&] { Registry().KeyExists(RegRoot::CurrentUser, "Software"); });
    EXPECT_NE(message.find("unverst\xE4ndlich"), std::string::npos) << message;
    EXPECT_EQ(agentStarts, 1);
    // The next action of the user starts afresh.
    Registry().BeginSession();
    EXPECT_TRUE(Registry().KeyExists(RegRoot::CurrentUser, "Software"));
    EXPECT_EQ(agentStarts, 2);
}

TEST_F(AgentLive, SilenceEndsAfterTheWaitWithOneErrorAndNoRetry) {
    LockHolder server(serverDir + "/lock");
    options.laterWait = 300ms;
    Once("--hang-on 2");
    Registry().BeginSession();
    const auto start = std::chrono::steady_clock::now();
    const std::string message =
        ErrorOf([&] { Registry().KeyExists(RegRoot::CurrentUser, "Software"); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_NE(message.find("antwortet nicht"), std::string::npos) << message;
    EXPECT_NE(message.find("in 0,3 Sekunden"), std::string::npos) << message;
    const auto again = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { Registry().GetValue(RegRoot::CurrentUser, kEntry1, "On"); }), message);
    EXPECT_LT(std::chrono::steady_clock::now() - again, 100ms) << "no new wait";
    EXPECT_EQ(agentStarts, 1);
}

TEST_F(AgentLive, MissingWineOrAgentIsAClearError) {
    LockHolder server(serverDir + "/lock");
    fs::remove(agents + "/quendel-agent64.exe");
    Registry().BeginSession();
    EXPECT_NE(ErrorOf([&] {
                  Registry().KeyExists(RegRoot::CurrentUser, "Software");
              }).find("quendel-agent64.exe fehlt"),
              std::string::npos);

    WriteAll(agents + "/quendel-agent64.exe", "MZ");
    ::setenv("PATH", "/nonexistent", 1);
    Registry().BeginSession();
    EXPECT_NE(ErrorOf([&] {
                  Registry().SubKeyNames(RegRoot::CurrentUser, "Software");
              }).find("Wine (wine) kann nicht gestartet werden"),
              std::string::npos);
}

// Subkey names outside Windows-1252 come through as the files give them and
// as Wine's RegEnumKeyExA does: one "?" per UTF-16 unit.
TEST_F(AgentLive, SubkeyNamesAreConvertedUnitByUnitAsFromTheFiles) {
    const std::u16string globes = u"\xd83c\xdf0e\xd83c\xdf0f\xd83c\xdf0d";
    Seed({agent::Change{AGENT_CHANGE_CREATE_KEY,
                        agent::KeyRef{AGENT_ROOT_CURRENT_USER, AGENT_VIEW_NATIVE,
                                      u"Control Panel\\International\\" + globes + u"\\x"},
                        u"",
                        {}}});
    LockHolder server(serverDir + "/lock");
    Registry().BeginSession();
    EXPECT_EQ(Registry().SubKeyNames(RegRoot::CurrentUser, "Control Panel\\International"),
              std::vector<std::string>{"??????"});
}

// Answers no Wine gives are the agent's error, not a registry: names Wine
// cannot hold, a key with two values of one name, a count the frame cannot
// hold (among them the frame of 4 million nameless accounts, and the one of
// 1.4 million nameless values, each 16 MiB).
TEST_F(AgentLive, AnswersNoWineGivesAreAnError) {
    const auto u32 = [](uint32_t v) {
        std::string out;
        for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
        return out;
    };
    const auto names = [&](const std::vector<std::u16string>& list, bool values) {
        std::string out = std::string("\x00", 1) + u32(uint32_t(list.size()));
        for (const auto& name : list) {
            out += u32(uint32_t(name.size())) + Utf16(name);
            if (values) out += u32(regtype::Dword) + u32(4) + std::string(4, '\0');
        }
        return out;
    };
    const size_t frame = AGENT_MAX_FRAME;
    const std::string nameless = std::string("\x00", 1) + u32(uint32_t((frame - 5) / 4)) +
                                 std::string((frame - 5) / 4 * 4, '\0');
    // Each value: no name, type 1, no data.
    std::string namelessValues = std::string("\x00", 1) + u32(uint32_t((frame - 5) / 12));
    const std::string nameless1 = u32(0) + u32(1) + u32(0);
    namelessValues.reserve(frame);
    for (size_t i = 0; i < (frame - 5) / 12; ++i) namelessValues.append(nameless1);
    const struct {
        const char* label;
        bool listsKeys;
        std::string body;
    } cases[] = {
        {"accounts without a name", true, nameless},
        {"account name of 256 units", true, names({std::u16string(256, u'1')}, false)},
        {"two accounts of one name", true, names({u"123", u"456", u"123"}, false)},
        {"values without a name", false, namelessValues},
        {"two values of one name", false, names({u"On", u"ON"}, true)},
        {"value name of 16384 units", false, names({std::u16string(16384, u'n')}, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteAll(fake + "/answer", c.body);
        Once(std::string(c.listsKeys ? "--list-keys-answer " : "--list-values-answer ") + fake +
             "/answer");
        LockHolder server(serverDir + "/lock");
        Registry().BeginSession();
        const std::string message = ErrorOf([&] {
            if (c.listsKeys) {
                Registry().SubKeyNames(RegRoot::CurrentUser, "Software\\Mirabilis\\ICQ\\NewOwners");
            } else {
                Registry().GetValue(RegRoot::CurrentUser, kEntry1, "On");
            }
        });
        EXPECT_NE(message.find("antwortet unverst\xE4ndlich"), std::string::npos) << message;
        registry.reset();
    }
}

// The prefix's server name file is read at every start: a named pipe there
// is the file error naming it, never a wait.
TEST_F(AgentLive, APipeAsTheServerNameFileIsTheFileErrorNamingIt) {
    fs::remove(prefix + "/wineserver");
    MakeNamedPipe(prefix + "/wineserver");
    const PipeRun run = RunBesidePipe(
        prefix + "/wineserver", [&] { Registry().KeyExists(RegRoot::CurrentUser, "Software"); });
    EXPECT_FALSE(run.waited);
    EXPECT_EQ(run.error, "Die Datei \"" + prefix +
                             "/wineserver\" kann nicht gelesen werden: Unter diesem Namen steht "
                             "keine gew\xF6hnliche Datei");
}

namespace {

// The wineserver program itself (not a script that starts it), from the
// installed Wine; empty when there is none.
std::string RealWineServerProgram() {
    for (const char* path : {"/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver32",
                             "/usr/bin/wineserver", "/opt/wine-stable/bin/wineserver"}) {
        if (::access(path, X_OK) == 0 && ReadAll(path).rfind("\x7F"
                                                             "ELF",
                                                             0) == 0)
            return path;
    }
    return "";
}

// Starts `argv` with the test's environment; its process id.
pid_t Start(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace

// A Bottles or Lutris runner brings its own Wine: its server is reached with
// the wine beside the server program, not the one on PATH.
TEST_F(AgentLive, ARunnersServerIsReachedWithTheRunnersOwnWine) {
    const std::string server = RealWineServerProgram();
    if (server.empty()) GTEST_SKIP() << "no wineserver program installed";
    const std::string runner = dir.path().toStdString() + "/runners/soda-9.0/bin";
    fs::create_directories(runner);
    fs::copy_file(server, runner + "/wineserver");
    WriteAll(runner + "/wine",
             "#!/bin/sh\n"
             "echo \"$*\" >> \"$FAKE_WINE/runner-log\"\n"
             "exec \"" QUENDEL_STANDIN_AGENT "\" --state \"$FAKE_WINE/state\"\n");
    fs::permissions(runner + "/wine", fs::perms::owner_all);
    Seed({Set(kEntry1, u"On", RegValue{regtype::Dword, std::string("\7\0\0\0", 4)})});
    fs::remove(prefix + "/wineserver");  // the real server names its folder itself
    ::setenv("WINEPREFIX", prefix.c_str(), 1);
    const pid_t pid = Start({runner + "/wineserver", "-f", "-p"});
    ::unsetenv("WINEPREFIX");
    ASSERT_GT(pid, 0);
    const bool up = WaitFor([&] { return FindWineServer(prefix).has_value(); });
    if (up) {
        EXPECT_EQ(FindWineServer(prefix)->pid, pid);
        // The server this program reaches is no hidden one.
        EXPECT_TRUE(FindHiddenWineServers(prefix, FindWineServer(prefix)).empty());
        // Also while it has the prefix folder as its working folder (it
        // loads the registry there right after taking the lock).
        EXPECT_EQ(FindHiddenWineServers(prefix, std::nullopt).size(), 1u);
        Registry().BeginSession();
        EXPECT_TRUE(Registry().Live());
        const auto on = Registry().GetValue(RegRoot::CurrentUser, kEntry1, "On");
        EXPECT_EQ(Dump(on), Dump(RegValue{regtype::Dword, std::string("\7\0\0\0", 4)}));
    }
    registry.reset();
    Stop(pid);
    ASSERT_TRUE(up) << "the runner's wineserver did not start";
    EXPECT_NE(ReadAll(fake + "/runner-log").find("quendel-agent64.exe"), std::string::npos);
    EXPECT_EQ(Log(), "") << "the wine on PATH was used";
}

// What /proc tells of a server: its Flatpak application, and whether it has
// mounts of its own; the refusal names both.
TEST(HiddenWineServerTest, FlatpakAndOwnMountsAreToldFromProc) {
    QTemporaryDir proc;
    const std::string flatpak = proc.path().toStdString() + "/4711";
    fs::create_directories(flatpak + "/root");
    fs::create_directories(flatpak + "/ns");
    WriteAll(flatpak + "/root/.flatpak-info",
             "[Application]\nname=com.usebottles.bottles\nruntime=runtime/org.gnome.Platform\n");
    fs::create_symlink("mnt:[1]", flatpak + "/ns/mnt");
    const std::string plain = proc.path().toStdString() + "/4712";
    fs::create_directories(plain + "/ns");
    fs::create_symlink(fs::read_symlink("/proc/self/ns/mnt"), plain + "/ns/mnt");

    const HiddenWineServer bottles = DescribeWineServerProcess(flatpak, 4711);
    EXPECT_EQ(bottles.pid, 4711);
    EXPECT_EQ(bottles.flatpakApp, "com.usebottles.bottles");
    EXPECT_TRUE(bottles.ownMounts);
    const HiddenWineServer other = DescribeWineServerProcess(plain, 4712);
    EXPECT_EQ(other.flatpakApp, "");
    EXPECT_FALSE(other.ownMounts);

    const std::string text = HiddenWineRefusal("/home/u/Bottle", {bottles, other});
    EXPECT_NE(text.find("\"/home/u/Bottle\""), std::string::npos) << text;
    EXPECT_NE(text.find("wineserver (Prozess 4711, Flatpak com.usebottles.bottles), "
                        "wineserver (Prozess 4712)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Beenden Sie zuerst ICQ und dieses Wine"), std::string::npos) << text;
}

// A prefix with the fixture hives outside /tmp, where a Wine with a /tmp of
// its own sees it too.
class HiddenWine : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::current_path() / "hidden-wine-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        root = pattern;
        prefix = root + "/prefix";
        fs::create_directories(prefix);
        WriteAll(prefix + "/user.reg", ReadAll(FixturePath("user.reg")));
        WriteAll(prefix + "/system.reg", ReadAll(FixturePath("system.reg")));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string root, prefix;
};

// Wine in a Flatpak or a sandbox keeps its server folder in a /tmp of its
// own: it is found through its working folder, nothing is written behind
// it (also in a session that began before it started), and reading goes on
// from the files with a notice that names it.
TEST_F(HiddenWine, AServerWithItsOwnTmpIsFoundAndNothingIsWrittenBehindIt) {
    auto backend = MakeWinePrefixRegistry(prefix);
    const std::string hive = ReadAll(prefix + "/user.reg");
    RegistryStore early(backend);
    ASSERT_TRUE(early.OpenKey("\\" + kEntry1, false));
    EXPECT_EQ(early.ReadInteger("On"), 1);
    EXPECT_EQ(HiddenWineNotice(prefix), "");

    SandboxedWineServer wine(prefix);
    if (!wine.skipReason().empty()) GTEST_SKIP() << wine.skipReason();
    EXPECT_FALSE(FindWineServer(prefix));
    const auto hidden = FindHiddenWineServers(prefix, FindWineServer(prefix));
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(hidden[0].pid, wine.pid());
    EXPECT_TRUE(hidden[0].ownMounts);
    EXPECT_EQ(hidden[0].flatpakApp, "");

    early.WriteString("Name", "Neu");
    std::string error;
    try {
        early.Free();
    } catch (const PlatformError& e) {
        error = e.what();
    }
    const std::string named = "wineserver (Prozess " + std::to_string(wine.pid()) +
                              ", in einer Sandbox mit eigenem /tmp)";
    EXPECT_NE(error.find(named), std::string::npos) << error;
    EXPECT_EQ(ReadAll(prefix + "/user.reg"), hive);

    RegistryStore later(backend);
    ASSERT_TRUE(later.OpenKeyReadOnly("\\" + kEntry1));
    EXPECT_EQ(later.ReadInteger("On"), 1);
    later.Free();
    EXPECT_FALSE(backend->Live());
    EXPECT_NE(HiddenWineNotice(prefix).find(named), std::string::npos) << HiddenWineNotice(prefix);
}
