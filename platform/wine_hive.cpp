#include "wine_hive.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>

#include "wine_reg_format.h"

using namespace winereg;

struct WineHive::ValueRef {
    uint32_t start = 0;    // first line of the value
    uint32_t end = 0;      // after its last line
    uint32_t section = 0;  // index into sections_
};

struct WineHive::Node {
    std::u16string name;
    Node* parent = nullptr;
    std::map<std::u16string, std::unique_ptr<Node>> children;  // by folded name
    std::vector<ValueRef> values;                              // in file order
    std::vector<uint32_t> sections;                            // in file order

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Frees the subtree from a list rather than by recursion: a key may be
    // nested deeper than the stack has room for frames.
    ~Node() {
        std::vector<std::unique_ptr<Node>> pending;
        const auto detach = [&pending](Node& node) {
            for (auto& entry : node.children) pending.push_back(std::move(entry.second));
            node.children.clear();
        };
        detach(*this);
        while (!pending.empty()) {
            std::unique_ptr<Node> node = std::move(pending.back());
            pending.pop_back();
            detach(*node);
        }
    }
};

struct WineHive::Section {
    Node* node = nullptr;
    uint32_t headerStart = 0;       // start of the "[...]" line
    uint32_t nameEnd = 0;           // after the "]"
    uint32_t headerContentEnd = 0;  // end of the header line's content
    uint32_t headerNext = 0;        // start of the line after the header
    uint32_t optionsEnd = 0;        // after the header and the "#" lines that follow it
    int64_t timeStart = -1;         // first "#time=" line of the section
    uint32_t timeContentEnd = 0;
};

namespace {

std::vector<std::u16string> FoldAll(const WineHive::Path& path) {
    std::vector<std::u16string> out;
    out.reserve(path.size());
    for (const auto& p : path) out.push_back(Fold(p));
    return out;
}

bool StartsWith(const std::vector<std::u16string>& path, const std::vector<std::u16string>& prefix) {
    if (prefix.size() > path.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), path.begin());
}

int ComparePaths(const std::vector<std::u16string>& a, const std::vector<std::u16string>& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int c = a[i].compare(b[i]);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The bytes a key header of the file starts with when its key lies in the
// subtree `root` (folded names): the names in lower case, joined by the
// escaped separator. Empty when a name is not plain printable ASCII or
// could be written escaped; then every header is parsed.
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

// Whether the header name starting at `p` (after the "[") may lie in the
// subtree whose pattern is given. Plain ASCII that differs from the pattern
// (case aside) rules it out; an escape or a non-ASCII byte, which could
// stand for a matching character, leaves it to the full parse.
bool MayLieIn(const char* p, const char* end, const std::string& pattern) {
    size_t i = 0;
    while (i < pattern.size()) {
        if (p >= end) return true;
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80) return true;
        if (c == '\\') {
            // Only the escaped separator is compared; other escapes are parsed.
            if (end - p < 2 || p[1] != '\\' || pattern[i] != '\\') return true;
            p += 2;
            i += 2;
            continue;
        }
        const char lower = c >= 'A' && c <= 'Z' ? char(c + 32) : char(c);
        if (lower != pattern[i]) return false;
        ++p;
        ++i;
    }
    // The whole root matched: the key is the root itself or below it, unless
    // its last name goes on.
    if (p >= end) return true;
    const unsigned char c = static_cast<unsigned char>(*p);
    return c == ']' || c == '\\' || c >= 0x80;
}

// Bytes of a key header's name as the quick test below sees them: ASCII
// letters in lower case, and whether a byte stands for itself there (not an
// escape, not part of a UTF-8 sequence, not where the line's content ends).
struct HeaderBytes {
    unsigned char lower[256];
    bool plain[256];
    constexpr HeaderBytes() : lower(), plain() {
        for (int c = 0; c < 256; ++c) {
            lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
            plain[c] = c > 0 && c < 0x80 && c != '\\' && c != '\n' && c != '\r';
        }
    }
};
constexpr HeaderBytes kHeaderBytes;

