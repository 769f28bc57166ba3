// The hive: an index of the keys of a Wine registry file, lookups through
// it, and changes spliced into the text.

#include "wine_hive.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>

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
    // The key's first section (Wine reads a key's values from there on);
    // none: kNoSection. A million keys cost no list each.
    uint32_t firstSection = kNoSection;
    static constexpr uint32_t kNoSection = UINT32_MAX;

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

}  // namespace

WineHive::WineHive(std::string text, Options options)
    : options_(std::move(options)), root_(new Node) {
    auto owned = std::make_shared<const std::string>(std::move(text));
    text_ = *owned;
    owner_ = std::move(owned);
    Init();
}

WineHive::WineHive(std::shared_ptr<const void> owner, std::string_view text, Options options)
    : options_(std::move(options)), root_(new Node) {
    owner_ = std::move(owner);
    text_ = text;
    Init();
}

void WineHive::Init() {
    Line line;
    if (text_.size() >= UINT32_MAX || !ReadLine(text_, 0, line)) return;
    if (text_.substr(line.start, line.contentEnd - line.start) != kHeader) return;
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
    if (options_.indexAll) Index();
}

WineHive::~WineHive() = default;

void WineHive::Index() {
    root_.reset(new Node);
    sections_.clear();
    if (!valid_) return;
    Line line;
    ReadLine(text_, 0, line);
    const std::vector<std::vector<std::u16string>> everything;
    const auto& wanted = options_.indexAll ? everything : indexed_;
    KeyHeaderSearch search(text_, options_.scanReader, options_.scanChunk, wanted);
    size_t pos = line.next;
    while ((pos = search.Next(pos)) != std::string_view::npos) {
        if (!wanted.empty() && AfterBackslash(pos)) {
            // The line before may continue a hex value into this one, which
            // is then data and no key: only reading every line tells.
            options_.indexAll = true;
            indexed_.clear();
            Index();
            return;
        }
        pos = IndexSection(pos, wanted);
    }
}

// Whether the line before the one at `pos` holds a "\".
bool WineHive::AfterBackslash(size_t pos) const {
    if (pos < 2) return false;  // `pos - 1` is the line end before it
    const size_t before = text_.rfind('\n', pos - 2);
    const size_t start = before == std::string_view::npos ? 0 : before + 1;
    return text_.substr(start, pos - 1 - start).find('\\') != std::string_view::npos;
}

