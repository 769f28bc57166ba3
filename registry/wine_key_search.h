// Reads a Wine registry file in pieces and keeps of it only what the keys
// of some subtrees need: the lines before the first key header, and each
// section (a key header line and the lines up to the next one) whose key may
// lie in one of the subtrees, in file order. Every other line is passed over
// by its raw bytes, so memory stays within a few pieces however large the
// file is.

#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Reads `len` bytes of the file from `offset` into `buf`, all of them, or
// throws (the file cannot be read).
using HiveReader = std::function<void(size_t offset, char* buf, size_t len)>;

// The bytes read at a time.
constexpr size_t kHivePiece = size_t(64) << 10;

enum class ExcerptResult {
    Done,
    // A key header line that starts or ends a section kept follows a line
    // holding a "\": it may be the data of a value going on, which only
    // reading every line tells. The excerpt is incomplete.
    Unclear,
};

// Appends the excerpt of the file of `size` bytes to `out`. `subtrees` are
// folded key paths; a header is kept when its key may lie in one of them
// (every header when one is the root or has a name that is not plain
// printable ASCII; none when there are no subtrees, and reading then stops
// at the first key header). A line where Wine's loader sees a key header
// is one whose first character other than blanks is "[".
ExcerptResult ExcerptHive(const HiveReader& read, size_t size,
                          const std::vector<std::vector<std::u16string>>& subtrees,
                          std::string& out, size_t piece = kHivePiece);