// A header pattern prepared for comparing eight bytes at a time: ASCII
// letters are compared without regard to case by setting their 0x20 bit
// (only a letter's two cases give the letter that way).
struct QuickPattern {
    struct Word {
        uint64_t bytes;    // the pattern's bytes
        uint64_t letters;  // 0x20 in each byte that is a letter
    };
    std::string_view text;
    std::vector<Word> words;  // the whole words of the pattern
};

QuickPattern MakeQuickPattern(const std::string& pattern) {
    QuickPattern q;
    q.text = pattern;
    for (size_t i = 0; i + 8 <= pattern.size(); i += 8) {
        QuickPattern::Word word{0, 0};
        std::memcpy(&word.bytes, pattern.data() + i, 8);
        for (size_t b = 0; b < 8; ++b) {
            const char c = pattern[i + b];
            if (c >= 'a' && c <= 'z') word.letters |= uint64_t(0x20) << (8 * b);
        }
        q.words.push_back(word);
    }
    return q;
}

// Whether the header name starting at `p` (after the "["), which agrees
// with the pattern up to byte k and differs there, certainly lies outside
// the pattern's subtree: the byte that differs stands for itself, so the
// name parses into other characters. At a doubled separator of the pattern
// the escapes decide.
[[gnu::always_inline]] inline bool DiffersAt(const char* p, const QuickPattern& q, size_t k) {
    return q.text[k] != '\\' && kHeaderBytes.plain[static_cast<unsigned char>(p[k])];
}

// True when the header name starting at `p` (after the "[") certainly lies
// outside the subtree of the pattern: its bytes up to the first difference
// from the pattern are the pattern's (case aside for letters), and the byte
// that differs stands for itself (DiffersAt). False leaves the header to
// MayLieIn on its line's content, which decides exactly. The pattern holds
// no escape but the doubled separator, no byte that ends a line's content
// and no non-ASCII byte, so a matching byte is the same character in both
// and the names agree up to the difference.
[[gnu::always_inline]] inline bool RuledOut(const char* p, size_t avail, const QuickPattern& q) {
    size_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        const size_t words = std::min(q.words.size(), avail / 8);
        for (size_t w = 0; w < words; ++w) {
            uint64_t bytes;
            std::memcpy(&bytes, p + 8 * w, 8);
            const uint64_t diff = (bytes | q.words[w].letters) ^ q.words[w].bytes;
            if (diff) return DiffersAt(p, q, 8 * w + size_t(__builtin_ctzll(diff)) / 8);
        }
        k = 8 * words;
    }
    const size_t limit = std::min(q.text.size(), avail);
    for (; k < limit; ++k) {
        if (kHeaderBytes.lower[static_cast<unsigned char>(p[k])] != static_cast<unsigned char>(q.text[k])) {
            return DiffersAt(p, q, k);
        }
    }
    return false;  // the whole pattern matched, or the text ends
}

// Text read through is handed back in pieces of this size (a mapped file
// then never holds more than one piece in memory).
constexpr size_t kReleasePiece = size_t(1) << 18;

using Release = std::function<void(size_t from, size_t to)>;

// The text as the search for key headers reads it: through a scan reader
// in windows of a fixed size when one is given, else the text itself. Bytes
// outside the window at hand (a line reaching back into the previous
// window, a name cut by the window's end) are taken from the text, which
// holds the same bytes.
class ScanText {
public:
    ScanText(std::string_view text, const WineHive::ScanReader& reader, size_t chunk)
        : text_(text), reader_(reader) {
        if (reader_ && chunk > 0) {
            buffer_.resize(std::min(chunk, text.size()));
        } else {
            UseText();
        }
    }
    size_t Size() const { return text_.size(); }
    // The bytes from `from` (< Size()) on that are at hand: at least one;
    // read afresh when `fresh`.
    [[gnu::always_inline]] std::string_view At(size_t from, bool fresh = false) {
        if (fresh || from < begin_ || from >= end_) Fill(from);
        return std::string_view(window_ + (from - begin_), end_ - from);
    }
    // The first byte at hand (a piece begins a little before the byte it is
    // read for, so that the end of the line before is mostly at hand too).
    const char* WindowStart() const { return window_; }
    [[gnu::always_inline]] char Byte(size_t i) const { return i >= begin_ && i < end_ ? window_[i - begin_] : text_[i]; }
    // `n` bytes from `from` on (from + n <= Size()).
    [[gnu::always_inline]] const char* Span(size_t from, size_t n) const {
        return from >= begin_ && from + n <= end_ ? window_ + (from - begin_) : text_.data() + from;
    }
    // The first `c` at or after `from`, or npos.
    size_t Find(char c, size_t from) {
        while (from < Size()) {
            const std::string_view bytes = At(from);
            if (const void* hit = std::memchr(bytes.data(), c, bytes.size())) {
                return from + size_t(static_cast<const char*>(hit) - bytes.data());
            }
            from += bytes.size();
        }
        return std::string_view::npos;
    }
    // Whether the search reads the text itself.
    bool OnText() const { return window_ == text_.data(); }

private:
    void UseText() {
        window_ = text_.data();
        begin_ = 0;
        end_ = text_.size();
    }
    void Fill(size_t from) {
        const size_t back = std::min({from, kLookBack, buffer_.size() / 2});
        const size_t start = from - back;
        const size_t len = std::min(buffer_.size(), text_.size() - start);
        const size_t got = len > 0 ? reader_(start, buffer_.data(), len) : 0;
        if (got <= back || got > len) {
            UseText();
            return;
        }
        window_ = buffer_.data();
        begin_ = start;
        end_ = start + got;
    }

