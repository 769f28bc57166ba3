// The INI format over bytes: how files written by anyone read, and what a
// write changes.

#include "ini_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

namespace {

using namespace std::string_literals;

// A file in UTF-16 with its byte-order mark.
std::string Utf16Le(std::u16string_view text) {
    // The two mark bytes tell a reader the encoding and the byte order; appending bytes to a
    // std::string keeps the zero high bytes that ASCII text brings.
    std::string out = "\xFF\xFE";
    // The low byte goes first: U+20AC becomes AC 20. A surrogate pair is two units here, each
    // written on its own.
    for (char16_t u : text) out += {char(u & 0xFF), char(u >> 8)};
    return out;
}
// The same text with the high byte first, so U+20AC becomes 20 AC. Rows that exist in both orders
// show that the result does not depend on it.
std::string Utf16Be(std::u16string_view text) {
    std::string out = "\xFE\xFF";
    // The shift is unsigned, so the high byte is exact; for ASCII text it is zero and comes before
    // the letter.
    for (char16_t u : text) out += {char(u >> 8), char(u & 0xFF)};
    return out;
}

// One row of the read table. The file is a std::string because some rows hold NUL bytes: their
// literals carry the s suffix, as a plain literal would end at the first NUL. The name becomes
// part of the test's name, so it must be unique and made of letters, digits or underscores.
struct ReadCase {
    const char* name;
    std::string file;
    std::string section, key;
    std::optional<std::string> expected;  // nullopt: no such key
};

// Keeps no state of its own: each row brings its whole file, so rows cannot affect one another.
class IniReadRules : public testing::TestWithParam<ReadCase> {};

TEST_P(IniReadRules, ReadsAsWindowsDoes) {
    const ReadCase& c = GetParam();
    // The comparison is between optionals, so a key with an empty value (an empty string) and an
    // absent key (nullopt) are different results.
    EXPECT_EQ(IniDocument(c.file).Read(c.section, c.key), c.expected);
}

// Values given by Read are in Windows-1252 whatever the file's encoding: in Utf8BomDecoded the
// bytes C3 BC E2 82 AC come back as FC 80. Outer quotes go as one matching pair after trimming, so
// k="a"b" gives a"b while "abc' stays whole. The first matching section and the first matching key
// decide alone: with a bare line k before k=1 the answer is nullopt, not 1. A long value is cut,
// 3000 bytes to 2047, and is not an error.
INSTANTIATE_TEST_SUITE_P(
    Files, IniReadRules,
    testing::Values(
        ReadCase{"NamesIgnoreCase", "[Sec]\r\nkey=value\r\n", "sEC", "KEY", "value"},
        ReadCase{"NamesTrimmedBothSides", "[ Sec ]\r\n\t key \t=  v\r\n", " Sec\t", "key ", "v"},
        ReadCase{"BlankInsideNameCounts", "[S]\r\na b=1\r\n", "S", "ab", std::nullopt},
        ReadCase{"ValueTrimmedOfControlBlanks", "[S]\r\nk=\t\x0B\x0C\x1A v \x1A\t\r\n", "S", "k",
                 "v"},
        ReadCase{"NoBreakSpaceKept", "[S]\r\nk=\xA0v\xA0\r\n", "S", "k", "\xA0v\xA0"},
        ReadCase{"OuterDoubleQuotesRemoved", "[S]\r\nk=\" spaced \"\r\n", "S", "k", " spaced "},
        ReadCase{"OuterSingleQuotesRemoved", "[S]\r\nk='x'\r\n", "S", "k", "x"},
        ReadCase{"OnlyOnePairRemoved", "[S]\r\nk=\"a\"b\"\r\n", "S", "k", "a\"b"},
        ReadCase{"UnmatchedQuotesKept", "[S]\r\nk=\"abc'\r\n", "S", "k", "\"abc'"},
        ReadCase{"LoneQuoteKept", "[S]\r\nk=\"\r\n", "S", "k", "\""},
        ReadCase{"NoInlineComments", "[S]\r\nk=v ; x\r\n", "S", "k", "v ; x"},
        ReadCase{"HashKeyIsOrdinary", "[S]\r\n#01=h\r\n", "S", "#01", "h"},
        ReadCase{"SemicolonKeyReadable", "[S]\r\n;key=1\r\n", "S", ";key", "1"},
        ReadCase{"LineWithoutEqualsIsNoKey", "[S]\r\nnokey\r\n", "S", "nokey", std::nullopt},
        ReadCase{"EmptyValueIsPresent", "[S]\r\nk=\r\n", "S", "k", ""},
        ReadCase{"FirstDuplicateSectionOnly", "[S]\r\na=1\r\n[T]\r\n[s]\r\na=2\r\nb=3\r\n", "S",
                 "b", std::nullopt},
        ReadCase{"FirstDuplicateSectionWins", "[S]\r\na=1\r\n[s]\r\na=2\r\n", "S", "a", "1"},
        ReadCase{"FirstDuplicateKeyWins", "[S]\r\na=1\r\nA=2\r\n", "S", "a", "1"},
        ReadCase{"LoneCrEndsLine", "[S]\r\nk=ab\rcd=x\r\n", "S", "cd", "x"},
        ReadCase{"LoneCrCutsValue", "[S]\r\nk=ab\rcd=x\r\n", "S", "k", "ab"},
        ReadCase{"LoneLfEndsLine", "[S]\nk=ab\ncd=x", "S", "cd", "x"},
        ReadCase{"NulEndsValue", "[S]\r\nk=ab\0cd\r\nn=1\r\n"s, "S", "k", "ab"},
        ReadCase{"NulDoesNotEndFile", "[S]\r\nk=ab\0cd\r\nn=1\r\n"s, "S", "n", "1"},
        ReadCase{"HeaderRunsToLastBracket", "[a]b] tail\r\nk=1\r\n", "a]b", "k", "1"},
        ReadCase{"BracketWithoutCloseIsNoSection", "[C\r\nk=1\r\n", "C", "k", std::nullopt},
        ReadCase{"KeysBeforeFirstSectionUnreachable", "k=1\r\n[S]\r\n", "S", "k", std::nullopt},
        ReadCase{"HighBytesRoundTrip", "[\xC4]\r\n\xE4=\xFC\x80\xFF\r\n", "\xC4", "\xE4",
                 "\xFC\x80\xFF"},
        ReadCase{"HighLettersComparedByBytes", "[\xC4]\r\n\xE4=1\r\n", "\xE4", "\xE4",
                 std::nullopt},
        ReadCase{"LongValueCut", "[S]\r\nk=" + std::string(3000, 'x') + "\r\n", "S", "k",
                 std::string(2047, 'x')},
        ReadCase{"Utf8BomDecoded", "\xEF\xBB\xBF[S]\r\nk=\xC3\xBC\xE2\x82\xAC\r\n", "S", "k",
                 "\xFC\x80"},
        ReadCase{"Utf16LeBomDecoded", "\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xFC\0\xAC\x20"s, "S", "k",
                 "\xFC\x80"},
        ReadCase{"Utf16BeBomDecoded", "\xFE\xFF\0[\0S\0]\0\n\0k\0=\0v"s, "S", "k", "v"},
        // A UTF-16 unit stands for an ASCII character only when it is one as
        // a whole: a wide blank (U+3000, low byte 00) or a wide "[" (U+301A)
        // reads as its Windows-1252 best fit, and a unit with a line break
        // in either byte (U+010A, U+0A0D) is a character of the line.
        ReadCase{"Utf16WideBlankBeforeHeader", Utf16Le(u"\u3000[S]\r\nk=1\r\n"), "S", "k", "1"},
        ReadCase{"Utf16BeWideBlankBeforeHeader", Utf16Be(u"\u3000[S]\r\nk=1\r\n"), "S", "k", "1"},
        ReadCase{"Utf16WideBracketStartsHeader", Utf16Le(u"[A]\r\nk=0\r\n\u301AS]\r\nk=1"), "S",
                 "k", "1"},
        ReadCase{"Utf16LineBreakLowByteIsLetter", Utf16Le(u"[S]\r\nk=\u010Ax\r\n"), "S", "k", "Cx"},
        ReadCase{"Utf16BeLineBreakLowByteIsLetter", Utf16Be(u"[S]\r\nk=\u0A0Dx\nj=2"), "S", "k",
                 "?x"},
        ReadCase{"Utf16SurrogatePairIsOneCharacter", Utf16Le(u"[S]\r\nk=\U0001F600x\r\n"), "S", "k",
                 "?x"},
        ReadCase{"Utf16OddLastByteIgnored", Utf16Le(u"[S]\r\nk=1") + "[", "S", "k", "1"},
        ReadCase{"HtmlGivesDefaults",
                 "<html><head><title>404</title></head>\n<body>x</body></html>", "Sec", "k",
                 std::nullopt},
        ReadCase{"HtmlBracketLineIsSection", "<html>\n[x]\na=b</p>\n</html>", "x", "a", "b</p>"},
        ReadCase{"EmptyFile", "", "S", "k", std::nullopt},
        ReadCase{"TruncatedHeader", "[S]\r\nk=1\r\n[T", "S", "k", "1"},
        ReadCase{"TruncatedValue", "[S]\r\nk=\"abc", "S", "k", "\"abc"},
        // As Windows' profile functions read them (measured through Wine).
        ReadCase{"KeyWithoutValueHidesLaterOnes", "[S]\r\nk\r\nk=1\r\n", "S", "k", std::nullopt},
        ReadCase{"KeyWithoutValueMayBeBlanked", "[S]\r\n K \r\nk=1\r\n", "S", "k", std::nullopt},
        ReadCase{"LinesBeforeFirstHeaderAreSectionEmpty", "k=1\r\n[S]\r\n", "", "k", "1"},
        ReadCase{"SectionEmptyEndsAtFirstHeader", "a=1\r\n[S]\r\nb=2\r\n", "", "b", std::nullopt},
        ReadCase{"EmptyBracketsAreNotSectionEmpty", "[]\r\nk=1\r\n", "", "k", std::nullopt}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// One row of the write table: a single Write applied to the bytes before must give exactly the
// bytes after. Equal before and after mean that the write must report no change.
struct WriteCase {
    const char* name;
    std::string before;
    std::string section, key, value;
    std::string after;
};

// A fixture without state, separate from the one for reads because its rows have another type.
class IniWriteBytes : public testing::TestWithParam<WriteCase> {};

TEST_P(IniWriteBytes, ChangesOnlyWhatItMust) {
    const WriteCase& c = GetParam();
    IniDocument doc(c.before);
    // The expected result comes from the row itself: Write returns true exactly when the bytes
    // differ. SameQuotedValueChangesNothing has a="v" and writes v, so it expects false and the
    // quotes stay.
    EXPECT_EQ(doc.Write(c.section, c.key, c.value), c.before != c.after);
    // Compares the whole file, so a lost blank, comment or line break elsewhere fails as surely as
    // a wrong value.
    EXPECT_EQ(doc.Bytes(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Files, IniWriteBytes,
    testing::Values(
        WriteCase{"NewFile", "", "Sec", "key", "value", "[Sec]\r\nkey=value\r\n"},
        WriteCase{"NewNamesTrimmed", "", " Sec ", " key ", "v", "[Sec]\r\nkey=v\r\n"},
        WriteCase{"NewKeyAfterLastLineOfSection", "[A]\r\na=1\r\n; note\r\n\r\n[B]\r\nb=1\r\n", "a",
                  "x", "2", "[A]\r\na=1\r\n; note\r\nx=2\r\n\r\n[B]\r\nb=1\r\n"},
        WriteCase{"NewKeyInEmptySection", "[A]\r\n[B]\r\n", "A", "x", "1", "[A]\r\nx=1\r\n[B]\r\n"},
        WriteCase{"NewKeyInLastSectionWithoutBreak", "[A]\r\na=1", "A", "b", "2",
                  "[A]\r\na=1\r\nb=2\r\n"},
        WriteCase{"NewSectionAtEnd", "; head\r\n[A]\r\na=1\r\n", "B", "b", "2",
                  "; head\r\n[A]\r\na=1\r\n[B]\r\nb=2\r\n"},
        WriteCase{"NewSectionAfterLineWithoutBreak", "[A]\r\na=1", "B", "b", "2",
                  "[A]\r\na=1\r\n[B]\r\nb=2\r\n"},
        WriteCase{"ReplaceKeepsOtherLines", "x\r\n[A]\r\n  Key = old \r\n\t; c\r\n\r\nz=9\n", "A",
                  "key", "new", "x\r\n[A]\r\nKey=new\r\n\t; c\r\n\r\nz=9\n"},
        WriteCase{"ReplaceKeepsLineBreak", "[A]\na=1\rb=2", "A", "a", "3", "[A]\na=3\rb=2"},
        WriteCase{"ReplaceFirstDuplicateOnly", "[A]\r\na=1\r\na=2\r\n[a]\r\na=3\r\n", "A", "a", "9",
                  "[A]\r\na=9\r\na=2\r\n[a]\r\na=3\r\n"},
        WriteCase{"LfOnlyFileStaysLf", "[A]\na=1\n", "A", "b", "2", "[A]\na=1\nb=2\n"},
        WriteCase{"LfOnlyFileNewSection", "[A]\na=1\n", "B", "b", "2", "[A]\na=1\n[B]\nb=2\n"},
        WriteCase{"SameValueChangesNothing", "[A]\r\na = v \r\n", "A", "a", "v",
                  "[A]\r\na = v \r\n"},
        WriteCase{"SameQuotedValueChangesNothing", "[A]\r\na=\"v\"\r\n", "A", "a", "v",
                  "[A]\r\na=\"v\"\r\n"},
        WriteCase{"EmptyValueStoredPresent", "[A]\r\na=1\r\n", "A", "a", "", "[A]\r\na=\r\n"},
        WriteCase{"PlainValueWrittenAsIs", "", "S", "k", "a\"b'c ; d\\n",
                  "[S]\r\nk=a\"b'c ; d\\n\r\n"},
        WriteCase{"BlanksKeptByQuotes", "", "S", "k", " v\t", "[S]\r\nk=\" v\t\"\r\n"},
        WriteCase{"OuterQuotesKeptByQuotes", "", "S", "k", "'v'", "[S]\r\nk=\"'v'\"\r\n"},
        WriteCase{"LineBreakEscaped", "", "S", "k", "a\r\nb\\",
                  "[S]\r\nk=\"\x01"
                  "a\\r\\nb\\\\\"\r\n"},
        WriteCase{"Utf8BomFileWrittenInUtf8", "\xEF\xBB\xBF[S]\r\n", "S", "k", "\xFC",
                  "\xEF\xBB\xBF[S]\r\nk=\xC3\xBC\r\n"},
        WriteCase{"KeyWithoutValueReplacedInPlace", "[S]\r\nk\r\nk=1\r\n", "S", "k", "2",
                  "[S]\r\nk=2\r\nk=1\r\n"},
        WriteCase{"KeyWithoutValueWrittenEmpty", "[S]\r\n K \r\n", "S", "k", "", "[S]\r\nK=\r\n"},
        WriteCase{"SectionEmptyReplacedInPlace", "a=1\r\n[S]\r\n", "", "a", "2", "a=2\r\n[S]\r\n"},
        WriteCase{"SectionEmptyNewKeyAfterItsLines", "a=1\r\n[S]\r\nb=1\r\n", "", "c", "3",
                  "a=1\r\nc=3\r\n[S]\r\nb=1\r\n"},
        WriteCase{"SectionEmptyNewKeyAtTop", "[S]\nb=1\n", "", "c", "3", "c=3\n[S]\nb=1\n"},
        WriteCase{"SectionEmptyNewKeyAfterByteOrderMark", "\xEF\xBB\xBF[S]\r\n", " ", "c", "3",
                  "\xEF\xBB\xBF"
                  "c=3\r\n[S]\r\n"},
        WriteCase{"SectionEmptyInNewFile", "", "", "c", "3", "c=3\r\n"},
        WriteCase{"SectionEmptyKeyLikeByteOrderMark", "[S]\r\n", "", "\xFF\xFEk", "1",
                  "\r\n\xFF\xFEk=1\r\n[S]\r\n"},
        WriteCase{"Utf16FileWrittenInUtf16", "\xFF\xFE[\0S\0]\0\r\0\n\0"s, "S", "k", "\x80",
                  "\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0\xAC\x20\r\0\n\0"s}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// The parameter is the value alone; the surrounding file is the same for each one.
class IniRoundTrip : public testing::TestWithParam<std::string> {};

TEST_P(IniRoundTrip, AwkwardValueReadsBackExactly) {
    const std::string value = GetParam();
    // The keys before and after the value are there to catch a value that spills: a raw line break
    // in it would end its line early and could turn the rest into another line.
    IniDocument doc("[S]\r\nbefore=1\r\n");
    doc.Write("S", "k", value);
    doc.Write("S", "after", "2");
    // Parses the bytes anew, so the value must survive in the file and not just in the document
    // that wrote it.
    const IniDocument reread(doc.Bytes());
    EXPECT_EQ(reread.Read("S", "k"), value);
    EXPECT_EQ(reread.Read("S", "before"), "1");
    EXPECT_EQ(reread.Read("S", "after"), "2");
}

// A string of 255 bytes, 01 to FF, in rising order. NUL is left out here and has its own value in
// the list below.
std::string EveryByte() {
    std::string all;
    // The counter is an int because a char could not go past 0xFF to end the loop.
    for (int b = 1; b <= 0xFF; ++b) all += char(b);
    return all;
}

// These values meet the storage rules at their edges: "\x01" and "\x01lead" begin with the byte
// that marks the escaped form, and back\slash\r\n holds literal backslashes that must not come
// back as line breaks. The thousand CRs roughly double in size when escaped, yet the limit must
// apply to the value and not to its stored form. The last value is 2 + 2045 = 2047 bytes, the
// longest a read gives whole, and starts like a UTF-16 mark.
INSTANTIATE_TEST_SUITE_P(Values, IniRoundTrip,
                         testing::Values("line1\r\nline2", "\r\n", "a\rb\nc", "\tx\t", " both ",
                                         "\"quoted\"", "'single'", "\"", "\x01", "\x01lead",
                                         "back\\slash\\r\\n", "\x1A\x0B\x0C", "", "zero\0byte"s,
                                         EveryByte(), std::string(1000, '\r') + "\n",
                                         "\xFF\xFE" + std::string(2045, '\xE4')));

// Alone, a byte is both the first and the last of its value, the place where trimming and quote
// removal act; within EveryByte most bytes are shielded by their neighbours.
TEST(IniRoundTrip, EverySingleByteReadsBack) {
    // Starts from an empty document, so the first write also creates the section. The keys k1 to
    // k255 keep all values in one file, where a badly stored one can damage its neighbours.
    IniDocument doc;
    for (int b = 1; b <= 0xFF; ++b)
        doc.Write("S", "k" + std::to_string(b), std::string(1, char(b)));
    // One fresh parse after all the writes checks them together.
    const IniDocument reread(doc.Bytes());
    for (int b = 1; b <= 0xFF; ++b) {
        EXPECT_EQ(reread.Read("S", "k" + std::to_string(b)), std::string(1, char(b))) << b;
    }
}

// A value longer than a read gives (a status message of megabytes) is
// written whole; a read gives its first kMaxValue bytes; writing it again
// changes nothing, and a value that differs only in its last byte or is
// one byte longer or shorter is written.
TEST(IniLongValue, WrittenWholeAndComparedWhole) {
    // 429 of the 3000 steps (i = 0, 7, ... 2996) add three bytes and the other 2571 add one: 1287
    // + 2571 = 3858 bytes, well past what a read gives.
    std::string value;
    for (int i = 0; i < 3000; ++i) value += i % 7 == 0 ? "\r\n\\" : "x";
    // Runs once with line breaks and backslashes, which need the escaped form, and once with plain
    // letters of the same length, which do not.
    for (const bool special : {true, false}) {
        const std::string v = special ? value : std::string(value.size(), 'y');
        IniDocument doc("[S]\r\na=1\r\n");
        ASSERT_TRUE(doc.Write("S", "k", v));
        // A write behind the long line shows that the line ends where it should.
        EXPECT_TRUE(doc.Write("S", "after", "2"));
        // The cut counts bytes of the decoded value, not of the longer escaped text in the file.
        EXPECT_EQ(doc.Read("S", "k"), v.substr(0, IniDocument::kMaxValue));
        // Looks for the complete stored form in the bytes, because a read alone could not tell a
        // whole value from one cut at the limit.
        EXPECT_NE(doc.Bytes().find(IniDocument::StoredForm(v)), std::string::npos);
        // Must compare more than a read returns: comparing the full value with the cut one would
        // find a difference each time and rewrite the file.
        EXPECT_FALSE(doc.Write("S", "k", v));
        // All three variants share their first kMaxValue bytes with v, so a comparison of read
        // results would call them equal. The last byte of v is x or y, never z, so the first
        // variant does differ.
        for (const std::string& other :
             {v.substr(0, v.size() - 1) + "z", v + "x", v.substr(0, v.size() - 1)}) {
            // Each variant starts from the document holding v, not from the one changed by the
            // variant before.
            IniDocument changed(doc.Bytes());
            EXPECT_TRUE(changed.Write("S", "k", other));
            // The second write of the same value finds it stored and changes nothing.
            EXPECT_FALSE(changed.Write("S", "k", other));
            EXPECT_EQ(changed.Read("S", "after"), "2");
        }
    }
}

// Reads and writes alternate on one document without a new parse, so positions remembered by an
// earlier read must not be used once lines have moved.
TEST(IniIndex, ReadsOnOneDocumentSeeEveryWrite) {
    // Both sections have a key k, so a lookup that mixes up sections gives a wrong value instead
    // of none.
    IniDocument doc("[A]\r\nk=1\r\n[B]\r\nk=b\r\nlong=" + std::string(100, 'x') + "\r\n");
    // This read comes before the first write on purpose: whatever is remembered for [B] now has to
    // be right again after [A] grows.
    EXPECT_EQ(doc.Read("B", "k"), "b");
    doc.Write("A", "k", "a much longer value than before");  // moves every later line
    EXPECT_EQ(doc.Read("a", "K"), "a much longer value than before");
    EXPECT_EQ(doc.Read("B", "k"), "b");
    doc.Write("A", "new", "n");  // a new line inside [A]
    EXPECT_EQ(doc.Read("B", "long"), std::string(100, 'x'));
    EXPECT_EQ(doc.Read("A", "new"), "n");
    doc.Write("C", "k", "c");  // a new section
    EXPECT_EQ(doc.Read("C", "k"), "c");
    // A section just created must answer for its missing keys too, and the next line asks for a
    // section that does not exist at all.
    EXPECT_EQ(doc.Read("C", "other"), std::nullopt);
    EXPECT_EQ(doc.Read("D", "k"), std::nullopt);
}

// A read (an index lookup) finds what a write (a scan of the lines) finds:
// the write of the value a read gives changes nothing, and a key a read
// does not find is written anew.
TEST(IniIndex, ReadsFindWhatTheLineScanFinds) {
    // The fixed seed gives the same files in each run, so a failing round can be repeated. Taking
    // remainders rather than using a standard distribution keeps the sequence the same across
    // standard libraries.
    std::mt19937 random(15122026);
    // Several names are equal after trimming and ignoring case ("S", "s", " S "), so duplicates
    // are frequent. The empty name reaches the lines before the first header. The list must keep
    // ten entries, as the index below is taken modulo 10.
    const char* const names[] = {"S", "s", " S ", "T", "t\t", "", "k", "K", "k ", "\xE4"};
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // Draws 0 to 11 lines, so empty files occur as well.
        for (int line = random() % 12; line > 0; --line) {
            const char* name = names[random() % 10];
            // One line in five is a header and one a bare name, on average; the other three are
            // keys with a value from 0 to 2.
            switch (random() % 5) {
                case 0:
                    text += "["s + name + "]";
                    break;
                case 1:
                    text += name;  // no "="
                    break;
                default:
                    text += name + "="s + std::to_string(random() % 3);
            }
            // About a quarter of the lines end in LF alone, so one file can mix both breaks.
            text += random() % 4 ? "\r\n" : "\n";
        }
        // The rounds take turns: no mark, UTF-8 with its mark, UTF-16. In the UTF-8 rounds the
        // lone \xE4 is not valid UTF-8, and read and write must still agree on it.
        if (round % 3 == 1) text = "\xEF\xBB\xBF" + text;
        if (round % 3 == 2) {
            // UTF-16, one unit per byte; some blanks and brackets wide (they
            // read as their ASCII best fit).
            std::u16string units;
            for (char c : text) {
                // Without the cast a signed char would be extended, and \xE4 would become U+FFE4
                // instead of U+00E4.
                char16_t u = static_cast<unsigned char>(c);
                if ((c == ' ' || c == '\t') && random() % 3 == 0) u = u'\u3000';
                if (c == '[' && random() % 3 == 0) u = u'\u301A';
                units += u;
            }
            // UTF-16 rounds are 2, 5, 8 and so on; the even ones are little-endian and the odd
            // ones big-endian.
            text = round % 2 ? Utf16Be(units) : Utf16Le(units);
        }
        // Tries all 100 pairs of section and key on each file, including pairs that are not in it.
        for (const char* section : names) {
            for (const char* key : names) {
                // A fresh document for each pair, since the write below may change it and would
                // spoil the next lookup.
                IniDocument doc(text);
                const std::optional<std::string> read = doc.Read(section, key);
                // A found value is written back as it was read, which must change nothing. A
                // missing one is written as empty, which must change the file: a bare line k, for
                // example, reads as nullopt and becomes k=.
                const bool written = doc.Write(section, key, read.value_or(""));
                EXPECT_EQ(written, !read.has_value()) << "[" << section << "] " << key << " in:\n"
                                                      << text;
            }
        }
    }
}

TEST(IniBadInput, RandomBytesNeitherCrashNorLoseWrites) {
    std::mt19937 random(20261215);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 4095 bytes.
        std::string bytes(random() % 4096, '\0');
        // About one byte in eight comes from the eight that matter to the format (brackets, equals
        // sign, line breaks, quote, mark bytes), as purely random bytes would seldom form headers
        // or keys. The index 0 to 7 never reaches the literal's closing NUL.
        for (char& c : bytes)
            c = char(random() % 8 == 0 ? "[]=\r\n\"\xFF\xFE"[random() % 8] : random());
        IniDocument doc(bytes);
        (void)doc.Read("S", "k");
        // The value holds a line break, so it needs the escaped form even in a file full of stray
        // quotes and control bytes.
        doc.Write("Quendel", "Probe", "a\r\nb");
        EXPECT_EQ(IniDocument(doc.Bytes()).Read("Quendel", "Probe"), "a\r\nb") << round;
    }
}

TEST(IniBadInput, TruncatedFileKeepsWhatIsWhole) {
    const std::string full = "[S]\r\na=1\r\nb=\"two\"\r\n[T]\r\nc=3\r\n";
    // Cuts the file at each length from nothing to the full 29 bytes, so every header, value and
    // line break is split at some point.
    for (size_t n = 0; n <= full.size(); ++n) {
        IniDocument doc(full.substr(0, n));
        // "[S]\r\n" takes 5 bytes and "a=1" three more, so from 8 bytes on the value is whole even
        // though its line break may still be missing; at 7 bytes the value would be empty.
        if (n >= 8) {
            EXPECT_EQ(doc.Read("S", "a"), "1") << n;
        }
        // With 21 bytes the file ends in "[T", which is no section, so the write has to add a
        // proper [T] on a line of its own; from 22 bytes on the header is complete and the key
        // joins it.
        doc.Write("T", "d", "4");
        EXPECT_EQ(IniDocument(doc.Bytes()).Read("T", "d"), "4") << n;
    }
}

}  // namespace
