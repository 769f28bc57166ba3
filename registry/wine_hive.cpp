// The hive: an index of the keys of a Wine registry file, lookups through
// it, and changes spliced into the text.

#include "wine_hive.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

#include "wine_reg_format.h"

using namespace winereg;

// A key of the index, a few numbers only: its name is read from the text
// where it stands there as plain ASCII, so a million keys cost no string
// and no allocation each.
struct WineHive::Key {
    uint32_t parent = kNone;
    uint32_t name = 0;      // offset of the plain name in the text, or index into escaped_
    uint16_t nameSize = 0;  // bytes of the plain name (Wine's names have at most 256 units)
    bool escaped = false;
    uint32_t firstChild = kNone;  // the children in the order of their first header
    uint32_t nextSibling = kNone;
    // The key's sections in file order (Wine reads a key's values from its
    // first on).
    uint32_t firstSection = kNone;
};

// A key header of the file and the values after it.
struct WineHive::Section {
    uint32_t key = 0;
    uint32_t headerStart = 0;  // start of the "[...]" line
    uint32_t firstValue = 0;   // into values_; the next section's first value ends its values
    uint32_t next = kNone;     // the key's next section
};

// What a change needs of a section's lines, read again from the text for
// the few sections a change touches.
struct WineHive::SectionLines {
    size_t nameEnd = 0;           // after the "]"
    size_t headerContentEnd = 0;  // end of the header line's content
    size_t headerNext = 0;        // start of the line after the header
    size_t optionsEnd = 0;        // after the header and the "#" lines that follow it
    int64_t timeStart = -1;       // first "#time=" line of the section
    size_t timeContentEnd = 0;
};

struct WineHive::ValueRef {
    uint32_t start = 0;  // first line of the value
    uint32_t end = 0;    // after its last line
};

// The names of a key header, its buffers reused from header to header.
struct WineHive::Header {
    std::u16string folded;       // the names folded, one after another
    std::vector<uint32_t> ends;  // where each name ends in `folded`
    std::vector<uint32_t> at;    // each name's offset in the text when all are plain ASCII
    Path names;                  // else the names as Wine reads them

    size_t Size() const { return ends.size(); }
    std::u16string_view Folded(size_t i) const {
        const size_t begin = i ? ends[i - 1] : 0;
        return std::u16string_view(folded).substr(begin, ends[i] - begin);
    }
};

struct WineHive::Plan {
    Path path;
    std::vector<std::u16string> folded;
    std::vector<std::pair<std::u16string, RegValue>> values;  // by name, as Wine sorts them
};

// Replaces `len` bytes at `pos` with `text`.
struct WineHive::Edit {
    size_t pos;
    size_t len;
    std::string text;
    bool atLineStart;  // the text must begin on a line of its own
    size_t seq;        // edits at one place keep the order they were made in
};

namespace {

// Asks for huge pages behind the whole 2 MiB pages of a large buffer's
// room. Each small page of fresh memory costs a fault when first written,
// 5,000 for a 20 MB hive, and a fault is dear in a virtual machine.
void PreferHugePages(std::string& buffer) {
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const auto start = reinterpret_cast<uintptr_t>(buffer.data());
    const uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (start + buffer.capacity()) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Folded names joined by "\\", which no name holds.
std::u16string Joined(const std::vector<std::u16string>& folded) {
    std::u16string joined;
    for (const auto& name : folded) {
        if (!joined.empty()) joined += u'\\';
        joined += name;
    }
    return joined;
}

std::vector<std::u16string> FoldAll(const WineHive::Path& path) {
    std::vector<std::u16string> out;
    out.reserve(path.size());
    for (const auto& p : path) out.push_back(Fold(p));
    return out;
}

bool StartsWith(const std::vector<std::u16string>& path,
                const std::vector<std::u16string>& prefix) {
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

bool SameValue(const RegValue& a, const RegValue& b) {
    return a.type == b.type && a.data == b.data;
}

char16_t LowerAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : char16_t(c);
}

// FNV-1a over the folded units, seeded with the parent.
struct NameHash {
    explicit NameHash(uint32_t parent) : h(2166136261u ^ (parent * 0x9E3779B1u)) {}
    void Add(char16_t unit) { h = (h ^ unit) * 16777619u; }
    uint32_t Done() const {
        uint32_t x = h;
        x ^= x >> 16;
        x *= 0x7FEB352Du;
        x ^= x >> 15;
        return x;
    }
    uint32_t h;
};

// The list that `head` starts, linked through `next`, in reverse order.
template <class Next>
uint32_t Reversed(uint32_t head, uint32_t none, Next next) {
    uint32_t done = none;
    while (head != none) {
        uint32_t& link = next(head);
        const uint32_t following = link;
        link = done;
        done = head;
        head = following;
    }
    return done;
}

}  // namespace

WineHive::WineHive(std::string text, Options options) : options_(std::move(options)) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    size_ = owned->size();
    read_ = [owned](size_t offset, char* buf, size_t len) {
        std::memcpy(buf, owned->data() + offset, len);
    };
    Init();
}