    static constexpr size_t kLookBack = 64;

    std::string_view text_;
    const WineHive::ScanReader& reader_;
    std::string buffer_;
    const char* window_ = nullptr;
    size_t begin_ = 0;
    size_t end_ = 0;
};

// The start of the first line at or after `pos` (a line start) whose first
// character other than blanks is "[", or npos. A header that RuledOut rules
// out for each of `patterns` (when given) is passed over; when the search
// reads the text itself, the pages read through are handed back as it goes.
size_t NextHeaderLine(ScanText& text, size_t pos, const std::vector<QuickPattern>* patterns, size_t longest,
                      const Release& release, size_t& released) {
    const size_t size = text.Size();
    size_t nextRelease = release && text.OnText() ? released + kReleasePiece : SIZE_MAX;
    size_t at = pos;
    size_t readAfresh = std::string_view::npos;  // a header whose name the piece cut
    while (at < size) {
        // The headers in the bytes at hand, one after the other.
        const std::string_view bytes = text.At(at, at == readAfresh);
        const char* const first = bytes.data();  // the byte at `at`
        const char* const last = first + bytes.size();
        const char* const windowStart = text.WindowStart();
        const char* p = first;
        for (;;) {
            const char* h = static_cast<const char*>(std::memchr(p, '[', size_t(last - p)));
            if (!h) {
                at += bytes.size();
                break;
            }
            const size_t bracket = at + size_t(h - first);
            size_t start = bracket;
            // Mostly the "[" follows the line end right away.
            if (start > pos && !(h > windowStart && h[-1] == '\n')) {
                while (start > pos && text.Byte(start - 1) != '\n' && IsSpace(text.Byte(start - 1))) --start;
                if (start > pos && text.Byte(start - 1) != '\n') {
                    // Not the first non-blank of its line: no header on this line.
                    const size_t nl = text.Find('\n', bracket);
                    if (nl == std::string_view::npos) return nl;
                    pos = at = nl + 1;
                    break;
                }
            }
            if (start >= nextRelease) {
                release(released, start);
                released = start;
                nextRelease = released + kReleasePiece;
            }
            if (!patterns) return start;
            const size_t avail = size - bracket - 1;
            const size_t need = std::min(avail, longest);
            const char* name = h + 1;
            if (size_t(last - h) <= need) {
                if (readAfresh != bracket && !text.OnText()) {
                    // The piece ends inside the name: the next one begins here.
                    at = readAfresh = bracket;
                    break;
                }
                name = text.Span(bracket + 1, need);
            }
            for (const QuickPattern& q : *patterns) {
                if (!RuledOut(name, avail, q)) return start;
            }
            // A later "[" on this line is no header; `pos` stays a line start.
            pos = start;
            p = h + 1;
        }
    }
    return std::string_view::npos;
}

}  // namespace

WineHive::WineHive(std::string text, bool indexAll) : indexAll_(indexAll), root_(new Node) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    text_ = *owned;
    owner_ = std::move(owned);
    Init();
}

