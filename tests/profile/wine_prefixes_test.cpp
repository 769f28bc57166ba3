// Finding the prefixes with ICQ accounts in a temporary home, reading Lutris
// game files, and the order in which the prefix in use is chosen.

#include "wine_prefixes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "faulty_file_system.h"
#include "services.h"
#include "test_services.h"

namespace {

namespace fs = std::filesystem;
using std::string;
using std::vector;

// A Wine prefix at `path`: user.reg from the fixture named (empty: no
// user.reg is written), system.reg a minimal Wine file.
void MakePrefix(const string& path, const string& userFixture) {
    // Creates missing parents and accepts a folder that exists, so a test may call MakePrefix
    // again on the same path to swap the fixture.
    fs::create_directories(path);
    if (!userFixture.empty()) WriteAll(path + "/user.reg", ReadAll(FixturePath(userFixture)));
    WriteAll(path + "/system.reg",
             "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n");
}

// A home folder of its own for each test; QTemporaryDir deletes it with everything in it when the
// object goes.
struct Home {
    Home() : home(dir.path().toStdString()) {}
    // Must be declared before `home`: members are initialised in this order, and `home` is read
    // from dir.path().
    QTemporaryDir dir;
    string home;
    // Fills in the home folder alone. A test that wants a WINEPREFIX sets it on the returned copy.
    PrefixSearchPlaces Places() const {
        PrefixSearchPlaces places;
        places.home = home;
        return places;
    }
};

// The pointer leads into the caller's vector and is valid as long as that vector is unchanged;
// nullptr means that the path was not found.
const FoundPrefix* Find(const vector<FoundPrefix>& found, const string& path) {
    for (const FoundPrefix& prefix : found) {
        if (prefix.path == path) return &prefix;
    }
    return nullptr;
}

// Keeps the order of the search, so comparing the result checks the order as well as the paths.
vector<string> Paths(const vector<FoundPrefix>& found) {
    vector<string> paths;
    for (const FoundPrefix& prefix : found) paths.push_back(prefix.path);
    return paths;
}

TEST(WinePrefixesTest, FindsEveryKindOfPlace_SkipsPrefixesWithoutIcq) {
    Home h;
    // The literal is split because the e of "en" and the f of "fix" would be read as further
    // digits of the hex escapes before them.
    const string outside = h.home +
                           "/Spiele au\xC3\x9F"
                           "en/ICQ Pr\xC3\xA4"
                           "fix";                     // blanks, umlauts
    MakePrefix(h.home + "/.wine", "user-fresh.reg");  // no ICQ: not listed
    MakePrefix(h.home + "/.wine-icq", "user.reg");
    MakePrefix(h.home + "/.local/share/bottles/bottles/ICQ Flasche", "user.reg");
    MakePrefix(h.home + "/.var/app/com.usebottles.bottles/data/bottles/bottles/icq", "user.reg");
    MakePrefix(outside, "user.reg");
    fs::create_directories(h.home + "/.config/lutris/games");
    // This game file is what leads the search to `outside`. Its quoted value with blanks, the
    // comment behind it and the {WINEDEBUG: -all} map must not stop the reading.
    WriteAll(h.home + "/.config/lutris/games/icq-1234.yml",
             "game:\n  exe: drive_c/ICQ/ICQ.exe\n  prefix: '" + outside +
                 "'  # moved\nsystem:\n  env: {WINEDEBUG: -all}\nwine:\n  version: lutris-7.2\n");
    // No game file names this prefix, yet it counts as a Lutris one because of its place under
    // Games.
    MakePrefix(h.home + "/Games/icq", "user.reg");
    MakePrefix(h.home + "/.PlayOnLinux/wineprefix/ICQ", "user.reg");
    MakePrefix(h.home + "/.cxoffice/ICQ", "user.reg");
    MakePrefix(h.home + "/.wine32", "");             // no user.reg: no prefix
    fs::create_directories(h.home + "/.wine-leer");  // no registry files

    const vector<FoundPrefix> found = FindWinePrefixes(h.Places());
    // The order is by kind of place, not alphabetical. Missing from the list are .wine (no
    // accounts), .wine32 (no user.reg) and .wine-leer (no registry files).
    EXPECT_EQ(Paths(found),
              (vector<string>{
                  h.home + "/.wine-icq",
                  h.home + "/.local/share/bottles/bottles/ICQ Flasche",
                  h.home + "/.var/app/com.usebottles.bottles/data/bottles/bottles/icq",
                  outside,
                  h.home + "/Games/icq",
                  h.home + "/.PlayOnLinux/wineprefix/ICQ",
                  h.home + "/.cxoffice/ICQ",
              }));
    // Runs parallel to the paths above, index by index: the first "Lutris" is `outside`, the
    // second is Games/icq.
    const vector<string> kinds = {"Wine",   "Bottles",     "Bottles (Flatpak)", "Lutris",
                                  "Lutris", "PlayOnLinux", "CrossOver"};
    // EXPECT_EQ above does not end the test, so both sizes bound the loop; a result of the wrong
    // length is then reported without reading past an end.
    for (size_t i = 0; i < found.size() && i < kinds.size(); ++i) {
        EXPECT_EQ(found[i].kind, kinds[i]) << found[i].path;
        EXPECT_EQ(found[i].accounts, (vector<string>{"123456", "222"})) << found[i].path;
        // The second label begins with a blank because nothing stands in front of its number.
        EXPECT_EQ(found[i].labels, (vector<string>{"Home (123456)", " (222)"})) << found[i].path;
        EXPECT_EQ(found[i].problem, "") << found[i].path;
    }
}

TEST(WinePrefixesTest, WinePrefixComesFirst_AFolderReachedTwiceIsListedOnce) {
    Home h;
    MakePrefix(h.home + "/.wine-icq", "user.reg");
    fs::create_directories(h.home + "/Games");
    // The same folder can now be reached through WINEPREFIX, as ~/.wine-icq and through Games/icq.
    // The link's path differs as text, so comparing path strings would not be enough to list it
    // once.
    fs::create_directory_symlink(h.home + "/.wine-icq", h.home + "/Games/icq");
    PrefixSearchPlaces places = h.Places();
    places.winePrefix = h.home + "/.wine-icq";
    const vector<FoundPrefix> found = FindWinePrefixes(places);
    // Ends the test on a wrong count, since found[0] would not exist in an empty result.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, h.home + "/.wine-icq");
    // Had the link been the entry that was kept, the kind would be "Lutris".
    EXPECT_EQ(found[0].kind, "Wine");
}

TEST(WinePrefixesTest, BrokenUserRegIsListedWithItsReason_TheOthersStillAre) {
    Home h;
    MakePrefix(h.home + "/.wine", "user.reg");
    MakePrefix(h.home + "/.wine-kaputt", "");
    // MakePrefix wrote just system.reg here; this user.reg fails on its first line, which is not
    // the Wine header.
    WriteAll(h.home + "/.wine-kaputt/user.reg", "kein Registry-Text\n[Software\\\\Mirabilis]\n");
    MakePrefix(h.home + "/.wine-z", "user.reg");

    const vector<FoundPrefix> found = FindWinePrefixes(h.Places());
    // The broken prefix keeps its place between the two good ones, so its failure neither ends the
    // search nor hides what follows.
    EXPECT_EQ(Paths(found),
              (vector<string>{h.home + "/.wine", h.home + "/.wine-kaputt", h.home + "/.wine-z"}));
    const FoundPrefix* broken = Find(found, h.home + "/.wine-kaputt");
    // Must be an ASSERT, because the next lines dereference the pointer.
    ASSERT_NE(broken, nullptr);
    EXPECT_TRUE(broken->accounts.empty());
    // The message is Latin-1, with \xFC as a single byte, unlike the UTF-8 bytes used in the paths
    // of these tests.
    EXPECT_EQ(broken->problem, "Die Registry-Datei \"" + h.home +
                                   "/.wine-kaputt/user.reg\" ist keine g\xFCltige "
                                   "Wine-Registry-Datei: Ihre erste Zeile ist nicht "
                                   "\"WINE REGISTRY Version 2\".");
}

// The real file system, except that one folder cannot be listed (as without
// the permission to read it).
class UnlistableFolder : public FaultyFileSystem {
  public:
    // The folder is compared as text, so it has to be spelled just as the search passes it,
    // without a slash at the end.
    explicit UnlistableFolder(string folder) : folder_(std::move(folder)) {}
    vector<string> List(const string& dir, const string& pattern, bool filesOnly) override {
        // An empty list is all the search gets: it looks like an empty folder, with no exception
        // to catch.
        if (dir == folder_) return {};
        return FaultyFileSystem::List(dir, pattern, filesOnly);
    }