WineHive::WineHive(HiveReader read, size_t size, Options options)
    : read_(std::move(read)), size_(size), options_(std::move(options)) {
    Init();
}

// Reads the lines before the first key and sees whether Wine takes them.
void WineHive::Init() {
    keys_.assign(1, Key{});
    slots_.assign(64, kNone);
    if (size_ >= UINT32_MAX) return;
    ExcerptHive(read_, size_, {}, text_, options_.piece);
    Line line;
    if (!ReadLine(text_, 0, line)) return;
    if (Text().substr(line.start, line.contentEnd - line.start) != kHeader) return;
    // The architecture lines come before the first key; Wine refuses the
    // file at one that names no architecture it knows or another one.
    size_t pos = line.next;
    size_t number = 1;
    while (ReadLine(text_, pos, line)) {
        ++number;
        const std::string_view content(text_.data() + line.start, line.contentEnd - line.start);
        size_t i = 0;
        while (i < content.size() && IsSpace(content[i])) ++i;
        if (i < content.size() && content[i] == '[') break;
        if (content.substr(i, 6) == "#arch=") {
            const std::string_view arch = content.substr(i + 6);
            const bool known = arch == "win32" || arch == "win64";
            if (!known || (!arch_.empty() && arch != arch_)) {
                fault_ = Fault::Arch;
                archLine_ = number;
                archText_ = content.substr(i);
                return;
            }
            if (arch_.empty()) {
                arch_ = arch;
                archLine_ = number;
                archText_ = content.substr(i);
            }
        }
        pos = line.next;
    }
    fault_ = Fault::None;
    valid_ = true;
    win64_ = arch_ == "win64";
}

WineHive::~WineHive() = default;

// Replaces the text at hand with the sections of `subtrees`, or with the
// whole file, and indexes it. Nothing changes when the file cannot be read.
void WineHive::Read(std::vector<std::vector<std::u16string>> subtrees, bool whole) {
    std::string text;
    // Room for the whole file, which the system gives only as it is
    // filled: a large excerpt grows without being copied.
    text.reserve(size_);
    if (!whole &&
        ExcerptHive(read_, size_, subtrees, text, options_.piece) == ExcerptResult::Unclear) {
        whole = true;
    }
    if (!whole && text.size() < text.capacity() / 2) text.shrink_to_fit();
    if (whole) {
        text.clear();
        PreferHugePages(text);
        text.resize(size_);
        read_(0, text.data(), size_);
        subtrees.clear();
    }
    text_ = std::move(text);
    whole_ = whole;
    indexed_ = std::move(subtrees);
    Index();
    tops_.clear();
    planned_.clear();
}

// Lets go of the text at hand and its index; the next lookup reads again.
void WineHive::Forget() {
    std::string().swap(text_);
    std::vector<Key>().swap(keys_);
    std::vector<uint32_t>().swap(slots_);
    std::vector<std::u16string>().swap(escaped_);
    std::vector<Section>().swap(sections_);
    std::vector<ValueRef>().swap(values_);
    indexed_.clear();
    whole_ = false;
    Index();
}

// Indexes every key of the text at hand.
void WineHive::Index() {
    keys_.assign(1, Key{});
    slots_.assign(64, kNone);
    escaped_.clear();
    sections_.clear();
    values_.clear();
    if (!valid_) return;
    Header header;
    Line line;
    ReadLine(text_, 0, line);
    for (size_t pos = line.next; pos < text_.size();) pos = IndexSection(pos, header);
    // Children and sections were put first in their lists as they came:
    // now they are in file order.
    for (Key& key : keys_) {
        key.firstChild = Reversed(key.firstChild, kNone,
                                  [this](uint32_t k) -> uint32_t& { return keys_[k].nextSibling; });
        key.firstSection = Reversed(key.firstSection, kNone,
                                    [this](uint32_t s) -> uint32_t& { return sections_[s].next; });
    }
}

