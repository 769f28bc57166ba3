// The search for key headers: whole lines at a time, by their raw bytes.

#include "wine_key_search.h"

#include <algorithm>
#include <cstring>

#include "wine_reg_format.h"

namespace {

// The bytes a key header of the file starts with when its key lies in the
// subtree `root`: the names in lower case, joined by the escaped separator.
// Empty when a name is not plain printable ASCII or could be written
// escaped.
std::string HeaderPattern(const std::vector<std::u16string>& root) {
    std::string pattern;
    for (size_t i = 0; i < root.size(); ++i) {
        if (root[i].empty()) return {};
        if (i > 0) pattern += "\\\\";
        for (char16_t c : root[i]) {
            if (c < 0x20 || c >= 0x7F || c == u'\\' || c == u']' || c == u'"') return {};
            pattern.push_back(char(c));
        }
    }
    return pattern;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

}  // namespace

KeyHeaderSearch::KeyHeaderSearch(std::string_view text, const Reader& read, size_t chunk,
                                 const std::vector<std::vector<std::u16string>>& subtrees)
    : text_(text), read_(read) {
    if (read_ && chunk > 0) buffer_.resize(std::min(chunk, text.size()));
    for (const auto& root : subtrees) {
        patterns_.push_back(HeaderPattern(root));
        if (patterns_.back().empty() || root.empty()) {
            patterns_.clear();
            break;
        }
    }
}

// Whole lines from `pos` (a line start), at least one: the rest of a piece
// read through the reader up to its last line end, else the text itself.
std::string_view KeyHeaderSearch::Lines(size_t pos) {
    if (buffer_.empty() || readFailed_) return text_.substr(pos);
    if (pos < bufferBegin_ || pos >= bufferEnd_) {
        const size_t len = std::min(buffer_.size(), text_.size() - pos);
        const size_t got = read_(pos, buffer_.data(), len);
        if (got == 0 || got > len) {
            readFailed_ = true;
            return text_.substr(pos);
        }
        size_t end = got;
        if (pos + got < text_.size()) {
            const void* nl = ::memrchr(buffer_.data(), '\n', got);
            if (!nl) {
                // A line longer than a piece: taken from the text.
                const size_t lineEnd = text_.find('\n', pos);
                return text_.substr(
                    pos, lineEnd == std::string_view::npos ? lineEnd : lineEnd + 1 - pos);
            }
            end = size_t(static_cast<const char*>(nl) - buffer_.data()) + 1;
        }
        bufferBegin_ = pos;
        bufferEnd_ = pos + end;
    }
    return std::string_view(buffer_.data() + (pos - bufferBegin_), bufferEnd_ - pos);
}

// Whether the header name starting at `name` (after the "[", with the bytes
// at hand up to `end`) may lie in one of the subtrees. Its bytes are compared with a pattern's,
// letters without regard to case; where they agree they are the same characters (the pattern's only
// escape, the doubled separator, agrees only with itself). The first byte that differs decides: a
// plain ASCII character rules the pattern out, an escape or a non-ASCII byte, which could stand for
// a matching character, leaves it to the parse.
bool KeyHeaderSearch::MayLieIn(const char* name, const char* end) const {
    if (patterns_.empty()) return true;
    const size_t avail = size_t(end - name);
    for (const std::string& pattern : patterns_) {
        const size_t n = std::min(pattern.size(), avail);
        const char* const bytes = pattern.data();
        size_t k = 0;
        while (k < n && LowerAscii(name[k]) == bytes[k]) ++k;
        if (k == avail) return true;  // the line ends first
        const unsigned char c = static_cast<unsigned char>(name[k]);
        if (c >= 0x80 || c == '\\') return true;
        if (k > 0 && name[k - 1] == '\\' && (k < 2 || name[k - 2] != '\\')) {
            // Inside the pattern's doubled separator: the name's "\\"
            // begins another escape.
            return true;
        }
        // The whole pattern agrees: the key is the subtree's root or below
        // it, unless the root's last name goes on.
        if (k == pattern.size() && c == ']') return true;
    }
    return false;
}

size_t KeyHeaderSearch::Next(size_t pos) {
    while (pos < text_.size()) {
        const std::string_view lines = Lines(pos);
        const char* const first = lines.data();
        const char* const last = first + lines.size();
        const char* p = first;          // where the next "[" is looked for
        const char* lineStart = first;  // the start of p's line
        while (p < last) {
            const char* h = static_cast<const char*>(std::memchr(p, '[', size_t(last - p)));
            if (!h) break;
            const char* start = h;
            while (start > lineStart && start[-1] != '\n' && winereg::IsSpace(start[-1])) --start;
            if (start == lineStart || start[-1] == '\n') {
                // The first character of its line: a key header. A name
                // that goes on past its line is ruled out at the line end.
                if (MayLieIn(h + 1, last)) return pos + size_t(start - first);
                lineStart = start;
                p = h + 1;  // a later "[" on this line is no header
                continue;
            }
            // Not the first character of its line: no header on this line.
            const char* nl = static_cast<const char*>(std::memchr(h, '\n', size_t(last - h)));
            if (!nl) break;
            lineStart = p = nl + 1;
        }
        pos += lines.size();
    }
    return std::string_view::npos;
}
