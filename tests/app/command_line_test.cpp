// The program run as a process from the command line, without a display:
// exit codes, and exports and imports that equal what the window's
// "Speichern", "Laden" and "Änderungen übernehmen" do.

#include "command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "agent_codec.h"
#include "agent_process.h"
#include "app_test_support.h"
#include "icq_layout.h"
#include "ini_file.h"
#include "language.h"
#include "message_texts.h"
#include "named_pipe.h"
#include "registry_store.h"
#include "services.h"
#include "status_file.h"
#include "wine_prefixes.h"
#include "wine_registry.h"
#include "wine_server_stub.h"

namespace {

namespace fs = std::filesystem;
using std::string;
using std::vector;

// The program copied into a folder of its own once, with the registry
// agents beside it as in a release folder: its ProgramDir (where Einst.ini
// and Backup/ go) is the folder beside the executable.
const string& ProgramFolder() {
    // Both statics are set up on the first call and shared by the tests of this process, so
    // whatever a run leaves in the folder (Einst.ini, Backup) is still there for the next test
    // unless it is removed.
    static QTemporaryDir folder;
    static const string path = [] {
        const string dir = folder.path().toStdString();
        const fs::path built = fs::path(QUENDEL_EXECUTABLE).parent_path();
        fs::copy_file(QUENDEL_EXECUTABLE, dir + "/ICQ-Quendel");
        for (const char* agent : {"quendel-agent64.exe", "quendel-agent32.exe"}) {
            fs::copy_file(built / agent, dir + "/" + agent);
        }
        // Without the recursive option this copies the files directly in LNG, not those of folders
        // below it.
        fs::copy(QUENDEL_SOURCE_DIR "/LNG", dir + "/LNG");
        return dir;
    }();
    return path;
}

// A code of -1 stands for a run without a normal exit: it did not finish in time, or it crashed.
// No expected code is negative, so either case fails the comparison.
struct ProcessRun {
    int code = -1;
    string out;
    string err;
};

// Runs the program with HOME set and no display of any kind.
ProcessRun Quendel(const QStringList& arguments, const string& home,
                   const vector<std::pair<QString, QString>>& extra = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed so that the machine running the tests has no say: a WINEPREFIX of its own would
    // decide which prefix is used, and XDG_DATA_HOME could lead the search away from the HOME set
    // below.
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WINEPREFIX", "XDG_DATA_HOME"}) {
        environment.remove(name);
    }
    environment.insert("HOME", QFile::decodeName(home.c_str()));
    // Added after the removal above, so a test can put a removed variable back with a value of its
    // own, as the WINEPREFIX cases do.
    for (const auto& [name, value] : extra) environment.insert(name, value);
    QProcess process;
    process.setProcessEnvironment(environment);
    // The "relative prefix" case depends on this: its folder name is resolved against the test's
    // home.
    process.setWorkingDirectory(QFile::decodeName(home.c_str()));
    process.start(QFile::decodeName((ProgramFolder() + "/ICQ-Quendel").c_str()), arguments);
    ProcessRun run;
    // After 60 s the run is given up with code -1 and empty texts, so a hanging program shows up
    // as a wrong exit code.
    if (!process.waitForFinished(60000)) return run;
    // QProcess gives a meaningful exit code only after a normal exit, hence the check first.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// Paths are kept as UTF-8 bytes in the tests. Decoding them as file names lets QProcess encode
// them back to the same bytes for the program.
QString Arg(const string& path) {
    return QFile::decodeName(path.c_str());
}

// Gives the folder the two files by which the program recognises a Wine prefix. They are copies,
// so a test may damage or import into them and the fixture files stay as they are. As the list
// tests show, they hold the accounts 123456 ("Home") and 222 (no name).
void MakePrefix(const string& path) {
    fs::create_directories(path);
    WriteAll(path + "/user.reg", ReadAll(FixturePath("user.reg")));
    WriteAll(path + "/system.reg", ReadAll(FixturePath("system.reg")));
}

// Each test gets a fresh home with one prefix in it, while the program folder is shared. The
// prefix lies directly in the home under a name the search does not look for, so a test has to
// name it by --prefix, by WINEPREFIX or in Einst.ini.
class CommandLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Blanks and umlauts in every path the program is given.
        home = root.path().toStdString() + "/Heim Ordner \xC3\xA4";
        // The literal is split because the f of "fix" is a hex digit and would be read as part of
        // \xA4.
        prefix = home +
                 "/Wine Pr\xC3\xA4"
                 "fix";
        MakePrefix(prefix);
        // Both may be left from an earlier test: a stored language or prefix would change this
        // test's runs, and an old Backup folder would break the checks that none was made.
        // Removing something that does not exist is no error here.
        fs::remove_all(ProgramFolder() + "/Backup");
        fs::remove(ProgramFolder() + "/Einst.ini");
    }
    QTemporaryDir root;
    string home;
    string prefix;
};

// Only the beginning of the output is compared, as long as outStart is. An empty outStart
// therefore matches whatever was printed, and such a case checks just the exit code and the
// presence of an error text.
struct ExitCase {
    const char* name;
    QStringList arguments;
    int code;
    string outStart;
};

