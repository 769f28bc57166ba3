// Talking to an agent process: exchanges with the stand-in agent, and every
// way the other side can fail (missing program, death, garbage, silence)
// ends in an AgentError of its kind within the wait.

#include "agent_process.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <functional>

#include "agent_codec.h"
#include "agent_test_values.h"

using namespace agent;
using namespace std::chrono_literals;

namespace {

std::vector<std::string> Standin(std::vector<std::string> args = {}) {
    args.insert(args.begin(), QUENDEL_STANDIN_AGENT);
    return args;
}

Answer Ask(AgentProcess& process, const Request& request, std::chrono::milliseconds wait = 5s) {
    return DecodeAnswer(request.op, process.Exchange(EncodeRequest(request), wait));
}

Request Get(std::u16string path, std::u16string name, uint8_t root = AGENT_ROOT_CURRENT_USER,
            uint8_t view = AGENT_VIEW_NATIVE) {
    Request r;
    r.op = AGENT_OP_GET_VALUE;
    r.key = KeyRef{root, view, std::move(path)};
    r.name = std::move(name);
    return r;
}

Request Set(std::u16string path, std::u16string name, Value value,
            uint8_t root = AGENT_ROOT_CURRENT_USER, uint8_t view = AGENT_VIEW_NATIVE) {
    Request r;
    r.op = AGENT_OP_APPLY;
    r.changes.push_back(Change{AGENT_CHANGE_SET, KeyRef{root, view, std::move(path)},
                               std::move(name), std::move(value)});
    return r;
}

// If nothing is thrown, the recorded failure already fails the test; Garbage is returned only
// because some kind must be, even where Garbage is the kind expected.
AgentError::Kind FailureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const AgentError& e) {
        return e.kind;
    }
    ADD_FAILURE() << "no AgentError";
    return AgentError::Kind::Garbage;
}

}  // namespace

TEST(AgentProcess, HelloAndEveryValueTypeRoundTripThroughTheStandin) {
    AgentProcess process(Standin(), {});
    const Answer hello = Ask(process, Request{});
    EXPECT_EQ(hello.version, uint32_t(AGENT_PROTOCOL_VERSION));
    EXPECT_EQ(hello.bits, 64u);

    Request apply;
    apply.op = AGENT_OP_APPLY;
    for (const auto& c : EveryValueType()) {
        // Root 0 has to be the current user's tree, where Get looks by default, or the reads below
        // find nothing.
        apply.changes.push_back(
            Change{AGENT_CHANGE_SET, KeyRef{0, 0, u"Software\\T"}, c.name, c.value});
    }
    EXPECT_EQ(Ask(process, apply).status, AGENT_OK);
    for (const auto& change : apply.changes) {
        SCOPED_TRACE(std::string(change.name.begin(), change.name.end()));
        const Answer got = Ask(process, Get(u"Software\\T", change.name));
        ASSERT_EQ(got.status, AGENT_OK);
        EXPECT_EQ(got.value, change.value);
    }
    EXPECT_EQ(Ask(process, Get(u"Software\\T", u"Missing")).status, AGENT_NOT_FOUND);
    EXPECT_TRUE(process.Close(2s)) << "the agent ends when its input closes";
}

TEST(AgentProcess, LargeValuesPassThePipesWhole) {
    AgentProcess process(Standin(), {});
    std::string big(3 * 1024 * 1024, '\0');
    // Keeps the low byte of i * 7: 0, 7, 14 and so on to 252, then 3. As 7 is odd, all 256 byte
    // values occur before the pattern repeats.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7);
    ASSERT_EQ(Ask(process, Set(u"Software\\Big", u"v", Value{3, big})).status, AGENT_OK);
    EXPECT_EQ(Ask(process, Get(u"Software\\Big", u"v")).value.data, big);
}

TEST(AgentProcess, TheStandinKeepsItsRegistryAcrossRestarts) {
    QTemporaryDir dir;
    const std::string state = dir.filePath("state").toStdString();
    {
        AgentProcess process(Standin({"--state", state}), {});
        ASSERT_EQ(Ask(process, Set(u"Software\\Mirabilis\\ICQ", u"ICQLite Version",
                                   Value{4, std::string("\x01\x02\x00\x00", 4)},
                                   AGENT_ROOT_LOCAL_MACHINE, AGENT_VIEW_32))
                      .status,
                  AGENT_OK);
    }
    AgentProcess process(Standin({"--state", state}), {});
    const Answer got = Ask(process, Get(u"Software\\Wow6432Node\\Mirabilis\\ICQ",
                                        u"ICQLite Version", AGENT_ROOT_LOCAL_MACHINE));
    ASSERT_EQ(got.status, AGENT_OK) << "the 32-bit view is the Wow6432Node key";
    EXPECT_EQ(got.value.data, std::string("\x01\x02\x00\x00", 4));
}

