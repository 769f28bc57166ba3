// The agent protocol's codec: every request and answer round-trips, and
// truncated, garbled or oversized input is refused with ProtocolError.

#include "agent_codec.h"

#include <gtest/gtest.h>

#include <random>

#include "agent_test_values.h"

using namespace agent;

namespace {

// Checks a binary codec from both sides: what it encodes must decode to an equal value, and bodies
// that are cut, extended or built by hand must raise ProtocolError. SampleRequests and
// SampleAnswers feed the round-trip tests and the truncation test alike, so a sample added there
// is covered by both. An answer's body starts with its status and does not name its request, so
// DecodeAnswer has to be told the op. U32, Str and the list builders write the bytes without the
// encoder, which keeps the layout itself under test.
KeyRef Key(std::u16string path, uint8_t root = AGENT_ROOT_CURRENT_USER,
           uint8_t view = AGENT_VIEW_NATIVE) {
    return KeyRef{root, view, std::move(path)};
}

std::vector<Request> SampleRequests() {
    std::vector<Request> out;
    // Left as constructed, so the defaults of Request are encoded too.
    Request hello;
    out.push_back(hello);
    // These three ops take a key and nothing else. Root and view differ from the defaults of Key,
    // so a codec that lost them would fail, and the line break and brackets in the path must come
    // back as plain units.
    for (uint8_t op : {AGENT_OP_KEY_EXISTS, AGENT_OP_LIST_KEYS, AGENT_OP_LIST_VALUES}) {
        Request r;
        r.op = op;
        r.key = Key(u"Software\\Mirabilis\\ICQ\\NewOwners\\123\r\n[Evil]", AGENT_ROOT_LOCAL_MACHINE,
                    AGENT_VIEW_32);
        out.push_back(r);
    }
    Request get;
    get.op = AGENT_OP_GET_VALUE;
    get.key = Key(u"Software\\Mirabilis\\ICQ");
    get.name = u"ICQLite Version";
    out.push_back(get);
    Request apply;
    apply.op = AGENT_OP_APPLY;
    // One change for each value type; the three other kinds of change follow with an empty value.
    for (const auto& c : EveryValueType()) {
        apply.changes.push_back(Change{AGENT_CHANGE_SET, Key(u"Software\\T"), c.name, c.value});
    }
    apply.changes.push_back(Change{AGENT_CHANGE_DELETE_VALUE, Key(u"Software\\T"), u"Gone", {}});
    apply.changes.push_back(Change{AGENT_CHANGE_CREATE_KEY, Key(u"Software\\T\\New"), u"", {}});
    apply.changes.push_back(Change{AGENT_CHANGE_DELETE_KEY, Key(u"Software\\T\\Old"), u"", {}});
    out.push_back(apply);
    // A batch without changes is valid and must not be mistaken for a cut body.
    Request empty;
    empty.op = AGENT_OP_APPLY;
    out.push_back(empty);
    return out;
}

// (op, answer) pairs covering every status and every OK layout.
std::vector<std::pair<uint8_t, Answer>> SampleAnswers() {
    std::vector<std::pair<uint8_t, Answer>> out;
    Answer hello;
    hello.version = AGENT_PROTOCOL_VERSION;
    hello.bits = 64;
    out.emplace_back(AGENT_OP_HELLO, hello);
    Answer keys;
    // Covers a line break in a name, a name of the greatest length and a surrogate pair, which
    // counts as two units.
    keys.subkeys = {u"111", u"123\r\n[Evil]", std::u16string(kMaxKeyNameUnits, u'k'),
                    u"\xd83d\xde00"};
    out.emplace_back(AGENT_OP_LIST_KEYS, keys);
    Answer values;
    for (const auto& c : EveryValueType()) values.values.push_back(NamedValue{c.name, c.value});
    out.emplace_back(AGENT_OP_LIST_VALUES, values);
    for (const auto& c : EveryValueType()) {
        Answer one;
        one.value = c.value;
        out.emplace_back(AGENT_OP_GET_VALUE, one);
    }
    out.emplace_back(AGENT_OP_KEY_EXISTS, Answer{});
    out.emplace_back(AGENT_OP_APPLY, Answer{});
    Answer notFound;
    // Paired with a request that may miss its target; for hello and apply this status is refused,
    // as MalformedAnswersAreRefused shows.
    notFound.status = AGENT_NOT_FOUND;
    out.emplace_back(AGENT_OP_GET_VALUE, notFound);
    Answer error;
    error.status = AGENT_ERROR;
    error.error = ErrorInfo{AGENT_STEP_CREATE_KEY, 3, 87, false, u"creating the key failed"};
    out.emplace_back(AGENT_OP_APPLY, error);
    Answer bad;
    bad.status = AGENT_BAD_REQUEST;
    bad.detail = u"unknown request";
    out.emplace_back(AGENT_OP_HELLO, bad);
    return out;
}

// Lowest byte first, whatever the byte order of the machine: 4 becomes 04 00 00 00.
std::string U32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
    return out;
}

}  // namespace