// Indexes the key whose header line starts at `pos` when it lies in one of
// the `wanted` subtrees (any key when there are none), with its values and
// the "#" lines after its header. Returns the start of the first line after
// it: the next line that may be a key header, or the end.
size_t WineHive::IndexSection(size_t pos, const std::vector<std::vector<std::u16string>>& wanted) {
    Line line;
    ReadLine(text_, pos, line);
    const char* p = text_.data() + line.start;
    const char* end = text_.data() + line.contentEnd;
    while (p < end && IsSpace(*p)) ++p;
    std::u16string name;
    Path parts;
    const char* after = p < end && *p == '[' ? ParseString(p + 1, end, ']', name) : nullptr;
    if (!after) return line.next;
    SplitKeyPath(name, parts);
    std::vector<std::u16string> folded = FoldAll(parts);
    if (!wanted.empty() && std::none_of(wanted.begin(), wanted.end(), [&](const auto& root) {
            return StartsWith(folded, root);
        })) {
        return line.next;
    }
    // A name longer than Wine allows fails the key after its parents are
    // made; its lines belong to no key.
    const auto tooLong = std::find_if(parts.begin(), parts.end(),
                                      [](const auto& part) { return part.size() > kMaxKeyName; });
    if (tooLong != parts.end()) {
        Create(Path(parts.begin(), tooLong), folded);
        return line.next;
    }
    Node* node = Create(parts, folded);
    const uint32_t index = uint32_t(sections_.size());
    Section s;
    s.node = node;
    s.headerStart = uint32_t(line.start);
    s.nameEnd = uint32_t(after - text_.data());
    s.headerContentEnd = uint32_t(line.contentEnd);
    s.headerNext = uint32_t(line.next);
    s.optionsEnd = s.headerNext;
    if (node->firstSection == Node::kNoSection) node->firstSection = index;
    sections_.push_back(s);

    pos = line.next;
    while (ReadLine(text_, pos, line)) {
        pos = line.next;
        p = text_.data() + line.start;
        end = text_.data() + line.contentEnd;
        while (p < end && IsSpace(*p)) ++p;
        if (p >= end) continue;
        if (*p == '[') return line.start;
        if (*p == '@' || *p == '"') {
            const ParsedValue v = ParseValue(text_, line.start, ParseMode::Extent);
            if (v.isValue) {
                node->values.push_back(ValueRef{uint32_t(line.start), uint32_t(v.end), index});
                pos = v.end;
            }
        } else if (*p == '#') {
            Section& section = sections_.back();
            if (section.timeStart < 0 && end - p >= 6 && std::string_view(p, 6) == "#time=") {
                section.timeStart = int64_t(line.start);
                section.timeContentEnd = uint32_t(line.contentEnd);
            }
            if (section.optionsEnd == line.start) section.optionsEnd = uint32_t(line.next);
        }
    }
    return text_.size();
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
    if (options_.indexAll || !valid_) return;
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

// Whether a byte of a line stands for itself: not an escape, not part of a
// UTF-8 sequence, not where the line's content ends.
bool StandsForItself(unsigned char c) {
    return c > 0 && c < 0x80 && c != '\\' && c != '\n' && c != '\r';
}

char16_t LowerAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : char16_t(c);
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

const WineHive::ValueRef* WineHive::LastRef(const Node& node,
                                            std::u16string_view foldedName) const {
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
    std::sort(out.begin(), out.end(),
              [](const auto& a, const auto& b) { return Compare(a.first, b.first) < 0; });
    return out;
}

std::optional<std::string> WineHive::Apply(const std::vector<Change>& changes, uint64_t filetime) {
    if (!valid_) return std::nullopt;
    if (!options_.indexAll) {
        // A lazy index of the whole tree (the empty root) is the full one.
        const bool whole = std::any_of(indexed_.begin(), indexed_.end(),
                                       [](const auto& root) { return root.empty(); });
        options_.indexAll = true;
        indexed_.clear();
        if (!whole) Index();
    }
    const std::vector<Plan> plans = PlanChanges(changes);
    std::vector<Edit> edits;
    // Time stamps are renewed once per key.
    std::vector<bool> touched(sections_.size(), false);
    // Creating a key touches the key it is created under, as Wine does.
    for (const Plan& plan : plans) {
        const Node* node = root_.get();
        size_t depth = 0;
        for (; depth < plan.folded.size(); ++depth) {
            auto it = node->children.find(plan.folded[depth]);
            if (it == node->children.end()) break;
            node = it->second.get();
        }
        if (depth < plan.folded.size()) Touch(*node, filetime, touched, edits);
    }
    std::vector<const Plan*> newSections;
    for (const Plan& plan : plans) {
        const Node* node = Find(plan.path);
        if (node && node->firstSection != Node::kNoSection) {
            EditValues(*node, plan, filetime, touched, edits);
            continue;
        }
        if (plan.values.empty()) {
            // A key without values exists through its subkeys, or gets a
            // section of its own only as a new leaf.
            if (node) continue;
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
                              [&](const auto& e) { return Fold(e.first) == foldedName; });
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
void WineHive::Touch(const Node& node, uint64_t filetime, std::vector<bool>& touched,
                     std::vector<Edit>& edits) const {
    if (node.firstSection == Node::kNoSection || touched[node.firstSection]) return;
    touched[node.firstSection] = true;
    const Section& first = sections_[node.firstSection];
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
void WineHive::EditValues(const Node& node, const Plan& plan, uint64_t filetime,
                          std::vector<bool>& touched, std::vector<Edit>& edits) const {
    std::vector<std::pair<const std::pair<std::u16string, RegValue>*, const ValueRef*>> sets;
    for (const auto& entry : plan.values) {
        const ValueRef* ref = LastRef(node, Fold(entry.first));
        if (ref && SameValue(ParseValue(text_, ref->start).value, entry.second)) continue;
        sets.emplace_back(&entry, ref);
    }
    if (sets.empty()) return;
    const uint32_t firstIndex = node.firstSection;
    const Section& first = sections_[firstIndex];
    Touch(node, filetime, touched, edits);
    for (const auto& [entry, ref] : sets) {
        if (ref) {
            // Wine keeps the name as first written.
            std::u16string name = entry->first;
            for (const ValueRef& r : node.values) {
                ParsedValue v = ParseValue(text_, r.start, ParseMode::Name);
                if (Fold(v.name) == Fold(name)) {
                    name = v.name;
                    break;
                }
            }
            AddEdit(edits, ref->start, ref->end - ref->start, FormatValue(name, entry->second),
                    true);
            continue;
        }
        size_t pos = first.optionsEnd;
        for (const ValueRef& r : node.values) {
            if (r.section != firstIndex) continue;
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
    // them all, each section's path made only while it is compared.
    std::vector<size_t> before(sorted.size(), sections_.size());
    size_t placed = 0;
    std::vector<std::u16string> sectionPath;
    for (size_t i = 0; i < sections_.size() && placed < sorted.size(); ++i) {
        sectionPath.clear();
        for (Node* n = sections_[i].node; n && n->parent; n = n->parent)
            sectionPath.push_back(Fold(n->name));
        std::reverse(sectionPath.begin(), sectionPath.end());
        while (placed < sorted.size() && ComparePaths(sectionPath, sorted[placed]->folded) > 0) {
            before[placed++] = i;
        }
    }
    for (size_t k = 0; k < sorted.size(); ++k) {
        const Plan* plan = sorted[k];
        Path names;
        const Node* node = root_.get();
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
    const uint32_t last = uint32_t(sections_.size() - 1);
    const auto& values = sections_.back().node->values;
    for (auto it = values.rbegin(); it != values.rend(); ++it) {
        if (it->section == last) return ParseValue(text_, it->start, ParseMode::Extent).open;
    }
    return false;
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
    options.indexAll = false;
    options.indexLevels = common;
    WineHive check(nullptr, text, std::move(options));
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