  private:
    string folder_;
};

TEST(WinePrefixesTest, FolderThatCannotBeListedIsPassedOver) {
    TestServices services;
    Home h;
    MakePrefix(h.home + "/.local/share/bottles/bottles/icq", "user.reg");
    MakePrefix(h.home + "/.cxoffice/ICQ", "user.reg");
    // Has to be in place before the search below. The bottle exists on disk, so its absence from
    // the result comes from this listing alone, while the CrossOver prefix shows that the search
    // goes on.
    Services().files = std::make_shared<UnlistableFolder>(h.home + "/.local/share/bottles/bottles");
    EXPECT_EQ(Paths(FindWinePrefixes(h.Places())), (vector<string>{h.home + "/.cxoffice/ICQ"}));
}

TEST(WinePrefixesTest, UnreadableFolderOnDisk_IsPassedOver) {
    // Root is not bound by the permission bits, so the chmod calls would have no effect and both
    // prefixes would be found.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "running as root: a folder without read permission can still be read "
                        "(FolderThatCannotBeListedIsPassedOver covers it through the listing seam)";
    }
    Home h;
    MakePrefix(h.home + "/.local/share/bottles/bottles/geheim", "user.reg");
    MakePrefix(h.home + "/.cxoffice/ICQ", "user.reg");
    ::chmod((h.home + "/.local/share/bottles/bottles").c_str(), 0);
    ::chmod((h.home + "/.cxoffice/ICQ").c_str(), 0);
    // Both folders have mode 0 here: the first cannot be listed, the second is a prefix whose
    // user.reg cannot be reached. The modes are put back before the check so that QTemporaryDir
    // can delete the tree.
    const vector<FoundPrefix> found = FindWinePrefixes(h.Places());
    ::chmod((h.home + "/.local/share/bottles/bottles").c_str(), 0755);
    ::chmod((h.home + "/.cxoffice/ICQ").c_str(), 0755);
    // A prefix that cannot be entered is left out altogether, whereas one with a broken user.reg
    // is listed with its problem.
    EXPECT_TRUE(found.empty());
}