TEST(AgentProcess, AMissingProgramFailsToStart) {
    // The constructor itself throws; no exchange is needed.
    EXPECT_EQ(FailureOf([] {
                  AgentProcess process({"/nonexistent/wine", "agent.exe"}, {});
              }),
              AgentError::Kind::StartFailed);
}

TEST(AgentProcess, AnAgentThatEndsIsReportedDeadWithItsComplaint) {
    // The shell never reads the request, which may be written before or after its death; both must
    // count as Died.
    AgentProcess process({"/bin/sh", "-c", "echo 'wine: prefix refused' >&2; exit 3"}, {});
    try {
        process.Exchange(EncodeRequest(Request{}), 5s);
        FAIL() << "no error";
    } catch (const AgentError& e) {
        EXPECT_EQ(e.kind, AgentError::Kind::Died);
        EXPECT_NE(e.stderrTail.find("prefix refused"), std::string::npos) << e.stderrTail;
    }
    EXPECT_FALSE(process.Usable());
}

TEST(AgentProcess, AnAgentThatDiesOnARequestIsReportedDead) {
    AgentProcess process(Standin({"--die-on", "2"}), {});
    Ask(process, Request{});
    EXPECT_EQ(FailureOf([&] { Ask(process, Get(u"Software", u"x")); }), AgentError::Kind::Died);
    EXPECT_FALSE(process.Usable());
    // A dead process is not started again: a further request fails the same way.
    EXPECT_EQ(FailureOf([&] { Ask(process, Request{}); }), AgentError::Kind::Died);
}

TEST(AgentProcess, AGarbageBodyIsAProtocolError) {
    AgentProcess process(Standin({"--garbage-on", "1"}), {});
    EXPECT_THROW(Ask(process, Request{}), ProtocolError);
}

TEST(AgentProcess, AnOversizedFrameIsGarbage) {
    // head must get 9 bytes of the request before printf runs. Four 0xFF bytes then stand where
    // the frame length belongs, the largest 32-bit number in either byte order. The sleep keeps
    // the shell alive, so the failure comes from the length and not from its death.
    AgentProcess process(
        {"/bin/sh", "-c", "head -c 9 >/dev/null; printf '\\377\\377\\377\\377'; sleep 10"}, {});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FailureOf([&] { Ask(process, Request{}); }), AgentError::Kind::Garbage);
    // 3 s is less than both the 5 s wait and the 10 s sleep, so neither has run out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s)
        << "the process is killed, not waited for";
    EXPECT_FALSE(process.Usable());
}

TEST(AgentProcess, SilenceEndsAfterTheWait) {
    AgentProcess process(Standin({"--hang-on", "1"}), {});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FailureOf([&] { Ask(process, Request{}, 300ms); }), AgentError::Kind::TimedOut);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3s);
    EXPECT_FALSE(process.Usable());
}

TEST(AgentProcess, AnAgentThatNeverReadsTimesOutInsteadOfBlocking) {
    AgentProcess process({"/bin/sh", "-c", "sleep 10"}, {});
    // More than a pipe holds, so that the write itself has to wait.
    Request big = Set(u"Software", u"v", Value{3, std::string(1 << 20, 'x')});
    // The wait has to cover the writing too, or this would block until the shell ends.
    EXPECT_EQ(FailureOf([&] { Ask(process, big, 300ms); }), AgentError::Kind::TimedOut);
}

TEST(AgentProcess, TheEnvironmentIsPassedOn) {
    // head takes in the request first; the variable then comes back through stderr, which the
    // error carries in stderrTail.
    AgentProcess process(
        {"/bin/sh", "-c", "head -c 9 >/dev/null; echo \"$QUENDEL_PROBE\" >&2; exit 1"},
        {{"QUENDEL_PROBE", "/abs/prefix"}});
    try {
        process.Exchange(EncodeRequest(Request{}), 5s);
        FAIL() << "no error";
    } catch (const AgentError& e) {
        EXPECT_NE(e.stderrTail.find("/abs/prefix"), std::string::npos) << e.stderrTail;
    }
}
