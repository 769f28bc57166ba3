#pragma once

// One registry file of a Wine prefix (user.reg or system.reg), held as its
// text plus an index of its keys. Values are parsed from the text when
// asked for. Changes produce a new text in which everything untouched
// stays byte for byte as it was.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "registry_backend.h"

class WineHive {
public:
    using Path = std::vector<std::u16string>;

    // With indexAll false, only the subtrees asked for are indexed (a scan
    // of the section headers per new subtree); used for the large
    // local-machine hive.
    WineHive(std::string text, bool indexAll);
    // The same over text held elsewhere (a mapped file): `owner` keeps it
    // alive for as long as the hive lives.
    WineHive(std::shared_ptr<const void> owner, std::string_view text, bool indexAll);
    ~WineHive();
    WineHive(const WineHive&) = delete;
    WineHive& operator=(const WineHive&) = delete;

    // Called with the byte ranges of the text that an indexing pass has read
    // through and that are no longer needed at hand (a mapped file gives the
    // pages back; they are read again when a value in them is asked for).
    void SetReleaseBehind(std::function<void(size_t from, size_t to)> release) {
        releaseBehind_ = std::move(release);
    }

    // Reads `len` bytes of the text from `offset` into `buf` and returns how
    // many it read (0 on failure). Set, the search for key headers reads the
    // text through it in pieces of `chunk` bytes instead of looking at the
    // text itself (a mapped file is then not paged in for the search; a
    // failure falls back to the text).
    using ScanReader = std::function<size_t(size_t offset, char* buf, size_t len)>;
    void SetScanReader(ScanReader read, size_t chunk) {
        scanReader_ = std::move(read);
        scanChunk_ = chunk;
    }

    // In the lazy mode, a key asked for has the subtree of its first
    // `levels` names indexed (0: its own subtree), so that reading the keys
    // of one program ("Software\<vendor>\<program>") takes one scan.
    void SetIndexLevels(size_t levels) { indexLevels_ = levels; }

    // False when the first line is not Wine's header: Wine ignores such a
    // file, and it must never be written.
    bool Valid() const { return valid_; }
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
    // The new text with the changes made as Wine would save them; nothing
    // when they change nothing. `filetime` is the time stamp of changed and
    // new keys.
    std::optional<std::string> Apply(const std::vector<Change>& changes, uint64_t filetime);

private:
    struct Node;
    struct Section;
    struct ValueRef;

    void Init();
    void Index();
    void Ensure(const Path& path);
    Node* Find(const Path& path);
    Node* Create(const Path& parts, const std::vector<std::u16string>& folded);
    const ValueRef* LastRef(const Node& node, std::u16string_view foldedName) const;

    std::shared_ptr<const void> owner_;
    std::string_view text_;
    bool valid_ = false;
    bool win64_ = false;
    bool indexAll_ = true;
    size_t indexLevels_ = 0;
    std::vector<std::vector<std::u16string>> indexed_;  // folded subtree roots (lazy mode)
    std::unique_ptr<Node> root_;
    std::vector<Section> sections_;
    std::function<void(size_t, size_t)> releaseBehind_;
    ScanReader scanReader_;
    size_t scanChunk_ = 0;
};
