// Registry values of every type, with the edges a lossy path gets wrong,
// shared by the agent's tests.

#pragma once

#include <string>
#include <vector>

#include "agent_codec.h"

// Supplies one table of registry values, each a type number with raw bytes, that tests write
// through an agent and expect back unchanged. EveryValueType builds it afresh on each call and
// uses Utf16Bytes for text. The names must differ even without regard to case, since tests put all
// entries into one key.
struct TypedValueCase {
    const char* label;
    std::u16string name;
    agent::Value value;
};

// Writes each unit low byte first: U+00FC becomes FC 00. No terminator is added; text that needs
// one carries its own \0.
inline std::string Utf16Bytes(const std::u16string& text) {
    std::string out;
    for (char16_t u : text) {
        out.push_back(char(u & 0xFF));
        out.push_back(char(u >> 8));
    }
    return out;
}

// Literals with a NUL inside need an explicit length, as a bare pointer would be read only up to
// the first NUL.
inline std::vector<TypedValueCase> EveryValueType() {
    std::string allBytes;
    // b is an int because an 8-bit counter could never reach 256.
    for (int b = 0; b < 256; ++b) allBytes.push_back(char(b));
    return {
        {"string", u"Name", {1, Utf16Bytes(std::u16string(u"Home\0", 5))}},
        {"string with an embedded NUL",
         u"Description",
         {1, Utf16Bytes(std::u16string(u"ab\0cd\0", 6))}},
        {"string without terminator", u"NoTerm", {1, Utf16Bytes(u"abc")}},
        {"string of odd length", u"Odd", {1, std::string("a\0b", 3)}},
        {"string with CR LF and umlauts",
         u"Lines",
         {1, Utf16Bytes(std::u16string(u"zur\u00fcck\r\nGr\u00fc\u00dfe\0", 13))}},
        {"string with a surrogate pair",
         u"Emoji",
         {1, Utf16Bytes(std::u16string(u"\xd83d\xde00\0", 3))}},
        {"empty string", u"EmptySz", {1, ""}},
        {"expandable string", u"Expand", {2, Utf16Bytes(std::u16string(u"%TEMP%\\x\0", 9))}},
        {"DWORD", u"On", {4, std::string("\x01\x00\x00\x00", 4)}},
        {"DWORD of two bytes", u"Short", {4, std::string("\x34\x12", 2)}},
        {"DWORD of five bytes", u"Long", {4, std::string("\x01\x02\x03\x04\x05", 5)}},
        {"big-endian DWORD", u"BigEndian", {5, std::string("\x00\x00\x00\x07", 4)}},
        {"QWORD", u"Quad", {11, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)}},
        {"REG_NONE empty", u"NoneEmpty", {0, ""}},
        {"REG_NONE with data", u"NoneData", {0, std::string("\x00\xff", 2)}},
        {"multi-string", u"Multi", {7, Utf16Bytes(std::u16string(u"a\0bc\0\0", 6))}},
        {"binary", u"Bytes", {3, std::string("Home\0A\xc3\xbc", 8)}},
        {"binary of every byte", u"AllBytes", {3, allBytes}},
        {"empty binary", u"EmptyBin", {3, ""}},
        {"odd type number", u"OddType", {0x12345, std::string("\x7f", 1)}},
        {"default value", u"", {1, Utf16Bytes(std::u16string(u"default\0", 8))}},
        {"name with CR LF and brackets", u"a\r\n[b]\"=c", {3, std::string("\x01", 1)}},
    };
}
