// Finds the Wine prefixes holding ICQ accounts and chooses the one in use.

#include "wine_prefixes.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <string_view>

#include "error.h"
#include "file_system.h"
#include "icq_layout.h"
#include "profile_reader.h"
#include "registry_store.h"
#include "services.h"
#include "wine_live.h"

namespace {

// Game files are a few KiB; anything much larger is no game file.
constexpr size_t kMaxLutrisFile = 1 << 20;

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool IsFolder(const std::string& path) {
    return Services().files->KindOf(path) == FileKind::Folder;
}

bool IsFile(const std::string& path) {
    return Services().files->KindOf(path) == FileKind::File;
}

// The names in a folder in byte order; nothing when it cannot be read.
std::vector<std::string> ListFolder(const std::string& dir) {
    std::vector<std::string> names = Services().files->List(dir, "*", false);
    std::sort(names.begin(), names.end());
    return names;
}

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) return false;
        size_t more = 0;
        if (c < 0x80) {
            more = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
        } else {
            return false;
        }
        if (i + more >= text.size()) return false;
        for (size_t k = 1; k <= more; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += more + 1;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The position of the ":" that ends a mapping key (followed by a blank or
// the end of the line), outside quotes; npos when there is none.
size_t KeyColon(std::string_view line) {
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if ((c == '"' || c == '\'') && (i == 0 || line[i - 1] == ' ')) {
            quote = c;
        } else if (c == '#' && i > 0 && line[i - 1] == ' ') {
            return std::string_view::npos;
        } else if (c == ':' && (i + 1 == line.size() || line[i + 1] == ' ')) {
            return i;
        }
    }
    return std::string_view::npos;
}

// A scalar value: the text of a quoted one (false when the quote is not
// closed on the line), or a plain one up to its comment.
bool ScalarValue(std::string_view value, std::string& text) {
    text.clear();
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
        const char quote = value.front();
        size_t i = 1;
        for (; i < value.size(); ++i) {
            const char c = value[i];
            if (quote == '\'' && c == '\'' && i + 1 < value.size() && value[i + 1] == '\'') {
                text += '\'';
                ++i;
            } else if (quote == '"' && c == '\\' && i + 1 < value.size()) {
                text += value[++i];
            } else if (c == quote) {
                break;
            } else {
                text += c;
            }
        }
        if (i >= value.size()) return false;
        const std::string_view rest = TrimBlanks(value.substr(i + 1));
        return rest.empty() || rest.front() == '#';
    }
    const size_t comment = value.find(" #");
    text = std::string(TrimBlanks(value.substr(0, comment)));
    return true;
}

bool BracketsClose(std::string_view value) {
    int depth = 0;
    char quote = 0;
    for (const char c : value) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            if (--depth < 0) return false;
        }
    }
    return depth == 0 && quote == 0;
}