// Indexes the key whose header line starts at `pos`, with its values.
// Returns the start of the first line after it: the next line that may be a
// key header, or the end.
size_t WineHive::IndexSection(size_t pos, Header& header) {
    Line line;
    ReadLine(text_, pos, line);
    const char* p = text_.data() + line.start;
    const char* end = text_.data() + line.contentEnd;
    while (p < end && IsSpace(*p)) ++p;
    if (p >= end || *p != '[' || !ParseHeader(p + 1, end, header)) return line.next;
    // Outside the first names a change needs, only the first name counts.
    const size_t kept =
        tops_.empty() || header.Size() < 2 ||
                std::find(tops_.begin(), tops_.end(), header.Folded(0)) != tops_.end()
            ? header.Size()
            : 1;
    // A name longer than Wine allows fails the key after its parents are
    // made; its lines belong to no key.
    for (size_t i = 0; i < header.Size(); ++i) {
        if (header.Folded(i).size() > kMaxKeyName) {
            Create(header, std::min(i, kept));
            return line.next;
        }
    }
    const size_t count = kept;
    const uint32_t key = Create(header, count);
    const uint32_t index = uint32_t(sections_.size());
    sections_.push_back(
        Section{key, uint32_t(line.start), uint32_t(values_.size()), keys_[key].firstSection});
    keys_[key].firstSection = index;
    // A change reads only the values of the keys it changes.
    if (!tops_.empty()) {
        std::u16string joined;
        for (size_t i = 0; i < count; ++i) {
            if (i > 0) joined += u'\\';
            joined.append(header.Folded(i));
        }
        if (count < header.Size() || !planned_.count(joined)) return SkipBody(line.next);
    }
    SectionLines lines;
    return ScanBody(line.next, lines, &values_);
}

// Reads the names of a key header from `p` (after the "[") as Wine splits
// them into `header`. Returns the position after the "]", or nullptr when
// the line has none.
const char* WineHive::ParseHeader(const char* p, const char* end, Header& header) const {
    header.folded.clear();
    header.ends.clear();
    header.at.clear();
    header.names.clear();
    // Printable ASCII names joined by escaped separators are the names
    // themselves: no decoding, and the index keeps only where they are.
    const char* q = p;
    const char* nameStart = p;
    const auto endName = [&] {
        if (q == nameStart) return;  // runs of separators separate once
        for (const char* c = nameStart; c < q; ++c) header.folded.push_back(LowerAscii(*c));
        header.ends.push_back(uint32_t(header.folded.size()));
        header.at.push_back(uint32_t(nameStart - text_.data()));
    };
    while (q < end) {
        const unsigned char c = static_cast<unsigned char>(*q);
        if (c == ']') {
            endName();
            return q + 1;
        }
        if (c == '\\' && end - q >= 2 && q[1] == '\\') {
            endName();
            q += 2;
            nameStart = q;
            continue;
        }
        if (c == '\\' || c < 0x20 || c >= 0x7F) break;
        ++q;
    }
    header.folded.clear();
    header.ends.clear();
    header.at.clear();
    std::u16string name;
    const char* after = ParseString(p, end, ']', name);
    if (!after) return nullptr;
    SplitKeyPath(name, header.names);
    for (const auto& part : header.names) {
        for (char16_t unit : part) header.folded.push_back(FoldUnit(unit));
        header.ends.push_back(uint32_t(header.folded.size()));
    }
    return after;
}

// Reads the lines of a section from `pos` (after its header) up to the next
// key header, as Wine's loader reads them: the "#" lines into `lines`, and
// the values' extents into `values` when given. Returns the start of the
// next key header line, or the end of the text.
size_t WineHive::ScanBody(size_t pos, SectionLines& lines, std::vector<ValueRef>* values) const {
    lines.optionsEnd = pos;
    Line line;
    while (ReadLine(text_, pos, line)) {
        pos = line.next;
        const char* p = text_.data() + line.start;
        const char* end = text_.data() + line.contentEnd;
        while (p < end && IsSpace(*p)) ++p;
        if (p >= end) continue;
        if (*p == '[') return line.start;
        if (*p == '@' || *p == '"') {
            const ParsedValue v = ParseValue(text_, line.start, ParseMode::Extent);
            if (v.isValue) {
                if (values) values->push_back(ValueRef{uint32_t(line.start), uint32_t(v.end)});
                pos = v.end;
            }
        } else if (*p == '#') {
            if (lines.timeStart < 0 && end - p >= 6 && std::string_view(p, 6) == "#time=") {
                lines.timeStart = int64_t(line.start);
                lines.timeContentEnd = line.contentEnd;
            }
            if (lines.optionsEnd == line.start) lines.optionsEnd = line.next;
        }
    }
    return text_.size();
}

// The start of the next key header line at or after `pos` (the line after
// a header), told by raw bytes. Where the line before it holds a "\" (a
// value's data may go on into it), and at the end of the text (whose last
// values tell whether it ends open), the lines are read as Wine reads them.
size_t WineHive::SkipBody(size_t pos) {
    const char* const base = text_.data();
    size_t p = pos;
    while (p < text_.size()) {
        const char* h = static_cast<const char*>(std::memchr(base + p, '[', text_.size() - p));
        if (!h) break;
        size_t start = size_t(h - base);
        while (start > pos && base[start - 1] != '\n' && IsSpace(base[start - 1])) --start;
        if (start == pos || base[start - 1] == '\n') {
            // Right after the header no value can go on.
            if (start == pos) return start;
            const char* prev = base + pos;
            if (const void* nl = ::memrchr(base + pos, '\n', start - 1 - pos))
                prev = static_cast<const char*>(nl) + 1;
            if (!std::memchr(prev, '\\', size_t(base + start - 1 - prev))) return start;
            break;
        }
        const void* nl = std::memchr(h, '\n', text_.size() - size_t(h - base));
        if (!nl) break;
        p = size_t(static_cast<const char*>(nl) - base) + 1;
    }
    SectionLines lines;
    return ScanBody(pos, lines, &values_);
}

