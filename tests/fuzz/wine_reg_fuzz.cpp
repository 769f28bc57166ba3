// libFuzzer target for the reader of Wine's registry files: any input is
// indexed, its keys and values are read, and a change applied to it must
// read back exactly as written while the rest of the file stays as it was.
// Each input does a bounded amount of reading (a few hundred keys, one
// partial index and one lazy writer chosen by the input's last byte), so
// that the fuzzer runs thousands of small inputs a second and large inputs
// (deeply nested keys, long lines) stay affordable.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "wine_hive.h"
#include "wine_reg_format.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Keys a walk or comparison reads at most, and how deep it goes.
constexpr int kKeyBudget = 200;
// Keys whose values are compared before and after a change.
constexpr int kCollectBudget = 48;
constexpr int kDepthLimit = 64;

// The values of a key as read, by its path.
struct KeyValues {
    WineHive::Path path;
    std::vector<std::pair<std::u16string, RegValue>> values;
};

// Reads every key's values and subkeys (each of which must exist) as far
// as the budget goes, and keeps the values of the first kCollectBudget
// keys to compare with the tree after a change.
void Walk(WineHive& hive, const WineHive::Path& path, int depth, int& budget,
          std::vector<KeyValues>& kept) {
    if (--budget < 0) return;
    auto values = hive.Values(path);
    // The ANSI form made straight from the text is the value converted.
    for (const auto& [name, value] : values) {
        const auto ansi = hive.AnsiValue(path, name);
        const RegValue converted = winereg::AnsiValue(value);
        Check(ansi && ansi->type == converted.type && ansi->data == converted.data);
    }
    if (kept.size() < size_t(kCollectBudget)) kept.push_back({path, std::move(values)});
    if (depth > kDepthLimit) return;
    for (const auto& child : hive.SubKeys(path)) {
        if (budget < 0) return;
        WineHive::Path sub = path;
        sub.push_back(child);
        Check(hive.KeyExists(sub));
        Walk(hive, sub, depth + 1, budget, kept);
    }
}

// Whether two lists of a key's values read the same: names as written, by type
// and data.
bool SameValues(const std::vector<std::pair<std::u16string, RegValue>>& a,
                const std::vector<std::pair<std::u16string, RegValue>>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.first == y.first && x.second.type == y.second.type &&
               x.second.data == y.second.data;
    });
}

// The subtree reads the same through both hives: every key's values and
// subkeys, in order (as far as the budget goes).
void CheckSame(WineHive& a, WineHive& b, const WineHive::Path& path, int depth, int& budget) {
    if (--budget < 0) return;
    Check(SameValues(a.Values(path), b.Values(path)));
    if (depth > kDepthLimit) return;
    const auto subKeys = a.SubKeys(path);
    Check(subKeys == b.SubKeys(path));
    for (const auto& child : subKeys) {
        if (budget < 0) return;
        WineHive::Path sub = path;
        sub.push_back(child);
        CheckSame(a, b, sub, depth + 1, budget);
    }
}

// Whether the change set holds a value of this key and name (as Wine
// compares names).
bool Changed(const std::vector<WineHive::Change>& changes, const WineHive::Path& path,
             const std::u16string& name) {
    return std::any_of(changes.begin(), changes.end(), [&](const WineHive::Change& c) {
        return c.name && winereg::Compare(*c.name, name) == 0 &&
               std::equal(c.path.begin(), c.path.end(), path.begin(), path.end(),
                          [](const auto& a, const auto& b) { return winereg::Compare(a, b) == 0; });
    });
}

// Options of a hive that reads only the subtrees asked for.
WineHive::Options Partial() {
    return WineHive::Options{};
}

