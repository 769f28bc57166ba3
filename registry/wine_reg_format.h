// Wine's registry file syntax, read exactly as Wine's server loads it and
// written exactly as it saves it. Pure functions over bytes; no files.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "registry_backend.h"

namespace winereg {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";

// One line as Wine's loader sees it: the bytes up to "\n" without one
// trailing "\r", cut at the first NUL byte.
struct Line {
    size_t start = 0;       // offset of the line in the text
    size_t contentEnd = 0;  // offset after the line's content
    size_t next = 0;        // offset of the next line (text size at the end)
};
// False at the end of the text.
bool ReadLine(std::string_view text, size_t pos, Line& line);

bool IsSpace(char c);

// Parses a quoted string's escapes (\x with up to 4 hex digits, octal, C
// escapes, raw UTF-8) from p up to endchar. Appends the UTF-16 text to out
// and returns the position after endchar, or nullptr when endchar is
// missing.
const char* ParseString(const char* p, const char* end, char endchar, std::u16string& out);

// Splits a key path at "\" as Wine does (runs of "\" separate, leading and
// trailing ones are ignored).
void SplitKeyPath(std::u16string_view path, std::vector<std::u16string>& parts);

// Wine's limits on names, in UTF-16 units: a longer key name fails the key
// (its values are dropped), a longer value name drops the value unread.
constexpr size_t kMaxKeyName = 256;
constexpr size_t kMaxValueName = 16383;

// A value line (and its continuation lines) starting at `pos`.
struct ParsedValue {
    bool isValue = false;  // false: the name is malformed or too long, the line is skipped
    std::u16string name;   // empty for the default value "@"
    RegValue value;        // REG_NONE with no data when the data is malformed
    size_t end = 0;        // offset after the last line taken
    // The data goes on past the end of the text (a "\" on the last line):
    // Wine would read a line added after it as more data.
    bool open = false;
};
enum class ParseMode {
    Extent,  // only whether it is a value and where it ends
    Name,    // also the name
    Full,    // also the type and data
    Ansi,    // also the type and data as the ANSI functions give them (AnsiValue)
};
ParsedValue ParseValue(std::string_view text, size_t pos, ParseMode mode = ParseMode::Full);

// Names compare as Wine sorts them: by folded UTF-16 units, then length.
// A unit folds to its lower case only where Wine's case table pairs the two
// both ways, so Wine's distinct names stay distinct (the Kelvin sign and
// "k", the capital sharp s and "\u00df", the Ohm and \u00c5ngstr\u00f6m signs,
// \u03f4 and \u03b8, title-case digraphs such as \u01c5 and \u01c6). Surrogates
// stay as they are.
char16_t FoldUnit(char16_t unit);
std::u16string Fold(std::u16string_view name);
void FoldInPlace(std::u16string& name);
// Whether Fold(name) == folded, without building it.
bool FoldsTo(std::u16string_view name, std::u16string_view folded);
int Compare(std::u16string_view a, std::u16string_view b);

// Wine's escaping of a name or string. `escape` holds the two characters
// that get a backslash besides "\" itself. A final NUL is left out.
void AppendEscaped(std::string& out, std::u16string_view text, const char escape[2]);

// A value as Wine saves it, with its line end (and wrapped hex lines).
std::string FormatValue(std::u16string_view name, const RegValue& value);
// "[path] unixtime" and "#time=..." lines, each with its line end.
std::string FormatKeyPath(const std::vector<std::u16string>& parts);
std::string FormatUnixTime(uint64_t filetime);
std::string FormatTimeLine(uint64_t filetime);

// FILETIME ticks (100 ns since 1601) of the start of 1970, and per second.
constexpr uint64_t kFileTimeAt1970 = 116444736000000000ULL;
constexpr uint64_t kFileTimeTicksPerSecond = 10000000;

std::u16string Utf16FromBytes(std::string_view bytes);

// REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ: the types whose data is text.
bool IsText(uint32_t type);

// A value as the ANSI registry functions hand it out: text types (REG_SZ,
// REG_EXPAND_SZ, REG_MULTI_SZ) converted from UTF-16 to Windows-1252, each
// unit to its byte or its best fit (an odd last byte is dropped); the
// others byte for byte.
RegValue AnsiValue(RegValue value);
std::string BytesFromUtf16(std::u16string_view units);

}  // namespace winereg
