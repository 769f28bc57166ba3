#pragma once

// One registry file of a Wine prefix (user.reg or system.reg), held as its
// text plus an index of its keys. Values are parsed from the text when
// asked for. Changes produce a new text in which everything untouched
// stays byte for byte as it was.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "registry_backend.h"
#include "wine_key_search.h"

// How a WineHive indexes its keys, fixed at construction.
struct WineHiveOptions {
    // False: only the subtrees asked for are indexed (a search of the key
    // headers per new subtree); a write indexes the whole file first.
    bool indexAll = true;
    // Without indexAll, a key asked for has the subtree of its first
    // `indexLevels` names indexed (0: its own subtree), so that reading the
    // keys of one program ("Software\<vendor>\<program>") takes one search.
    size_t indexLevels = 0;
    // Set, the search for key headers reads the text through it in pieces
    // of `scanChunk` bytes instead of looking at the text itself (a mapped
    // file is then not paged in for the search).
    KeyHeaderSearch::Reader scanReader;
    size_t scanChunk = 0;
};

class WineHive {
  public:
    using Path = std::vector<std::u16string>;

    using Options = WineHiveOptions;

    explicit WineHive(std::string text, Options options = {});
    // The same over text held elsewhere (a mapped file): `owner` keeps it
    // alive for as long as the hive lives.
    WineHive(std::shared_ptr<const void> owner, std::string_view text, Options options = {});
    ~WineHive();
    WineHive(const WineHive&) = delete;
    WineHive& operator=(const WineHive&) = delete;

    // False when Wine refuses the file (see Fault): it must never be
    // written.
    bool Valid() const { return valid_; }
    // Why Wine refuses the file: its first line is not Wine's header, or an
    // "#arch=" line before the first key names no architecture Wine knows
    // ("win32", "win64") or another than the line before.
    enum class Fault { None, Header, Arch };
    Fault Problem() const { return fault_; }
    // The architecture the "#arch=" lines name ("win32", "win64"), empty
    // when there is none; the line (number from 1, and content) that names
    // it, or that Wine refuses.
    std::string_view Arch() const { return arch_; }
    size_t ArchLine() const { return archLine_; }
    std::string_view ArchText() const { return archText_; }
    // "#arch=win64" before the first key.
    bool Win64() const { return win64_; }
    std::string_view Text() const { return text_; }

    bool KeyExists(const Path& path);
    // Direct subkeys in Wine's order.
    std::vector<std::u16string> SubKeys(const Path& path);
    std::optional<RegValue> Value(const Path& path, std::u16string_view name);
    // Every value of the key in Wine's order, as Wine holds them.
    std::vector<std::pair<std::u16string, RegValue>> Values(const Path& path);

    struct Change {
        Path path;
        std::optional<std::u16string> name;
        RegValue value;
    };
    // A change Wine would not read back as made (a name longer than Wine
    // allows): the key, and the value's name unless it is the key itself.
    struct Unread : std::runtime_error {
        Unread(Path p, std::optional<std::u16string> n)
            : std::runtime_error("change not read back"), path(std::move(p)), name(std::move(n)) {}
        Path path;
        std::optional<std::u16string> name;
    };

    // The new text with the changes made as Wine would save them; nothing
    // when they change nothing. `filetime` is the time stamp of changed and
    // new keys. Throws Unread when the new text, read as Wine reads it,
    // would not give every change as made.
    std::optional<std::string> Apply(const std::vector<Change>& changes, uint64_t filetime);

  private:
    struct Node;
    struct Section;
    struct ValueRef;
    struct Plan;
    struct Edit;

    void Init();
    void Index();
    bool AfterBackslash(size_t pos) const;
    size_t IndexSection(size_t pos, const std::vector<std::vector<std::u16string>>& wanted);
    void Ensure(const Path& path);
    Node* Find(const Path& path);
    Node* Create(const Path& parts, const std::vector<std::u16string>& folded);
    const ValueRef* LastRef(const Node& node, std::u16string_view foldedName) const;

    std::vector<Plan> PlanChanges(const std::vector<Change>& changes) const;
    void Touch(const Node& node, uint64_t filetime, std::vector<bool>& touched,
               std::vector<Edit>& edits) const;
    void EditValues(const Node& node, const Plan& plan, uint64_t filetime,
                    std::vector<bool>& touched, std::vector<Edit>& edits) const;
    static void AddEdit(std::vector<Edit>& edits, size_t pos, size_t len, std::string text,
                        bool atLineStart);
    void AddSections(const std::vector<const Plan*>& plans, uint64_t filetime,
                     std::vector<Edit>& edits) const;
    std::string Splice(std::vector<Edit> edits) const;
    bool EndsOpen() const;
    static void CheckReadBack(std::string_view text, const std::vector<Plan>& plans);

    std::shared_ptr<const void> owner_;
    std::string_view text_;
    Options options_;
    bool valid_ = false;
    Fault fault_ = Fault::Header;
    std::string_view arch_;
    size_t archLine_ = 0;
    std::string_view archText_;
    bool win64_ = false;
    std::vector<std::vector<std::u16string>> indexed_;  // folded subtree roots (lazy mode)
    std::unique_ptr<Node> root_;
    std::vector<Section> sections_;
};