TEST_F(CommandLineTest, ExitCodes) {
    // The codes fall into three groups: 0 for a command that was carried out, 2 for a command line
    // that is itself wrong, and 1 for a valid one that failed on what it found, such as a missing
    // prefix or account.
    const vector<ExitCase> cases = {
        {"version", {"--version"}, 0, "Quendel 1.2\n"},
        {"short version", {"-v"}, 0, "Quendel 1.2\n"},
        {"help", {"--help"}, 0, "Aufruf: quendel"},
        {"unknown option", {"--bunt"}, 2, ""},
        {"two commands", {"--list", "--list-prefixes"}, 2, ""},
        {"same command twice", {"--list", "--list"}, 2, ""},
        {"account alone", {"--account", "123456"}, 2, ""},
        {"account not a number", {"--export", "x", "--account", "abc"}, 2, ""},
        {"missing value", {"--export"}, 2, ""},
        {"stray argument", {"--list", "datei"}, 2, ""},
        {"prefix that is none", {"--prefix", Arg(home + "/nichts"), "--list"}, 1, ""},
        {"account that is missing",
         {"--prefix", Arg(prefix), "--export", Arg(home + "/x"), "--account", "999"},
         1,
         ""},
        {"list", {"--prefix", Arg(prefix), "--list"}, 0, "123456\tHome (123456)\n222\t (222)\n"},
        {"list without accounts", {"--list"}, 1, ""},
        {"relative prefix",
         {"--list", "--prefix",
          Arg("Wine Pr\xC3\xA4"
              "fix/")},
         0,
         "123456\tHome"},
    };
    for (const ExitCase& c : cases) {
        const ProcessRun run = Quendel(c.arguments, home);
        EXPECT_EQ(run.code, c.code) << c.name << ": " << run.err;
        EXPECT_EQ(run.out.substr(0, c.outStart.size()), c.outStart) << c.name;
        // A failure without a word on standard error would leave the user with a bare exit code,
        // so each failing case must print something.
        if (c.code != 0) {
            EXPECT_NE(run.err, "") << c.name;
        }
    }
}

// The help, a wrong call (the errors of Qt's parser included) and the
// commands' messages come in the language chosen in Einst.ini, as the
// window's texts do.
TEST_F(CommandLineTest, SpeaksTheLanguageChosenInTheSettings) {
    // Neither folder is created. The first is passed as an option or in WINEPREFIX, the second is
    // stored in Einst.ini as the last choice, and the program words the two errors differently.
    const string none = home + "/nichts";
    const string gone = home + "/.local/share/bottles/bottles/Umbenannt";
    struct Case {
        const char* language;
        QStringList arguments;
        int code;
        string outStart;
        string err;
        // Defaulted so that a case can leave it out; the last two cases set it to name a stored
        // prefix that is gone.
        string storedPrefix = "";
    };
    const vector<Case> cases = {
        {"deutsch", {"--help"}, 0, "Aufruf: quendel [--prefix DIR] [BEFEHL]\n\nBearbeitet", ""},
        {"english", {"--help"}, 0, "Usage: quendel [--prefix DIR] [COMMAND]\n\nEdits", ""},
        {"english", {"--version"}, 0, "Quendel 1.2\n", ""},
        {"deutsch",
         {"--bunt"},
         2,
         "",
         "quendel: Unbekannte Option \"bunt\".\nMehr mit quendel --help.\n"},
        {"english",
         {"--bunt"},
         2,
         "",
         "quendel: Unknown option \"bunt\".\nMore with quendel --help.\n"},
        {"english",
         {"--bunt", "-x"},
         2,
         "",
         "quendel: Unknown options: bunt, x.\nMore with quendel --help.\n"},
        {"english",
         {"--export"},
         2,
         "",
         "quendel: Missing value after \"--export\".\nMore with quendel --help.\n"},
        {"english",
         {"--list=ja"},
         2,
         "",
         "quendel: No value allowed after \"--list\".\nMore with quendel --help.\n"},
        {"english",
         {"--list", "datei"},
         2,
         "",
         "quendel: Unexpected argument: datei\nMore with quendel --help.\n"},
        {"english",
         {"--list", "--list-prefixes"},
         2,
         "",
         "quendel: Only one command at a time.\nMore with quendel --help.\n"},
        {"english",
         {"--prefix", "a", "--prefix", "b"},
         2,
         "",
         "quendel: --prefix is given more than once.\nMore with quendel --help.\n"},
        {"english",
         {"--prefix=", "--list"},
         2,
         "",
         "quendel: --prefix needs a folder.\nMore with quendel --help.\n"},
        {"english",
         {"--export", "x", "--account", "abc"},
         2,
         "",
         "quendel: --account needs an ICQ number.\nMore with quendel --help.\n"},
        {"english",
         {"--account", "123"},
         2,
         "",
         "quendel: --account applies only with --export or --import.\nMore with quendel "
         "--help.\n"},
        {"english",
         {"--export="},
         2,
         "",
         "quendel: --export and --import need a file name.\nMore with quendel --help.\n"},
        {"english", {"--list"}, 1, "", "No ICQ number found!\nSearched in: " + home + "/.wine\n"},
        {"english",
         {"--prefix", Arg(prefix), "--export", Arg(home + "/x"), "--account", "999"},
         1,
         "",
         "There is no account 999 in the Wine prefix " + prefix + ".\n"},
        {"deutsch",
         {"--prefix", Arg(prefix), "--export", Arg(home + "/x"), "--account", "999"},
         1,
         "",
         "Das Konto 999 gibt es in der Wine-Umgebung " + prefix + " nicht.\n"},
        {"english",
         {"--prefix", Arg(prefix), "--export", Arg(home + "/neu/")},
         1,
         "",
         "\"" + home + "/neu/\" is a folder, not a status file.\n"},
        {"english",
         {"--prefix", Arg(none), "--list"},
         1,
         "",
         "The folder " + none + " is no Wine prefix: it holds no user.reg and system.reg.\n"},
        {"deutsch",
         {"--prefix", Arg(none), "--list"},
         1,
         "",
         "Der Ordner " + none +
             " ist keine Wine-Umgebung: er enth\xC3\xA4lt keine user.reg und system.reg.\n"},
        {"english",
         {"--list"},
         1,
         "",
         "The Wine prefix chosen last, " + gone +
             ", is gone (it holds no user.reg and system.reg). Choose another one with --prefix "
             "DIR.\n",
         gone},
        {"deutsch",
         {"--list"},
         1,
         "",
         "Die zuletzt gew\xC3\xA4hlte Wine-Umgebung " + gone +
             " gibt es nicht mehr (sie enth\xC3\xA4lt keine user.reg und system.reg). Mit "
             "--prefix DIR w\xC3\xA4hlen Sie eine andere.\n",
         gone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(string(c.language) + " " + c.arguments.join(' ').toStdString());
        // Written anew for each case, so that neither the language nor the stored prefix of one
        // case reaches the next. The program reads the file at its start, which is why it has to
        // be there before the run.
        WriteAll(ProgramFolder() + "/Einst.ini", string("[Einstellungen]\r\n#04=") + c.language +
                                                     "\r\n[Wine]\r\n#01=" + c.storedPrefix +
                                                     "\r\n");
        const ProcessRun run = Quendel(c.arguments, home);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.out.substr(0, c.outStart.size()), c.outStart);
        EXPECT_EQ(run.err, c.err);
    }
    // A WINEPREFIX that is no prefix is named as such.
    WriteAll(ProgramFolder() + "/Einst.ini", "[Einstellungen]\r\n#04=english\r\n");
    // The settings file now has no stored prefix, so the variable alone names the folder. Its
    // error mentions WINEPREFIX, which the one for --prefix does not.
    const ProcessRun environment = Quendel({"--list"}, home, {{"WINEPREFIX", Arg(none)}});
    EXPECT_EQ(environment.code, 1);
    EXPECT_EQ(environment.err, "The folder " + none +
                                   " from WINEPREFIX is no Wine prefix: it holds no user.reg and "
                                   "system.reg.\n");
    // Nothing found: where the search looked.
    fs::remove_all(prefix);
    const ProcessRun nothing = Quendel({"--list-prefixes"}, home);
    EXPECT_EQ(nothing.code, 0);
    // Only the first line is compared here; the places that follow it are checked in full by
    // ListPrefixes_NothingFound_SaysWhereItLooked.
    EXPECT_EQ(nothing.err.substr(0, nothing.err.find('\n')),
              "No Wine prefix with ICQ accounts found. Searched in:");
    fs::remove(ProgramFolder() + "/Einst.ini");
}

