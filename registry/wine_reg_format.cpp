// Wine's .reg text format: lines, quoted strings, values and key paths,
// read as Wine's server loads them and written as it saves them.

#include "wine_reg_format.h"

#include <QChar>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cp1252.h"

namespace winereg {

namespace {

// The letter of each control character's short escape ("\n" and the like);
// '.' where it has none.
constexpr char kControlLetters[33] = ".......abtnvfr.............e....";

struct CharTable {
    signed char hex[256];
    bool space[256];
    char control[256];  // the control character a letter escape stands for; 0 if none
    constexpr CharTable() : hex(), space(), control() {
        for (int c = 0; c < 256; ++c) {
            hex[c] = c >= '0' && c <= '9'   ? char(c - '0')
                     : c >= 'a' && c <= 'f' ? char(c - 'a' + 10)
                     : c >= 'A' && c <= 'F' ? char(c - 'A' + 10)
                                            : -1;
            space[c] = c == ' ' || (c >= '\t' && c <= '\r');
        }
        for (int u = 0; u < 32; ++u) {
            if (kControlLetters[u] != '.')
                control[static_cast<unsigned char>(kControlLetters[u])] = char(u);
        }
    }
};
constexpr CharTable kChars;

inline int HexValue(char c) {
    return kChars.hex[static_cast<unsigned char>(c)];
}
inline bool Hex(char c) {
    return HexValue(c) >= 0;
}
inline bool Space(char c) {
    return kChars.space[static_cast<unsigned char>(c)];
}

// strtoul(p, &end, 16) of the C library, as Wine's loader calls it; the
// result is cut to 32 bits by the caller.
uint64_t StrToUl16(const char* p, const char* end, const char** after) {
    const char* start = p;
    while (p < end && Space(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && Hex(p[2])) p += 2;
    const char* digits = p;
    uint64_t value = 0;
    bool overflow = false;
    while (p < end && Hex(*p)) {
        if (value > (UINT64_MAX >> 4)) overflow = true;
        value = (value << 4) | uint64_t(HexValue(*p));
        ++p;
    }
    if (p == digits) {
        if (after) *after = start;
        return 0;
    }
    if (after) *after = p;
    if (overflow) return UINT64_MAX;
    return negative ? uint64_t(0) - value : value;
}

// One UTF-8 sequence as Wine's server decodes it; ~0u for an invalid one.
// *p is after the lead byte on entry and after what was taken on return.
unsigned DecodeUtf8(unsigned char lead, const char*& p, const char* end) {
    static const unsigned char kLength[128] = {
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 80-8f
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 90-9f
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // a0-af
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // b0-bf
        0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // c0-cf
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // d0-df
        2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // e0-ef
        3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // f0-ff
    };
    static const unsigned char kMask[4] = {0x7f, 0x1f, 0x0f, 0x07};
    const unsigned len = kLength[lead - 0x80];
    unsigned res = lead & kMask[len];
    const char* seqEnd = p + len;
    if (seqEnd > end) {
        p = end;
        return ~0u;
    }
    unsigned char ch;
    switch (len) {
        case 3:
            if ((ch = static_cast<unsigned char>(seqEnd[-3]) ^ 0x80) >= 0x40) break;
            res = (res << 6) | ch;
            ++p;
            if (res < 0x10 || res >= 0x110) break;
            [[fallthrough]];
        case 2:
            if ((ch = static_cast<unsigned char>(seqEnd[-2]) ^ 0x80) >= 0x40) break;
            res = (res << 6) | ch;
            ++p;
            if (res < 0x20) break;  // surrogates (0x360..0x37f here) are kept
            [[fallthrough]];
        case 1:
            if ((ch = static_cast<unsigned char>(seqEnd[-1]) ^ 0x80) >= 0x40) break;
            res = (res << 6) | ch;
            ++p;
            if (res < 0x80) break;
            return res;
        default:
            break;
    }
    return ~0u;
}

// Wine's parse_hex: bytes "xx,xx,..." from p; -1 when a byte is malformed.
const char* ParseHexBytes(const char* p, const char* end, std::string* out, bool& ok) {
    ok = true;
    while (p < end && Hex(*p)) {
        // The usual "xx," needs no number parsing.
        if (end - p >= 3 && Hex(p[1]) && !Hex(p[2]) && p[2] != 'x' && p[2] != 'X' && !Space(p[2])) {
            if (out) out->push_back(char(HexValue(p[0]) * 16 + HexValue(p[1])));
            p += 2;
            if (*p == ',') ++p;
            while (p < end && Space(*p)) ++p;
            continue;
        }
        const char* after = nullptr;
        const uint64_t v = StrToUl16(p, end, &after);
        if (after == p || v > 0xff) {
            ok = false;
            return p;
        }
        if (out) out->push_back(char(v));
        p = after;
        while (p < end && Space(*p)) ++p;
        if (p < end && *p == ',') ++p;
        while (p < end && Space(*p)) ++p;
    }
    return p;
}

// Where ParseString would stop, without building the text.
const char* SkipString(const char* p, const char* end, char endchar) {
    static const unsigned char kLength[64] = {
        0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // c0-cf
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // d0-df
        2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // e0-ef
        3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // f0-ff
    };
    while (p < end) {
        const char c = *p;
        if (c == endchar) return p + 1;
        ++p;
        if (c == '\\') {
            if (p >= end) return nullptr;
            // Escapes never take the delimiter beyond this character; a
            // non-ASCII one is read as the UTF-8 sequence it starts.
            if (static_cast<unsigned char>(*p) < 0x80) ++p;
            continue;
        }
        const unsigned char u = static_cast<unsigned char>(c);
        // A UTF-8 sequence cut off by the line end takes the rest of it.
        if (u >= 0xC0 && end - p < kLength[u - 0xC0]) return nullptr;
    }
    return nullptr;
}

enum class ParseType { None, Sz, Dword, Binary };

// Wine's get_data_type: the data tag after "=". Returns the position after
// it, or nullptr when there is no known tag.
const char* ParseDataType(const char* p, const char* end, uint32_t& type, ParseType& parse) {
    struct Tag {
        std::string_view tag;
        int type;
        ParseType parse;
    };
    static const Tag kTags[] = {
        {"\"", regtype::Sz, ParseType::Sz},
        {"str:\"", regtype::Sz, ParseType::Sz},
        {"str(2):\"", regtype::ExpandSz, ParseType::Sz},
        {"str(7):\"", regtype::MultiSz, ParseType::Sz},
        {"hex:", regtype::Binary, ParseType::Binary},
        {"dword:", regtype::Dword, ParseType::Dword},
        {"hex(", -1, ParseType::Binary},
    };
    const std::string_view rest(p, size_t(end - p));
    for (const Tag& t : kTags) {
        if (rest.substr(0, t.tag.size()) != t.tag) continue;
        parse = t.parse;
        if (t.type != -1) {
            type = uint32_t(t.type);
            return p + t.tag.size();
        }
        const char* after = nullptr;
        type = uint32_t(StrToUl16(p + 4, end, &after));
        if (end - after < 2 || after[0] != ')' || after[1] != ':') return nullptr;
        return after + 2;
    }
    return nullptr;
}

void AppendUnit(std::string& out, char16_t u) {
    out.push_back(char(u & 0xFF));
    out.push_back(char(u >> 8));
}

// "hex:" for REG_BINARY, "hex(<type in hex>):" for any other type.
std::string HexTypePrefix(uint32_t type) {
    if (type == regtype::Binary) return "hex:";
    char buf[24];
    std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(type));
    return buf;
}

// Appends the bytes as lower-case hex pairs separated by ",", continuing the
// line (at `column` so far) with "\", a line end and two blanks after a
// comma that passes column 76, as Wine writes.
void AppendHexBytes(std::string& out, std::string_view data, size_t& column) {
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
        column += 2;
        if (i + 1 == data.size()) break;
        out.push_back(',');
        if (++column > 76) {
            out += "\\\n  ";
            column = 2;
        }
    }
}

// "dword:" and the eight hex digits of a DWORD's four little-endian bytes.
std::string FormatDword(std::string_view data) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < data.size(); ++i) {
        v |= uint32_t(static_cast<unsigned char>(data[i])) << (8 * i);
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(v));
    return buf;
}

}  // namespace