bool IsBlockIndicator(std::string_view value) {
    if (value.empty() || (value.front() != '|' && value.front() != '>')) return false;
    for (const char c : value.substr(1)) {
        if (c != '-' && c != '+' && !(c >= '1' && c <= '9')) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> LutrisPrefixEntries(const std::string& yaml, const std::string& home) {
    if (!IsValidUtf8(yaml)) return {};
    std::vector<std::string> entries;
    long blockIndent = -1;  // inside a block text: lines indented deeper belong to it
    size_t start = 0;
    while (start <= yaml.size()) {
        size_t end = yaml.find('\n', start);
        if (end == std::string::npos) end = yaml.size();
        std::string_view line(yaml.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        size_t indent = 0;
        while (indent < line.size() && line[indent] == ' ') ++indent;
        const std::string_view content = TrimBlanks(line.substr(indent));
        if (content.empty() || content.front() == '#') continue;
        if (blockIndent >= 0) {
            if (long(indent) > blockIndent) continue;
            blockIndent = -1;
        }
        if (line[indent] == '\t') return {};
        if (content == "---" || content == "...") continue;

        std::string_view rest = content;
        bool listItem = false;
        while (rest == "-" || rest.substr(0, 2) == "- ") {
            listItem = true;
            indent += 2;
            rest = TrimBlanks(rest.substr(1));
        }
        if (rest.empty()) continue;
        std::string text;
        const size_t colon = KeyColon(rest);
        if (colon == std::string_view::npos) {
            // A list item may be a plain value; anything else must be a key.
            if (!listItem) return {};
            if (rest.front() == '[' || rest.front() == '{' ? !BracketsClose(rest)
                                                           : !ScalarValue(rest, text)) {
                return {};
            }
            continue;
        }
        const std::string_view key = TrimBlanks(rest.substr(0, colon));
        const std::string_view value = TrimBlanks(rest.substr(colon + 1));
        if (IsBlockIndicator(value)) {
            blockIndent = long(indent);
            continue;
        }
        if (!value.empty() && (value.front() == '[' || value.front() == '{')) {
            if (!BracketsClose(value)) return {};
            continue;
        }
        if (!ScalarValue(value, text)) return {};
        if (key != "prefix" || text.empty() || text == "~" || text == "null") continue;
        if (text.substr(0, 2) == "~/") text = home + text.substr(1);
        if (text.front() == '/') entries.push_back(WithoutTrailingSlash(text));
    }
    return entries;
}

PrefixSearchPlaces PrefixSearchPlacesFromEnvironment() {
    PrefixSearchPlaces places;
    places.home = HomeFolder();
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix && *prefix) places.winePrefix = WithoutTrailingSlash(prefix);
    return places;
}

bool IsWinePrefix(const std::string& path) {
    return IsFolder(path) && IsFile(path + "/user.reg") && IsFile(path + "/system.reg");
}

void ReadAccountLabels(RegistryStore& registry, std::vector<std::string>& numbers,
                       std::vector<std::string>& labels) {
    numbers.clear();
    labels.clear();
    if (!registry.OpenKeyReadOnly(NewOwnersKey)) return;
    numbers = registry.GetKeyNames();
    for (const std::string& number : numbers) {
        std::string name;
        if (registry.OpenKeyReadOnly(AccountKeyPath(number))) {
            // A name of another type hides only the name, not the account.
            try {
                name = registry.ReadString("Name");
            } catch (const PlatformError&) {
            }
        }
        labels.push_back(AccountLabel(name, number));
    }
    registry.CloseKey();
}

FoundPrefix ReadPrefixAccounts(const std::string& path) {
    FoundPrefix found;
    found.path = WithoutTrailingSlash(path);
    // A user.reg that cannot be read or that Wine would refuse lists the
    // prefix with the registry's reason instead of its accounts.
    try {
        WineLiveOptions filesOnly;
        filesOnly.filesOnly = true;
        RegistryStore registry(MakeWinePrefixRegistry(found.path, filesOnly));
        ReadAccountLabels(registry, found.accounts, found.labels);
    } catch (const PlatformError& error) {
        found.accounts.clear();
        found.labels.clear();
        found.problem = error.what();
    }
    return found;
}

namespace {

// A folder below the home folder whose every subfolder may be a prefix.
struct ParentFolder {
    const char* below;
    const char* kind;
};
constexpr ParentFolder kBottleFolders[] = {
    {"/.local/share/bottles/bottles", "Bottles"},
    {"/.var/app/com.usebottles.bottles/data/bottles/bottles", "Bottles (Flatpak)"},
};
// Folders of Lutris' game files (*.yml), whose "prefix:" entries are prefixes.
constexpr const char* kLutrisGameFiles[] = {"/.config/lutris/games", "/.local/share/lutris/games"};
constexpr ParentFolder kOtherFolders[] = {
    {"/Games", "Lutris"},
    {"/.PlayOnLinux/wineprefix", "PlayOnLinux"},
    {"/.cxoffice", "CrossOver"},
};

}  // namespace

std::vector<std::string> PrefixSearchPatterns(const PrefixSearchPlaces& places) {
    const std::string& home = places.home;
    std::vector<std::string> patterns;
    if (!places.winePrefix.empty()) patterns.push_back(places.winePrefix);
    patterns.push_back(home + "/.wine*");
    for (const ParentFolder& folder : kBottleFolders)
        patterns.push_back(home + folder.below + "/*");
    for (const char* folder : kLutrisGameFiles) patterns.push_back(home + folder + "/*.yml");
    for (const ParentFolder& folder : kOtherFolders) patterns.push_back(home + folder.below + "/*");
    return patterns;
}

std::vector<std::string> PrefixSearchFolders(const PrefixSearchPlaces& places) {
    const std::string& home = places.home;
    std::vector<std::string> folders;
    const auto add = [&folders](const std::string& path) {
        if (IsFolder(path)) folders.push_back(path);
    };
    if (!places.winePrefix.empty()) add(places.winePrefix);
    add(home + "/.wine");
    for (const std::string& name : ListFolder(home)) {
        if (name.rfind(".wine", 0) == 0 && name != ".wine") add(home + "/" + name);
    }
    for (const ParentFolder& folder : kBottleFolders) add(home + folder.below);
    for (const ParentFolder& folder : kOtherFolders) add(home + folder.below);
    return folders;
}

std::vector<FoundPrefix> FindWinePrefixes(const PrefixSearchPlaces& places) {
    const std::string& home = places.home;
    std::vector<std::pair<std::string, std::string>> candidates;  // path, kind
    const auto subfolders = [&](const std::string& dir, const char* kind) {
        for (const std::string& name : ListFolder(dir))
            candidates.emplace_back(dir + "/" + name, kind);
    };

    if (!places.winePrefix.empty()) candidates.emplace_back(places.winePrefix, "Wine");
    candidates.emplace_back(home + "/.wine", "Wine");
    for (const std::string& name : ListFolder(home)) {
        if (name.rfind(".wine", 0) == 0 && name != ".wine")
            candidates.emplace_back(home + "/" + name, "Wine");
    }
    for (const ParentFolder& folder : kBottleFolders) subfolders(home + folder.below, folder.kind);
    for (const char* below : kLutrisGameFiles) {
        const std::string dir = home + below;
        for (const std::string& name : ListFolder(dir)) {
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".yml") != 0) continue;
            std::string yaml;
            if (!Services().files->ReadFile(dir + "/" + name, yaml, kMaxLutrisFile)) continue;
            for (const std::string& prefix : LutrisPrefixEntries(yaml, home))
                candidates.emplace_back(prefix, "Lutris");
        }
    }
    for (const ParentFolder& folder : kOtherFolders) subfolders(home + folder.below, folder.kind);

    std::vector<FoundPrefix> found;
    std::set<std::string> seen;
    for (const auto& [path, kind] : candidates) {
        if (!IsWinePrefix(path)) continue;
        char real[PATH_MAX];
        if (!seen.insert(::realpath(path.c_str(), real) ? std::string(real) : path).second)
            continue;
        FoundPrefix prefix = ReadPrefixAccounts(path);
        if (prefix.accounts.empty() && prefix.problem.empty()) continue;
        prefix.kind = kind;
        found.push_back(std::move(prefix));
    }
    return found;
}

