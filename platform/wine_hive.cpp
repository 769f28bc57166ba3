#include "wine_hive.h"

#include <algorithm>
#include <cstring>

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

// The start of the first line at or after `pos` (a line start) whose first
// character other than blanks is "[", or npos.
size_t NextHeaderLine(std::string_view text, size_t pos) {
    const char* data = text.data();
    size_t at = pos;
    while (at < text.size()) {
        const void* hit = std::memchr(data + at, '[', text.size() - at);
        if (!hit) break;
        const size_t bracket = size_t(static_cast<const char*>(hit) - data);
        size_t start = bracket;
        while (start > pos && data[start - 1] != '\n') --start;
        size_t i = start;
        while (i < bracket && IsSpace(data[i])) ++i;
        if (i == bracket) return start;
        at = bracket + 1;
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
    // Text read through is handed back in pieces of this size (a mapped
    // file then never holds more than one piece in memory).
    constexpr size_t kReleasePiece = size_t(1) << 18;
    size_t released = 0;
    while (true) {
        // Outside a key that is indexed only the next key header matters.
        if (!current && (pos = NextHeaderLine(text, pos)) == std::string_view::npos) break;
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
    std::vector<std::u16string> folded = FoldAll(path);
    for (const auto& root : indexed_) {
        if (StartsWith(folded, root)) return;
    }
    indexed_.erase(std::remove_if(indexed_.begin(), indexed_.end(),
                                  [&](const auto& root) { return StartsWith(root, folded); }),
                   indexed_.end());
    indexed_.push_back(std::move(folded));
    Index();
}

WineHive::Node* WineHive::Find(const Path& path) {
    Ensure(path);
    Node* node = root_.get();
    for (const auto& part : path) {
        auto it = node->children.find(Fold(part));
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

const WineHive::ValueRef* WineHive::LastRef(const Node& node, std::u16string_view foldedName) const {
    for (auto it = node.values.rbegin(); it != node.values.rend(); ++it) {
        ParsedValue v = ParseValue(text_, it->start, ParseMode::Name);
        if (Fold(v.name) == foldedName) return &*it;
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
        indexAll_ = true;
        indexed_.clear();
        Index();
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