TEST(WinePrefixesTest, InvalidLutrisFileIsSkipped_ValidOnesStillCount) {
    Home h;
    MakePrefix(h.home + "/pfx/a", "user.reg");
    MakePrefix(h.home + "/pfx/b", "user.reg");
    const string games = h.home + "/.local/share/lutris/games";
    fs::create_directories(games);
    // The prefix pfx/a is good and has accounts, so it would show up in the result if this file
    // were accepted.
    WriteAll(games + "/a.yml", "game:\n  prefix: \"" + h.home + "/pfx/a\n");  // quote not closed
    // The ~ stands for the home folder searched, not for that of the user who runs the tests.
    WriteAll(games + "/b.yml", "game:\n  prefix: ~/pfx/b\n");
    // Names pfx/a correctly, so that prefix would also appear if files were read whatever their
    // extension.
    WriteAll(games + "/c.txt", "game:\n  prefix: " + h.home + "/pfx/a\n");  // not a game file
    EXPECT_EQ(Paths(FindWinePrefixes(h.Places())), (vector<string>{h.home + "/pfx/b"}));
}

struct LutrisCase {
    const char* name;
    string yaml;
    vector<string> entries;
};

// The table expects absolute paths without quotes, comment or final slash: "/p/mein icq/" gives
// /p/mein icq, and ~/icq gives /home/u/icq. One error spoils the whole file, so the line {{{ also
// discards the prefix read before it.
TEST(WinePrefixesTest, LutrisPrefixEntries_Table) {
    // In 'it''s' the doubled quote stands for one, so the value is it's, a relative path, and is
    // dropped. In the block text the indented prefix line and the {{{ are plain text of the
    // description. The last row needs its length of 22 to include the NUL: 6 bytes for the first
    // line, 15 for the second and the NUL itself.
    const vector<LutrisCase> cases = {
        {"plain", "game:\n  exe: x.exe\n  prefix: /p/icq\n", {"/p/icq"}},
        {"quoted with blanks", "game:\n  prefix: \"/p/mein icq/\"\n", {"/p/mein icq"}},
        {"single quotes", "game:\n  prefix: 'it''s'\n", {}},
        {"home", "game:\n  prefix: ~/icq # comment\n", {"/home/u/icq"}},
        {"relative is ignored", "game:\n  prefix: icq\n", {}},
        {"empty", "game:\n  prefix:\n", {}},
        {"crlf", "game:\r\n  prefix: /p/icq\r\n", {"/p/icq"}},
        {"block text",
         "description: |\n  prefix: /nicht/das\n  {{{\ngame:\n  prefix: /p/icq\n",
         {"/p/icq"}},
        {"list and flow", "items:\n- a\n- {b: 1}\ngame: {prefix: /x}\n", {}},
        {"two", "game:\n  prefix: /p/a\nwine:\n  prefix: /p/b\n", {"/p/a", "/p/b"}},
        {"umlauts", "game:\n  prefix: /p/\xC3\xA4\n", {"/p/\xC3\xA4"}},
        {"no key", "game:\n  prefix: /p/a\n{{{ kein yaml\n", {}},
        {"tab indent", "game:\n\tprefix: /p/a\n", {}},
        {"open bracket", "game: [a, b\n  prefix: /p/a\n", {}},
        {"not utf-8", "game:\n  prefix: /p/\xE4\n", {}},
        {"nul byte", string("game:\n  prefix: /p/a\n\0", 22), {}},
    };
    // The home is a made-up path, as this function is given text and the test creates no files for
    // it.
    for (const LutrisCase& c : cases) {
        EXPECT_EQ(LutrisPrefixEntries(c.yaml, "/home/u"), c.entries) << c.name;
    }
}

