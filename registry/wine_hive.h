// One registry file of a Wine prefix (user.reg or system.reg), read in
// pieces: only the sections of the subtrees asked for are kept, with an
// index of their keys, until a change needs the whole text. Values are
// parsed from the text when asked for. Changes produce a new text in which
// everything untouched stays byte for byte as it was.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "registry_backend.h"
#include "wine_key_search.h"

struct WineHiveOptions {
    // A key asked for has the subtree of its first `indexLevels` names read
    // (0: its own subtree), so that reading the keys of one program
    // ("Software\<vendor>\<program>") reads the file once.
    size_t indexLevels = 0;
    // The bytes read at a time.
    size_t piece = kHivePiece;
};

class WineHive {
  public:
    using Path = std::vector<std::u16string>;

    using Options = WineHiveOptions;

    explicit WineHive(std::string text, Options options = {});
    // The same over a file of `size` bytes read through `read` (which keeps
    // what it reads from alive). Throws what `read` throws.
    WineHive(HiveReader read, size_t size, Options options = {});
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
    // The text at hand: the lines before the first key and the sections
    // read so far, or the whole file once a change needed it.
    std::string_view Text() const { return text_; }

    bool KeyExists(const Path& path);
    // Direct subkeys in Wine's order.
    std::vector<std::u16string> SubKeys(const Path& path);
    // The same, each name handed to `each` in turn.
    void SubKeys(const Path& path, const std::function<void(const std::u16string&)>& each);
    std::optional<RegValue> Value(const Path& path, std::u16string_view name);
    // The same as the ANSI functions give it (winereg::AnsiValue), made
    // straight from the text: a long text is never held as UTF-16.
    std::optional<RegValue> AnsiValue(const Path& path, std::u16string_view name);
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
    struct Key;
    struct Section;
    struct SectionLines;
    struct ValueRef;
    struct Header;
    struct Plan;
    struct Edit;

    // No key, section or value.
    static constexpr uint32_t kNone = UINT32_MAX;

    void Init();
    void Read(std::vector<std::vector<std::u16string>> subtrees, bool whole);
    void Forget();
    void Index();
    size_t IndexSection(size_t pos, Header& header);
    const char* ParseHeader(const char* p, const char* end, Header& header) const;
    size_t ScanBody(size_t pos, SectionLines& lines, std::vector<ValueRef>* values) const;
    size_t SkipBody(size_t pos);
    SectionLines LinesOf(const Section& section) const;
    uint32_t Create(const Header& header, size_t count);
    void Grow();
    size_t Slot(uint32_t parent, std::u16string_view folded) const;
    uint32_t Child(uint32_t parent, std::u16string_view folded) const;
    void Ensure(const Path& path);
    uint32_t Find(const Path& path);
    uint32_t Deepest(const std::vector<std::u16string>& folded, size_t& depth) const;

    size_t NameSize(const Key& key) const;
    char16_t NameUnit(const Key& key, size_t i) const;
    uint32_t Hash(uint32_t key) const;
    bool NameIs(const Key& key, std::u16string_view folded) const;
    int CompareName(const Key& key, std::u16string_view folded) const;
    int CompareNames(const Key& a, const Key& b) const;
    std::u16string NameOf(const Key& key) const;

    std::pair<uint32_t, uint32_t> ValuesOf(uint32_t section) const;
    const ValueRef* LastRef(uint32_t key, std::u16string_view foldedName) const;
    const ValueRef* ValueAt(const Path& path, std::u16string_view name);

    std::vector<Plan> PlanChanges(const std::vector<Change>& changes) const;
    void Touch(uint32_t key, uint64_t filetime, std::vector<bool>& touched,
               std::vector<Edit>& edits) const;
    void EditValues(uint32_t key, const Plan& plan, uint64_t filetime, std::vector<bool>& touched,
                    std::vector<Edit>& edits) const;
    static void AddEdit(std::vector<Edit>& edits, size_t pos, size_t len, std::string text,
                        bool atLineStart);
    void AddSections(const std::vector<const Plan*>& plans, uint64_t filetime,
                     std::vector<Edit>& edits) const;
    std::string Splice(std::vector<Edit> edits) const;
    bool EndsOpen() const;
    static void CheckReadBack(std::string_view text, const std::vector<Plan>& plans);

    HiveReader read_;
    size_t size_ = 0;
    Options options_;
    std::string text_;
    bool valid_ = false;
    Fault fault_ = Fault::Header;
    std::string arch_;
    size_t archLine_ = 0;
    std::string archText_;
    bool win64_ = false;
    bool whole_ = false;                                // text_ is the whole file
    std::vector<std::vector<std::u16string>> indexed_;  // folded subtree roots read
    // Set while a change indexes the whole file: the folded first names of
    // the keys it changes, whose keys are indexed whole (the others by
    // their first name only).
    std::vector<std::u16string> tops_;
    // With tops_: the folded paths of the keys it changes, joined by "\\",
    // the only keys whose values are read.
    std::unordered_set<std::u16string> planned_;
    // The index: keys (the root first) with their names in the text, a hash
    // table of them by parent and folded name, and the key headers and
    // values in file order, as offsets into the text.
    std::vector<Key> keys_;
    std::vector<uint32_t> slots_;          // key numbers, kNone where empty
    std::vector<std::u16string> escaped_;  // names of headers not in plain ASCII, decoded
    std::vector<Section> sections_;
    std::vector<ValueRef> values_;
};
