// Tests of the program folder and its per-user copy.

#include "program_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Builds small installation trees in a temporary folder, runs PrepareProgramDirFor on them and
// compares the returned setup and the resulting files. The decision under test is whether a copy
// is portable and keeps everything beside the executable, or installed and gets a folder per user.
// For installed copies, shipped language files are brought over by comparing modification times,
// which is why files are written here with a chosen age. Snapshots taken before and after show
// that the installed tree stays untouched.
void Write(const fs::path& path, const std::string& text, fs::file_time_type::duration age = 0s) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    // The stream above is a temporary and closes at the end of its statement, so its last flush
    // can't overwrite the time set here.
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// A file that can't be opened reads as empty text, so the tests compare with text that isn't
// empty.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every path below root with its size and modification time: what "nothing
// was written there" is compared with.
std::set<std::string> Snapshot(const fs::path& root) {
    // The order in which a folder is walked is unspecified; the sorted set makes two snapshots
    // comparable.
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string line = fs::relative(entry.path(), root).string();
        // Folders go in by name only. Size and time are added for regular files.
        if (entry.is_regular_file()) {
            line += " " + std::to_string(entry.file_size()) + " " +
                    std::to_string(entry.last_write_time().time_since_epoch().count());
        }
        entries.insert(line);
    }
    return entries;
}

class ProgramDirTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    // Runs before the members are destroyed, so the permissions are back when temp removes its
    // tree.
    void TearDown() override {
        // Give the folders back their write permission so that they can go.
        for (const auto& dir : readOnly)
            fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    }
    fs::path Root() const { return fs::path(temp.path().toStdString()); }
    // Takes the write bit from owner, group and others, and remembers the folder so that TearDown
    // can restore the owner's access.
    void MakeReadOnly(const fs::path& dir) {
        fs::permissions(dir,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        readOnly.push_back(dir);
    }

    QTemporaryDir temp;
    std::vector<fs::path> readOnly;
};

TEST_F(ProgramDirTest, PortableFolder_KeepsEverythingBesideTheExecutable) {
    const fs::path exeDir = Root() / "Quendel";
    Write(exeDir / "ICQ-Quendel", "program");
    Write(exeDir / "LNG" / "engl.lng", "[Info]\n");
    // The folder is not created, so any attempt to prepare a user folder would show up as a new
    // path.
    const fs::path home = Root() / "home";

    // No marker and a writable folder make the copy portable: program folder and shipped folder
    // are then both the executable's own.
    const ProgramDirSetup setup = PrepareProgramDirFor(exeDir.string(), home.string());

    EXPECT_FALSE(setup.installed);
    EXPECT_EQ(setup.programDir, exeDir.string());
    EXPECT_EQ(setup.shippedDir, exeDir.string());
    EXPECT_TRUE(setup.refreshedLanguageFiles.empty());
    EXPECT_TRUE(setup.error.empty());
    EXPECT_FALSE(fs::exists(home)) << "a portable folder makes no per-user folder";
}