TEST_F(CommandLineTest, ListWithoutAccounts_NamesThePrefixSearchedAndFails) {
    // No --prefix, no WINEPREFIX and no stored choice: the program falls back to .wine in the home
    // and names it although that folder does not exist.
    const ProcessRun run = Quendel({"--list"}, home);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    // The window's wording, its CR LF the console's LF.
    EXPECT_EQ(run.err, "Keine ICQ Nr. gefunden!\nGesucht in: " + home + "/.wine\n");
}

TEST_F(CommandLineTest, ListPrefixes_PathKindAndAccounts_BrokenOneWithReason) {
    const string bottle = home + "/.local/share/bottles/bottles/ICQ Fl\xC3\xA4sche";
    MakePrefix(bottle);
    MakePrefix(home + "/.wine-kaputt");
    // system.reg stays intact, so the folder still counts as a prefix and is listed with the
    // reason, not passed over as something else.
    WriteAll(home + "/.wine-kaputt/user.reg", "kaputt\n");
    const ProcessRun run = Quendel({"--list-prefixes"}, home);
    EXPECT_EQ(run.code, 0) << run.err;
    // The columns are separated by tabs: path, kind, number of accounts and, for the broken
    // prefix, the reason. The broken one counts 0 accounts, the bottle 2 (123456 and 222), and the
    // exit code remains 0. The fixture's own prefix is missing from the list because it lies in
    // none of the searched places.
    EXPECT_EQ(
        run.out,
        home + "/.wine-kaputt\tWine\t0\tDie Registry-Datei \"" + home +
            "/.wine-kaputt/user.reg\" ist keine g\xC3\xBCltige Wine-Registry-Datei: Ihre erste "
            "Zeile ist nicht \"WINE REGISTRY Version 2\".\n" +
            bottle + "\tBottles\t2\n");
}

// Nothing found is an empty list (exit 0); standard error says where the
// search looked.
TEST_F(CommandLineTest, ListPrefixes_NothingFound_SaysWhereItLooked) {
    fs::remove_all(prefix);
    const ProcessRun run = Quendel({"--list-prefixes"}, home);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The whole text is compared, order included, so a place added to the search needs its line
    // here too.
    EXPECT_EQ(run.err,
              "Keine Wine-Umgebung mit ICQ-Konten gefunden. Gesucht in:\n"
              "  " +
                  home +
                  "/.wine*\n"
                  "  " +
                  home +
                  "/.local/share/bottles/bottles/*\n"
                  "  " +
                  home +
                  "/.var/app/com.usebottles.bottles/data/bottles/bottles/*\n"
                  "  " +
                  home +
                  "/.config/lutris/games/*.yml\n"
                  "  " +
                  home +
                  "/.local/share/lutris/games/*.yml\n"
                  "  " +
                  home +
                  "/Games/*\n"
                  "  " +
                  home +
                  "/.PlayOnLinux/wineprefix/*\n"
                  "  " +
                  home + "/.cxoffice/*\n");
}

TEST_F(CommandLineTest, Export_EqualsWhatSpeichernWrites) {
    // The name is given without an extension; the program adds it, and the result is read below as
    // "von der Zeile.icq".
    const ProcessRun run =
        Quendel({"--prefix", Arg(prefix), "--export", Arg(home + "/von der Zeile")}, home);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "");

    MainWindowFixture fixture;
    // It has to follow the fixture, whose constructor installs the in-memory registry, and to
    // precede Show, whose start-up sequence reads the accounts.
    UseWinePrefix(prefix);
    fixture.Show();
    // The scripted file dialog hands out this name, so it must be queued before the action is
    // triggered.
    fixture.services.fileDialogs->names.push_back(home + "/vom Fenster.icq");
    fixture.form1->findChild<QAction*>("Speichern1")->trigger();
    EXPECT_TRUE(fixture.services.messages->shown.empty());
    EXPECT_EQ(ReadAll(home + "/von der Zeile.icq"), ReadAll(home + "/vom Fenster.icq"));
    // Two empty files would be equal as well. This text shows that entry 1 was really exported,
    // with its line break written as the visible characters \r\n.
    EXPECT_NE(ReadAll(home + "/von der Zeile.icq").find("Home\\r\\nA"), string::npos);
}

