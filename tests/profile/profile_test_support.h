// Shared set-up of the profile tests: an in-memory registry holding ICQ's
// layout, a settings file in a temporary folder, and a view that records
// what the reader shows.

#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cp1252.h"
#include "memory_registry.h"
#include "profile_view.h"

class RecordingView : public ProfileView {
  public:
    void SetSelectorText(const std::string& text) override { selectorText = text; }
    void AppendSelectorItem(const std::string& label) override {
        EXPECT_TRUE(inListUpdate);
        selectorItems.push_back(label);
    }
    void ClearSelectorSelection() override { ++selectionCleared; }
    void SetStandardNumber(bool ticked) override { standardNumber = ticked; }
    void SetAccountText(const std::string& text) override { accountText = text; }
    void AppendAccountItem(const std::string& number) override {
        EXPECT_TRUE(inListUpdate);
        accountItems.push_back(number);
    }
    void SelectUpdateMode(int mode) override { updateMode = mode; }
    void BeginListUpdate() override { inListUpdate = true; }
    void EndListUpdate() override { inListUpdate = false; }

    std::string selectorText;
    std::vector<std::string> selectorItems;
    int selectionCleared = 0;
    std::optional<bool> standardNumber;
    std::string accountText;
    std::vector<std::string> accountItems;
    int updateMode = 0;
    bool inListUpdate = false;
};

// Hive-relative key names of ICQ's layout.
inline std::string OwnersKey() {
    return "Software\\Mirabilis\\ICQ\\NewOwners";
}
inline std::string AccountKey(const std::string& number) {
    return OwnersKey() + "\\" + number;
}
inline std::string EntryKey(const std::string& number, int n) {
    return AccountKey(number) + "\\CustomStatusList\\" + std::to_string(n);
}

// The bytes a string value holds when Windows-1252 text is written
// through the ANSI functions: UTF-16LE with the terminating NUL.
inline std::string Utf16Value(const std::string& cp1252) {
    std::string bytes;
    for (char16_t u : Cp1252ToUtf16(cp1252)) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    bytes += std::string(2, '\0');
    return bytes;
}

inline std::string DwordValue(uint32_t v) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    return bytes;
}

// A value as "type:hex bytes" ("-" when missing), for comparisons with
// readable failure output.
inline std::string Show(const std::optional<RegValue>& v) {
    if (!v) return "-";
    static const char* hex = "0123456789abcdef";
    std::string out = std::to_string(v->type) + ":";
    for (unsigned char c : v->data) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}
inline std::string Show(const RegValue& v) {
    return Show(std::optional<RegValue>(v));
}