// A hive that reads only the subtree asked for reads it as the whole file
// read at once does (also when it reads from the key's `levels` first names
// on).
void CheckPartial(const std::string& text, WineHive& full, const WineHive::Path& root,
                  size_t levels) {
    WineHive::Options options = Partial();
    options.indexLevels = levels;
    // The file read in small pieces of any size.
    if (levels == 1) options.piece = 1 + text.size() % 29;
    WineHive lazy(text, std::move(options));
    int budget = kKeyBudget;
    CheckSame(full, lazy, root, 0, budget);
    Check(full.KeyExists(root) == lazy.KeyExists(root));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Which of the checks below this input makes: its last byte chooses.
    const unsigned choice = size > 0 ? data[size - 1] : 0;
    WineHive hive(text);
    int budget = kKeyBudget;
    std::vector<KeyValues> before;
    Walk(hive, {}, 0, budget, before);

    // The whole tree, "Software", or a subtree named by the input's own keys
    // (up to three levels below the top, as written or in capitals), read
    // through a hive that indexes only it.
    WineHive::Path root;
    if (choice % 5 == 4) {
        root = {};
    } else {
        for (unsigned depth = 0; depth < choice % 5; ++depth) {
            const auto subs = hive.SubKeys(root);
            if (subs.empty()) break;
            root.push_back(subs.back());
        }
        if (root.empty()) root = {u"Software"};
    }
    if (choice & 8) {
        for (auto& part : root) {
            for (auto& u : part) {
                if (u >= u'a' && u <= u'z') u = char16_t(u - 32);
            }
        }
    }
    const size_t levels[] = {0, 1, 3};
    CheckPartial(text, hive, root, levels[(choice >> 4) % 3]);

    if (!hive.Valid()) {
        Check(!hive.Apply(
            {WineHive::Change{{u"A"}, std::u16string(u"v"), RegValue{1, std::string("x\0", 2)}}},
            1));
        return 0;
    }
    // A change of each kind: a string with awkward characters, a long
    // binary value and a DWORD, in an existing or a new key.
    std::string bytes;
    for (size_t i = 0; i < 100 && i < size; ++i) bytes.push_back(char(data[i]));
    std::u16string name = u"N\u00fc\"\\[]";
    if (size > 0) name.push_back(char16_t(data[0] | (size > 1 ? data[1] << 8 : 0)));
    if (name.back() == 0) name.back() = u'x';
    // Now and then a name longer than Wine allows: refused.
    if (size > 2 && data[2] == 0xFF) name.resize(winereg::kMaxValueName + 1, u'y');
    const WineHive::Path path = hive.SubKeys({}).empty()
                                    ? WineHive::Path{u"Neu", u"Schl\u00fcssel"}
                                    : WineHive::Path{hive.SubKeys({}).front(), u"Zz"};
    std::string text16;
    for (unsigned char c : bytes) {
        text16.push_back(char(c));
        text16.push_back(char(c & 0x81));
    }
    text16.append(2, '\0');
    const std::vector<WineHive::Change> changes = {
        {path, name, RegValue{regtype::Sz, text16}},
        {path, std::u16string(u"bin"), RegValue{regtype::Binary, bytes}},
        {path, std::u16string(), RegValue{regtype::Dword, std::string("\x01\x02\x03\x04", 4)}},
    };
    // A hive indexed lazily (the whole tree, or a part) writes the same.
    WineHive lazy(text, Partial());
    if (choice & 64) {
        lazy.KeyExists({});
    } else {
        lazy.KeyExists(path);
    }
    // A change Wine would not read back is refused by every index alike.
    const auto apply = [&](WineHive& h) -> std::optional<std::optional<std::string>> {
        try {
            return h.Apply(changes, 0x1dd8c4200000000ULL);
        } catch (const WineHive::Unread&) {
            return std::nullopt;
        }
    };
    const auto written = apply(hive);
    Check(apply(lazy) == written);
    if (!written) return 0;
    Check(written->has_value());
    // What is written reads back, through the whole-file index and a lazy
    // one, and every other value stays as it was.
    WineHive reread(**written);
    Check(reread.Valid());
    WineHive rereadLazy(**written, Partial());
    for (const auto& c : changes) {
        const auto v = reread.Value(c.path, *c.name);
        Check(v && v->type == c.value.type && v->data == c.value.data);
        const auto lazyValue = rereadLazy.Value(c.path, *c.name);
        Check(lazyValue && lazyValue->type == c.value.type && lazyValue->data == c.value.data);
    }
    // Both lists are sorted as Wine sorts names: one pass over each.
    for (const auto& key : before) {
        const auto after = reread.Values(key.path);
        size_t j = 0;
        for (const auto& [name, value] : key.values) {
            if (Changed(changes, key.path, name)) continue;
            while (j < after.size() && winereg::Compare(after[j].first, name) < 0) ++j;
            Check(j < after.size() && winereg::Compare(after[j].first, name) == 0 &&
                  after[j].second.type == value.type && after[j].second.data == value.data);
        }
    }
    return 0;
}