bool IsSpace(char c) {
    return Space(c);
}

bool ReadLine(std::string_view text, size_t pos, Line& line) {
    if (pos >= text.size()) return false;
    const char* base = text.data();
    const void* nl = std::memchr(base + pos, '\n', text.size() - pos);
    const size_t lineEnd = nl ? size_t(static_cast<const char*>(nl) - base) : text.size();
    line.start = pos;
    line.next = nl ? lineEnd + 1 : text.size();
    const void* nul = std::memchr(base + pos, '\0', lineEnd - pos);
    if (nul) {
        line.contentEnd = size_t(static_cast<const char*>(nul) - base);
    } else {
        line.contentEnd = lineEnd;
        if (nl && lineEnd > pos && base[lineEnd - 1] == '\r') --line.contentEnd;
    }
    return true;
}

namespace {

// The units of a string value as its data: UTF-16LE bytes, made as they are
// parsed (a long string is not held as units first).
struct Utf16LeBytes {
    std::string& data;
    void push_back(char16_t u) { AppendUnit(data, u); }
};

// The units of a string value as the ANSI functions give them: Windows-1252
// bytes, converted a piece at a time (each unit converts on its own).
struct Cp1252Bytes {
    std::string& data;
    std::u16string units = {};
    void push_back(char16_t u) {
        units.push_back(u);
        if (units.size() == 4096) Flush();
    }
    void Flush() {
        data += Utf16ToCp1252BestFitUnits(units);
        units.clear();
    }
};

// ParseString into `out`, which takes each UTF-16 unit by push_back.
template <class Out>
const char* ParseStringTo(const char* p, const char* end, char endchar, Out& out) {
    while (p < end && *p != endchar) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c != '\\') {
            ++p;
            if (c < 0x80) {
                out.push_back(char16_t(c));
                continue;
            }
            const unsigned cp = DecodeUtf8(c, p, end);
            if (cp == ~0u) continue;
            if (cp >= 0x10000) {
                out.push_back(char16_t(0xD800 | ((cp - 0x10000) >> 10)));
                out.push_back(char16_t(0xDC00 | ((cp - 0x10000) & 0x3FF)));
            } else {
                out.push_back(char16_t(cp));
            }
            continue;
        }
        ++p;
        if (p >= end) {
            // A backslash ends the line: Wine reads past it; nothing sound follows.
            return nullptr;
        }
        // A backslash before a non-ASCII character stands for the character
        // itself, decoded from UTF-8 as if it stood alone.
        if (static_cast<unsigned char>(*p) >= 0x80) continue;
        if (const char control = kChars.control[static_cast<unsigned char>(*p)]) {
            out.push_back(char16_t(control));
            ++p;
            continue;
        }
        switch (*p) {
            case 'x': {
                ++p;
                if (p >= end || !Hex(*p)) {
                    out.push_back(u'x');
                    break;
                }
                unsigned v = 0;
                for (int i = 0; i < 4 && p < end && Hex(*p); ++i)
                    v = v * 16 + unsigned(HexValue(*p++));
                out.push_back(char16_t(v));
                break;
            }
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7': {
                unsigned v = unsigned(*p++ - '0');
                for (int i = 0; i < 2 && p < end && *p >= '0' && *p <= '7'; ++i)
                    v = v * 8 + unsigned(*p++ - '0');
                out.push_back(char16_t(v));
                break;
            }
            default:
                out.push_back(char16_t(*p));
                ++p;
                break;
        }
    }
    if (p >= end) return nullptr;
    return p + 1;
}

}  // namespace

