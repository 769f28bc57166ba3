// The write path: parse any file, write a value, commit the bytes, parse
// them again. The new value reads back exactly (up to the limit), another
// key keeps its value, and writing the same value again changes nothing.

#include <cstdlib>

#include "fuzz_input.h"
#include "ini_document.h"

namespace {

// A name as the document compares it.
std::string Folded(std::string s) {
    auto blank = [](char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == 0x20; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    while (!s.empty() && blank(s.front())) s.erase(s.begin());
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const std::string section = in.Name(false);
    const std::string key = in.Name(true);
    const std::string otherSection = in.Name(false);
    const std::string otherKey = in.Name(true);
    const std::string value = in.Take(in.Byte() * 12);
    IniDocument doc(in.Rest());
    const auto otherBefore = doc.Read(otherSection, otherKey);

    doc.Write(section, key, value);
    const std::string committed = doc.Bytes();
    IniDocument reread(committed);

    if (reread.Read(section, key) != value.substr(0, IniDocument::kMaxValue)) std::abort();
    const bool sameKey = Folded(section) == Folded(otherSection) && Folded(key) == Folded(otherKey);
    if (!sameKey && reread.Read(otherSection, otherKey) != otherBefore) std::abort();
    if (reread.Write(section, key, value) || reread.Bytes() != committed) std::abort();
    return 0;
}
