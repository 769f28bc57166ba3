// IniDocument: the bytes of one profile (INI) file, read and changed the way
// the profile service needs, without any file access. Any byte string is a
// document; nothing in it makes parsing fail.
//
// Reading follows Windows' private-profile functions:
// - A line ends at CR, LF or CR LF. Blank lines are skipped.
// - A line whose first non-blank byte is "[" and that holds a "]" is a section
//   header; its name runs to the last "]", without surrounding blanks. Any
//   other line is a key line: name before the first "=", value after it. A
//   line without "=" is a key without a value: reading it gives the default
//   (nullopt), and it hides later keys of its name.
// - The lines before the first section header form the section named "";
//   a header "[]" starts another section of that name, which is never read.
// - Names match without regard to ASCII case and without surrounding blanks
//   (bytes 09-0D, 1A, 20), on both sides. Only the first section of a name
//   is searched; within it the first key of a name wins.
// - A value loses those blanks at both ends and everything from a NUL byte
//   on; then one pair of matching outer quotes ("..." or '...') is removed.
//   At most kMaxValue bytes are returned.
// - A file starting with a UTF-8 or UTF-16 byte-order mark is decoded and
//   read as Windows-1252 (characters outside it become a near letter or
//   "?"); the lines written into it are encoded the same way.
//
// Values that Windows cannot keep as written are stored so that they read
// back exactly through this class, while every other value is written as
// Windows writes it (plain "key=value"):
// - A value with blanks (09-0D, 1A, 20) at either end or a pair of matching
//   outer quotes is wrapped in double quotes: `k=" a "` (Windows reads these
//   the same way).
// - A value holding CR, LF or NUL, or starting with the byte 01, is stored as
//   `k="<01>text"`: the byte 01 (which plain text does not start with) marks
//   it, and in the text "\" is written "\\", CR "\r", LF "\n" and NUL "\0".
//   Other readers see the escaped text on one line.
//
// Writing changes only the lines it must: the key's own line (also a line
// without "="), or one new line after the last non-blank line of the
// section, or a new section at the end of the file. A new key of the
// section "" goes after its lines, or at the top of the file. New lines end
// like the file's first line (CR LF in a new or single-line file). A write
// that would not change what is read changes nothing.

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IniDocument {
  public:
    static constexpr size_t kMaxValue = 2047;

    explicit IniDocument(std::string bytes = {});

    // The value of `key` in `section` as read back (decoded, at most
    // kMaxValue bytes); nullopt when the section or key does not exist.
    // The first read indexes the section headers in one pass, and the first
    // read of a section its keys, so that further reads are lookups; a write
    // drops the index.
    std::optional<std::string> Read(std::string_view section, std::string_view key) const;

    // Sets the value, creating the section and key as needed. Returns false
    // when the document already reads `value` there (nothing changes).
    // Names hold no CR, LF or NUL; a section name no "]", a key name no "="
    // and no leading "[" (the system's names never do).
    bool Write(std::string_view section, std::string_view key, std::string_view value);

    // The whole document, ready to be written to the file.
    const std::string& Bytes() const { return bytes_; }

    // A section or key name as compared: without surrounding blanks, ASCII
    // letters in lower case.
    static std::string Folded(std::string_view name);

    // How `value` is written after "key=" (see above).
    static std::string StoredForm(std::string_view value);
    // What a read gives for a stored value text (the part after "=").
    static std::string ReadForm(std::string_view stored);

  private:
    enum class Encoding { Ansi, Utf8, Utf16Le, Utf16Be };
    struct Line {
        size_t begin = 0, end = 0, next = 0;  // content [begin, end), line break [end, next)
    };
    struct Place;
    // What a line is under the reading rules above; the views point into
    // the document or into the decoded text of the line.
    struct Entry {
        enum Kind { Blank, Header, Key } kind;
        std::string_view name = {};    // header or key name, trimmed
        std::string_view stored = {};  // a key line's text after "="
        bool noValue = false;          // a key line without "="
    };
    // A header or key line with the hash of its name (case ignored).
    struct Named {
        uint64_t hash = 0;
        Line line;
    };
    // Every section header in file order, with where its lines end; the
    // keys of a section are indexed when it is first read, so that a large
    // section no one reads costs no more than finding its end.
    struct Index {
        std::vector<Named> headers;
        std::vector<size_t> bodyEnds;          // per header
        std::vector<size_t> byHash;            // header numbers by hash, then file order
        std::vector<std::vector<Named>> keys;  // per header, by hash then file order
        std::vector<bool> keysIndexed;         // per header
    };

    bool NextLine(size_t pos, Line& line) const;
    std::string Text(const Line& line) const;  // the line's content as Windows-1252
    std::string Encode(std::string_view cp1252) const;
    std::string LineBreak() const;  // the first line's break, CR LF when none
    bool Utf16() const { return encoding_ == Encoding::Utf16Le || encoding_ == Encoding::Utf16Be; }
    // The character at `pos` (a byte, or the UTF-16 unit starting there)
    // when it is ASCII; -1 when it is not.
    int Ascii(size_t pos) const {
        const size_t low = encoding_ == Encoding::Utf16Be ? 1 : 0;
        const auto byte = [this](size_t i) { return static_cast<unsigned char>(bytes_[i]); };
        if (Utf16() && byte(pos + 1 - low) != 0) return -1;
        return byte(pos + low) < 0x80 ? byte(pos + low) : -1;
    }
    // `text` holds the decoded line when the file is not Windows-1252.
    Entry Classify(const Line& line, std::string& text) const;
    // `text` holds the key's line decoded when the file is not
    // Windows-1252; the place's views point into it or into the document.
    Place Find(std::string_view section, std::string_view key, std::string& text) const;
    // Replaces `len` bytes at `at` with `before`, the line "name=" with the
    // stored form of `value`, and `after`; in a Windows-1252 file the line
    // is made where it goes, so that a long value is not copied on the way.
    void PutLine(size_t at, size_t len, std::string_view before, std::string_view name,
                 std::string_view value, std::string_view after);
    Index& Indexed() const;
    // The number of the first header named `name`; npos when there is none.
    size_t FindHeader(Index& index, std::string_view name) const;

    std::string bytes_;
    Encoding encoding_ = Encoding::Ansi;
    size_t start_ = 0;  // after the byte-order mark
    mutable std::optional<Index> index_;
};
