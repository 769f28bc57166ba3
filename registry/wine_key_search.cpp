// The excerpt of a registry file: whole lines at a time, by their raw bytes.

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

bool HasBackslash(const char* begin, const char* end) {
    return begin < end && std::memchr(begin, '\\', size_t(end - begin)) != nullptr;
}

// The start of the line that `end` (a position in it or right after its
// line end) belongs to, not before `first`.
const char* LineStartBefore(const char* first, const char* end) {
    if (end <= first) return first;
    const void* nl = ::memrchr(first, '\n', size_t(end - first));
    return nl ? static_cast<const char*>(nl) + 1 : first;
}

class Excerpter {
  public:
    Excerpter(const std::vector<std::vector<std::u16string>>& subtrees, std::string& out)
        : out_(out) {
        none_ = subtrees.empty();
        for (const auto& root : subtrees) {
            patterns_.push_back(HeaderPattern(root));
            if (patterns_.back().empty()) all_ = true;
            look_ = std::max(look_, patterns_.back().size() + 2);
        }
    }

    ExcerptResult Run(const HiveReader& read, size_t size, size_t piece) {
        std::string buf;
        size_t offset = 0;
        while (offset < size && !stop_) {
            const size_t carry = buf.size();
            const size_t n = std::min(piece, size - offset);
            buf.resize(carry + n);
            read(offset, buf.data() + carry, n);
            offset += n;
            const bool atEnd = offset == size;
            const char* p = buf.data();
            const char* const end = p + buf.size();
            if (midLine_) p = Continue(p, end);
            const char* lastNl =
                p < end ? static_cast<const char*>(::memrchr(p, '\n', size_t(end - p))) : nullptr;
            const char* linesEnd = lastNl ? lastNl + 1 : p;
            if (linesEnd > p) {
                Lines(p, linesEnd);
                lineBackslash_ = HasBackslash(LineStartBefore(p, linesEnd - 1), linesEnd - 1);
            }
            if (stop_) break;
            if (linesEnd < end && (atEnd || size_t(end - linesEnd) >= std::max(piece, look_))) {
                // The last line, or one longer than a piece (and than a
                // header needs to be told): looked at now, and what follows
                // of it is taken as it comes.
                Lines(linesEnd, end);
                midLine_ = true;
                lineBackslash_ = HasBackslash(LineStartBefore(linesEnd, end), end);
                buf.clear();
            } else {
                buf.erase(0, size_t(linesEnd - buf.data()));
            }
        }
        return unclear_ ? ExcerptResult::Unclear : ExcerptResult::Done;
    }

  private:
    bool Keep() const { return preamble_ || keeping_; }

    // The rest of a line looked at before, up to its end: returns where the
    // next line starts (or `end`).
    const char* Continue(const char* p, const char* end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* contentEnd = nl ? nl : end;
        if (Keep()) out_.append(p, nl ? nl + 1 : end);
        if (HasBackslash(p, contentEnd)) lineBackslash_ = true;
        if (!nl) return end;
        midLine_ = false;
        return nl + 1;
    }

    // Whether the header name starting at `name` (after the "[", with the
    // bytes at hand up to `end`) may lie in one of the subtrees. Its bytes
    // are compared with a pattern's, letters without regard to case; where
    // they agree they are the same characters (the pattern's only escape,
    // the doubled separator, agrees only with itself). The first byte that
    // differs decides: a plain ASCII character rules the pattern out, an
    // escape or a non-ASCII byte, which could stand for a matching
    // character, leaves it to the parse.
    bool MayLieIn(const char* name, const char* end) const {
        if (all_) return true;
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
            // The whole pattern agrees: the key is the subtree's root or
            // below it, unless the root's last name goes on.
            if (k == pattern.size() && c == ']') return true;
        }
        return false;
    }

    // Whether the line before the one starting at `start` holds a "\".
    bool BackslashBefore(const char* first, const char* start) const {
        if (start == first) return lineBackslash_;
        return HasBackslash(LineStartBefore(first, start - 1), start - 1);
    }

    // Lines from `first` (a line start) up to `last`: the key headers
    // among them start and end the sections kept.
    void Lines(const char* first, const char* last) {
        const char* copyFrom = first;
        const char* p = first;          // where the next "[" is looked for
        const char* lineStart = first;  // the start of p's line
        while (p < last) {
            const char* h = static_cast<const char*>(std::memchr(p, '[', size_t(last - p)));
            if (!h) break;
            const char* start = h;
            while (start > lineStart && start[-1] != '\n' && winereg::IsSpace(start[-1])) --start;
            if (start == lineStart || start[-1] == '\n') {
                // The first character of its line: a key header.
                const bool wanted = !none_ && MayLieIn(h + 1, last);
                if (!all_ && (wanted || keeping_) && BackslashBefore(first, start)) {
                    unclear_ = stop_ = true;
                    return;
                }
                if (Keep()) out_.append(copyFrom, start);
                preamble_ = false;
                keeping_ = wanted;
                copyFrom = start;
                if (none_) {
                    stop_ = true;
                    return;
                }
                lineStart = start;
                p = h + 1;  // a later "[" on this line is no header
                continue;
            }
            // Not the first character of its line: no header on this line.
            const char* nl = static_cast<const char*>(std::memchr(h, '\n', size_t(last - h)));
            if (!nl) break;
            lineStart = p = nl + 1;
        }
        if (Keep()) out_.append(copyFrom, last);
    }

    std::string& out_;
    std::vector<std::string> patterns_;
    size_t look_ = 0;    // the bytes of a line that tell whether its header is kept
    bool all_ = false;   // every section is kept
    bool none_ = false;  // only the lines before the first key header
    bool preamble_ = true;
    bool keeping_ = false;
    bool midLine_ = false;        // the next bytes continue a line already looked at
    bool lineBackslash_ = false;  // the last line looked at holds a "\"
    bool stop_ = false;
    bool unclear_ = false;
};

}  // namespace

ExcerptResult ExcerptHive(const HiveReader& read, size_t size,
                          const std::vector<std::vector<std::u16string>>& subtrees,
                          std::string& out, size_t piece) {
    return Excerpter(subtrees, out).Run(read, size, piece == 0 ? kHivePiece : piece);
}