struct ChoiceCase {
    const char* name;
    PrefixEnvironment environment;
    string prefix;
    PrefixSource source;
};

TEST(WinePrefixesTest, ChoosePrefix_FirstMatchWins) {
    // The arguments are positional, and the two flags side by side are easy to swap: first whether
    // the stored prefix exists, then whether ~/.wine has accounts.
    const auto env = [](string commandLine, string winePrefix, string stored, bool storedExists,
                        bool defaultHasAccounts, vector<string> withAccounts) {
        PrefixEnvironment e;
        e.commandLine = commandLine;
        e.winePrefix = winePrefix;
        e.stored = stored;
        e.storedExists = storedExists;
        e.home = "/home/u";
        e.defaultHasAccounts = defaultHasAccounts;
        e.withAccounts = withAccounts;
        return e;
    };
    // Lower ranks stay filled in the upper rows, so each row shows what its winner beats. A found
    // prefix is taken when it is the sole one: {"/one"} gives /one, but {"/one", "/two"} is
    // ambiguous and falls back to /home/u/.wine.
    const vector<ChoiceCase> cases = {
        {"command line beats all", env("/cl", "/env", "/st", true, true, {"/one"}), "/cl",
         PrefixSource::CommandLine},
        {"WINEPREFIX next", env("", "/env", "/st", true, true, {"/one"}), "/env",
         PrefixSource::Environment},
        {"stored choice", env("", "", "/st", true, true, {"/one"}), "/st", PrefixSource::Stored},
        // Never another prefix without a word: the gone one stays in use.
        {"stored but gone", env("", "", "/st", false, true, {"/one"}), "/st",
         PrefixSource::StoredGone},
        {"~/.wine with accounts", env("", "", "", false, true, {"/one"}), "/home/u/.wine",
         PrefixSource::DefaultWithAccounts},
        {"the one found", env("", "", "", false, false, {"/one"}), "/one", PrefixSource::OnlyFound},
        {"two found", env("", "", "", false, false, {"/one", "/two"}), "/home/u/.wine",
         PrefixSource::Default},
        {"none found", env("", "", "", false, false, {}), "/home/u/.wine", PrefixSource::Default},
        {"stored gone, one found", env("", "", "/st", false, false, {"/one"}), "/st",
         PrefixSource::StoredGone},
    };
    for (const ChoiceCase& c : cases) {
        const PrefixChoice choice = ChoosePrefix(c.environment);
        EXPECT_EQ(choice.prefix, c.prefix) << c.name;
        // The path alone does not tell the cases apart: /st comes from Stored and StoredGone,
        // /home/u/.wine from DefaultWithAccounts and Default.
        EXPECT_EQ(choice.source, c.source) << c.name;
    }
}