const char* ParseString(const char* p, const char* end, char endchar, std::u16string& out) {
    return ParseStringTo(p, end, endchar, out);
}

void SplitKeyPath(std::u16string_view path, std::vector<std::u16string>& parts) {
    parts.clear();
    size_t i = 0;
    while (i < path.size()) {
        size_t j = i;
        while (j < path.size() && path[j] != u'\\') ++j;
        if (j > i) parts.emplace_back(path.substr(i, j - i));
        while (j < path.size() && path[j] == u'\\') ++j;
        i = j;
    }
}

ParsedValue ParseValue(std::string_view text, size_t pos, ParseMode mode) {
    ParsedValue result;
    Line line;
    if (!ReadLine(text, pos, line)) {
        result.end = text.size();
        return result;
    }
    result.end = line.next;
    const char* base = text.data();
    const char* p = base + line.start;
    const char* end = base + line.contentEnd;
    while (p < end && Space(*p)) ++p;
    if (p >= end) return result;
    if (*p == '@') {
        ++p;
    } else if (*p == '"') {
        const char* const nameStart = p + 1;
        p = mode == ParseMode::Extent ? SkipString(nameStart, end, '"')
                                      : ParseString(nameStart, end, '"', result.name);
        if (!p) {
            result.name.clear();
            return result;
        }
        // A name takes at most a unit per byte: only a long one is counted.
        if (mode == ParseMode::Extent && size_t(p - nameStart) > kMaxValueName + 1)
            ParseString(nameStart, end, '"', result.name);
        if (result.name.size() > kMaxValueName) {
            result.name.clear();
            return result;
        }
        if (mode == ParseMode::Extent) result.name.clear();
    } else {
        return result;
    }
    while (p < end && Space(*p)) ++p;
    if (p >= end || *p != '=') {
        result.name.clear();
        return result;
    }
    ++p;
    while (p < end && Space(*p)) ++p;
    result.isValue = true;

    uint32_t type = 0;
    ParseType parse = ParseType::None;
    p = ParseDataType(p, end, type, parse);
    if (!p) return result;  // REG_NONE, no data

    const bool full = mode == ParseMode::Full || mode == ParseMode::Ansi;
    RegValue value;
    value.type = type;
    switch (parse) {
        case ParseType::Sz: {
            if (!full) {
                if (!SkipString(p, end, '"')) return result;
                break;
            }
            // At most a unit per byte: a long string is not copied as it
            // grows (the room reserved costs memory only where it is used).
            if (mode == ParseMode::Ansi) {
                value.data.reserve(size_t(end - p) + 1);
                Cp1252Bytes bytes{value.data};
                if (!ParseStringTo(p, end, '"', bytes)) return result;
                bytes.Flush();
                value.data.push_back('\0');
                break;
            }
            value.data.reserve(size_t(end - p) * 2 + 2);
            Utf16LeBytes bytes{value.data};
            if (!ParseStringTo(p, end, '"', bytes)) return result;
            AppendUnit(value.data, 0);
            break;
        }
        case ParseType::Dword: {
            const uint32_t v = uint32_t(StrToUl16(p, end, nullptr));
            for (int i = 0; i < 4; ++i) value.data.push_back(char((v >> (8 * i)) & 0xFF));
            break;
        }
        case ParseType::Binary: {
            for (;;) {
                bool ok = true;
                p = ParseHexBytes(p, end, full ? &value.data : nullptr, ok);
                if (!ok) return result;
                while (p < end && Space(*p)) ++p;
                if (p >= end) break;
                if (*p != '\\') return result;
                if (!ReadLine(text, line.next, line)) {
                    result.open = true;
                    return result;
                }
                result.end = line.next;
                p = base + line.start;
                end = base + line.contentEnd;
                while (p < end && Space(*p)) ++p;
            }
            break;
        }
        case ParseType::None:
            break;
    }
    // A text given in hex ("hex(1):...") is converted as a whole.
    if (mode == ParseMode::Ansi && parse != ParseType::Sz) value = AnsiValue(std::move(value));
    result.value = std::move(value);
    return result;
}

