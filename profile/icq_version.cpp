// Reads the installed ICQ build from the local machine's hive.

#include "icq_version.h"

#include <cstdint>

#include "error.h"
#include "icq_layout.h"

// Turns the version text in the registry into an int, or nullopt when its key does not open. The
// store overload switches hives, copies the text out, closes the key and only then parses; the
// other overload lends it a short-lived store.
int ParseIcqVersion(const std::string& text) {
    const auto invalid = [&text]() {
        return PlatformError("'" + text + "' ist kein g\xFCltiger Integerwert");
    };
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) throw invalid();
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') throw invalid();
        value = value * 10 + (c - '0');
        // Testing after each digit keeps value * 10 far inside 64 bits however long the text is.
        // The bound is one above INT32_MAX so that "-2147483648" gets through; the range check
        // after the loop then refuses the same digits without a minus.
        if (value > int64_t{INT32_MAX} + 1) throw invalid();
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) throw invalid();
    return static_cast<int>(value);
}

std::optional<int> ReadIcqVersion(RegistryStore& registry) {
    registry.SetRootKey(RegRoot::LocalMachine);
    std::optional<int> version;
    if (registry.OpenKeyReadOnly(DefaultPrefsKey)) {
        const std::string text = registry.ReadString("ICQLite Version");
        registry.CloseKey();
        version = ParseIcqVersion(text);
    }
    registry.SetRootKey(RegRoot::CurrentUser);
    return version;
}

std::optional<int> ReadIcqVersion() {
    RegistryStore registry;
    const std::optional<int> version = ReadIcqVersion(registry);
    registry.Free();
    return version;
}
