// Finds the current user's Wine prefixes that hold ICQ accounts, chooses the
// prefix the program works on and points the registry access at it.
//
// Paths are file-system bytes as the system gives them (UTF-8 on a usual
// desktop), never converted; account labels and problems are Windows-1252
// like every other text of the program.

#pragma once

#include <string>
#include <vector>

class RegistryStore;

// A prefix found with ICQ accounts (or with a user.reg that could not be read).
struct FoundPrefix {
    std::string path;  // the folder, without a trailing "/"
    // Where it was found: "Wine", "Bottles", "Bottles (Flatpak)", "Lutris",
    // "PlayOnLinux" or "CrossOver".
    std::string kind;
    // The account numbers below NewOwners in ICQ's order, and their
    // selector labels ("Home (111)").
    std::vector<std::string> accounts;
    std::vector<std::string> labels;
    // Empty, or why user.reg could not be read (the prefix has no accounts
    // then).
    std::string problem;
};

// Where the search looks. Folders are listed and files read through the
// file service (Services().files).
struct PrefixSearchPlaces {
    std::string home;        // the home folder
    std::string winePrefix;  // $WINEPREFIX (may be empty)
};

// The places of the running process: HomeFolder() and $WINEPREFIX.
PrefixSearchPlaces PrefixSearchPlacesFromEnvironment();

// Whether `path` is a Wine prefix: a folder holding user.reg and system.reg.
bool IsWinePrefix(const std::string& path);

// The accounts below NewOwners of the registry's current-user hive in ICQ's
// order, and their selector labels (a "Name" of another type than a string
// gives the label without a name). Nothing when the key is missing.
void ReadAccountLabels(RegistryStore& registry, std::vector<std::string>& numbers,
                       std::vector<std::string>& labels);

// Reads the accounts of one prefix from its user.reg (only the key headers
// are scanned; nothing is written). The kind is left empty. A user.reg that
// cannot be read or is no Wine registry file gives no accounts and a
// problem.
FoundPrefix ReadPrefixAccounts(const std::string& path);

// Every prefix below the places that holds at least one ICQ account, or
// whose user.reg could not be read (listed with the problem), in this order:
// $WINEPREFIX, ~/.wine, the other "~/.wine*" folders, Bottles (also its
// Flatpak copy), the "prefix:" entries of Lutris' game files and
// "~/Games/*", PlayOnLinux, CrossOver; folders in name order. A folder
// reached twice (also through a link) is listed once, with its first kind.
// Folders that cannot be read and Lutris files that are no YAML this reader
// takes are passed over. Never writes, never throws.
std::vector<FoundPrefix> FindWinePrefixes(const PrefixSearchPlaces& places);

// Where FindWinePrefixes looks, as a person reads it: $WINEPREFIX when set,
// then the folders and patterns below the home folder ("/home/u/.wine*",
// ".../bottles/bottles/*", ".../lutris/games/*.yml", ...), in search order.
std::vector<std::string> PrefixSearchPatterns(const PrefixSearchPlaces& places);

// The folders of the search that exist: $WINEPREFIX, ~/.wine and the other
// ~/.wine* folders (in name order), and the folders whose subfolders are
// searched (Bottles, its Flatpak copy, ~/Games, PlayOnLinux, CrossOver).
// Shortcuts for a person looking for a prefix by hand.
std::vector<std::string> PrefixSearchFolders(const PrefixSearchPlaces& places);

// The "prefix:" values of a Lutris game file (absolute, or "~/..." made
// absolute with `home`). Nothing when the text is not YAML as this reader
// understands it (a tab in the indentation, an unclosed quote or bracket, a
// line that is neither "key: value" nor a list item nor part of a block
// text, bytes that are not UTF-8).
std::vector<std::string> LutrisPrefixEntries(const std::string& yaml, const std::string& home);

// Which rule chose the prefix.
enum class PrefixSource {
    CommandLine,
    Environment,
    Stored,
    // The stored choice is no Wine prefix any more (renamed, removed): it is
    // kept, so that nothing is read or written elsewhere unasked.
    StoredGone,
    DefaultWithAccounts,
    OnlyFound,
    Default
};

// What the choice looks at.
struct PrefixEnvironment {
    std::string commandLine;    // --prefix, empty when not given
    std::string winePrefix;     // $WINEPREFIX
    std::string stored;         // the choice kept in Einst.ini
    bool storedExists = false;  // it is still a Wine prefix
    std::string home;
    bool defaultHasAccounts = false;        // ~/.wine holds ICQ accounts
    std::vector<std::string> withAccounts;  // prefixes found with accounts
};

struct PrefixChoice {
    std::string prefix;
    PrefixSource source = PrefixSource::Default;
};

// The first that applies: the command line's prefix; $WINEPREFIX; the
// stored choice (StoredGone when it is no Wine prefix any more); ~/.wine
// when it holds accounts; the one prefix found with accounts when there is
// exactly one; ~/.wine.
PrefixChoice ChoosePrefix(const PrefixEnvironment& environment);

// Fills the environment for the running process and chooses: searches the
// prefixes only when neither the command line, $WINEPREFIX nor a stored
// choice decides.
PrefixChoice ChoosePrefixFor(const std::string& commandLine, const std::string& stored);

// Makes `prefix` the one in use: installs its registry (InstallRegistryBackend),
// so that RegistryStore reads its registry files, or its running Wine while
// a wineserver runs for it.
void UseWinePrefix(const std::string& prefix);
// The prefix in use; empty when UseWinePrefix was not called (the registry
// backend is then whatever was installed otherwise).
const std::string& WinePrefixInUse();
// Empty, or the notice that a running Wine this program cannot reach holds
// the registry of the prefix in use: what is shown from its files may be
// older, and nothing is written until that Wine has ended.
std::string HiddenWineNoticeOfPrefixInUse();

// True when the registry of the prefix in use is reached through its running
// Wine (a wineserver runs for it, as last seen by a read); false when its
// files are read, or when UseWinePrefix was not called.
bool PrefixInUseThroughRunningWine();