// Every value of the entry keys of an account's list, as the files hold them.
vector<string> ListValues(const string& prefixPath, const string& number) {
    RegistryStore store(std::make_shared<WineRegistry>(prefixPath));
    vector<string> values;
    for (int n = 1; n <= EntryCount; ++n) {
        // An entry without a key still yields a row such as "5 -", so a key present in only one of
        // two prefixes makes their lists differ.
        if (!store.OpenKeyReadOnly(EntryKeyPath(StatusListPathOf(number), n))) {
            values.push_back(std::to_string(n) + " -");
            continue;
        }
        // An existing key adds four rows in this order, so for entry 1 the LineNumber is at index
        // 0 and the Name at index 2. The type number is part of the row: the same text stored
        // under another type counts as a difference. For types other than integer and string only
        // the type is compared.
        for (const char* name : {"LineNumber", "On", "Name", "Description"}) {
            const RegDataInfo info = store.GetDataInfo(name);
            string text =
                std::to_string(n) + " " + name + " " + std::to_string(int(info.type)) + " ";
            if (info.type == RegDataType::Integer) text += std::to_string(store.ReadInteger(name));
            if (info.type == RegDataType::String) text += store.ReadString(name);
            values.push_back(text);
        }
    }
    return values;
}

// A backup without its date and time.
string WithoutTimes(string text) {
    for (const char* key : {"#DATE=", "#TIME="}) {
        // Cuts from the key to the end of its line, newline included: with the key at 10 and the
        // newline at 25, 25 + 1 - 10 = 16 characters go. On a last line without a newline, npos +
        // 1 wraps to 0, the count becomes huge and erase stops at the end of the text.
        const size_t at = text.find(key);
        if (at != string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    }
    return text;
}

TEST_F(CommandLineTest, Import_EqualsLadenThenApply_InTheHive) {
    // The source list uses entry 1 in full and only a title in entry 31, so both a complete entry
    // and one with parts left unset go through the import. Titles are Latin-1 here, with ü and ß
    // as one byte each.
    MemoryStatusTable table;
    table.SetTitle(1,
                   "Gr\xFC\xDF"
                   "e");
    table.SetMessage(1, "Zeile 1\r\nZeile 2");
    table.SetEnabled(1, true);
    table.SetTitle(31, "Einunddrei\xDFig");
    EntryState state;
    state[1] = 1;
    const string file = home + "/Neue Liste \xC3\xBC.icq";
    SaveStatusFile(file, table, state);
    // A second prefix made from the same files, so that command line and window start from equal
    // registries and what they write can be compared value by value.
    const string windowPrefix = home +
                                "/Fenster Pr\xC3\xA4"
                                "fix";
    MakePrefix(windowPrefix);

    const ProcessRun run =
        Quendel({"--prefix", Arg(prefix), "--import", Arg(file), "--account", "222"}, home);
    ASSERT_EQ(run.code, 0) << run.err;

    MainWindowFixture fixture;
    UseWinePrefix(windowPrefix);
    fixture.Show();
    // Account 222 picked in the selector, then Laden (without saving first)
    // and Änderungen übernehmen.
    auto* nn = fixture.form1->findChild<QComboBox*>("NN");
    // Setting the index does not emit activated, which Qt reserves for a choice made by the user.
    // The test therefore emits it itself, or the window would not learn of the switch to account
    // 222, second in the list.
    nn->setCurrentIndex(1);
    emit nn->activated(1);
    // Answer and file name are queued before the clicks that use them. No declines the question
    // whether to save before loading.
    fixture.services.messages->answers.push_back(MsgResult::No);
    fixture.services.fileDialogs->names.push_back(file);
    fixture.form1->findChild<QAction*>("Laden")->trigger();
    fixture.form1->findChild<QPushButton*>("Button1")->click();
    ASSERT_EQ(fixture.services.messages->shown.size(), 1u);  // the question before loading

    const vector<string> imported = ListValues(prefix, "222");
    EXPECT_EQ(imported, ListValues(windowPrefix, "222"));
    // A row reads entry, value name, type number, value. Type 3 is the integer type here, as the
    // value after it is appended only for that type, and entry 1 has the LineNumber 1.
    EXPECT_EQ(imported[0], "1 LineNumber 3 1");
    // ICQ keeps the umlauts as their UTF-8 bytes in ANSI text.
    EXPECT_EQ(imported[2],
              "1 Name 1 Gr\xC3\xBC\xC3\x9F"
              "e");
    // The import named account 222, so the other account must come out the same in both prefixes
    // as well.
    EXPECT_EQ(ListValues(prefix, "123456"), ListValues(windowPrefix, "123456"));
    // Each way makes its backup in its own program folder. They are written at different moments,
    // so date and time are taken out before the comparison.
    EXPECT_EQ(WithoutTimes(ReadAll(ProgramFolder() + "/Backup/1.icq")),
              WithoutTimes(ReadAll(fixture.programDir.path().toStdString() + "/Backup/1.icq")));
}

TEST_F(CommandLineTest, ImportOfNoStatusFile_ChangesNothing_SaysWhatTheWindowSays) {
    const string file = home + "/kein Status.icq";
    WriteAll(file, "[Irgendwas]\r\n#01=2\r\n");
    // Taken before the run, so that the comparison below catches even a rewrite of the file with
    // the same entries in another form.
    const string before = ReadAll(prefix + "/user.reg");
    const ProcessRun run = Quendel({"--prefix", Arg(prefix), "--import", Arg(file)}, home);
    EXPECT_EQ(run.code, 1);
    // The message is the file's name without its folder, then the window's text. That text is held
    // as Latin-1 and printed as UTF-8, so the expected string is converted the same way.
    EXPECT_EQ(
        run.err,
        "kein Status.icq " +
            QString::fromLatin1(MessageTexts::BuiltIn("#m05").c_str()).toUtf8().toStdString() +
            "\n");
    EXPECT_EQ(ReadAll(prefix + "/user.reg"), before);
    // The file is refused before the step that makes a backup, so not even the folder appears.
    EXPECT_FALSE(fs::exists(ProgramFolder() + "/Backup"));
}

TEST_F(CommandLineTest, ImportOfAMissingFile_SaysItCannotBeRead_ChangesNothing) {
    const string file = home + "/vertippt.icq";
    const string before = ReadAll(prefix + "/user.reg");
    const ProcessRun run = Quendel({"--prefix", Arg(prefix), "--import", Arg(file)}, home);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "Die Datei \"" + file +
                           "\" kann nicht gelesen werden: Die Datei oder der Ordner ist nicht "
                           "vorhanden\n");
    EXPECT_EQ(ReadAll(prefix + "/user.reg"), before);
    // As with a file that is no status file, the failure comes before a backup is made.
    EXPECT_FALSE(fs::exists(ProgramFolder() + "/Backup"));
}