TEST(AgentCodec, EveryRequestRoundTrips) {
    for (const Request& request : SampleRequests()) {
        // The cast makes the trace show a number; a uint8_t would be printed as a character.
        SCOPED_TRACE(int(request.op));
        EXPECT_EQ(DecodeRequest(EncodeRequest(request)), request);
    }
}

TEST(AgentCodec, EveryAnswerRoundTrips) {
    for (const auto& [op, answer] : SampleAnswers()) {
        SCOPED_TRACE(int(op));
        EXPECT_EQ(DecodeAnswer(op, EncodeAnswer(op, answer)), answer);
    }
}

TEST(AgentCodec, EveryValueTypeKeepsItsBytes) {
    for (const auto& c : EveryValueType()) {
        SCOPED_TRACE(c.label);
        Answer one;
        one.value = c.value;
        // Type and data are compared one by one below, so this check does not rest on the
        // comparison operator of Answer.
        const Answer back = DecodeAnswer(AGENT_OP_GET_VALUE, EncodeAnswer(AGENT_OP_GET_VALUE, one));
        EXPECT_EQ(back.value.type, c.value.type);
        EXPECT_EQ(back.value.data, c.value.data);
    }
}

TEST(AgentCodec, KeyPathIsCarriedAsCountedUnits) {
    Request r;
    r.op = AGENT_OP_KEY_EXISTS;
    // Four units make eight bytes, so the body has 3 + 4 + 8 = 15. The lengths given to
    // std::string below are needed because the bytes contain NULs.
    r.key = Key(u"a\r\nb");
    // op, root, view, count 4, then the units: no text framing at all.
    EXPECT_EQ(EncodeRequest(r),
              std::string("\x02\x00\x00", 3) + U32(4) + std::string("a\0\r\0\n\0b\0", 8));
}

TEST(AgentCodec, TruncatedBodiesAreRefused) {
    for (const Request& request : SampleRequests()) {
        const std::string body = EncodeRequest(request);
        // Tries each shorter length, the empty body included. This holds only while no valid body
        // is the beginning of another, which is why lists and strings carry their counts in front.
        for (size_t n = 0; n < body.size(); ++n) {
            // Another exception type, such as one from a failed allocation, would fail the test.
            EXPECT_THROW(DecodeRequest(body.substr(0, n)), ProtocolError)
                << "op " << int(request.op) << " cut at " << n;
        }
        // A body must be used up exactly; a single byte left over is an error.
        EXPECT_THROW(DecodeRequest(body + "x"), ProtocolError);
    }
    for (const auto& [op, answer] : SampleAnswers()) {
        const std::string body = EncodeAnswer(op, answer);
        for (size_t n = 0; n < body.size(); ++n) {
            EXPECT_THROW(DecodeAnswer(op, body.substr(0, n)), ProtocolError)
                << "op " << int(op) << " cut at " << n;
        }
        EXPECT_THROW(DecodeAnswer(op, body + "x"), ProtocolError);
    }
}