WineHive::SectionLines WineHive::LinesOf(const Section& section) const {
    SectionLines lines;
    Line line;
    ReadLine(text_, section.headerStart, line);
    const char* p = text_.data() + line.start;
    while (*p != '[') ++p;  // the index holds only lines that are key headers
    std::u16string name;
    lines.nameEnd =
        size_t(ParseString(p + 1, text_.data() + line.contentEnd, ']', name) - text_.data());
    lines.headerContentEnd = line.contentEnd;
    lines.headerNext = line.next;
    ScanBody(line.next, lines, nullptr);
    return lines;
}

// Makes the keys of the header's first `count` names that are not there
// yet. Returns the last one (the root for none).
uint32_t WineHive::Create(const Header& header, size_t count) {
    uint32_t key = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::u16string_view folded = header.Folded(i);
        const size_t slot = Slot(key, folded);
        if (slots_[slot] != kNone) {
            key = slots_[slot];
            continue;
        }
        Key child;
        child.parent = key;
        if (!header.at.empty()) {
            child.name = header.at[i];
            child.nameSize = uint16_t(folded.size());
        } else {
            child.escaped = true;
            child.name = uint32_t(escaped_.size());
            escaped_.push_back(header.names[i]);
        }
        const uint32_t added = uint32_t(keys_.size());
        child.nextSibling = keys_[key].firstChild;
        keys_[key].firstChild = added;
        keys_.push_back(child);
        slots_[slot] = added;
        if (keys_.size() * 2 > slots_.size()) Grow();
        key = added;
    }
    return key;
}

// Twice the slots, at most half of them taken.
void WineHive::Grow() {
    slots_.assign(slots_.size() * 2, kNone);
    const size_t mask = slots_.size() - 1;
    for (uint32_t k = 1; k < keys_.size(); ++k) {
        size_t i = Hash(k) & mask;
        while (slots_[i] != kNone) i = (i + 1) & mask;
        slots_[i] = k;
    }
}

// The slot of the child of `parent` named `folded`, or the empty one where
// it would go.
size_t WineHive::Slot(uint32_t parent, std::u16string_view folded) const {
    NameHash hash(parent);
    for (char16_t unit : folded) hash.Add(unit);
    const size_t mask = slots_.size() - 1;
    size_t i = hash.Done() & mask;
    for (;; i = (i + 1) & mask) {
        const uint32_t k = slots_[i];
        if (k == kNone || (keys_[k].parent == parent && NameIs(keys_[k], folded))) return i;
    }
}

uint32_t WineHive::Child(uint32_t parent, std::u16string_view folded) const {
    return slots_[Slot(parent, folded)];
}

uint32_t WineHive::Hash(uint32_t key) const {
    const Key& k = keys_[key];
    NameHash hash(k.parent);
    const size_t n = NameSize(k);
    for (size_t i = 0; i < n; ++i) hash.Add(FoldUnit(NameUnit(k, i)));
    return hash.Done();
}

size_t WineHive::NameSize(const Key& key) const {
    return key.escaped ? escaped_[key.name].size() : key.nameSize;
}

char16_t WineHive::NameUnit(const Key& key, size_t i) const {
    return key.escaped ? escaped_[key.name][i]
                       : char16_t(static_cast<unsigned char>(text_[key.name + i]));
}

bool WineHive::NameIs(const Key& key, std::u16string_view folded) const {
    if (key.escaped) return FoldsTo(escaped_[key.name], folded);
    if (key.nameSize != folded.size()) return false;
    const char* name = text_.data() + key.name;
    for (size_t i = 0; i < folded.size(); ++i) {
        if (LowerAscii(static_cast<unsigned char>(name[i])) != folded[i]) return false;
    }
    return true;
}

// As the folded names compare (Wine's order of subkeys).
int WineHive::CompareName(const Key& key, std::u16string_view folded) const {
    const size_t size = NameSize(key);
    const size_t n = std::min(size, folded.size());
    for (size_t i = 0; i < n; ++i) {
        const char16_t unit = FoldUnit(NameUnit(key, i));
        if (unit != folded[i]) return unit < folded[i] ? -1 : 1;
    }
    return size < folded.size() ? -1 : size > folded.size() ? 1 : 0;
}

