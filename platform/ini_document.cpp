// The bytes of one INI file, parsed and changed without any file access.

#include "ini_document.h"

#include <algorithm>
#include <cstring>

#include "cp1252.h"

namespace {

constexpr char kMarker = '\x01';

// What a document grows by beyond a line written when it has no room left.
constexpr size_t kRoomAhead = 64 * 1024;

bool IsBlank(char c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == 0x20;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// FNV-1a over the name without regard to case.
uint64_t NameHash(std::string_view name) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : name) {
        hash ^= uint8_t(Lower(c));
        hash *= 1099511628211ull;
    }
    return hash;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

bool HasOuterQuotes(std::string_view v) {
    return v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
}

// A value stored as `"` 01 escaped-text `"` (see ini_document.h).
bool IsSpecial(std::string_view value) {
    // A plain loop: find_first_of looks each byte up in the set.
    return (!value.empty() && value.front() == kMarker) ||
           std::any_of(value.begin(), value.end(),
                       [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Hands the stored form of `value` (IniDocument::StoredForm) to `put` in
// pieces, so that a long value is written where it goes without a copy.
template <class Put>
void PutStored(std::string_view value, Put put) {
    const bool special = IsSpecial(value);
    const bool quoted = !value.empty() &&
                        (IsBlank(value.front()) || IsBlank(value.back()) || HasOuterQuotes(value));
    if (!special && !quoted) {
        put(value);
        return;
    }
    put("\"");
    if (special) {
        put(std::string_view(&kMarker, 1));
        size_t run = 0;
        for (size_t i = 0; i < value.size(); ++i) {
            const char c = value[i];
            const char* escaped = c == '\\'   ? "\\\\"
                                  : c == '\r' ? "\\r"
                                  : c == '\n' ? "\\n"
                                  : c == '\0' ? "\\0"
                                              : nullptr;
            if (!escaped) continue;
            put(value.substr(run, i - run));
            put(std::string_view(escaped, 2));
            run = i + 1;
        }
        put(value.substr(run));
    } else {
        put(value);
    }
    put("\"");
}

// Hands the full value a read gives for the stored text (before the length
// limit) to `put` in pieces; `put` returns false when it wants no more.
template <class Put>
void PutDecoded(std::string_view stored, Put put) {
    std::string_view v = Trim(stored);
    v = v.substr(0, v.find('\0'));
    if (v.size() >= 3 && v[0] == '"' && v[1] == kMarker && v.back() == '"') {
        v = v.substr(2, v.size() - 3);
        // A "\" before anything but "\", "r", "n" or "0" stands for itself
        // (text edited by hand).
        size_t run = 0;
        for (size_t i = 0; i + 1 < v.size(); ++i) {
            if (v[i] != '\\') continue;
            const char next = v[i + 1];
            const char c = next == 'r' ? '\r' : next == 'n' ? '\n' : next == '0' ? '\0' : '\\';
            if (next != '\\' && c == '\\') continue;
            if (!put(v.substr(run, i - run)) || !put(std::string_view(&c, 1))) return;
            run = i + 2;
            ++i;
        }
        put(v.substr(run));
        return;
    }
    if (HasOuterQuotes(v)) v = v.substr(1, v.size() - 2);
    put(v);
}

// The value a read gives for the stored text, cut at `limit` bytes.
std::string DecodeStored(std::string_view stored, size_t limit) {
    std::string out;
    PutDecoded(stored, [&](std::string_view piece) {
        out.append(piece.substr(0, limit - out.size()));
        return out.size() < limit;
    });
    return out;
}

// Whether a read of the stored text gives `value`, without making the
// value read (a status message may be megabytes long).
bool ReadsAs(std::string_view stored, std::string_view value) {
    size_t at = 0;
    bool same = true;
    PutDecoded(stored, [&](std::string_view piece) {
        same = value.substr(at, piece.size()) == piece;
        at += piece.size();
        return same;
    });
    return same && at == value.size();
}

std::u16string DecodeUtf8(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = s[i];
        const int extra = b < 0x80         ? 0
                          : (b >> 5) == 6  ? 1
                          : (b >> 4) == 14 ? 2
                          : (b >> 3) == 30 ? 3
                                           : -1;
        char32_t cp = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
        bool ok = extra >= 0 && i + extra < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char c = s[i + k];
            ok = (c & 0xC0) == 0x80;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        ok = ok && cp >= kMin[extra] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        if (!ok) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += size_t(extra) + 1;
    }
    return out;
}

std::string EncodeUtf8(std::u16string_view s) {
    std::string out;
    for (char16_t u : s) {  // Windows-1252 text never yields surrogates
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | (u >> 6));
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

}  // namespace

struct IniDocument::Place {
    bool section = false;
    bool sectionLines = false;  // the section has a header or a line
    bool key = false;
    bool noValue = false;  // the key's line holds no "="
    Line keyLine;
    std::string keyName;      // as in the file, trimmed
    std::string_view stored;  // the text after "=", in the document or the caller's buffer
    Line lastInSection;       // last non-blank line of the section
    Line lastInFile;          // last line of the file (searched to the end only)
};

IniDocument::IniDocument(std::string bytes) : bytes_(std::move(bytes)) {
    const std::string_view b = bytes_;
    if (b.substr(0, 3) == "\xEF\xBB\xBF") {
        encoding_ = Encoding::Utf8;
        start_ = 3;
    } else if (b.substr(0, 2) == "\xFF\xFE") {
        encoding_ = Encoding::Utf16Le;
        start_ = 2;
    } else if (b.substr(0, 2) == "\xFE\xFF") {
        encoding_ = Encoding::Utf16Be;
        start_ = 2;
    }
}

bool IniDocument::NextLine(size_t pos, Line& line) const {
    if (pos >= bytes_.size()) return false;
    const size_t size = bytes_.size();
    line.begin = pos;
    if (encoding_ == Encoding::Ansi || encoding_ == Encoding::Utf8) {
        // The line ends at its first LF or at a CR before it: memchr finds
        // each far faster than a loop over the bytes (a status message may
        // be a line of many megabytes).
        const char* const data = bytes_.data();
        const void* lf = std::memchr(data + pos, '\n', size - pos);
        size_t i = lf ? size_t(static_cast<const char*>(lf) - data) : size;
        if (const void* cr = std::memchr(data + pos, '\r', i - pos))
            i = size_t(static_cast<const char*>(cr) - data);
        line.end = i;
        if (i < size) i += bytes_[i] == '\r' && i + 1 < size && bytes_[i + 1] == '\n' ? 2 : 1;
        line.next = i;
        return true;
    }
    const auto* units = reinterpret_cast<const unsigned char*>(bytes_.data());
    const size_t low = encoding_ == Encoding::Utf16Le ? 0 : 1, high = 1 - low;
    size_t i = pos;
    while (i + 1 < size &&
           (units[i + high] != 0 || (units[i + low] != '\r' && units[i + low] != '\n'))) {
        i += 2;
    }
    if (i + 1 >= size) {  // an odd last byte belongs to the last line
        line.end = line.next = size;
        return true;
    }
    line.end = i;
    const bool crlf = units[i + low] == '\r' && i + 3 < size && units[i + 2 + high] == 0 &&
                      units[i + 2 + low] == '\n';
    line.next = i + (crlf ? 4 : 2);
    return true;
}

std::string IniDocument::Text(const Line& line) const {
    const std::string_view raw = std::string_view(bytes_).substr(line.begin, line.end - line.begin);
    if (encoding_ == Encoding::Ansi) return std::string(raw);
    // ASCII stands for itself in every encoding, so only the runs between
    // ASCII characters go through the decoders (a whole file decodes in a
    // fraction of the time).
    std::string out;
    if (encoding_ == Encoding::Utf8) {
        out.reserve(raw.size());
        for (size_t i = 0; i < raw.size();) {
            size_t end = i;
            while (end < raw.size() && (unsigned char)raw[end] < 0x80) ++end;
            out.append(raw.substr(i, end - i));
            for (i = end; end < raw.size() && (unsigned char)raw[end] >= 0x80;) ++end;
            if (end > i) out += Utf16ToCp1252BestFit(DecodeUtf8(raw.substr(i, end - i)));
            i = end;
        }
        return out;
    }
    // Written in place: every unit gives at most one character.
    out.resize(raw.size() / 2);
    size_t n = 0;
    std::u16string units;
    const auto flush = [&] {
        for (char c : Utf16ToCp1252BestFit(units)) out[n++] = c;
        units.clear();
    };
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
        const unsigned char a = raw[i], b = raw[i + 1];
        const char16_t unit =
            encoding_ == Encoding::Utf16Le ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
        if (unit >= 0x80) {
            units += unit;
            continue;
        }
        if (!units.empty()) flush();
        out[n++] = char(unit);
    }
    if (!units.empty()) flush();
    out.resize(n);
    return out;
}

std::string IniDocument::Encode(std::string_view cp1252) const {
    if (encoding_ == Encoding::Ansi) return std::string(cp1252);
    const std::u16string units = Cp1252ToUtf16(cp1252);
    if (encoding_ == Encoding::Utf8) return EncodeUtf8(units);
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        const char lo = char(u & 0xFF), hi = char(u >> 8);
        out += encoding_ == Encoding::Utf16Le ? lo : hi;
        out += encoding_ == Encoding::Utf16Le ? hi : lo;
    }
    return out;
}

IniDocument::Entry IniDocument::Classify(const Line& line, std::string& text) const {
    std::string_view all = std::string_view(bytes_).substr(line.begin, line.end - line.begin);
    // A line of UTF-8 that is all ASCII reads as it stands.
    if (Utf16() || (encoding_ == Encoding::Utf8 &&
                    std::any_of(all.begin(), all.end(), [](char c) { return c & 0x80; }))) {
        text = Text(line);
        all = text;
    }
    const std::string_view s = Trim(all);
    if (s.empty()) return {Entry::Blank};
    const size_t close = s[0] == '[' ? s.rfind(']') : std::string_view::npos;
    if (close != std::string_view::npos && close > 0) {
        return {Entry::Header, Trim(s.substr(1, close - 1))};
    }
    // A line without "=" is a key without a value.
    const size_t eq = s.find('=');
    if (eq == std::string_view::npos) return {Entry::Key, s, {}, true};
    return {Entry::Key, Trim(s.substr(0, eq)), s.substr(eq + 1)};
}

IniDocument::Place IniDocument::Find(std::string_view section, std::string_view key,
                                     std::string& text) const {
    section = Trim(section);
    key = Trim(key);
    Place place;
    // The lines before the first section header form the section "".
    place.section = section.empty();
    Line line;
    for (size_t pos = start_; NextLine(pos, line); pos = line.next) {
        place.lastInFile = line;
        const Entry entry = Classify(line, text);
        if (entry.kind == Entry::Blank) continue;
        if (entry.kind == Entry::Header) {
            if (place.section) break;  // only the first section of the name counts
            place.section = EqualNoCase(entry.name, section);
            if (place.section) {
                place.lastInSection = line;
                place.sectionLines = true;
            }
            continue;
        }
        if (!place.section) continue;
        place.lastInSection = line;
        place.sectionLines = true;
        if (EqualNoCase(entry.name, key)) {
            place.key = true;
            place.noValue = entry.noValue;
            place.keyLine = line;
            place.keyName = entry.name;
            place.stored = entry.stored;
            break;
        }
    }
    return place;
}

IniDocument::Index& IniDocument::Indexed() const {
    if (index_) return *index_;
    // One pass with the same line rules as Find.
    index_.emplace();
    Index& index = *index_;
    // The lines before the first header form the section "", the first of
    // that name; it stands as a header of no line.
    index.headers.push_back({NameHash(""), Line{start_, start_, start_}});
    Line line;
    std::string text;
    for (size_t pos = start_; NextLine(pos, line); pos = line.next) {
        // A line whose first character after blanks is ASCII but not "[" is
        // no header in any encoding (only a non-ASCII character could read
        // as "[" or as a blank), and most lines are none: they are not
        // classified.
        const size_t step = Utf16() ? 2 : 1;
        size_t first = line.begin;
        while (first < line.end && Ascii(first) >= 0 && IsBlank(char(Ascii(first)))) first += step;
        if (first < line.end && Ascii(first) >= 0 && Ascii(first) != '[') continue;
        const Entry entry = Classify(line, text);
        if (entry.kind != Entry::Header) continue;
        index.bodyEnds.push_back(line.begin);
        index.headers.push_back({NameHash(entry.name), line});
    }
    index.bodyEnds.push_back(bytes_.size());
    index.byHash.resize(index.headers.size());
    for (size_t i = 0; i < index.byHash.size(); ++i) index.byHash[i] = i;
    std::stable_sort(index.byHash.begin(), index.byHash.end(), [&index](size_t a, size_t b) {
        return index.headers[a].hash < index.headers[b].hash;
    });
    index.keys.resize(index.headers.size());
    index.keysIndexed.resize(index.headers.size());
    return index;
}

size_t IniDocument::FindHeader(Index& index, std::string_view name) const {
    const uint64_t hash = NameHash(name);
    auto it =
        std::lower_bound(index.byHash.begin(), index.byHash.end(), hash,
                         [&index](size_t i, uint64_t h) { return index.headers[i].hash < h; });
    std::string text;
    for (; it != index.byHash.end() && index.headers[*it].hash == hash; ++it) {
        const bool named = *it == 0
                               ? name.empty()
                               : EqualNoCase(Classify(index.headers[*it].line, text).name, name);
        if (named) return *it;
    }
    return std::string::npos;
}

std::optional<std::string> IniDocument::Read(std::string_view section, std::string_view key) const {
    section = Trim(section);
    key = Trim(key);
    Index& index = Indexed();
    const size_t header = FindHeader(index, section);
    if (header == std::string::npos) return std::nullopt;
    std::vector<Named>& keys = index.keys[header];
    std::string text;
    if (!index.keysIndexed[header]) {
        index.keysIndexed[header] = true;
        Line line;
        for (size_t pos = index.headers[header].line.next;
             pos < index.bodyEnds[header] && NextLine(pos, line); pos = line.next) {
            const Entry entry = Classify(line, text);
            if (entry.kind == Entry::Key) keys.push_back({NameHash(entry.name), line});
        }
        std::stable_sort(keys.begin(), keys.end(),
                         [](const Named& a, const Named& b) { return a.hash < b.hash; });
    }
    const uint64_t hash = NameHash(key);
    auto it = std::lower_bound(keys.begin(), keys.end(), hash,
                               [](const Named& named, uint64_t h) { return named.hash < h; });
    for (; it != keys.end() && it->hash == hash; ++it) {
        const Entry entry = Classify(it->line, text);
        if (!EqualNoCase(entry.name, key)) continue;
        if (entry.noValue) return std::nullopt;
        return ReadForm(entry.stored);
    }
    return std::nullopt;
}

bool IniDocument::Write(std::string_view section, std::string_view key, std::string_view value) {
    std::string found;  // the key's line decoded, when the file is not Windows-1252
    const Place place = Find(section, key, found);
    if (place.key && !place.noValue && ReadsAs(place.stored, value)) return false;
    index_.reset();

    const std::string name = place.key ? place.keyName : std::string(Trim(key));
    if (place.key) {
        PutLine(place.keyLine.begin, place.keyLine.end - place.keyLine.begin, "", name, value, "");
        return true;
    }
    const std::string eol = LineBreak();
    if (place.section && !place.sectionLines) {
        // The section "" without lines: the key goes at the top of the file.
        // A key whose first bytes read as a byte-order mark would change how
        // the whole file is read: an empty line goes first.
        std::string head = name + '=';
        PutStored(value, [&head](std::string_view piece) {
            if (head.size() < 3) head.append(piece.substr(0, 3 - head.size()));
        });
        head += eol;
        const bool mark = start_ == 0 && IniDocument(head).start_ != 0;
        PutLine(start_, 0, mark ? eol : "", name, value, eol);
        return true;
    }
    const Line& after = place.section ? place.lastInSection : place.lastInFile;
    size_t at = place.section ? after.next : bytes_.size();
    if (Utf16() && at == bytes_.size() && (at - start_) % 2 != 0) {
        --at;  // a broken last unit stays last, so that the new lines stay aligned
    }
    // Appending "[" + name + "]" by parts: GCC 12 warns falsely about "literal" + string.
    std::string text;
    if ((place.section || bytes_.size() > start_) && after.next == after.end) text += eol;
    if (!place.section) {
        text += '[';
        text += Trim(section);
        text += ']';
        text += eol;
    }
    PutLine(at, 0, text, name, value, eol);
    return true;
}

void IniDocument::PutLine(size_t at, size_t len, std::string_view before, std::string_view name,
                          std::string_view value, std::string_view after) {
    if (encoding_ != Encoding::Ansi) {
        std::string text(before);
        text += name;
        text += '=';
        text += StoredForm(value);
        text += after;
        bytes_.replace(at, len, Encode(text));
        return;
    }
    size_t size = before.size() + name.size() + 1 + after.size();
    PutStored(value, [&size](std::string_view piece) { size += piece.size(); });
    // Room for the short lines that usually follow too: a long document
    // grown by a line would be copied whole each time its room runs out.
    const size_t needed = bytes_.size() - len + size;
    if (needed > bytes_.capacity()) bytes_.reserve(needed + kRoomAhead);
    bytes_.replace(at, len, size, '\0');
    char* out = bytes_.data() + at;
    const auto put = [&out](std::string_view piece) {
        out = std::copy(piece.begin(), piece.end(), out);
    };
    put(before);
    put(name);
    put("=");
    PutStored(value, put);
    put(after);
}

std::string IniDocument::LineBreak() const {
    Line first;
    if (!NextLine(start_, first) || first.next == first.end) return "\r\n";
    const size_t units = (first.next - first.end) / (Utf16() ? 2 : 1);
    const char c = bytes_[first.end + (encoding_ == Encoding::Utf16Be ? 1 : 0)];
    return units == 2 ? "\r\n" : c == '\n' ? "\n" : "\r";
}

std::string IniDocument::Folded(std::string_view name) {
    std::string out(Trim(name));
    for (char& c : out) c = Lower(c);
    return out;
}

std::string IniDocument::StoredForm(std::string_view value) {
    std::string out;
    PutStored(value, [&out](std::string_view piece) { out += piece; });
    return out;
}

std::string IniDocument::ReadForm(std::string_view stored) {
    return DecodeStored(stored, kMaxValue);
}
