// Any bytes are an INI file: reading never fails, never returns more than
// the limit, and ignores the case of ASCII letters in names.

#include <cstdlib>

#include "fuzz_input.h"
#include "ini_document.h"

namespace {

std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const std::string section = in.Name(false);
    const std::string key = in.Name(true);
    const IniDocument doc(in.Rest());
    const auto value = doc.Read(section, key);
    if (value && value->size() > IniDocument::kMaxValue) std::abort();
    if (doc.Read(Upper(section), Upper(key)) != value) std::abort();
    if (doc.Read(" " + section + "\t", key + " ") != value) std::abort();
    return 0;
}