int WineHive::CompareNames(const Key& a, const Key& b) const {
    const size_t sa = NameSize(a), sb = NameSize(b);
    const size_t n = std::min(sa, sb);
    for (size_t i = 0; i < n; ++i) {
        const char16_t ua = FoldUnit(NameUnit(a, i)), ub = FoldUnit(NameUnit(b, i));
        if (ua != ub) return ua < ub ? -1 : 1;
    }
    return sa < sb ? -1 : sa > sb ? 1 : 0;
}

std::u16string WineHive::NameOf(const Key& key) const {
    if (key.escaped) return escaped_[key.name];
    std::u16string name(key.nameSize, u'\0');
    for (size_t i = 0; i < name.size(); ++i) name[i] = NameUnit(key, i);
    return name;
}

void WineHive::Ensure(const Path& path) {
    if (whole_ || !valid_) return;
    for (const auto& root : indexed_) {
        if (root.size() <= path.size() &&
            std::equal(root.begin(), root.end(), path.begin(),
                       [](const std::u16string& folded, const std::u16string& name) {
                           return FoldsTo(name, folded);
                       })) {
            return;
        }
    }
    const size_t levels =
        options_.indexLevels ? std::min(options_.indexLevels, path.size()) : path.size();
    std::vector<std::u16string> folded =
        FoldAll(Path(path.begin(), path.begin() + Path::difference_type(levels)));
    std::vector<std::vector<std::u16string>> subtrees = indexed_;
    subtrees.erase(std::remove_if(subtrees.begin(), subtrees.end(),
                                  [&](const auto& root) { return StartsWith(root, folded); }),
                   subtrees.end());
    subtrees.push_back(std::move(folded));
    Read(std::move(subtrees), false);
}

uint32_t WineHive::Find(const Path& path) {
    Ensure(path);
    uint32_t key = 0;
    std::u16string folded;
    for (const auto& part : path) {
        folded.assign(part);
        FoldInPlace(folded);
        key = Child(key, folded);
        if (key == kNone) return kNone;
    }
    return key;
}

// The deepest key of the folded path that exists (the root for none);
// `depth` gets how many of its names are keys.
uint32_t WineHive::Deepest(const std::vector<std::u16string>& folded, size_t& depth) const {
    uint32_t key = 0;
    for (depth = 0; depth < folded.size(); ++depth) {
        const uint32_t child = Child(key, folded[depth]);
        if (child == kNone) break;
        key = child;
    }
    return key;
}

bool WineHive::KeyExists(const Path& path) {
    if (!valid_) return false;
    return Find(path) != kNone;
}

std::vector<std::u16string> WineHive::SubKeys(const Path& path) {
    std::vector<std::u16string> names;
    SubKeys(path, [&names](const std::u16string& name) { names.push_back(name); });
    return names;
}

void WineHive::SubKeys(const Path& path, const std::function<void(const std::u16string&)>& each) {
    const uint32_t key = valid_ ? Find(path) : kNone;
    if (key == kNone) return;
    std::vector<uint32_t> children;
    for (uint32_t c = keys_[key].firstChild; c != kNone; c = keys_[c].nextSibling)
        children.push_back(c);
    // Listed by folded name; a file Wine wrote mostly has them so already.
    const auto less = [this](uint32_t a, uint32_t b) {
        return CompareNames(keys_[a], keys_[b]) < 0;
    };
    if (!std::is_sorted(children.begin(), children.end(), less))
        std::sort(children.begin(), children.end(), less);
    for (uint32_t c : children) each(NameOf(keys_[c]));
}

namespace {

// Whether a byte of a line stands for itself: not an escape, not part of a
// UTF-8 sequence, not where the line's content ends.
bool StandsForItself(unsigned char c) {
    return c > 0 && c < 0x80 && c != '\\' && c != '\n' && c != '\r';
}

// Whether the value line at `start` names `folded` (1) or another value (0),
// told from its raw bytes: the bytes after the quote agree with the name
// (case aside) up to a byte that stands for itself. -1 leaves it to the parse. `folded` is plain
// printable ASCII without "\" and quotes, else every line is parsed.
int NameMatch(std::string_view text, size_t start, std::u16string_view folded) {
    const size_t n = folded.size();
    if (start + n + 2 > text.size() || text[start] != '"') return -1;
    const char* p = text.data() + start + 1;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (LowerAscii(c) != folded[i]) return StandsForItself(c) && c != '"' ? 0 : -1;
    }
    const unsigned char c = static_cast<unsigned char>(p[n]);
    if (c == '"') return 1;
    return StandsForItself(c) ? 0 : -1;
}

bool QuickName(std::u16string_view folded) {
    return !folded.empty() && std::all_of(folded.begin(), folded.end(), [](char16_t u) {
        return u >= 0x20 && u < 0x7F && u != u'\\' && u != u'"';
    });
}

}  // namespace