// A named pipe where the program expects a file is never waited on, and a
// status file past the size limit is never read: each is the file error
// naming it, the command ends with 1 and nothing is written.
TEST_F(CommandLineTest, PipesAndOversizedFiles_AreTheFileErrorNamingThem) {
    const string reason = "Unter diesem Namen steht keine gew\xC3\xB6hnliche Datei";
    const string pipe = home + "/status pipe.icq";
    const string big = home + "/gro\xC3\x9F.icq";
    MakeNamedPipe(pipe);
    WriteAll(big, "[Statusdatei]\r\n#01=1\r\n");
    // Grows the file to one byte over the limit. Its beginning remains a proper status file, so
    // the size is the only reason left to refuse it.
    fs::resize_file(big, kMaxProfileFileBytes + 1);
    const string before = ReadAll(prefix + "/user.reg");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QStringList arguments;
        string err;
    };
    const vector<Case> cases = {
        {"import of a pipe",
         [] {},
         {"--prefix", Arg(prefix), "--import", Arg(pipe)},
         "Die Datei \"" + pipe + "\" kann nicht gelesen werden: " + reason + "\n"},
        {"import past the size limit",
         [] {},
         {"--prefix", Arg(prefix), "--import", Arg(big)},
         "Die Datei \"" + big + "\" kann nicht gelesen werden: Die Datei ist zu gro\xC3\x9F\n"},
        {"user.reg of ~/.wine",
         [&] {
             // Only user.reg is a pipe. With a regular system.reg beside it the folder still looks
             // like a prefix, and the run gets as far as reading user.reg.
             fs::create_directories(home + "/.wine");
             MakeNamedPipe(home + "/.wine/user.reg");
             WriteAll(home + "/.wine/system.reg", ReadAll(FixturePath("system.reg")));
         },
         {"--list"},
         "Die Registry-Datei \"" + home + "/.wine/user.reg\" kann nicht gelesen werden: " + reason +
             ".\n"},
        {"Einst.ini",
         [] { MakeNamedPipe(ProgramFolder() + "/Einst.ini"); },
         {"--prefix", Arg(prefix), "--list"},
         "Die Datei \"" + ProgramFolder() + "/Einst.ini\" kann nicht gelesen werden: " + reason +
             "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What a case arranges stays for the following ones. The pipe in place of Einst.ini would
        // fail each later run, so that case comes last; it names its prefix, so the pipe in .wine
        // does not matter to it.
        c.arrange();
        // Opening a pipe for reading blocks until someone writes to it. A program that did so
        // would run into the 60 s limit of Quendel and give -1 instead of 1.
        const ProcessRun run = Quendel(c.arguments, home);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(ReadAll(prefix + "/user.reg"), before);
    EXPECT_FALSE(fs::exists(ProgramFolder() + "/Backup"));
    // The program folder is shared and the search below reads the settings too, so the pipe has to
    // go first.
    fs::remove(ProgramFolder() + "/Einst.ini");
    // The search for prefixes passes over the folder with the pipe.
    const ProcessRun list = Quendel({"--list-prefixes"}, home);
    EXPECT_EQ(list.code, 0) << list.err;
}

TEST_F(CommandLineTest, StoredChoice_IsUsedWhenNothingElseDecides) {
    // No option is given and Quendel takes WINEPREFIX out of the environment, so only this entry
    // can lead to the fixture's prefix, which lies outside the searched places.
    WriteAll(ProgramFolder() + "/Einst.ini", "[Wine]\r\n#01=" + prefix + "\r\n");
    const ProcessRun run = Quendel({"--list"}, home);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "123456\tHome (123456)\n222\t (222)\n");
}