// Bodies starting with \x00 need the explicit length, or the string would be empty and fail for
// the wrong reason. The huge counts must be refused as protocol errors and not end in a failed
// allocation. In the last row the length says two bytes while one follows.
TEST(AgentCodec, MalformedAnswersAreRefused) {
    const struct {
        const char* label;
        uint8_t op;
        std::string body;
    } cases[] = {
        {"unknown status", AGENT_OP_HELLO, "\x07"},
        {"not found for hello", AGENT_OP_HELLO, std::string("\x01", 1)},
        {"not found for apply", AGENT_OP_APPLY, std::string("\x01", 1)},
        {"restored flag 2", AGENT_OP_APPLY,
         std::string("\x02\x03", 2) + U32(0) + U32(5) + "\x02" + U32(0)},
        {"huge subkey count", AGENT_OP_LIST_KEYS, std::string("\x00", 1) + U32(0xFFFFFFFF)},
        {"huge value count", AGENT_OP_LIST_VALUES, std::string("\x00", 1) + U32(0x10000000)},
        {"huge string", AGENT_OP_LIST_KEYS, std::string("\x00", 1) + U32(1) + U32(0x7FFFFFFF)},
        {"string longer by one unit", AGENT_OP_LIST_KEYS,
         std::string("\x00", 1) + U32(1) + U32(2) + "a"},
        {"huge data", AGENT_OP_GET_VALUE, std::string("\x00", 1) + U32(3) + U32(0xFFFFFFFF)},
        {"data longer by one byte", AGENT_OP_GET_VALUE,
         std::string("\x00", 1) + U32(3) + U32(2) + "a"},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(DecodeAnswer(c.op, c.body), ProtocolError) << c.label;
    }
}

// The bytes of a string field.
std::string Str(const std::u16string& s) {
    // The count is in UTF-16 units, not bytes: u"a" becomes 01 00 00 00 61 00.
    std::string out = U32(uint32_t(s.size()));
    for (char16_t u : s) {
        out.push_back(char(u & 0xFF));
        out.push_back(char(u >> 8));
    }
    return out;
}

// A list of subkeys, and of values (each a string of type 1 without data).
std::string KeysAnswer(const std::vector<std::u16string>& names) {
    std::string out = std::string("\x00", 1) + U32(uint32_t(names.size()));
    for (const auto& name : names) out += Str(name);
    return out;
}
std::string ValuesAnswer(const std::vector<std::u16string>& names) {
    std::string out = std::string("\x00", 1) + U32(uint32_t(names.size()));
    // Name, then type 1, then a data length of 0, so nothing follows the length.
    for (const auto& name : names) out += Str(name) + U32(1) + U32(0);
    return out;
}

// Answers that follow the frame layout but that no registry gives: names
// Wine cannot hold, a key with two subkeys or two values of one name, and
// a count the bytes cannot hold.
TEST(AgentCodec, AnswersNoRegistryGivesAreRefused) {
    const std::u16string longest(kMaxKeyNameUnits, u'k');
    const std::u16string longestValue(kMaxValueNameUnits, u'v');
    // Names of exactly the greatest length pass. These two checks also prove the builders right,
    // so the refusals below come from the names and not from a wrong layout.
    EXPECT_NO_THROW(DecodeAnswer(AGENT_OP_LIST_KEYS, KeysAnswer({u"a", longest})));
    // An empty name is allowed for one value, the key's default value, but not for a subkey.
    EXPECT_NO_THROW(
        DecodeAnswer(AGENT_OP_LIST_VALUES, ValuesAnswer({u"", u"a", u"\x00e4", longestValue})));
    // Names are compared without regard to case, also beyond ASCII (C4 and E4), and the duplicates
    // are not neighbours in "Abc", "x", "aBC". In the count row three names are announced and 6 +
    // 4 + 4 = 14 bytes follow, but three names of at least one unit need 3 * 6 = 18.
    const struct {
        const char* label;
        uint8_t op;
        std::string body;
    } cases[] = {
        {"subkey without a name", AGENT_OP_LIST_KEYS, KeysAnswer({u"a", u""})},
        {"many subkeys without a name", AGENT_OP_LIST_KEYS, KeysAnswer({u"", u"", u"", u""})},
        {"subkey name of 256 units", AGENT_OP_LIST_KEYS, KeysAnswer({longest + u"k"})},
        {"subkey name with the separator", AGENT_OP_LIST_KEYS, KeysAnswer({u"a\\b"})},
        {"subkey name with NUL", AGENT_OP_LIST_KEYS, KeysAnswer({std::u16string(u"a\0b", 3)})},
        {"two subkeys of one name", AGENT_OP_LIST_KEYS, KeysAnswer({u"Abc", u"x", u"aBC"})},
        {"two subkeys of one name, Latin-1", AGENT_OP_LIST_KEYS,
         KeysAnswer({u"\x00c4", u"\x00e4"})},
        {"subkey count the bytes cannot hold", AGENT_OP_LIST_KEYS,
         std::string("\x00", 1) + U32(3) + Str(u"a") + U32(0) + U32(0)},
        {"two default values", AGENT_OP_LIST_VALUES, ValuesAnswer({u"", u"a", u""})},
        {"two values of one name", AGENT_OP_LIST_VALUES, ValuesAnswer({u"On", u"Name", u"on"})},
        {"value name of 16384 units", AGENT_OP_LIST_VALUES, ValuesAnswer({longestValue + u"v"})},
        {"value name with NUL", AGENT_OP_LIST_VALUES, ValuesAnswer({std::u16string(u"a\0", 2)})},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(DecodeAnswer(c.op, c.body), ProtocolError) << c.label;
    }
}

