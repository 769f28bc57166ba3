// Converts between ICQ's custom status values and the status table's text.

#include "status_text.h"

#include <algorithm>

const std::array<UmlautPair, 7> UmlautTable = {{
    {'\xE4', "\xC3\xA4"},  // ä
    {'\xF6', "\xC3\xB6"},  // ö
    {'\xFC', "\xC3\xBC"},  // ü
    {'\xC4', "\xC3\x84"},  // Ä
    {'\xD6', "\xC3\x96"},  // Ö
    {'\xDC', "\xC3\x9C"},  // Ü
    {'\xDF', "\xC3\x9F"},  // ß
}};

namespace {

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string::npos) break;
        out.append(text, pos, hit - pos);
        out += to;
        pos = hit + from.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

}  // namespace

std::string DecodeStatusText(RegDataType type, std::string data, StatusTextPart part) {
    std::string text;
    if (type == RegDataType::Binary) {
        std::size_t count = data.size();
        if (part == StatusTextPart::Message) count = count > 0 ? count - 1 : 0;
        text.reserve(count + 8);
        for (std::size_t i = 0; i < count; ++i) {
            if (data[i] == '\0')
                text += "\r\n";
            else
                text += data[i];
        }
    } else if (type == RegDataType::String) {
        text = std::move(data);
        text.resize(std::min(text.size(), text.find('\0')));
    } else {
        return text;
    }
    // In place, in one pass: the pairs all start with a byte that is no
    // pair's second byte and no table byte, so no two of them overlap and
    // none is made by replacing another (the same as replacing them one
    // after the other).
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const UmlautPair* pair = nullptr;
        // Every pair is UTF-8: it starts with a byte above ASCII.
        if (i + 1 < text.size() && static_cast<unsigned char>(text[i]) >= 0x80) {
            for (const UmlautPair& row : UmlautTable) {
                if (text[i] == row.registryBytes[0] && text[i + 1] == row.registryBytes[1])
                    pair = &row;
            }
        }
        text[out++] = pair ? pair->tableByte : text[i];
        if (pair) ++i;
    }
    text.resize(out);
    return text;
}

std::string EncodeStatusText(const std::string& text) {
    std::string out = text;
    for (const UmlautPair& row : UmlautTable)
        out = ReplaceAll(out, std::string(1, row.tableByte), row.registryBytes);
    return out;
}