// The values of the section: [first, end) in values_.
std::pair<uint32_t, uint32_t> WineHive::ValuesOf(uint32_t section) const {
    const uint32_t end = section + 1 < sections_.size() ? sections_[section + 1].firstValue
                                                        : uint32_t(values_.size());
    return {sections_[section].firstValue, end};
}

// The value of the key that Wine reads for the name: the last of that name.
const WineHive::ValueRef* WineHive::LastRef(uint32_t key, std::u16string_view foldedName) const {
    const bool quick = QuickName(foldedName);
    const ValueRef* last = nullptr;
    for (uint32_t s = keys_[key].firstSection; s != kNone; s = sections_[s].next) {
        const auto [begin, end] = ValuesOf(s);
        for (uint32_t i = end; i-- > begin;) {
            const ValueRef& ref = values_[i];
            const int match = quick ? NameMatch(text_, ref.start, foldedName) : -1;
            if (match == 0) continue;
            if (match == -1) {
                ParsedValue v = ParseValue(text_, ref.start, ParseMode::Name);
                FoldInPlace(v.name);
                if (v.name != foldedName) continue;
            }
            last = &ref;
            break;
        }
    }
    return last;
}

std::optional<RegValue> WineHive::Value(const Path& path, std::u16string_view name) {
    const ValueRef* ref = ValueAt(path, name);
    if (!ref) return std::nullopt;
    return ParseValue(text_, ref->start).value;
}

std::optional<RegValue> WineHive::AnsiValue(const Path& path, std::u16string_view name) {
    const ValueRef* ref = ValueAt(path, name);
    if (!ref) return std::nullopt;
    return ParseValue(text_, ref->start, ParseMode::Ansi).value;
}

// The value Wine reads for the name in the key; nullptr when there is none.
const WineHive::ValueRef* WineHive::ValueAt(const Path& path, std::u16string_view name) {
    const uint32_t key = valid_ ? Find(path) : kNone;
    if (key == kNone) return nullptr;
    return LastRef(key, Fold(name));
}

std::vector<std::pair<std::u16string, RegValue>> WineHive::Values(const Path& path) {
    std::vector<std::pair<std::u16string, RegValue>> out;
    const uint32_t key = valid_ ? Find(path) : kNone;
    if (key == kNone) return out;
    // By folded name, which is Wine's order: the first spelling of a name
    // stays, the last value of it counts.
    std::map<std::u16string, std::pair<std::u16string, RegValue>> byName;
    for (uint32_t s = keys_[key].firstSection; s != kNone; s = sections_[s].next) {
        const auto [begin, end] = ValuesOf(s);
        for (uint32_t i = begin; i < end; ++i) {
            ParsedValue v = ParseValue(text_, values_[i].start);
            auto& entry =
                byName.try_emplace(Fold(v.name), std::move(v.name), RegValue{}).first->second;
            entry.second = std::move(v.value);
        }
    }
    out.reserve(byName.size());
    for (auto& [folded, value] : byName) out.push_back(std::move(value));
    return out;
}

std::optional<std::string> WineHive::Apply(const std::vector<Change>& changes, uint64_t filetime) {
    if (!valid_) return std::nullopt;
    const std::vector<Plan> plans = PlanChanges(changes);
    // Keys that exist already, and no values: nothing to write, nothing to
    // read.
    if (std::all_of(plans.begin(), plans.end(), [this](const Plan& plan) {
            return plan.values.empty() && KeyExists(plan.path);
        }))
        return std::nullopt;
    if (!whole_) {
        // Every section takes part in placing new ones, but only the keys
        // below the changes' first names are looked up: the others are
        // indexed by their first name alone, so that a key nested a million
        // levels deep elsewhere costs one key, not a million.
        tops_.clear();
        planned_.clear();
        for (const Plan& plan : plans) {
            if (plan.folded.empty()) continue;
            tops_.push_back(plan.folded.front());
            planned_.insert(Joined(plan.folded));
        }
        // What was read for lookups goes first: the whole file takes its
        // place.
        Forget();
        Read({}, true);
        // Lookups after the change read the file afresh.
        whole_ = false;
    }
    std::vector<Edit> edits;
    // Time stamps are renewed once per key.
    std::vector<bool> touched(sections_.size(), false);
    // Creating a key touches the key it is created under, as Wine does.
    for (const Plan& plan : plans) {
        size_t depth = 0;
        const uint32_t parent = Deepest(plan.folded, depth);
        if (depth < plan.folded.size()) Touch(parent, filetime, touched, edits);
    }
    std::vector<const Plan*> newSections;
    for (const Plan& plan : plans) {
        size_t depth = 0;
        const uint32_t deepest = Deepest(plan.folded, depth);
        const uint32_t key = depth == plan.folded.size() ? deepest : kNone;
        if (key != kNone && keys_[key].firstSection != kNone) {
            EditValues(key, plan, filetime, touched, edits);
            continue;
        }
        if (plan.values.empty()) {
            // A key without values exists through its subkeys, or gets a
            // section of its own only as a new leaf.
            if (key != kNone) continue;
            const bool hasNewChild =
                std::any_of(plans.begin(), plans.end(), [&](const Plan& other) {
                    return other.folded.size() > plan.folded.size() &&
                           StartsWith(other.folded, plan.folded);
                });
            if (hasNewChild) continue;
        }
        newSections.push_back(&plan);
    }
    AddSections(newSections, filetime, edits);
    if (edits.empty()) return std::nullopt;
    std::string text = Splice(std::move(edits));
    CheckReadBack(text, plans);
    return text;
}