std::u16string Fold(std::u16string_view name) {
    std::u16string out(name);
    FoldInPlace(out);
    return out;
}

char16_t FoldUnit(char16_t u) {
    if (u < 0x80) return u >= 'A' && u <= 'Z' ? char16_t(u + 32) : u;
    if (u >= 0xD800 && u <= 0xDFFF) return u;
    // The Greek capitals with prosgegrammeni pair with their small letters
    // with ypogegrammeni in Wine's table; Qt's upper case of those small
    // letters is another letter.
    if (u >= 0x1F88 && u <= 0x1FAF && (u & 0xF) >= 8) return char16_t(u - 8);
    if (u == 0x1FBC || u == 0x1FCC || u == 0x1FFC) return char16_t(u - 9);
    const char16_t lower = char16_t(QChar::toLower(char32_t(u)));
    return lower != u && QChar::toUpper(char32_t(lower)) == u ? lower : u;
}

void FoldInPlace(std::u16string& out) {
    for (char16_t& u : out) u = FoldUnit(u);
}

bool FoldsTo(std::u16string_view name, std::u16string_view folded) {
    if (name.size() != folded.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (FoldUnit(name[i]) != folded[i]) return false;
    }
    return true;
}

int Compare(std::u16string_view a, std::u16string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t fa = FoldUnit(a[i]), fb = FoldUnit(b[i]);
        if (fa != fb) return fa < fb ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

void AppendEscaped(std::string& out, std::u16string_view text, const char escape[2]) {
    char buf[16];
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        const bool more = i + 1 < text.size();
        if (u > 127) {
            const char16_t next = more ? text[i + 1] : 0;
            if (more && next < 128 && Hex(char(next))) {
                std::snprintf(buf, sizeof buf, "\\x%04x", unsigned(u));
            } else {
                std::snprintf(buf, sizeof buf, "\\x%x", unsigned(u));
            }
            out += buf;
            continue;
        }
        if (u < 32) {
            if (u == 0 && !more) continue;  // the terminating NUL
            if (kControlLetters[u] != '.') {
                out.push_back('\\');
                out.push_back(kControlLetters[u]);
            } else if (more && text[i + 1] >= '0' && text[i + 1] <= '7') {
                std::snprintf(buf, sizeof buf, "\\%03o", unsigned(u));
                out += buf;
            } else {
                std::snprintf(buf, sizeof buf, "\\%o", unsigned(u));
                out += buf;
            }
            continue;
        }
        if (u == '\\' || u == char16_t(escape[0]) || u == char16_t(escape[1])) out.push_back('\\');
        out.push_back(char(u));
    }
}