TEST_F(CommandLineTest, WhileAWineServerRuns_ListAndImportGoThroughThatWine) {
    // Debian's Wine names its server folder in $WINEPREFIX/wineserver; a fake
    // "wine" first on PATH runs the stand-in agent, whose registry (what the
    // running Wine holds) is kept in the file "state".
    const string tmp = home + "/tmp";
    const string fake = home + "/fake";
    fs::create_directories(fake + "/bin");
    WriteAll(prefix + "/wineserver", "wine-test-server\n");
    // The path is put together from TMPDIR, the name in the prefix's wineserver file and a folder
    // name derived from the prefix. The program must arrive at the same one to find the lock.
    const string serverDir = tmp + "/wine-test-server/" + WineServerFolderName(prefix);
    fs::create_directories(serverDir);
    WriteAll(fake + "/bin/wine",
             "#!/bin/sh\n"
             "echo \"$*\" >> \"$FAKE_WINE/log\"\n"
             "exec \"" QUENDEL_STANDIN_AGENT "\" --state \"$FAKE_WINE/state\"\n");
    // Without the execute bit the script would not be run as "wine" from PATH.
    fs::permissions(fake + "/bin/wine", fs::perms::owner_all);
    const auto key = [](const std::u16string& path) {
        return agent::KeyRef{AGENT_ROOT_CURRENT_USER, AGENT_VIEW_NATIVE, path};
    };
    const std::u16string owners = u"Software\\Mirabilis\\ICQ\\NewOwners";
    agent::Request seed;
    seed.op = AGENT_OP_APPLY;
    // The data are raw registry bytes, type 4 being a DWORD and type 1 a string. The number is
    // little-endian: 40 e2 01 00 is 0x0001E240 = 123456. The name is UTF-16, seven letters and a
    // NUL of two bytes each, 16 in all.
    seed.changes = {
        {AGENT_CHANGE_SET, key(owners), u"LastOwner", {4, string("\x40\xe2\x01\x00", 4)}},
        {AGENT_CHANGE_SET,
         key(owners + u"\\123456"),
         u"Name",
         {1, string("L\0a\0u\0f\0e\0n\0d\0\0\0", 16)}},
    };
    WriteAll(fake + "/state", agent::Frame(agent::EncodeRequest(seed)));
    // The fake folder comes first on PATH so that its "wine" hides an installed one. TMPDIR moves
    // the search for the server folder into the test's home, and FAKE_WINE tells the script where
    // log and state are.
    const vector<std::pair<QString, QString>> environment = {
        {"PATH", Arg(fake + "/bin:") + qEnvironmentVariable("PATH")},
        {"TMPDIR", Arg(tmp)},
        {"FAKE_WINE", Arg(fake)},
    };
    MemoryStatusTable table;
    table.SetTitle(2,
                   "Gr\xFC\xDF"
                   "e");
    EntryState state;
    const string file = home + "/Liste.icq";
    SaveStatusFile(file, table, state);
    const string before = ReadAll(prefix + "/user.reg");

    // The held lock is what makes the server look alive. It has to last through both runs, so the
    // object stays in the scope of the test; without it the program would work on the files.
    LockHolder lock(serverDir + "/lock");
    ASSERT_TRUE(lock.locked());
    const ProcessRun list = Quendel({"--prefix", Arg(prefix), "--list"}, home, environment);
    EXPECT_EQ(list.code, 0) << list.err;
    // The name "Laufend" exists only in the seeded state, which shows that the answer came through
    // the agent.
    EXPECT_EQ(list.out, "123456\tLaufend (123456)\n");  // the files name "Home" and 222 too
    const ProcessRun import =
        Quendel({"--prefix", Arg(prefix), "--import", Arg(file)}, home, environment);
    EXPECT_EQ(import.code, 0) << import.err;

    EXPECT_EQ(ReadAll(prefix + "/user.reg"), before);  // the server would overwrite the files
    // What the running Wine holds now. ICQ keeps the umlauts as their UTF-8
    // bytes in ANSI text.
    agent::AgentProcess standin({QUENDEL_STANDIN_AGENT, "--state", fake + "/state"}, {});
    agent::Request get;
    get.op = AGENT_OP_LIST_VALUES;
    get.key = key(owners + u"\\123456\\CustomStatusList\\2");
    const agent::Answer entry = agent::DecodeAnswer(
        get.op, standin.Exchange(agent::EncodeRequest(get), std::chrono::seconds(5)));
    ASSERT_EQ(entry.status, AGENT_OK);
    // Each byte of the UTF-8 text becomes one UTF-16 character by way of Windows-1252: ü (c3 bc)
    // gives U+00C3 U+00BC, ß (c3 9f) gives U+00C3 U+0178, as 9f is Ÿ there. With G, r, e and the
    // NUL that makes 8 characters or 16 bytes. The unset message is stored as a lone NUL, and On
    // as 0.
    const vector<agent::NamedValue> expected = {
        {u"LineNumber", {4, string("\x02\0\0\0", 4)}},
        {u"On", {4, string(4, '\0')}},
        {u"Name", {1, string("G\0r\0\xc3\0\xbc\0\xc3\0\x78\x01\x65\0\0\0", 16)}},
        {u"Description", {1, string(2, '\0')}},
    };
    EXPECT_EQ(entry.values, expected);
    EXPECT_NE(ReadAll(fake + "/log").find("/quendel-agent64.exe"), string::npos);
}

TEST(CommandLineParseTest, SessionRestoreOfTheDesktop_OpensTheWindow) {
    // Desktop session managers restart a Qt program with -session and an id. That must not be
    // taken for a wrong option, neither alone nor after an option of the program. The lists begin
    // with the program's name, as argv does.
    for (const QStringList& arguments :
         {QStringList{"ICQ-Quendel", "-session", "10d5f0e7a3000173"},
          QStringList{"ICQ-Quendel", "--prefix", "/p", "-session", "10d5f0e7a3000173"}}) {
        const CommandLineRequest request = ParseCommandLine(arguments);
        EXPECT_EQ(request.usageErrorKey, "") << arguments.join(' ').toStdString();
        EXPECT_EQ(request.command, CommandLineCommand::Window);
    }
}

// The errors of Qt's parser come in the program's words, not in English.
TEST(CommandLineParseTest, ParserErrorsAreGerman) {
    const struct {
        QStringList arguments;
        std::string error;
    } cases[] = {
        {{"ICQ-Quendel", "--bunt"}, "Unbekannte Option \"bunt\"."},
        {{"ICQ-Quendel", "--bunt", "-x"}, "Unbekannte Optionen: bunt, x."},
        {{"ICQ-Quendel", "--export"}, "Nach \"--export\" fehlt ein Wert."},
        {{"ICQ-Quendel", "--list=ja"}, "Nach \"--list\" ist kein Wert erlaubt."},
    };
    // Parsed in the test's own process, so the error is checked without starting the program.
    // Several unknown options are gathered into one message, without their dashes.
    for (const auto& c : cases) {
        EXPECT_EQ(UsageErrorText(ParseCommandLine(c.arguments)), c.error)
            << c.arguments.join(' ').toStdString();
    }
}