// The process' own environment: HOME and WINEPREFIX are set for the case and
// put back afterwards.
struct EnvironmentOverride {
    EnvironmentOverride(const string& home, const char* winePrefix) {
        // Copied into a string before setenv, which may invalidate the pointer from getenv.
        if (const char* h = std::getenv("HOME")) oldHome = h;
        if (const char* w = std::getenv("WINEPREFIX")) oldWinePrefix = w;
        ::setenv("HOME", home.c_str(), 1);
        // With nullptr the variable is removed, since a WINEPREFIX of the user running the tests
        // would outrank the stored prefix.
        if (winePrefix) {
            ::setenv("WINEPREFIX", winePrefix, 1);
        } else {
            ::unsetenv("WINEPREFIX");
        }
    }
    ~EnvironmentOverride() {
        ::setenv("HOME", oldHome.c_str(), 1);
        if (oldWinePrefix.empty()) {
            ::unsetenv("WINEPREFIX");
        } else {
            ::setenv("WINEPREFIX", oldWinePrefix.c_str(), 1);
        }
    }
    // oldWinePrefix stays empty if the variable was not set, which the destructor takes as the
    // sign to unset it.
    string oldHome, oldWinePrefix;
};

TEST(WinePrefixesTest, ChoosePrefixFor_FindsTheOnlyPrefixWithAccounts) {
    Home h;
    MakePrefix(h.home + "/.wine", "user-fresh.reg");
    MakePrefix(h.home + "/.wine-icq", "user.reg");
    // Needs a name: an unnamed temporary would put the old environment back at the end of this
    // line, before the checks.
    const EnvironmentOverride environment(h.home, nullptr);
    // ~/.wine exists but has no accounts, which leaves .wine-icq as the one prefix found.
    EXPECT_EQ(ChoosePrefixFor("", "").prefix, h.home + "/.wine-icq");
    // The folder was not created, and the stored path is kept even though .wine-icq has accounts.
    EXPECT_EQ(ChoosePrefixFor("", h.home + "/weg").source, PrefixSource::StoredGone);
    EXPECT_EQ(ChoosePrefixFor("", h.home + "/weg").prefix, h.home + "/weg");
    // A folder that lost its registry files is gone as a prefix too.
    fs::create_directories(h.home + "/leer");
    EXPECT_EQ(ChoosePrefixFor("", h.home + "/leer").source, PrefixSource::StoredGone);
    // A stored prefix needs its registry files but no accounts, so ~/.wine wins here over
    // .wine-icq.
    EXPECT_EQ(ChoosePrefixFor("", h.home + "/.wine").prefix, h.home + "/.wine");
    // A prefix from the command line need not exist; its final slash is removed.
    EXPECT_EQ(ChoosePrefixFor(h.home + "/x/", "").prefix, h.home + "/x");
    // Now two prefixes have accounts, and ~/.wine is preferred for being the default.
    MakePrefix(h.home + "/.wine", "user.reg");
    EXPECT_EQ(ChoosePrefixFor("", "").prefix, h.home + "/.wine");
}

}  // namespace
