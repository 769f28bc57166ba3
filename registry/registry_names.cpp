// Registry names: folded for comparison without regard to case, and key
// paths split into their names.

#include <array>

#include "cp1252.h"
#include "registry_backend.h"
#include "wine_reg_format.h"

std::string RegFoldName(const std::string& name) {
    // Each Windows-1252 character folded as Wine folds its UTF-16 unit
    // (the fold of a Windows-1252 letter is one as well).
    static const std::array<char, 256> kFolded = [] {
        std::array<char, 256> table{};
        for (int c = 0; c < 256; ++c) {
            const std::u16string unit = Cp1252ToUtf16(std::string(1, char(c)));
            const char16_t folded = winereg::FoldUnit(unit[0]);
            table[size_t(c)] =
                folded == unit[0] ? char(c) : Utf16ToCp1252(std::u16string(1, folded))[0];
        }
        return table;
    }();
    std::string out = name;
    for (char& ch : out) ch = kFolded[static_cast<unsigned char>(ch)];
    return out;
}

std::vector<std::string> RegSplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}