TEST(CommandLineHelpTest, ManualPageNamesEveryOptionOfTheHelp) {
    const string manual = ReadAll(QUENDEL_SOURCE_DIR "/docs/quendel.1");
    // Stops here if the page is empty, instead of reporting each option as missing from it.
    ASSERT_FALSE(manual.empty());
    const string help = CommandLineHelp();
    for (const CommandLineOption& option : CommandLineOptions()) {
        EXPECT_NE(help.find(option.names), string::npos) << option.names;
        // The manual page writes "-" as "\-".
        string roff;
        // So "--list" is looked up as "\-\-list". The names of an option are searched for as one
        // string, which means that the page must also list them in the same order and with the
        // same separator.
        for (const char c : option.names) roff += c == '-' ? string("\\-") : string(1, c);
        EXPECT_NE(manual.find(roff), string::npos) << option.names;
        if (!option.valueName.empty()) {
            EXPECT_NE(manual.find(option.valueName), string::npos);
        }
    }
}

// What bash offers after the words typed (the last one being completed),
// with the completion file loaded as bash-completion loads it.
vector<string> BashCompletes(const vector<string>& words) {
    // Sets by hand the variables bash fills when Tab is pressed, calls the completion function and
    // prints its offers one to a line. The words stand in single quotes, which keeps blanks intact
    // but means that a word must not hold an apostrophe.
    string script = "source '" QUENDEL_SOURCE_DIR
                    "/packaging/quendel.bash-completion'\n"
                    "COMP_WORDS=(";
    for (const string& word : words) script += " '" + word + "'";
    // COMP_CWORD is the index of the word being completed, here the last: for "quendel", "--li" it
    // is 2 - 1 = 1.
    script += " )\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
              "\n_quendel\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
    QProcess bash;
    bash.start("bash", {"-c", QString::fromStdString(script)});
    EXPECT_TRUE(bash.waitForFinished(30000));
    vector<string> offered;
    for (const QByteArray& line : bash.readAllStandardOutput().split('\n')) {
        // printf prints an empty line when nothing is offered, and the output ends with a newline;
        // neither is an offer.
        if (!line.isEmpty()) offered.push_back(line.toStdString());
    }
    // The order of the offers is of no interest, so they are sorted, and expected lists must be in
    // byte order too.
    std::sort(offered.begin(), offered.end());
    return offered;
}

TEST(CommandLineCompletionTest, BashOffersTheOptionsAndFoldersAfterPrefix) {
    // Every option of the help, and nothing else.
    vector<string> options;
    for (const CommandLineOption& option : CommandLineOptions()) {
        // An option's names are one string joined by ", ", while bash offers them singly.
        for (const QString& name : QString::fromStdString(option.names).split(", ")) {
            options.push_back(name.toStdString());
        }
    }
    std::sort(options.begin(), options.end());
    EXPECT_EQ(BashCompletes({"quendel", ""}), options);
    EXPECT_EQ(BashCompletes({"quendel", "--li"}), (vector<string>{"--list", "--list-prefixes"}));
    EXPECT_EQ(BashCompletes({"quendel", "--prefix", "/p", "--ex"}), vector<string>{"--export"});

    // After --prefix only folders, blanks and umlauts included.
    QTemporaryDir dir;
    const string root = dir.path().toStdString();
    fs::create_directories(root +
                           "/Wine Pr\xC3\xA4"
                           "fix");
    fs::create_directories(root + "/Wine-Flasche");
    WriteAll(root + "/Wine-Notiz.txt", "");
    // The text file begins with the same letters and must be left out. In the expected list the
    // name with the blank comes first, as a blank sorts before "-".
    EXPECT_EQ(BashCompletes({"quendel", "--prefix", root + "/Wi"}),
              (vector<string>{root + "/Wine Pr\xC3\xA4"
                                     "fix",
                              root + "/Wine-Flasche"}));
    // After --import any file.
    EXPECT_EQ(BashCompletes({"quendel", "--import", root + "/Wine-N"}),
              vector<string>{root + "/Wine-Notiz.txt"});
}

TEST(CommandLineHelpTest, HelpFitsAnEightyColumnTerminal_WithEveryDescriptionWhole) {
    TestServices services;
    for (const char* language : {"deutsch", "english"}) {
        SCOPED_TRACE(language);
        Languages languages;
        languages.FindLanguageFiles(QUENDEL_SOURCE_DIR "/LNG", "*.lng");
        // Applying a language also sets the texts of windows. There are none here, so this sink
        // drops them and only the texts the help is made of take effect.
        struct : TextSink {
            void SetText(const LanguageTarget&, const std::string&) override {}
        } noWindows;
        ASSERT_TRUE(languages.Apply(language, noWindows));
        const QString help = QString::fromStdString(CommandLineHelp());
        for (const QString& line : help.split(QLatin1Char('\n'))) {
            // Counted on the QString, where an umlaut is one character; in UTF-8 bytes a line with
            // umlauts would seem longer than it is on the terminal.
            EXPECT_LE(line.size(), 80) << line.toStdString();
        }
        // A description's lines joined again give the description.
        const string joined = QString(help).replace(QStringLiteral("\n      "), " ").toStdString();
        for (const CommandLineOption& option : CommandLineOptions()) {
            // The blank before and the newline after it make sure that the description stands
            // there complete, with nothing cut off or added at its end.
            EXPECT_NE(joined.find(" " + option.description + "\n"), string::npos) << option.names;
        }
    }
    // The texts are shared by the whole process, so the language applied last would otherwise show
    // up in later tests.
    Texts().Reset();
}

}  // namespace

