#pragma once

// The search for key headers in a Wine registry file: Next(pos) gives the
// start of the first line at or after `pos` whose first character other
// than blanks is "[" and whose raw name does not rule out every subtree
// asked for, so that a header it passes over certainly lies outside them.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class KeyHeaderSearch {
  public:
    // Reads `len` bytes of the text from `offset` into `buf`; returns how
    // many it read (0 on failure).
    using Reader = std::function<size_t(size_t offset, char* buf, size_t len)>;

    // Searches `text`, or with a reader the same bytes read through it in
    // pieces of `chunk` bytes (the text itself is then looked at only for a
    // line longer than a piece, and for the rest once a read failed).
    // `subtrees` are folded key paths; a header is looked at when its key
    // may lie in one of them, and every header is when there are none.
    KeyHeaderSearch(std::string_view text, const Reader& read, size_t chunk,
                    const std::vector<std::vector<std::u16string>>& subtrees);

    // The contract above; npos when there is no such line. `pos` is the
    // start of a line.
    size_t Next(size_t pos);

  private:
    std::string_view Lines(size_t pos);
    bool MayLieIn(const char* name, const char* end) const;

    std::string_view text_;
    const Reader& read_;
    std::string buffer_;
    size_t bufferBegin_ = 0;  // the text offset of buffer_'s bytes at hand
    size_t bufferEnd_ = 0;
    bool readFailed_ = false;
    // The subtrees' names as their headers start: in lower case, joined by
    // the escaped separator. None when any subtree cannot be told from raw
    // bytes (a name that is not plain printable ASCII): every header then.
    std::vector<std::string> patterns_;
};