WineHive::WineHive(std::shared_ptr<const void> owner, std::string_view text, bool indexAll)
    : indexAll_(indexAll), root_(new Node) {
    owner_ = std::move(owner);
    text_ = text;
    Init();
}

void WineHive::Init() {
    Line line;
    if (text_.size() >= UINT32_MAX || !ReadLine(text_, 0, line)) return;
    valid_ = text_.substr(line.start, line.contentEnd - line.start) == kHeader;
    if (!valid_) return;
    // The architecture line comes before the first key.
    size_t pos = line.next;
    while (ReadLine(text_, pos, line)) {
        const std::string_view content(text_.data() + line.start, line.contentEnd - line.start);
        size_t i = 0;
        while (i < content.size() && IsSpace(content[i])) ++i;
        if (i < content.size() && content[i] == '[') break;
        if (content.substr(i, 11) == "#arch=win64") win64_ = true;
        pos = line.next;
    }
    if (indexAll_) Index();
}

WineHive::~WineHive() = default;

void WineHive::Index() {
    root_.reset(new Node);
    sections_.clear();
    if (!valid_) return;
    const std::string_view text = text_;
    Line line;
    ReadLine(text, 0, line);
    size_t pos = line.next;
    Node* current = nullptr;
    std::u16string name;
    Path parts;
    // In the lazy mode most headers lie outside the subtrees asked for;
    // their raw bytes rule them out before any parsing.
    std::vector<std::string> patterns;
    bool prefilter = !indexAll_;
    for (const auto& root : indexed_) {
        patterns.push_back(HeaderPattern(root));
        if (patterns.back().empty()) prefilter = false;
    }
    std::vector<QuickPattern> quick;
    size_t longest = 0;  // RuledOut reads no further than the longest pattern
    if (prefilter) {
        for (const auto& pattern : patterns) {
            quick.push_back(MakeQuickPattern(pattern));
            longest = std::max(longest, pattern.size());
        }
    }
    ScanText scan(text, scanReader_, scanChunk_);
    size_t released = 0;
    while (true) {
        // Outside a key that is indexed only the next key header matters.
        if (!current && (pos = NextHeaderLine(scan, pos, prefilter ? &quick : nullptr, longest, releaseBehind_,
                                              released)) == std::string_view::npos) {
            break;
        }
        if (!ReadLine(text, pos, line)) break;
        if (releaseBehind_ && line.start >= released + kReleasePiece) {
            releaseBehind_(released, line.start);
            released = line.start;
        }
        pos = line.next;
        const char* p = text.data() + line.start;
        const char* end = text.data() + line.contentEnd;
        while (p < end && IsSpace(*p)) ++p;
        if (p >= end) continue;
        switch (*p) {
            case '[': {
                current = nullptr;
                if (prefilter &&
                    std::none_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
                        return MayLieIn(p + 1, end, pattern);
                    })) {
                    break;
                }
                name.clear();
                const char* after = ParseString(p + 1, end, ']', name);
                if (!after || !SplitKeyPath(name, parts)) break;
                std::vector<std::u16string> folded = FoldAll(parts);
                if (!indexAll_) {
                    const bool wanted = std::any_of(indexed_.begin(), indexed_.end(), [&](const auto& root) {
                        return StartsWith(folded, root);
                    });
                    if (!wanted) break;
                }
                current = Create(parts, folded);
                Section s;
                s.node = current;
                s.headerStart = uint32_t(line.start);
                s.nameEnd = uint32_t(after - text.data());
                s.headerContentEnd = uint32_t(line.contentEnd);
                s.headerNext = uint32_t(line.next);
                s.optionsEnd = s.headerNext;
                current->sections.push_back(uint32_t(sections_.size()));
                sections_.push_back(s);
                break;
            }
            case '@':
            case '"': {
                if (!current) break;
                ParsedValue v = ParseValue(text, line.start, ParseMode::Extent);
                if (!v.isValue) break;
                current->values.push_back(
                    ValueRef{uint32_t(line.start), uint32_t(v.end), uint32_t(sections_.size() - 1)});
                pos = v.end;
                break;
            }
            case '#': {
                if (!current) break;
                Section& s = sections_.back();
                if (s.timeStart < 0 && end - p >= 6 && std::string_view(p, 6) == "#time=") {
                    s.timeStart = int64_t(line.start);
                    s.timeContentEnd = uint32_t(line.contentEnd);
                }
                if (s.optionsEnd == line.start) s.optionsEnd = uint32_t(line.next);
                break;
            }
            default:
                break;
        }
    }
    if (releaseBehind_) releaseBehind_(released, text.size());
}

