// regedit's version 5 files: the export read into Wine's file form, the
// import written from a list of keys.

#include "regedit_format.h"

#include "cp1252.h"
#include "wine_reg_format.h"

namespace {

// Converts between two text forms of registry data, entirely in memory. The export direction
// splits the decoded text into lines, tracks whether the current key section belongs to the wanted
// hive, and rebuilds each value as typed bytes before formatting it; a line it cannot parse is
// skipped, not reported. The import direction walks the keys in the order given and picks a
// quoted, dword or hex form for each value. Both directions share this header line, which the
// reader compares exactly.
const std::u16string kRegeditHeader = u"Windows Registry Editor Version 5.00";

std::u16string Utf16(const std::string& cp1252) {
    return Cp1252ToUtf16(cp1252);
}

// Appends ASCII text (as the hex helpers give it) to the UTF-16 file.
void AppendAscii(std::u16string& out, const std::string& ascii) {
    for (char c : ascii) out.push_back(char16_t(c));
}

// regedit's quoting: only "\\" and the quote get a backslash (Wine's own
// files escape more, see winereg::AppendEscaped).
void AppendQuoted(std::u16string& out, std::u16string_view text) {
    out.push_back(u'"');
    for (char16_t u : text) {
        if (u == u'\\' || u == u'"') out.push_back(u'\\');
        out.push_back(u);
    }
    out.push_back(u'"');
}

// Parses a regedit quoted string (escapes \\ \" \n \r; others give the
// character) from `i`, after the opening quote. False when unterminated.
bool ParseRegeditString(const std::u16string& line, size_t& i, std::u16string& out) {
    // On success i stands just past the closing quote, so the caller can check what follows it.
    while (i < line.size()) {
        char16_t u = line[i++];
        if (u == u'"') return true;
        // An escaped quote is consumed here and never reaches the test for the closing one. A
        // backslash that ends the line has no partner and is kept as a character.
        if (u == u'\\' && i < line.size()) {
            u = line[i++];
            if (u == u'n')
                u = u'\n';
            else if (u == u'r')
                u = u'\r';
        }
        out.push_back(u);
    }
    return false;
}

}  // namespace

