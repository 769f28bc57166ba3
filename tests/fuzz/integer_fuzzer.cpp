// ParseInteger against a plain reference over 64 bits: the same inputs are
// integers, with the same values, and a decimal integer written back reads
// the same.

#include <cstdlib>
#include <optional>
#include <string>

#include "ini_file.h"

namespace {

// Leading blanks, a sign, "$", "x"/"X" or "0x"/"0X" for hex, at least one
// digit and nothing after; decimal within int32, hex within 32 bits
// (negated when signed, as Delphi does).
std::optional<int> Reference(const std::string& s) {
    size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos) return std::nullopt;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
    int base = 10;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        base = 16;
        ++i;
    } else if (s.compare(i, 2, "0x") == 0 || s.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    }
    if (i == s.size()) return std::nullopt;
    long long value = 0;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        int digit = c >= '0' && c <= '9' ? c - '0' : -1;
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * base + digit;
        if (value > 0xFFFFFFFFll) return std::nullopt;
    }
    if (base == 10 && value > (negative ? 0x80000000ll : 0x7FFFFFFFll)) return std::nullopt;
    const unsigned bits = negative ? 0u - unsigned(value) : unsigned(value);
    return int(bits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<int> parsed = ParseInteger(text);
    if (parsed != Reference(text)) std::abort();
    if (parsed && ParseInteger(std::to_string(*parsed)) != parsed) std::abort();
    return 0;
}