// The root and view rows have the full length of a request with an empty path, so they are refused
// for the wrong byte and not as cut off: 02 00 02 is op 2, root 0, view 2.
TEST(AgentCodec, MalformedRequestsAreRefused) {
    const struct {
        const char* label;
        std::string body;
    } cases[] = {
        {"unknown op", "\x09"},
        {"unknown root", std::string("\x02\x02\x00", 3) + U32(0)},
        {"unknown view", std::string("\x02\x00\x02", 3) + U32(0)},
        {"unknown change kind",
         std::string("\x06", 1) + U32(1) + "\x09" + std::string("\x00\x00", 2) + U32(0)},
        {"huge change count", std::string("\x06", 1) + U32(0xFFFFFFFF)},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(DecodeRequest(c.body), ProtocolError) << c.label;
    }
}

TEST(AgentCodec, FrameLengthsOutOfRangeAreRefused) {
    const auto header = [](uint32_t n) {
        // Held in a local so that the pointer passed on stays valid during the call.
        std::string h = U32(n);
        return FrameLength(reinterpret_cast<const unsigned char*>(h.data()));
    };
    // Lengths from 1 to AGENT_MAX_FRAME are accepted, both ends included.
    EXPECT_EQ(header(1), 1u);
    EXPECT_EQ(header(AGENT_MAX_FRAME), uint32_t(AGENT_MAX_FRAME));
    EXPECT_THROW(header(0), ProtocolError);
    EXPECT_THROW(header(AGENT_MAX_FRAME + 1), ProtocolError);
    EXPECT_THROW(header(0xFFFFFFFF), ProtocolError);
    // The sending side keeps the same lower bound, so it cannot produce a frame that FrameLength
    // would refuse as empty.
    EXPECT_THROW(Frame(""), ProtocolError);
    EXPECT_EQ(Frame("ab"), U32(2) + "ab");
}

// Random bodies either decode or are refused; none may crash or read past
// its end (the sanitizers watch).
TEST(AgentCodec, GarbageNeverCrashes) {
    // The fixed seed gives the same bodies on each run, so a failure can be repeated.
    std::mt19937 random(15);
    const uint8_t ops[] = {AGENT_OP_HELLO,       AGENT_OP_KEY_EXISTS, AGENT_OP_LIST_KEYS,
                           AGENT_OP_LIST_VALUES, AGENT_OP_GET_VALUE,  AGENT_OP_APPLY};
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from 0 to 39, so the empty body occurs too.
        std::string body(random() % 40, '\0');
        for (char& c : body) {
            // Mostly small bytes, so that counts and statuses are often plausible.
            c = char(random() % 4 == 0 ? random() % 256 : random() % 8);
        }
        // The layout depends on the op, so each body is read as an answer to all six, which makes
        // 120000 answers decoded in total.
        for (uint8_t op : ops) {
            // Only ProtocolError is caught; any other exception escapes and fails the test.
            try {
                DecodeAnswer(op, body);
            } catch (const ProtocolError&) {
            }
        }
        try {
            DecodeRequest(body);
        } catch (const ProtocolError&) {
        }
    }
}