// The two ways a copy counts as installed: the marker `cmake --install`
// writes (with the shipped files in a separate data folder), and a program
// folder the user may not write to (shipped files beside the executable).
TEST_F(ProgramDirTest, InstalledCopy_GetsPerUserFolderAndLeavesProgramFolderAlone) {
    struct Case {
        const char* name;
        bool marker;
        const char* shippedRelative;  // below the prefix
    };
    // In the marker case the data path is relative to the executable's folder: usr/lib/quendel
    // with ../../share/quendel gives usr/share/quendel. Without a marker, the shipped files are
    // expected beside the executable.
    const Case cases[] = {
        {"marker", true, "share/quendel"},
        {"read-only folder", false, "lib/quendel"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path prefix = Root() / c.name / "usr";
        const fs::path exeDir = prefix / "lib" / "quendel";
        const fs::path shipped = prefix / c.shippedRelative;
        Write(exeDir / "ICQ-Quendel", "program");
        if (c.marker) Write(exeDir / INSTALL_MARKER, "[Install]\r\nData=../../share/quendel\r\n");
        Write(shipped / "LNG" / "engl.lng", "english");
        Write(shipped / "LNG" / "polski.lng", "polish");
        Write(shipped / "LNG" / "readme.txt", "not a language file");
        Write(shipped / "licence.html", "licence");
        // Must come after the last Write into this tree, as no file could be added to the folder
        // afterwards.
        if (!c.marker) MakeReadOnly(exeDir);
        // Taken after the permissions are set and before the call, so that a difference can only
        // come from the preparation.
        const auto before = Snapshot(prefix);
        const fs::path dataHome = Root() / c.name / "home" / ".local" / "share";

        const ProgramDirSetup setup = PrepareProgramDirFor(exeDir.string(), dataHome.string());

        EXPECT_TRUE(setup.installed);
        EXPECT_TRUE(setup.error.empty()) << setup.error;
        EXPECT_EQ(setup.programDir, (dataHome / "quendel").string());
        EXPECT_EQ(setup.shippedDir, shipped.string());
        EXPECT_EQ(Read(dataHome / "quendel" / "LNG" / "engl.lng"), "english");
        EXPECT_EQ(Read(dataHome / "quendel" / "LNG" / "polski.lng"), "polish");
        // Only the language files are taken over from LNG; another file in the same folder stays
        // behind.
        EXPECT_FALSE(fs::exists(dataHome / "quendel" / "LNG" / "readme.txt"));
        EXPECT_EQ(Snapshot(prefix), before) << "nothing is written into the installed folders";
    }
}

// What one start does to a language file in the user's LNG folder.
TEST_F(ProgramDirTest, LanguageFiles_ShippedNewerRefreshedUserChangesAndOwnFilesKept) {
    const fs::path exeDir = Root() / "usr" / "lib" / "quendel";
    // An absolute data folder in the marker.
    Write(exeDir / INSTALL_MARKER,
          "[Install]\nData=" + (Root() / "usr" / "share" / "quendel").string() + "\n");
    const fs::path shippedLng = Root() / "usr" / "share" / "quendel" / "LNG";
    const fs::path dataHome = Root() / "share";
    const fs::path userLng = dataHome / "quendel" / "LNG";

    // One language file with the ages of the shipped and the user's copy. A null shippedName means
    // that the file exists only on the user's side.
    struct Case {
        const char* shippedName;
        const char* userName;  // nullptr: the user has no copy
        fs::file_time_type::duration shippedAge;
        fs::file_time_type::duration userAge;
        const char* expected;  // content of the user's file afterwards
        bool refreshed;
    };
    // The newer file wins: shipped 1 hour old against 48 hours is copied, 48 against 1 is kept,
    // and equal times count as current. CASE.LNG is matched with case.lng regardless of case and
    // refreshed under the user's spelling.
    const Case cases[] = {
        {"new.lng", nullptr, 1h, 0s, "shipped new.lng", true},
        {"older.lng", "older.lng", 1h, 48h, "shipped older.lng", true},
        {"changed.lng", "changed.lng", 48h, 1h, "user changed.lng", false},
        {"same.lng", "same.lng", 5h, 5h, "user same.lng", false},
        {"case.lng", "CASE.LNG", 1h, 48h, "shipped case.lng", true},
        {nullptr, "own.lng", 0s, 1h, "user own.lng", false},
    };
    // One reading of the clock serves all files. With a new reading per file, the two copies of
    // same.lng would differ slightly and no longer test equality.
    const auto now = fs::file_time_type::clock::now();
    for (const auto& c : cases) {
        if (c.shippedName) {
            Write(shippedLng / c.shippedName, std::string("shipped ") + c.shippedName);
            // Replaces the time that Write has just set, so the age counts from the common moment.
            fs::last_write_time(shippedLng / c.shippedName, now - c.shippedAge);
        }
        if (c.userName) {
            Write(userLng / c.userName, std::string("user ") + c.userName);
            fs::last_write_time(userLng / c.userName, now - c.userAge);
        }
    }

    const ProgramDirSetup setup = PrepareProgramDirFor(exeDir.string(), dataHome.string());
    ASSERT_TRUE(setup.installed);
    ASSERT_TRUE(setup.error.empty()) << setup.error;

    std::set<std::string> expectedFiles;
    for (const auto& c : cases) {
        // The user's spelling decides the name expected on disk and in the list of refreshed
        // files.
        const std::string name = c.userName ? c.userName : c.shippedName;
        SCOPED_TRACE(name);
        expectedFiles.insert(name);
        EXPECT_EQ(Read(userLng / name), c.expected);
        // Exactly one mention is wanted, so a file reported twice would fail as well.
        const bool listed = std::count(setup.refreshedLanguageFiles.begin(),
                                       setup.refreshedLanguageFiles.end(), name) == 1;
        EXPECT_EQ(listed, c.refreshed);
        if (c.refreshed) {
            EXPECT_EQ(fs::last_write_time(userLng / name),
                      fs::last_write_time(shippedLng / c.shippedName))
                << "a copy keeps the shipped file's time, so the next start leaves it alone";
        }
    }
    std::set<std::string> userFiles;
    for (const auto& entry : fs::directory_iterator(userLng))
        userFiles.insert(entry.path().filename().string());
    // Comparing the whole set finds a second case.lng beside CASE.LNG as well as a temporary file
    // left by the copying.
    EXPECT_EQ(userFiles, expectedFiles) << "one file per language, no leftovers";

    // A second start finds everything current.
    EXPECT_TRUE(
        PrepareProgramDirFor(exeDir.string(), dataHome.string()).refreshedLanguageFiles.empty());
}

TEST_F(ProgramDirTest, InstalledCopy_UnwritableUserFolder_ReportsErrorWithoutThrowing) {
    const fs::path exeDir = Root() / "lib" / "quendel";
    // The dot makes the executable's own folder the data folder, and the marker alone makes the
    // copy installed although the folder is writable.
    Write(exeDir / INSTALL_MARKER, "[Install]\nData=.\n");
    Write(exeDir / "LNG" / "engl.lng", "english");
    const fs::path dataHome = Root() / "blocked";
    // A regular file stands where the data folder should be, so no folder can be created below it,
    // whatever rights the user has.
    Write(dataHome, "a file where the folder should be");

    const ProgramDirSetup setup = PrepareProgramDirFor(exeDir.string(), dataHome.string());

    EXPECT_TRUE(setup.installed);
    // The intended folder is still reported next to the error.
    EXPECT_EQ(setup.programDir, (dataHome / "quendel").string());
    EXPECT_FALSE(setup.error.empty());
    // An empty data folder is reported through the error text too, not by an exception.
    EXPECT_FALSE(PrepareProgramDirFor(exeDir.string(), "").error.empty());
}

}  // namespace
