// Windows-1252 at the widget boundary.

#include "cp1252.h"

#include <gtest/gtest.h>

#include "qt_text.h"

namespace {

TEST(Cp1252, EveryByteRoundTripsThroughQString) {
    std::string all;
    // The counter is an int because no char type exceeds 0xFF, so the loop would never end. Byte 0
    // comes first, so a conversion stopping at NUL fails the size check.
    for (int b = 0; b <= 0xFF; ++b) all += char(b);
    const QString text = ToQString(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(FromQString(text), all);
}

TEST(Cp1252, MapsAsWindowsDoes) {
    struct Case {
        char byte;
        char16_t unit;
    };
    // The five bytes without a Windows-1252 character, such as 0x81, pair with the control of the
    // same number.
    const Case cases[] = {{'\x80', u'\u20AC'}, {'\x81', u'\u0081'}, {'\x8D', u'\u008D'},
                          {'\x8F', u'\u008F'}, {'\x90', u'\u0090'}, {'\x9D', u'\u009D'},
                          {'\x9F', u'\u0178'}, {'\xFC', u'\u00FC'}, {'\x96', u'\u2013'}};
    for (const Case& c : cases) {
        EXPECT_EQ(Cp1252ToUtf16(std::string(1, c.byte)), std::u16string(1, c.unit)) << int(c.unit);
        EXPECT_EQ(Utf16ToCp1252(std::u16string(1, c.unit)), std::string(1, c.byte)) << int(c.unit);
    }
}

TEST(Cp1252, CharacterOutsideBecomesQuestionMark) {
    // The literal is split because B is a hex digit and would extend the \x80 escape.
    EXPECT_EQ(FromQString(QString::fromUtf8("A\xC4\x80"
                                            "B\xCE\x93")),
              "A?B?");                                                     // Ā, Γ
    EXPECT_EQ(FromQString(QString::fromUtf8("\xF0\x9F\x98\x80!")), "?!");  // one surrogate pair
    // Bytes 0x80 and 0x9F already stand for U+20AC and U+0178, so these controls have no byte,
    // unlike U+0081.
    EXPECT_EQ(Utf16ToCp1252(u"\u0080\u009F"), "??");  // C1 controls Windows-1252 lacks
}

}  // namespace