// Wine in a Flatpak or a sandbox keeps its server folder in a /tmp of its
// own. The window reads the files, says that they may be older than what
// that Wine holds and names it; an apply and an import write nothing and
// name it too.
TEST(HiddenWineTest, AWineWithItsOwnTmp_IsNamed_AndNothingIsWrittenBehindIt) {
    // Outside /tmp, where that Wine sees the prefix too.
    string root = (fs::current_path() / "hidden-wine-XXXXXX").string();
    // mkdtemp replaces the X characters in the string itself, so root names the new folder only
    // from here on and the prefix path must be built afterwards.
    ASSERT_TRUE(::mkdtemp(root.data()));
    const string prefix = root + "/prefix";
    MakePrefix(prefix);
    // This test does not use the CommandLineTest fixture and so has to clear the shared Backup
    // folder itself.
    fs::remove_all(ProgramFolder() + "/Backup");
    const string hive = ReadAll(prefix + "/user.reg");
    {
        // The block ends the life of the server and of the window before the folder they use is
        // deleted.
        SandboxedWineServer wine(prefix);
        if (!wine.skipReason().empty()) {
            // GTEST_SKIP leaves the test at once, so the folder has to be removed before it.
            fs::remove_all(root);
            GTEST_SKIP() << wine.skipReason();
        }
        // The same wording, process number included, is looked for in the window's notice, in the
        // message after the apply and in the command's error text.
        const string named = "wineserver (Prozess " + std::to_string(wine.pid()) +
                             ", in einer Sandbox mit eigenem /tmp)";

        MainWindowFixture fixture;
        UseWinePrefix(prefix);
        fixture.Show();
        TForm1& form1 = *fixture.form1;
        EXPECT_EQ(form1.Title(1), "Home\r\nA\xFCz");  // from the files
        const auto* notice = form1.findChild<QLabel*>("WineHinweis");
        ASSERT_NE(notice, nullptr);
        EXPECT_TRUE(notice->isVisible());
        EXPECT_NE(notice->text().toStdString().find(named), string::npos)
            << notice->text().toStdString();
        // An edit is made first, so that the button has a change to apply and the refusal is put
        // to the test.
        form1.SetTitle(1, "Neu");
        form1.findChild<QPushButton*>("Button1")->click();
        auto& shown = fixture.services.messages->shown;
        // Checked with ASSERT because the next line reads the first message.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].text.find(named), string::npos) << shown[0].text;
        EXPECT_EQ(ReadAll(prefix + "/user.reg"), hive);
        // The apply is refused before the backup step, so there is no backup of a change that was
        // not made.
        EXPECT_FALSE(fs::exists(fixture.programDir.path().toStdString() + "/Backup/1.icq"));

        MemoryStatusTable table;
        table.SetTitle(1, "Neu");
        EntryState state;
        SaveStatusFile(root + "/Liste.icq", table, state);
        const ProcessRun import =
            Quendel({"--prefix", Arg(prefix), "--import", Arg(root + "/Liste.icq")}, root);
        EXPECT_EQ(import.code, 1);
        EXPECT_NE(import.err.find(named), string::npos) << import.err;
        EXPECT_EQ(ReadAll(prefix + "/user.reg"), hive);
        EXPECT_FALSE(fs::exists(ProgramFolder() + "/Backup/1.icq"));
    }
    fs::remove_all(root);
}

// A status file name that is a folder, or ends in "/", is refused with exit
// 1: nothing lands beside the folder (DIR.icq) or hidden inside it (DIR/.icq).
TEST_F(CommandLineTest, AStatusFileNameThatIsAFolder_IsRefused) {
    fs::create_directories(home + "/Ordner");
    const string hive = ReadAll(prefix + "/user.reg");
    for (const char* command : {"--export", "--import"}) {
        // Covers an existing folder without and with a slash at its end, and a name with a slash
        // whose folder does not exist. The last is refused for its form alone.
        for (const string& file : {home + "/Ordner", home + "/Ordner/", home + "/neu/"}) {
            const ProcessRun run = Quendel({"--prefix", Arg(prefix), command, Arg(file)}, home);
            EXPECT_EQ(run.code, 1) << command << " " << file;
            EXPECT_NE(run.err.find("ist ein Ordner, keine Statusdatei."), string::npos) << run.err;
        }
    }
    EXPECT_FALSE(fs::exists(home + "/Ordner.icq"));
    EXPECT_TRUE(fs::is_empty(home + "/Ordner"));
    // The refused export must not have created the folder it was given.
    EXPECT_FALSE(fs::exists(home + "/neu"));
    EXPECT_EQ(ReadAll(prefix + "/user.reg"), hive);
}

// A WINEPREFIX that is no prefix is the same error as --prefix naming one;
// a prefix chosen last in the window that has gone is an error naming it
// and pointing at --prefix, never another prefix taken without a word.
TEST_F(CommandLineTest, PrefixThatIsNone_OrChosenPrefixGone_IsAnErrorNamingIt) {
    MakePrefix(home + "/.wine-andere");  // what the search would fall back to
    const string none = home + "/nichts";
    const ProcessRun byOption = Quendel({"--prefix", Arg(none), "--list"}, home);
    const ProcessRun byEnvironment = Quendel({"--list"}, home, {{"WINEPREFIX", Arg(none)}});
    // Both errors are checked by the parts they share, since the one for the variable has a
    // mention of WINEPREFIX in between.
    for (const ProcessRun* run : {&byOption, &byEnvironment}) {
        EXPECT_EQ(run->code, 1);
        EXPECT_EQ(run->out, "");
        EXPECT_NE(run->err.find("Der Ordner " + none), string::npos) << run->err;
        EXPECT_NE(run->err.find("ist keine Wine-Umgebung"), string::npos) << run->err;
    }

    const string gone = home + "/.local/share/bottles/bottles/Umbenannt";
    WriteAll(ProgramFolder() + "/Einst.ini", "[Wine]\r\n#01=" + gone + "\r\n");
    const ProcessRun list = Quendel({"--list"}, home);
    EXPECT_EQ(list.code, 1);
    EXPECT_EQ(list.out, "");
    EXPECT_NE(list.err.find(gone + " gibt es nicht mehr"), string::npos) << list.err;
    EXPECT_NE(list.err.find("--prefix"), string::npos) << list.err;
    // The settings still name the folder that is gone. An explicit --prefix goes before the stored
    // choice, so the way out that the error suggests works.
    const ProcessRun chosen = Quendel({"--prefix", Arg(prefix), "--list"}, home);
    EXPECT_EQ(chosen.code, 0) << chosen.err;
}
