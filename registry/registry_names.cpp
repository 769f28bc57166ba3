// Registry names: folded for comparison without regard to case, and key
// paths split into their names.

#include "registry_backend.h"

std::string RegFoldName(const std::string& name) {
    std::string out = name;
    for (char& ch : out) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z') {
            ch = char(c + 0x20);
        } else if (c == 0x8A || c == 0x8C || c == 0x8E) {  // Š Œ Ž
            ch = char(c + 0x10);
        } else if (c == 0x9F) {  // Ÿ
            ch = char(0xFF);
        } else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
            ch = char(c + 0x20);
        }
    }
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