WineHive::Node* WineHive::Create(const Path& parts, const std::vector<std::u16string>& folded) {
    Node* node = root_.get();
    for (size_t i = 0; i < parts.size(); ++i) {
        auto& slot = node->children[folded[i]];
        if (!slot) {
            slot.reset(new Node);
            slot->name = parts[i];
            slot->parent = node;
        }
        node = slot.get();
    }
    return node;
}

void WineHive::Ensure(const Path& path) {
    if (indexAll_ || !valid_) return;
    for (const auto& root : indexed_) {
        if (root.size() <= path.size() &&
            std::equal(root.begin(), root.end(), path.begin(),
                       [](const std::u16string& folded, const std::u16string& name) { return FoldsTo(name, folded); })) {
            return;
        }
    }
    const size_t levels = indexLevels_ ? std::min(indexLevels_, path.size()) : path.size();
    std::vector<std::u16string> folded = FoldAll(Path(path.begin(), path.begin() + Path::difference_type(levels)));
    indexed_.erase(std::remove_if(indexed_.begin(), indexed_.end(),
                                  [&](const auto& root) { return StartsWith(root, folded); }),
                   indexed_.end());
    indexed_.push_back(std::move(folded));
    Index();
}

WineHive::Node* WineHive::Find(const Path& path) {
    Ensure(path);
    Node* node = root_.get();
    std::u16string folded;
    for (const auto& part : path) {
        folded.assign(part);
        FoldInPlace(folded);
        auto it = node->children.find(folded);
        if (it == node->children.end()) return nullptr;
        node = it->second.get();
    }
    return node;
}

bool WineHive::KeyExists(const Path& path) {
    if (!valid_) return false;
    return Find(path) != nullptr;
}

std::vector<std::u16string> WineHive::SubKeys(const Path& path) {
    std::vector<std::u16string> names;
    if (Node* node = valid_ ? Find(path) : nullptr) {
        for (const auto& [folded, child] : node->children) names.push_back(child->name);
    }
    return names;
}

namespace {

// Whether the value line at `start` names `folded` (1) or another value (0),
// told from its raw bytes as RuledOut tells key names: the bytes after the
// quote agree with the name (case aside) up to a byte that stands for
// itself. -1 leaves it to the parse. `folded` is plain printable ASCII
// without "\" and quotes, else every line is parsed.
int NameMatch(std::string_view text, size_t start, std::u16string_view folded) {
    const size_t n = folded.size();
    if (start + n + 2 > text.size() || text[start] != '"') return -1;
    const char* p = text.data() + start + 1;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (kHeaderBytes.lower[c] != folded[i]) return kHeaderBytes.plain[c] && c != '"' ? 0 : -1;
    }
    const unsigned char c = static_cast<unsigned char>(p[n]);
    if (c == '"') return 1;
    return kHeaderBytes.plain[c] ? 0 : -1;
}

bool QuickName(std::u16string_view folded) {
    return !folded.empty() && std::all_of(folded.begin(), folded.end(), [](char16_t u) {
        return u >= 0x20 && u < 0x7F && u != u'\\' && u != u'"';
    });
}

}  // namespace

const WineHive::ValueRef* WineHive::LastRef(const Node& node, std::u16string_view foldedName) const {
    const bool quick = QuickName(foldedName);
    for (auto it = node.values.rbegin(); it != node.values.rend(); ++it) {
        const int match = quick ? NameMatch(text_, it->start, foldedName) : -1;
        if (match == 1) return &*it;
        if (match == 0) continue;
        ParsedValue v = ParseValue(text_, it->start, ParseMode::Name);
        FoldInPlace(v.name);
        if (v.name == foldedName) return &*it;
    }
    return nullptr;
}

std::optional<RegValue> WineHive::Value(const Path& path, std::u16string_view name) {
    Node* node = valid_ ? Find(path) : nullptr;
    if (!node) return std::nullopt;
    const ValueRef* ref = LastRef(*node, Fold(name));
    if (!ref) return std::nullopt;
    return ParseValue(text_, ref->start).value;
}