PrefixChoice ChoosePrefix(const PrefixEnvironment& environment) {
    if (!environment.commandLine.empty())
        return {environment.commandLine, PrefixSource::CommandLine};
    if (!environment.winePrefix.empty()) return {environment.winePrefix, PrefixSource::Environment};
    if (!environment.stored.empty()) {
        return {environment.stored,
                environment.storedExists ? PrefixSource::Stored : PrefixSource::StoredGone};
    }
    const std::string defaultPrefix = environment.home + "/.wine";
    if (environment.defaultHasAccounts) return {defaultPrefix, PrefixSource::DefaultWithAccounts};
    if (environment.withAccounts.size() == 1)
        return {environment.withAccounts.front(), PrefixSource::OnlyFound};
    return {defaultPrefix, PrefixSource::Default};
}

PrefixChoice ChoosePrefixFor(const std::string& commandLine, const std::string& stored) {
    const PrefixSearchPlaces places = PrefixSearchPlacesFromEnvironment();
    PrefixEnvironment environment;
    environment.commandLine = commandLine.empty() ? "" : WithoutTrailingSlash(commandLine);
    environment.winePrefix = places.winePrefix;
    environment.stored = stored;
    environment.storedExists = !stored.empty() && IsWinePrefix(stored);
    environment.home = places.home;
    if (environment.commandLine.empty() && environment.winePrefix.empty() &&
        environment.stored.empty()) {
        const std::string defaultPrefix = places.home + "/.wine";
        environment.defaultHasAccounts =
            IsWinePrefix(defaultPrefix) && !ReadPrefixAccounts(defaultPrefix).accounts.empty();
        if (!environment.defaultHasAccounts) {
            for (const FoundPrefix& prefix : FindWinePrefixes(places)) {
                if (!prefix.accounts.empty()) environment.withAccounts.push_back(prefix.path);
            }
        }
    }
    return ChoosePrefix(environment);
}

namespace {
std::string& PrefixInUse() {
    static std::string prefix;
    return prefix;
}
std::shared_ptr<WinePrefixRegistry>& RegistryInUse() {
    static std::shared_ptr<WinePrefixRegistry> registry;
    return registry;
}
}  // namespace

void UseWinePrefix(const std::string& prefix) {
    PrefixInUse() = WithoutTrailingSlash(prefix);
    RegistryInUse() = MakeWinePrefixRegistry(PrefixInUse());
    // A running Wine starts its part while the windows are made.
    RegistryInUse()->StartEarly();
    InstallRegistryBackend(RegistryInUse());
}

bool PrefixInUseThroughRunningWine() {
    return RegistryInUse() && RegistryInUse()->Live();
}

const std::string& WinePrefixInUse() {
    return PrefixInUse();
}

std::string HiddenWineNoticeOfPrefixInUse() {
    return PrefixInUse().empty() ? std::string() : HiddenWineNotice(PrefixInUse());
}