std::u16string Utf16FromBytes(std::string_view bytes) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = char16_t(static_cast<unsigned char>(bytes[2 * i]) |
                            (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return units;
}

bool IsText(uint32_t type) {
    return type == regtype::Sz || type == regtype::ExpandSz || type == regtype::MultiSz;
}

RegValue AnsiValue(RegValue value) {
    if (!IsText(value.type)) return value;
    // A piece at a time (each unit converts on its own): a long text is not
    // held as UTF-16 twice.
    constexpr size_t kPieceBytes = 64 * 1024;
    const std::string_view data = value.data;
    std::string out;
    out.reserve(data.size() / 2);
    for (size_t at = 0; at + 1 < data.size(); at += kPieceBytes)
        out += Utf16ToCp1252BestFitUnits(Utf16FromBytes(data.substr(at, kPieceBytes)));
    value.data = std::move(out);
    return value;
}

std::string BytesFromUtf16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) AppendUnit(out, u);
    return out;
}

std::string FormatValue(std::u16string_view name, const RegValue& value) {
    std::string out;
    if (!name.empty()) {
        out.push_back('"');
        AppendEscaped(out, name, "\"\"");
        out += "\"=";
    } else {
        out += "@=";
    }
    const size_t len = value.data.size();
    char buf[32];
    switch (value.type) {
        case regtype::Sz:
        case regtype::ExpandSz:
        case regtype::MultiSz:
            if (len >= 2 && len % 2 == 0 && value.data[len - 1] == 0 && value.data[len - 2] == 0) {
                if (value.type != regtype::Sz) {
                    std::snprintf(buf, sizeof buf, "str(%x):", unsigned(value.type));
                    out += buf;
                }
                out.push_back('"');
                AppendEscaped(out, Utf16FromBytes(value.data), "\"\"");
                out += "\"\n";
                return out;
            }
            break;
        case regtype::Dword:
            if (len == 4) {
                out += FormatDword(value.data) + "\n";
                return out;
            }
            break;
        default:
            break;
    }
    out += HexTypePrefix(value.type);
    size_t column = out.size();
    AppendHexBytes(out, value.data, column);
    out.push_back('\n');
    return out;
}

std::string FormatKeyPath(const std::vector<std::u16string>& parts) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += "\\\\";
        AppendEscaped(out, parts[i], "[]");
    }
    return out;
}

std::string FormatUnixTime(uint64_t filetime) {
    return std::to_string(unsigned((filetime - kFileTimeAt1970) / kFileTimeTicksPerSecond));
}

std::string FormatTimeLine(uint64_t filetime) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "#time=%x%08x\n", unsigned(filetime >> 32),
                  unsigned(filetime & 0xFFFFFFFFu));
    return buf;
}

}  // namespace winereg