std::vector<std::pair<std::u16string, RegValue>> WineHive::Values(const Path& path) {
    std::vector<std::pair<std::u16string, RegValue>> out;
    Node* node = valid_ ? Find(path) : nullptr;
    if (!node) return out;
    std::map<std::u16string, size_t> byName;
    for (const ValueRef& ref : node->values) {
        ParsedValue v = ParseValue(text_, ref.start);
        auto [it, inserted] = byName.emplace(Fold(v.name), out.size());
        if (inserted) {
            out.emplace_back(std::move(v.name), std::move(v.value));
        } else {
            out[it->second].second = std::move(v.value);
        }
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return Compare(a.first, b.first) < 0; });
    return out;
}

namespace {

struct Edit {
    size_t pos;
    size_t len;
    std::string text;
    bool atLineStart;  // the text must begin on a line of its own
    size_t seq;
};

bool SameValue(const RegValue& a, const RegValue& b) { return a.type == b.type && a.data == b.data; }

}  // namespace

std::optional<std::string> WineHive::Apply(const std::vector<Change>& changes, uint64_t filetime) {
    if (!valid_) return std::nullopt;
    if (!indexAll_) {
        // A lazy index of the whole tree (the empty root) is the full one.
        const bool whole = std::any_of(indexed_.begin(), indexed_.end(), [](const auto& root) { return root.empty(); });
        indexAll_ = true;
        indexed_.clear();
        if (!whole) Index();
    }

    struct Plan {
        Path path;
        std::vector<std::u16string> folded;
        std::vector<std::pair<std::u16string, RegValue>> values;
    };
    std::vector<Plan> plans;
    std::map<std::vector<std::u16string>, size_t> planIndex;
    for (const Change& c : changes) {
        std::vector<std::u16string> folded = FoldAll(c.path);
        auto [it, inserted] = planIndex.emplace(folded, plans.size());
        if (inserted) plans.push_back(Plan{c.path, std::move(folded), {}});
        Plan& plan = plans[it->second];
        if (!c.name) continue;
        const std::u16string foldedName = Fold(*c.name);
        auto v = std::find_if(plan.values.begin(), plan.values.end(),
                              [&](const auto& e) { return Fold(e.first) == foldedName; });
        if (v != plan.values.end()) {
            v->second = c.value;
        } else {
            plan.values.emplace_back(*c.name, c.value);
        }
    }

    std::vector<Edit> edits;
    const auto addEdit = [&](size_t pos, size_t len, std::string text, bool atLineStart) {
        edits.push_back(Edit{pos, len, std::move(text), atLineStart, edits.size()});
    };
    const auto byName = [](const auto& a, const auto& b) { return Compare(a.first, b.first) < 0; };
    // New time stamps for a key, once: its first section is the one Wine reads them from.
    std::vector<bool> touched(sections_.size(), false);
    const auto touch = [&](const Node& node) {
        if (node.sections.empty() || touched[node.sections.front()]) return;
        touched[node.sections.front()] = true;
        const Section& first = sections_[node.sections.front()];
        addEdit(first.nameEnd, first.headerContentEnd - first.nameEnd, " " + FormatUnixTime(filetime), false);
        std::string timeLine = FormatTimeLine(filetime);
        if (first.timeStart >= 0) {
            timeLine.pop_back();
            addEdit(size_t(first.timeStart), first.timeContentEnd - size_t(first.timeStart), timeLine, false);
        } else {
            addEdit(first.headerNext, 0, timeLine, true);
        }
    };
    // Creating a key touches the key it is created under, as Wine does.
    for (const Plan& plan : plans) {
        Node* node = root_.get();
        size_t depth = 0;
        for (; depth < plan.folded.size(); ++depth) {
            auto it = node->children.find(plan.folded[depth]);
            if (it == node->children.end()) break;
            node = it->second.get();
        }
        if (depth < plan.folded.size()) touch(*node);
    }
    std::vector<const Plan*> newSections;

    for (Plan& plan : plans) {
        std::sort(plan.values.begin(), plan.values.end(), byName);
        Node* node = Find(plan.path);
        if (node && !node->sections.empty()) {
            std::vector<std::pair<const std::pair<std::u16string, RegValue>*, const ValueRef*>> sets;
            for (const auto& entry : plan.values) {
                const ValueRef* ref = LastRef(*node, Fold(entry.first));
                if (ref && SameValue(ParseValue(text_, ref->start).value, entry.second)) continue;
                sets.emplace_back(&entry, ref);
            }
            if (sets.empty()) continue;
            const uint32_t firstIndex = node->sections.front();
            const Section& first = sections_[firstIndex];
            touch(*node);
            for (const auto& [entry, ref] : sets) {
                if (ref) {
                    // Wine keeps the name as first written.
                    std::u16string name = entry->first;
                    for (const ValueRef& r : node->values) {
                        ParsedValue v = ParseValue(text_, r.start, ParseMode::Name);
                        if (Fold(v.name) == Fold(name)) {
                            name = v.name;
                            break;
                        }
                    }
                    addEdit(ref->start, ref->end - ref->start, FormatValue(name, entry->second), true);
                    continue;
                }
                size_t pos = first.optionsEnd;
                for (const ValueRef& r : node->values) {
                    if (r.section != firstIndex) continue;
                    ParsedValue v = ParseValue(text_, r.start, ParseMode::Name);
                    if (Compare(v.name, entry->first) > 0) {
                        pos = r.start;
                        break;
                    }
                    pos = r.end;
                }
                addEdit(pos, 0, FormatValue(entry->first, entry->second), true);
            }
            continue;
        }
        if (node && plan.values.empty()) continue;  // exists through its subkeys
        if (!node && plan.values.empty()) {
            // A new key with nothing in it gets a section only as a leaf.
            const bool hasNewChild = std::any_of(plans.begin(), plans.end(), [&](const Plan& other) {
                return other.folded.size() > plan.folded.size() && StartsWith(other.folded, plan.folded);
            });
            if (hasNewChild) continue;
        }
        newSections.push_back(&plan);
    }

    if (!newSections.empty()) {
        std::sort(newSections.begin(), newSections.end(),
                  [](const Plan* a, const Plan* b) { return ComparePaths(a->folded, b->folded) < 0; });
        std::vector<std::vector<std::u16string>> sectionPaths(sections_.size());
        for (size_t i = 0; i < sections_.size(); ++i) {
            for (Node* n = sections_[i].node; n && n->parent; n = n->parent) sectionPaths[i].push_back(Fold(n->name));
            std::reverse(sectionPaths[i].begin(), sectionPaths[i].end());
        }
        for (const Plan* plan : newSections) {
            Path names;
            Node* node = root_.get();
            for (size_t i = 0; i < plan->path.size(); ++i) {
                if (node) {
                    auto it = node->children.find(plan->folded[i]);
                    node = it != node->children.end() ? it->second.get() : nullptr;
                }
                names.push_back(node ? node->name : plan->path[i]);
            }
            std::string body = "[" + FormatKeyPath(names) + "] " + FormatUnixTime(filetime) + "\n" +
                               FormatTimeLine(filetime);
            for (const auto& [name, value] : plan->values) body += FormatValue(name, value);
            size_t i = 0;
            while (i < sections_.size() && ComparePaths(sectionPaths[i], plan->folded) <= 0) ++i;
            if (i < sections_.size()) {
                addEdit(sections_[i].headerStart, 0, body + "\n", true);
            } else {
                addEdit(text_.size(), 0, "\n" + body, true);
            }
        }
    }

    if (edits.empty()) return std::nullopt;
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        if (a.pos != b.pos) return a.pos < b.pos;
        if ((a.len == 0) != (b.len == 0)) return a.len == 0;
        return a.seq < b.seq;
    });
    std::string out;
    size_t extra = 0;
    for (const Edit& e : edits) extra += e.text.size() + 1;
    out.reserve(text_.size() + extra);
    size_t pos = 0;
    for (const Edit& e : edits) {
        out.append(text_.substr(pos, e.pos - pos));
        if (e.atLineStart && !out.empty() && out.back() != '\n') out.push_back('\n');
        out += e.text;
        pos = e.pos + e.len;
    }
    out.append(text_.substr(pos));
    return out;
}
