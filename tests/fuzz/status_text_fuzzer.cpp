// The status text conversions: any value decodes without harm, and a table
// text encoded for ICQ decodes back to itself unless it holds a NUL (a
// string value ends there) or already holds one of the UTF-8 pairs that
// decoding turns into umlauts.

#include <cstdlib>

#include "fuzz_input.h"
#include "status_text.h"

namespace {

bool HoldsRegistryPair(const std::string& text) {
    for (const UmlautPair& pair : UmlautTable) {
        if (text.find(pair.registryBytes) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const RegDataType types[] = {RegDataType::None,         RegDataType::String,
                                 RegDataType::ExpandString, RegDataType::Integer,
                                 RegDataType::Binary,       RegDataType::Unknown};
    const RegDataType type = types[in.Byte() % 6];
    const StatusTextPart part = in.Byte() % 2 ? StatusTextPart::Title : StatusTextPart::Message;
    const std::string text = in.Rest();

    // Any value: a decoded binary holds no NUL, a decoded string stops at one.
    const std::string decoded = DecodeStatusText(type, text, part);
    if ((type == RegDataType::Binary || type == RegDataType::String) &&
        decoded.find('\0') != std::string::npos) {
        std::abort();
    }
    if (type != RegDataType::Binary && type != RegDataType::String && !decoded.empty()) {
        std::abort();
    }

    // Encoding leaves none of the single bytes it converts.
    const std::string encoded = EncodeStatusText(text);
    for (const UmlautPair& pair : UmlautTable) {
        if (encoded.find(pair.tableByte) != std::string::npos) std::abort();
    }
    if (text.find('\0') == std::string::npos && !HoldsRegistryPair(text) &&
        DecodeStatusText(RegDataType::String, encoded, part) != text) {
        std::abort();
    }
    return 0;
}