std::optional<std::string> RegeditExportToHiveText(const std::string& bytes,
                                                   const std::string& hiveName) {
    // The casts matter where char is signed: 0xFF would read as -1 there and never equal the
    // constant.
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0xFF ||
        static_cast<unsigned char>(bytes[1]) != 0xFE) {
        return std::nullopt;
    }
    const std::u16string text = winereg::Utf16FromBytes(std::string_view(bytes).substr(2));
    std::vector<std::u16string> lines;
    size_t start = 0;
    // With <= a text that ends in a line feed yields one last empty line; start then lies past the
    // size and the loop ends.
    while (start <= text.size()) {
        size_t nl = text.find(u'\n', start);
        if (nl == std::u16string::npos) nl = text.size();
        std::u16string line = text.substr(start, nl - start);
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        lines.push_back(std::move(line));
        start = nl + 1;
    }
    size_t li = 0;
    while (li < lines.size() && lines[li].empty()) ++li;
    if (li >= lines.size() || lines[li] != kRegeditHeader) return std::nullopt;
    ++li;

    const std::u16string hive = winereg::Fold(Utf16(hiveName));
    std::string out = std::string(winereg::kHeader) + "\n";
    bool inHive = false;
    for (; li < lines.size(); ++li) {
        const std::u16string& line = lines[li];
        if (line.empty()) continue;
        if (line[0] == u'[') {
            // The last bracket is taken because a key name may itself contain one.
            const size_t close = line.rfind(u']');
            // Cleared before any test, so that values under a malformed or foreign key line are
            // not added to the key before it.
            inHive = false;
            if (close == std::u16string::npos) continue;
            std::vector<std::u16string> parts;
            winereg::SplitKeyPath(line.substr(1, close - 1), parts);
            if (parts.empty() || winereg::Fold(parts[0]) != hive) continue;
            // The hive name goes, since paths in the hive's file are relative to its root.
            parts.erase(parts.begin());
            inHive = true;
            out += "\n[" + winereg::FormatKeyPath(parts) + "] 0\n";
            continue;
        }
        if (!inHive || (line[0] != u'"' && line[0] != u'@')) continue;
        size_t i = 1;
        std::u16string name;
        // For @ the name stays empty, which is how the key's default value is named here.
        if (line[0] == u'"' && !ParseRegeditString(line, i, name)) continue;
        if (i >= line.size() || line[i] != u'=') continue;
        ++i;
        const std::u16string rest = line.substr(i);
        RegValue value;
        if (!rest.empty() && rest[0] == u'"') {
            size_t j = 1;
            std::u16string str;
            if (!ParseRegeditString(rest, j, str)) continue;
            // The quoted form leaves out the terminator, but the registry's bytes include it.
            str.push_back(0);
            value = RegValue{regtype::Sz, winereg::BytesFromUtf16(str)};
        } else if (rest.rfind(u"dword:", 0) == 0) {
            uint32_t v = 0;
            for (size_t j = 6; j < rest.size() && winereg::HexDigitValue(rest[j]) >= 0; ++j)
                v = v * 16 + uint32_t(winereg::HexDigitValue(rest[j]));
            value.type = regtype::Dword;
            // Lowest byte first: dword:0000001f gives v = 31 and the bytes 1F 00 00 00.
            for (int b = 0; b < 4; ++b) value.data.push_back(char((v >> (8 * b)) & 0xFF));
        } else if (rest.rfind(u"hex", 0) == 0) {
            size_t j = 3;
            value.type = regtype::Binary;
            if (j < rest.size() && rest[j] == u'(') {
                uint32_t t = 0;
                // The type number is hexadecimal: hex(7) gives type 7, while plain hex keeps
                // Binary.
                for (++j; j < rest.size() && winereg::HexDigitValue(rest[j]) >= 0; ++j)
                    t = t * 16 + uint32_t(winereg::HexDigitValue(rest[j]));
                if (j >= rest.size() || rest[j] != u')') continue;
                ++j;
                value.type = t;
            }
            if (j >= rest.size() || rest[j] != u':') continue;
            ++j;
            std::u16string digits = rest.substr(j);
            // Continuation lines end in a backslash.
            while (!digits.empty() && digits.back() == u'\\' && li + 1 < lines.size()) {
                digits.pop_back();
                // Moving li on also keeps the outer loop from reading the continuation as a line
                // of its own.
                digits += lines[++li];
            }
            // Holds the first digit of a pair, or -1 between pairs. Commas and indentation are no
            // digits and fall out: 0a,ff gives the bytes 0A and FF. A single digit left at the end
            // adds no byte.
            int high = -1;
            for (char16_t u : digits) {
                const int h = winereg::HexDigitValue(u);
                if (h < 0) continue;
                if (high < 0) {
                    high = h;
                } else {
                    value.data.push_back(char(high * 16 + h));
                    high = -1;
                }
            }
        } else {
            continue;
        }
        out += winereg::FormatValue(name, value);
    }
    return out;
}

std::string RegeditImportFile(const std::vector<RegeditKey>& keys) {
    // The text stays UTF-16 until the return, so the byte-order mark is encoded along with the
    // rest.
    std::u16string out = u"\uFEFF" + kRegeditHeader + u"\r\n";
    for (const RegeditKey& key : keys) {
        out += key.remove ? u"\r\n[-" : u"\r\n[";
        out += key.path + u"]\r\n";
        // Deleting a key takes its values along, so any listed with it are ignored.
        if (key.remove) continue;
        for (const auto& [name, value] : key.values) {
            if (name.empty()) {
                out += u"@";
            } else {
                AppendQuoted(out, name);
            }
            out += u"=";
            if (!value) {
                out += u"-\r\n";
                continue;
            }
            const std::u16string units = winereg::Utf16FromBytes(value->data);
            // The first line break or NUL must be the final unit, which proves that the terminator
            // is the only one. The explicit length 3 keeps the NUL in the search set. A lone
            // terminator passes and is written as an empty quoted string; empty data fails and
            // goes out as hex.
            const bool plainString =
                value->type == regtype::Sz && value->data.size() >= 2 &&
                value->data.size() % 2 == 0 && !units.empty() && units.back() == 0 &&
                units.find_first_of(std::u16string(u"\r\n\0", 3)) == units.size() - 1;
            if (plainString) {
                // The terminator is dropped here, as the quoted form implies it.
                AppendQuoted(out, std::u16string_view(units).substr(0, units.size() - 1));
            } else if (value->type == regtype::Dword && value->data.size() == 4) {
                // A DWORD of any other length falls through to hex, which keeps its exact bytes.
                AppendAscii(out, winereg::FormatDword(value->data));
            } else {
                std::string hex = winereg::HexTypePrefix(value->type);
                winereg::AppendHexBytes(hex, value->data);
                AppendAscii(out, hex);
            }
            out += u"\r\n";
        }
    }
    out += u"\r\n";
    return winereg::BytesFromUtf16(out);
}