// The changes grouped by key in the order of their first change; the last
// value written of a name wins.
std::vector<WineHive::Plan> WineHive::PlanChanges(const std::vector<Change>& changes) const {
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
                              [&](const auto& e) { return FoldsTo(e.first, foldedName); });
        if (v != plan.values.end()) {
            v->second = c.value;
        } else {
            plan.values.emplace_back(*c.name, c.value);
        }
    }
    for (Plan& plan : plans) {
        std::sort(plan.values.begin(), plan.values.end(),
                  [](const auto& a, const auto& b) { return Compare(a.first, b.first) < 0; });
    }
    return plans;
}

void WineHive::AddEdit(std::vector<Edit>& edits, size_t pos, size_t len, std::string text,
                       bool atLineStart) {
    edits.push_back(Edit{pos, len, std::move(text), atLineStart, edits.size()});
}

// New time stamps for a key, once: its first section is the one Wine reads
// them from.
void WineHive::Touch(uint32_t key, uint64_t filetime, std::vector<bool>& touched,
                     std::vector<Edit>& edits) const {
    const uint32_t s = keys_[key].firstSection;
    if (s == kNone || touched[s]) return;
    touched[s] = true;
    const SectionLines first = LinesOf(sections_[s]);
    AddEdit(edits, first.nameEnd, first.headerContentEnd - first.nameEnd,
            " " + FormatUnixTime(filetime), false);
    std::string timeLine = FormatTimeLine(filetime);
    if (first.timeStart >= 0) {
        timeLine.pop_back();
        AddEdit(edits, size_t(first.timeStart), first.timeContentEnd - size_t(first.timeStart),
                timeLine, false);
    } else {
        AddEdit(edits, first.headerNext, 0, timeLine, true);
    }
}

// The values of an existing key that change: a value is replaced where Wine
// reads it (its last line of that name), a new one goes into the key's
// first section at its sorted place. Nothing when every value is as given.
void WineHive::EditValues(uint32_t key, const Plan& plan, uint64_t filetime,
                          std::vector<bool>& touched, std::vector<Edit>& edits) const {
    std::vector<std::pair<const std::pair<std::u16string, RegValue>*, const ValueRef*>> sets;
    for (const auto& entry : plan.values) {
        const ValueRef* ref = LastRef(key, Fold(entry.first));
        if (ref && SameValue(ParseValue(text_, ref->start).value, entry.second)) continue;
        sets.emplace_back(&entry, ref);
    }
    if (sets.empty()) return;
    const uint32_t firstIndex = keys_[key].firstSection;
    const auto [firstBegin, firstEnd] = ValuesOf(firstIndex);
    Touch(key, filetime, touched, edits);
    const size_t optionsEnd = LinesOf(sections_[firstIndex]).optionsEnd;
    for (const auto& [entry, ref] : sets) {
        if (ref) {
            // Wine keeps the name as first written.
            std::u16string name = entry->first;
            const std::u16string folded = Fold(name);
            bool found = false;
            for (uint32_t s = firstIndex; s != kNone && !found; s = sections_[s].next) {
                const auto [begin, end] = ValuesOf(s);
                for (uint32_t i = begin; i < end; ++i) {
                    ParsedValue v = ParseValue(text_, values_[i].start, ParseMode::Name);
                    if (FoldsTo(v.name, folded)) {
                        name = v.name;
                        found = true;
                        break;
                    }
                }
            }
            AddEdit(edits, ref->start, ref->end - ref->start, FormatValue(name, entry->second),
                    true);
            continue;
        }
        size_t pos = optionsEnd;
        for (uint32_t i = firstBegin; i < firstEnd; ++i) {
            const ValueRef& r = values_[i];
            ParsedValue v = ParseValue(text_, r.start, ParseMode::Name);
            if (Compare(v.name, entry->first) > 0 || v.open) {
                // Wine would read a line after a value left open at the end
                // of the file as its data.
                pos = r.start;
                break;
            }
            pos = r.end;
        }
        AddEdit(edits, pos, 0, FormatValue(entry->first, entry->second), true);
    }
}

