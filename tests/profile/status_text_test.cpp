// Tests of the conversions between ICQ's values and the table's text.

#include "status_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using std::string;

// Checks the two conversions table by table: DecodeStatusText turns a stored value into the
// table's text, EncodeStatusText turns that text into the bytes to store. Each direction has a
// case struct, a fixture and one parameterised body, so a new rule is a new row. The last test
// chains both functions, encoding a text and decoding it as a string value. Text in the table has
// one byte per letter, while stored umlauts are two-byte UTF-8 pairs.
struct DecodeCase {
    const char* what;
    RegDataType type;
    string data;
    StatusTextPart part;
    string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.what;
}

class DecodeStatusTextTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeStatusTextTest, DecodesByValueType) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(DecodeStatusText(c.type, c.data, c.part), c.expected) << c.what;
}

// The part matters for binary data: "Hi\0" gives "Hi\r\n" as title but "Hi" as message.
const auto T = StatusTextPart::Title;
const auto M = StatusTextPart::Message;

// Data with a NUL inside needs string(literal, length), as a plain literal ends at its first NUL.
// Literals are split after \xBC, \xFC and the like because a hex escape would swallow a following
// b or e as another digit. Pairs are matched from the left: in C3 C3 A4 the first C3 has no
// partner and stays, then C3 A4 becomes E4. A string value is cut at its NUL first, so C3 00 A4
// leaves a lone C3.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeStatusTextTest,
    ::testing::Values(
        DecodeCase{"binary title NUL becomes CR LF", RegDataType::Binary, string("Ha\0llo", 6), T,
                   "Ha\r\nllo"},
        DecodeCase{"binary title keeps its last byte", RegDataType::Binary, string("Hi\0", 3), T,
                   "Hi\r\n"},
        DecodeCase{"binary message drops its last byte", RegDataType::Binary, string("Hi\0", 3), M,
                   "Hi"},
        DecodeCase{"binary message without NUL still drops a byte", RegDataType::Binary, "Hi", M,
                   "H"},
        DecodeCase{"one-byte binary message is empty", RegDataType::Binary, "x", M, ""},
        DecodeCase{"empty binary title", RegDataType::Binary, "", T, ""},
        DecodeCase{"empty binary message", RegDataType::Binary, "", M, ""},
        DecodeCase{"adjacent NULs each become CR LF", RegDataType::Binary, string("a\0\0b", 4), T,
                   "a\r\n\r\nb"},
        DecodeCase{"binary UTF-8 umlaut becomes its single byte", RegDataType::Binary,
                   string("\xC3\xBC"
                          "ber\0",
                          6),
                   M,
                   "\xFC"
                   "ber"},
        DecodeCase{"all seven letters", RegDataType::Binary,
                   "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F", T,
                   "\xE4\xF6\xFC\xC4\xD6\xDC\xDF"},
        DecodeCase{"other UTF-8 pairs pass unchanged", RegDataType::Binary, "caf\xC3\xA9", T,
                   "caf\xC3\xA9"},
        DecodeCase{"matching is without overlap", RegDataType::Binary, "\xC3\xC3\xA4", T,
                   "\xC3\xE4"},
        DecodeCase{"pairs back to back", RegDataType::String, "\xC3\xA4\xC3\x9F\xC3\xC3\xB6", T,
                   "\xE4\xDF\xC3\xF6"},
        DecodeCase{"a pair's first byte at the end stays", RegDataType::String, "a\xC3\xA4\xC3", M,
                   "a\xE4\xC3"},
        DecodeCase{"a pair cut by the NUL stays cut", RegDataType::String, string("\xC3\0\xA4", 3),
                   M, "\xC3"},
        DecodeCase{"string up to its first NUL, no CR LF", RegDataType::String, string("ab\0cd", 5),
                   T, "ab"},
        DecodeCase{"string with umlaut pairs", RegDataType::String,
                   "Gr\xC3\xBC\xC3\x9F"
                   "e",
                   M,
                   "Gr\xFC\xDF"
                   "e"},
        DecodeCase{"string keeps its last byte as message", RegDataType::String, "Hi", M, "Hi"},
        DecodeCase{"string keeps CR LF", RegDataType::String, "a\r\nb", M, "a\r\nb"},
        DecodeCase{"expandable string is empty", RegDataType::ExpandString, "text", T, ""},
        DecodeCase{"DWORD is empty", RegDataType::Integer, string("\1\0\0\0", 4), T, ""},
        DecodeCase{"missing value is empty", RegDataType::None, "", M, ""},
        DecodeCase{"unknown type is empty", RegDataType::Unknown, "text", M, ""}));

struct EncodeCase {
    const char* what;
    string text;
    string expected;
};

void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.what;
}

class EncodeStatusTextTest : public ::testing::TestWithParam<EncodeCase> {};

// Encoding is no general Latin-1 to UTF-8 conversion: E9 stays one byte, so the result can mix
// both forms.
TEST_P(EncodeStatusTextTest, ConvertsOnlyTheSevenLetters) {
    const EncodeCase& c = GetParam();
    EXPECT_EQ(EncodeStatusText(c.text), c.expected) << c.what;
}

// C3 A4 passes unchanged because neither byte is one of the seven letters, and CR LF is not turned
// back into NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeStatusTextTest,
    ::testing::Values(EncodeCase{"umlaut and sharp s",
                                 "Gr\xFC\xDF"
                                 "e",
                                 "Gr\xC3\xBC\xC3\x9F"
                                 "e"},
                      EncodeCase{"all seven letters", "\xE4\xF6\xFC\xC4\xD6\xDC\xDF",
                                 "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F"},
                      EncodeCase{"other non-ASCII stays one byte", "caf\xE9", "caf\xE9"},
                      EncodeCase{"CR LF stays", "a\r\nb", "a\r\nb"}, EncodeCase{"empty", "", ""},
                      EncodeCase{"typed UTF-8 pair stays as it is", "\xC3\xA4", "\xC3\xA4"}));

TEST(StatusTextRoundTrip, WrittenTextReadsBackAsString) {
    struct Case {
        string table;
        // Differs from the input where encoding left a pair alone that decoding then joins.
        string readBack;
    } cases[] = {
        {"\xFC"
         "ber",
         "\xFC"
         "ber"},
        {"Zeile 1\r\nZeile 2 \xE4\xF6", "Zeile 1\r\nZeile 2 \xE4\xF6"},
        {"caf\xE9", "caf\xE9"},
        // The two characters that spell ä's UTF-8 pair come back as ä.
        {"\xC3\xA4", "\xE4"},
    };
    // With the type String the message part loses no last byte; FC "ber" is stored as C3 BC "ber"
    // and read back as FC "ber".
    for (const Case& c : cases)
        EXPECT_EQ(DecodeStatusText(RegDataType::String, EncodeStatusText(c.table),
                                   StatusTextPart::Message),
                  c.readBack)
            << c.table;
}

}  // namespace