// New sections for keys that have none, each before the first section
// whose key sorts after it (names of existing parents as Wine holds them).
void WineHive::AddSections(const std::vector<const Plan*>& plans, uint64_t filetime,
                           std::vector<Edit>& edits) const {
    if (plans.empty()) return;
    std::vector<const Plan*> sorted = plans;
    std::sort(sorted.begin(), sorted.end(),
              [](const Plan* a, const Plan* b) { return ComparePaths(a->folded, b->folded) < 0; });
    // Each plan goes before the first section (in file order) whose key sorts
    // after it. The plans are sorted, so one pass over the sections places
    // them all, each section's key compared name by name from the text.
    std::vector<size_t> before(sorted.size(), sections_.size());
    size_t placed = 0;
    std::vector<uint32_t> chain;  // the section's key and its parents, the root's child last
    const auto compare = [&](const std::vector<std::u16string>& folded) {
        const size_t n = std::min(chain.size(), folded.size());
        for (size_t j = 0; j < n; ++j) {
            const int c = CompareName(keys_[chain[chain.size() - 1 - j]], folded[j]);
            if (c != 0) return c;
        }
        return chain.size() < folded.size() ? -1 : chain.size() > folded.size() ? 1 : 0;
    };
    for (size_t i = 0; i < sections_.size() && placed < sorted.size(); ++i) {
        chain.clear();
        for (uint32_t k = sections_[i].key; k != 0; k = keys_[k].parent) chain.push_back(k);
        while (placed < sorted.size() && compare(sorted[placed]->folded) > 0) {
            before[placed++] = i;
        }
    }
    for (size_t k = 0; k < sorted.size(); ++k) {
        const Plan* plan = sorted[k];
        Path names;
        uint32_t key = 0;
        for (size_t i = 0; i < plan->path.size(); ++i) {
            if (key != kNone) key = Child(key, plan->folded[i]);
            names.push_back(key != kNone ? NameOf(keys_[key]) : plan->path[i]);
        }
        std::string body = "[" + FormatKeyPath(names) + "] " + FormatUnixTime(filetime) + "\n" +
                           FormatTimeLine(filetime);
        for (const auto& [name, value] : plan->values) body += FormatValue(name, value);
        size_t i = before[k];
        // Wine would read lines after a value left open at the end of the
        // file as its data: the key goes before the last key instead.
        if (i == sections_.size() && EndsOpen()) i = sections_.size() - 1;
        if (i < sections_.size()) {
            AddEdit(edits, sections_[i].headerStart, 0, body + "\n", true);
        } else {
            AddEdit(edits, text_.size(), 0, "\n" + body, true);
        }
    }
}

// Whether the file ends inside a value of the last key whose data goes on.
bool WineHive::EndsOpen() const {
    if (sections_.empty()) return false;
    const auto [begin, end] = ValuesOf(uint32_t(sections_.size() - 1));
    if (begin == end) return false;
    return ParseValue(text_, values_[end - 1].start, ParseMode::Extent).open;
}

// Throws Unread when the new text does not read back every change as made.
void WineHive::CheckReadBack(std::string_view text, const std::vector<Plan>& plans) {
    // One index of the subtree all changes lie in.
    size_t common = plans.empty() ? 0 : plans.front().folded.size();
    for (const Plan& plan : plans) {
        size_t n = 0;
        while (n < common && n < plan.folded.size() && plan.folded[n] == plans.front().folded[n])
            ++n;
        common = n;
    }
    Options options;
    options.indexLevels = common;
    WineHive check([text](size_t offset, char* buf,
                          size_t len) { std::memcpy(buf, text.data() + offset, len); },
                   text.size(), std::move(options));
    for (const Plan& plan : plans) {
        if (!check.KeyExists(plan.path)) throw Unread(plan.path, std::nullopt);
        for (const auto& [name, value] : plan.values) {
            const auto read = check.Value(plan.path, name);
            if (!read || !SameValue(*read, value)) throw Unread(plan.path, name);
        }
    }
}

// The text with the edits made: at one place, insertions before
// replacements, each kind in the order made.
std::string WineHive::Splice(std::vector<Edit> edits) const {
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        if (a.pos != b.pos) return a.pos < b.pos;
        if ((a.len == 0) != (b.len == 0)) return a.len == 0;
        return a.seq < b.seq;
    });
    std::string out;
    size_t extra = 0;
    for (const Edit& e : edits) extra += e.text.size() + 1;
    out.reserve(text_.size() + extra);
    PreferHugePages(out);
    size_t pos = 0;
    for (const Edit& e : edits) {
        out.append(Text().substr(pos, e.pos - pos));
        if (e.atLineStart && !out.empty() && out.back() != '\n') out.push_back('\n');
        out += e.text;
        pos = e.pos + e.len;
    }
    out.append(Text().substr(pos));
    return out;
}
