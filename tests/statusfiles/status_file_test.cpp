/*
 * Saves and loads status files through SaveStatusFile, LoadStatusFile, SaveCommand and
 * LoadCommand, working on real files in a temporary folder. Tests queue file names and answers in
 * the fixture's TestServices before a command runs, and afterwards read from it which dialogs were
 * opened and which messages were shown. NumberedTable gives each entry its own texts, so a
 * mixed-up entry shows when tables are compared. A derived fixture puts an InjectedFiles object
 * into the service slot and runs its tests twice, once for a read-only folder and once for a full
 * disk.
 */
#include "status_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

#include "error.h"
#include "handler_guard.h"
#include "injected_files.h"
#include "message_texts.h"
#include "program_dir.h"
#include "test_services.h"

namespace {

// Bytes 1 to 255 in ascending order, without the zero byte. The counter is an int because an
// unsigned char can never exceed 0xFF, so the loop would not end.
std::string AllBytes() {
    std::string text;
    for (int b = 1; b <= 0xFF; ++b) text += static_cast<char>(b);
    return text;
}

// The same bytes from 255 down to 1, so each byte gets the opposite neighbours and the text starts
// and ends differently. The named copy is needed: rbegin and rend must belong to one string, and
// two calls of AllBytes would give two.
std::string AllBytesBackwards() {
    const std::string forwards = AllBytes();
    return std::string(forwards.rbegin(), forwards.rend());
}

// A table whose entry n has the title "Titel n", the message "Nachricht n"
// and entries 1, 4, 7, ... ticked.
MemoryStatusTable NumberedTable() {
    MemoryStatusTable table;
    for (int n = 1; n <= EntryCount; ++n) {
        table.SetTitle(n, "Titel " + std::to_string(n));
        table.SetMessage(n, "Nachricht " + std::to_string(n));
        table.SetEnabled(n, n % 3 == 1);
    }
    return table;
}

// Entries are numbered from 1. EXPECT is used instead of ASSERT so that one run reports all
// differing entries, each with its number.
void ExpectSameTable(const StatusTable& expected, const StatusTable& actual) {
    for (int n = 1; n <= EntryCount; ++n) {
        EXPECT_EQ(expected.Title(n), actual.Title(n)) << "title " << n;
        EXPECT_EQ(expected.Message(n), actual.Message(n)) << "message " << n;
        EXPECT_EQ(expected.Enabled(n), actual.Enabled(n)) << "check box " << n;
    }
}

class StatusFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with paths
        // built from a folder that could not be created.
        ASSERT_TRUE(temp.isValid());
        Texts().Reset();
    }

    std::string Path(const std::string& name) const {
        return JoinPath(temp.path().toStdString(), name);
    }
    // Hidden files are listed too, so a leftover temporary file would be noticed. Subfolders and
    // their contents are not listed. The sort is by byte value, which puts "liste.ICQ.icq" before
    // "liste.icq".
    std::vector<std::string> FilesInTemp() const {
        std::vector<std::string> names;
        for (const QString& name : QDir(temp.path()).entryList(QDir::Files | QDir::Hidden))
            names.push_back(name.toStdString());
        std::sort(names.begin(), names.end());
        return names;
    }

    TestServices services;
    // Its destructor removes the folder with whatever a test left in it.
    QTemporaryDir temp;
};

TEST_F(StatusFileTest, SaveCommand_AppendsIcqUnlessTheExtensionIsExactlyIcq) {
    struct Case {
        std::string chosen;
        std::string written;
    };
    const Case cases[] = {
        {"liste", "liste.icq"},
        {"liste.icq", "liste.icq"},
        {"liste.ICQ", "liste.ICQ.icq"},
        {"liste.txt", "liste.txt.icq"},
        {"ordner.icq/liste", "ordner.icq/liste.icq"},  // a dot in a folder does not count
    };
    ASSERT_TRUE(QDir(temp.path()).mkdir("ordner.icq"));
    const MemoryStatusTable table = NumberedTable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        services.fileDialogs->names.push_back(Path(c.chosen));
        SaveCommand(nullptr, table, EntryState{});
        EXPECT_NE(ReadAll(Path(c.written)).find("#01=1"), std::string::npos);
    }
    // Five cases leave three files here: "liste" and "liste.icq" both write liste.icq, the second
    // save going over the first, and the last case writes into the subfolder, which FilesInTemp
    // does not list.
    EXPECT_EQ((std::vector<std::string>{"liste.ICQ.icq", "liste.icq", "liste.txt.icq"}),
              FilesInTemp());
    // Must be an ASSERT, because the next lines index the list.
    ASSERT_EQ(services.fileDialogs->opened.size(), std::size(cases));
    EXPECT_EQ(FileDialogKind::Save, services.fileDialogs->opened[0].first);
    EXPECT_EQ("*.icq|*.icq", services.fileDialogs->opened[0].second);
}

TEST_F(StatusFileTest, SaveCommand_CancelledWritesNothing) {
    // An empty name is how the dialog reports that the user cancelled.
    services.fileDialogs->names.push_back("");
    SaveCommand(nullptr, NumberedTable(), EntryState{});
    EXPECT_TRUE(FilesInTemp().empty());
    EXPECT_TRUE(services.messages->shown.empty());
}

// A name that is a folder, or ends in "/", names no status file: saving
// writes nothing (neither beside the folder nor hidden inside it) and says
// why; loading says why and leaves the table.
TEST_F(StatusFileTest, AFolderNameIsRefusedEverywhereAStatusFileNameIsTaken) {
    ASSERT_TRUE(QDir(temp.path()).mkdir("ordner"));
    ASSERT_TRUE(QDir(temp.path()).mkdir("ordner.icq"));
    // Four forms: an existing folder, the same with a slash, a slash after a name that does not
    // exist, and a folder that already has the extension.
    const std::vector<std::string> names = {Path("ordner"), Path("ordner") + "/", Path("neu") + "/",
                                            Path("ordner.icq")};
    const MemoryStatusTable table = NumberedTable();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The message quotes the name as it was chosen. For "ordner" it does not say "ordner.icq",
        // although that is a folder too, so the refusal applies to the name before an extension is
        // added.
        const std::string expected = "\"" + name + "\" ist ein Ordner, keine Statusdatei.";
        services.fileDialogs->names.push_back(name);
        try {
            SaveCommand(nullptr, table, EntryState{});
            // Not fatal, so the remaining checks and names still run.
            ADD_FAILURE() << "saved";
        } catch (const PlatformError& e) {
            EXPECT_EQ(e.what(), expected);
        }
        EXPECT_THROW(SaveStatusFile(name, table, EntryState{}), PlatformError);

        MemoryStatusTable loaded = NumberedTable();
        loaded.SetTitle(1, "bleibt");
        // Cleared for each name, because the checks below expect exactly one message at index 0.
        services.messages->shown.clear();
        EXPECT_FALSE(LoadStatusFile(name, loaded));
        ASSERT_EQ(services.messages->shown.size(), 1u);
        EXPECT_EQ(services.messages->shown[0].text, expected);
        EXPECT_EQ(loaded.Title(1), "bleibt");
    }
    EXPECT_TRUE(FilesInTemp().empty());
    // Hidden and system entries count as content here. Without NoDotAndDotDot the entries "." and
    // ".." would count as well, and no folder would ever be empty.
    EXPECT_TRUE(
        QDir(QString::fromStdString(Path("ordner")))
            .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("neu"))));
}

TEST_F(StatusFileTest, Save_NewFileHasTheHeaderThenEntriesInOrderAsPlainLines) {
    const MemoryStatusTable table = NumberedTable();
    EntryState state;
    // Gives the values 0, 1 and 2 in turn. Entry 32 would get 2 but is then set to -5, which shows
    // that negative numbers are written in plain decimal too.
    for (int n = 1; n <= EntryCount; ++n) state[n] = n % 3;
    state[32] = -5;
    // An empty title is stored as a present, empty key.
    MemoryStatusTable withEmpty = table;
    withEmpty.SetTitle(2, "");

    SaveStatusFile(Path("neu.icq"), withEmpty, state);

    // The whole file is compared byte for byte, so line ends, key order and the absence of blank
    // lines are all fixed. Entry 1 becomes "[1]", "a=Titel 1", "b=Nachricht 1", "c=1"; entry 2 has
    // "a=" with nothing after it and "c=2".
    std::string expected = "[Statusdatei]\r\n#01=1\r\n";
    for (int n = 1; n <= EntryCount; ++n) {
        expected += "[" + std::to_string(n) + "]\r\n";
        expected += "a=" + withEmpty.Title(n) + "\r\n";
        expected += "b=" + withEmpty.Message(n) + "\r\n";
        expected += "c=" + std::to_string(state[n]) + "\r\n";
    }
    EXPECT_EQ(expected, ReadAll(Path("neu.icq")));
}

TEST_F(StatusFileTest, Save_StoresEntryStateNotTheCheckBoxes) {
    MemoryStatusTable table;
    table.SetEnabled(1, true);  // ticked on screen after the last read
    EntryState state;
    state[1] = 0;
    state[2] = 1;  // enabled in ICQ's data, unticked on screen
    state[3] = 2;
    SaveStatusFile(Path("s.icq"), table, state);

    // Starts with no box ticked. Loading does not untick boxes, so the two EXPECT_FALSE checks
    // depend on this fresh table.
    MemoryStatusTable loaded;
    ASSERT_TRUE(LoadStatusFile(Path("s.icq"), loaded));
    EXPECT_FALSE(loaded.Enabled(1));
    EXPECT_TRUE(loaded.Enabled(2));
    EXPECT_FALSE(loaded.Enabled(3));
    const std::string file = ReadAll(Path("s.icq"));
    // The 2 is stored as it is and not reduced to 0 or 1, even though loading does not tick the
    // box for it.
    EXPECT_NE(file.find("[3]\r\na=\r\nb=\r\nc=2\r\n"), std::string::npos) << file;
}

TEST_F(StatusFileTest, Save_OverAnExistingFileReplacesItsKeysAndKeepsTheRest) {
    WriteAll(Path("alt.icq"),
             "; von Hand\r\n"
             "[Statusdatei]\r\n#DATE=1.2.2003\r\n#01=0\r\n#TIME=4:5:6\r\n"
             "[1]\r\na=alt\r\nz=bleibt\r\nc=1\r\n"
             "[Andere]\r\nk=v\r\n");
    const MemoryStatusTable table = NumberedTable();
    SaveStatusFile(Path("alt.icq"), table, EntryState{});

    const std::string file = ReadAll(Path("alt.icq"));
    // Finding the text at position 0 means that the file starts with it. Existing keys change in
    // place (a, c, #01), the unknown key z, the comment and the foreign section stay, the missing
    // key b goes to the end of its section, and new sections such as [2] follow the last existing
    // one.
    EXPECT_EQ(0u,
              file.find("; von Hand\r\n[Statusdatei]\r\n#DATE=1.2.2003\r\n#01=1\r\n#TIME=4:5:6\r\n"
                        "[1]\r\na=Titel 1\r\nz=bleibt\r\nc=0\r\nb=Nachricht 1\r\n"
                        "[Andere]\r\nk=v\r\n[2]\r\n"))
        << file;
    MemoryStatusTable loaded;
    ASSERT_TRUE(LoadStatusFile(Path("alt.icq"), loaded));
    for (int n = 1; n <= EntryCount; ++n) EXPECT_EQ(table.Title(n), loaded.Title(n));
}

TEST_F(StatusFileTest, RoundTrip_KeepsEveryTextExactly) {
    // Texts that a plain INI line would lose or change: line breaks would end the value, outer
    // blanks and enclosing quotes would be stripped, and some look like a section, a key or a
    // comment.
    const std::vector<std::string> texts = {
        "Zeile 1\r\nZeile 2",
        "\r\nvorne umbrochen",
        "hinten umbrochen\r\n",
        "\r\n",
        "nur CR\rmitten",
        "nur LF\nmitten",
        "  vorne blank",
        "hinten blank  ",
        " ",
        "\ttabs\t",
        "\"in Anf\xFChrungszeichen\"",
        "'einfach'",
        "\"",
        "\"abc'",
        "a\"b\"",
        "k=v ; x",
        "[1]",
        "#01=0",
        "; kein Kommentar",
        "\xA0gesch\xFCtzt\xA0",
        "\x1A",
        "\x0B\x0C",
        AllBytes(),
        AllBytesBackwards(),
        "",
    };
    MemoryStatusTable table;
    // Titles are filled from entry 1 upwards and messages from the last entry downwards, so a text
    // is tried under both keys and, as a rule, in different entries. The list must not be longer
    // than EntryCount, or the numbers would leave the table.
    for (size_t i = 0; i < texts.size(); ++i) {
        table.SetTitle(static_cast<int>(i) + 1, texts[i]);
        table.SetMessage(EntryCount - static_cast<int>(i), texts[i]);
    }
    SaveStatusFile(Path("rund.icq"), table, EntryState{});

    MemoryStatusTable loaded;
    // Filled beforehand so that a text which loading skips shows up as "vorher". In a fresh table
    // a skipped empty text could go unnoticed.
    for (int n = 1; n <= EntryCount; ++n) {
        loaded.SetTitle(n, "vorher");
        loaded.SetMessage(n, "vorher");
    }
    ASSERT_TRUE(LoadStatusFile(Path("rund.icq"), loaded));
    ExpectSameTable(table, loaded);

    // Saving what was loaded gives the same file.
    const std::string first = ReadAll(Path("rund.icq"));
    SaveStatusFile(Path("rund2.icq"), loaded, EntryState{});
    EXPECT_EQ(first, ReadAll(Path("rund2.icq")));
}

TEST_F(StatusFileTest, Load_PlainFileByAnotherToolReadsAsWindowsReadsIt) {
    // The literal is split after \xDF because the following "e" is a hex digit and would otherwise
    // become part of the escape.
    WriteAll(Path("fremd.icq"),
             "[statusdatei]\r\n #01 = 1 \r\n"
             "[1]\r\na=  Hallo Welt  \r\nb=\" mit Blanks \"\r\nc=1\r\n"
             "[ 2 ]\nA=k=v ; x\nb='a\"b'\nc= 1\n"
             "[3]\r\na=\"abc'\r\nb=\tTab\t\r\nc=1x\r\n"
             "[4]\r\na=erste\r\na=zweite\r\nb=Gr\xFC\xDF"
             "e \xA0\r\nc=$1\r\n"
             "[5]\r\na=\r\nb\r\n"
             "[5]\r\na=zweiter Abschnitt\r\n");
    MemoryStatusTable table;
    ASSERT_TRUE(LoadStatusFile(Path("fremd.icq"), table));

    struct Expected {
        int entry;
        std::string title, message;
        bool ticked;
    };
    // Section and key names match in any case, and blanks or tabs around names and values are
    // dropped. One pair of matching quotes is removed, but the unmatched "abc' stays whole. The
    // byte \xA0 does not count as a blank. "$1" is read as the number 1 and ticks, while "1x" does
    // not. Of repeated keys or sections the first counts, so entry 5 stays empty.
    const Expected expected[] = {
        {1, "Hallo Welt", " mit Blanks ", true},
        {2, "k=v ; x", "a\"b", true},
        {3, "\"abc'", "Tab", false},
        {4, "erste",
         "Gr\xFC\xDF"
         "e \xA0",
         true},
        {5, "", "", false},
        {6, "", "", false},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.entry);
        EXPECT_EQ(e.title, table.Title(e.entry));
        EXPECT_EQ(e.message, table.Message(e.entry));
        EXPECT_EQ(e.ticked, table.Enabled(e.entry));
    }
}

TEST_F(StatusFileTest, Load_NotAStatusFile_ShowsItsNameAndLeavesTheTable) {
    struct Case {
        std::string name;
        std::string content;     // "-" = no file
        std::string shown = {};  // the name in the message, when not `name`
    };
    // A status file needs #01 with the value 1 inside [Statusdatei]. The values 2, "eins" and
    // nothing are refused, and so is the right key in section [1], even where the entries
    // themselves are readable.
    const Case cases[] = {
        {"notiz.txt", "Einkaufsliste\r\nMilch\r\n"},
        {"fehlt.icq", "-"},
        {"zwei.icq", "[Statusdatei]\r\n#01=2\r\n[1]\r\na=x\r\nc=1\r\n"},
        {"text.icq", "[Statusdatei]\r\n#01=eins\r\n[1]\r\na=x\r\n"},
        {"leer.icq", "[Statusdatei]\r\n#01=\r\n"},
        {"seite.html", "<html><body>[1]\r\na=b</body></html>"},
        {"falsch.icq", "[1]\r\n#01=1\r\na=x\r\n"},
        // The file system's UTF-8 name in the system's Windows-1252 text.
        {"Gr\303\274\303\237e.txt", "Hallo\r\n", "Gr\374\337e.txt"},
    };
    // The files lie in a subfolder, so the text check also proves that the message names the file
    // without its folder.
    ASSERT_TRUE(QDir(temp.path()).mkdir("Ordner"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("Ordner/" + c.name);
        if (c.content != "-") WriteAll(path, c.content);
        MemoryStatusTable table = NumberedTable();
        const MemoryStatusTable before = table;
        services.messages->shown.clear();

        EXPECT_FALSE(LoadStatusFile(path, table));

        ExpectSameTable(before, table);
        ASSERT_EQ(1u, services.messages->shown.size());
        const ShownMessage& box = services.messages->shown[0];
        EXPECT_EQ("Achtung!", box.caption);
        EXPECT_EQ((c.shown.empty() ? c.name : c.shown) + " ist keine korrekte Statusdatei!",
                  box.text);
        EXPECT_EQ(MsgButtons::Ok, box.buttons);
        EXPECT_EQ(MsgIcon::None, box.icon);
        EXPECT_FALSE(box.hadOwner);
    }
    // Trying to load a missing file must not create it.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("Ordner/fehlt.icq"))));
}

TEST_F(StatusFileTest, Load_EmptyNameDoesNothing) {
    MemoryStatusTable table = NumberedTable();
    // Unlike the name of a missing file, an empty name brings up no message.
    EXPECT_FALSE(LoadStatusFile("", table));
    ExpectSameTable(NumberedTable(), table);
    EXPECT_TRUE(services.messages->shown.empty());
}

TEST_F(StatusFileTest, Load_OnlyTheMarker_EmptiesTextsAndKeepsCheckBoxes) {
    WriteAll(Path("nur.icq"), "[Statusdatei]\r\n#01=1\r\n");
    MemoryStatusTable table = NumberedTable();
    // A missing text key loads as an empty text, but a missing c leaves the box alone. Titles and
    // messages of the old table are therefore lost while its ticks stay.
    ASSERT_TRUE(LoadStatusFile(Path("nur.icq"), table));
    for (int n = 1; n <= EntryCount; ++n) {
        EXPECT_EQ("", table.Title(n));
        EXPECT_EQ("", table.Message(n));
        EXPECT_EQ(n % 3 == 1, table.Enabled(n));
    }
    EXPECT_TRUE(services.messages->shown.empty());
}

TEST_F(StatusFileTest, Load_CEqualOneTicks_AnyOtherValueLeavesTheCheckBox) {
    struct Case {
        std::string c;  // "-" = no key
        bool tickedBefore;
        bool tickedAfter;
    };
    // The value is read as a number, so " 1 " and "0x1" tick as well. "0" does not untick: a box
    // ticked before stays ticked, as it does for an empty or missing c.
    const Case cases[] = {
        {"1", false, true},   {"1", true, true},    {"0", true, true},    {"0", false, false},
        {"2", false, false},  {"-1", false, false}, {"-", true, true},    {"-", false, false},
        {"ja", false, false}, {" 1 ", false, true}, {"0x1", false, true}, {"", true, true},
    };
    std::string file = "[Statusdatei]\r\n#01=1\r\n";
    MemoryStatusTable table;
    // Case i uses entry i + 1, so one file and one load cover the twelve cases. The boxes have to
    // be set before loading.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const int n = static_cast<int>(i) + 1;
        file += "[" + std::to_string(n) + "]\r\na=x\r\n";
        // Only a lone "-" leaves the key out; "-1" is written as a value.
        if (cases[i].c != "-") file += "c=" + cases[i].c + "\r\n";
        table.SetEnabled(n, cases[i].tickedBefore);
    }
    WriteAll(Path("c.icq"), file);
    ASSERT_TRUE(LoadStatusFile(Path("c.icq"), table));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].tickedAfter, table.Enabled(static_cast<int>(i) + 1))
            << "c=\"" << cases[i].c << "\" ticked before: " << cases[i].tickedBefore;
    }
}

TEST_F(StatusFileTest, LoadCommand_AsksFirst_YesSavesThenLoads) {
    WriteAll(Path("laden.icq"), "[Statusdatei]\r\n#01=1\r\n[1]\r\na=geladen\r\nc=1\r\n");
    MemoryStatusTable table = NumberedTable();
    EntryState state;
    state[1] = 1;
    services.messages->answers = {MsgResult::Yes};
    // Names are used up in the order in which the dialogs open: the first goes to the save dialog,
    // which adds ".icq", the second to the open dialog.
    services.fileDialogs->names = {Path("vorher"), Path("laden.icq")};

    LoadCommand(nullptr, table, state);

    ASSERT_EQ(1u, services.messages->shown.size());
    const ShownMessage& question = services.messages->shown[0];
    EXPECT_EQ("Achtung!", question.caption);
    EXPECT_EQ("Aktuelle Statusmeldungen gehen verloren!\r\nWollen sie diese vorher speichern?",
              question.text);
    EXPECT_EQ(MsgButtons::YesNo, question.buttons);
    EXPECT_EQ(MsgIcon::None, question.icon);
    ASSERT_EQ(2u, services.fileDialogs->opened.size());
    EXPECT_EQ(FileDialogKind::Save, services.fileDialogs->opened[0].first);
    EXPECT_EQ(FileDialogKind::Open, services.fileDialogs->opened[1].first);
    EXPECT_EQ("*.icq (Statusdatei)|*.icq", services.fileDialogs->opened[1].second);

    // The table as it was went to "vorher.icq" before loading.
    MemoryStatusTable saved;
    ASSERT_TRUE(LoadStatusFile(Path("vorher.icq"), saved));
    EXPECT_EQ("Titel 32", saved.Title(32));
    EXPECT_EQ("geladen", table.Title(1));
    // The file has no section [2], so loading empties this title instead of keeping "Titel 2".
    EXPECT_EQ("", table.Title(2));
}

TEST_F(StatusFileTest, LoadCommand_DialogOutcomes) {
    WriteAll(Path("laden.icq"), "[Statusdatei]\r\n#01=1\r\n[1]\r\na=geladen\r\n");
    struct Case {
        const char* what;
        MsgResult answer;
        // Also sets how many dialogs are expected, one for each name: after No just the open
        // dialog, after Yes the save dialog and then the open dialog.
        std::deque<std::string> names;
        bool loaded;
    };
    const Case cases[] = {
        {"No: straight to the open dialog", MsgResult::No, {Path("laden.icq")}, true},
        {"Yes, save cancelled: still opens", MsgResult::Yes, {"", Path("laden.icq")}, true},
        {"open cancelled: nothing", MsgResult::No, {""}, false},
        {"Yes, both cancelled: nothing", MsgResult::Yes, {"", ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        services.messages->shown.clear();
        services.fileDialogs->opened.clear();
        services.messages->answers = {c.answer};
        services.fileDialogs->names = c.names;
        MemoryStatusTable table = NumberedTable();

        LoadCommand(nullptr, table, EntryState{});

        EXPECT_EQ(c.names.size(), services.fileDialogs->opened.size());
        // A name left over would mean that an expected dialog did not open.
        EXPECT_TRUE(services.fileDialogs->names.empty());
        EXPECT_EQ(1u, services.messages->shown.size());  // only the question
        EXPECT_EQ(c.loaded ? "geladen" : "Titel 1", table.Title(1));
    }
    // Wherever the answer is Yes the save dialog is cancelled, so no case may add a file.
    EXPECT_EQ((std::vector<std::string>{"laden.icq"}), FilesInTemp());
}

// Faults injected at the file service: a read-only folder and a full disk.
class StatusFileFaultTest : public StatusFileTest,
                            public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        StatusFileTest::SetUp();
        // Installed while still working, so that a test can write its starting files before it
        // calls Break.
        Services().files = files;
    }
    void Break() {
        // Compared as std::string, because comparing two const char* would compare addresses. Any
        // parameter other than "read-only" selects the full disk.
        if (std::string(GetParam()) == "read-only")
            files->readOnly = true;
        else
            files->freeSpace = 0;
    }
    // The INI service's text for `path`, with the German reason.
    std::string IniText(const std::string& path) const {
        return "In " + path + " kann nicht geschrieben werden: " +
               (std::string(GetParam()) == "read-only"
                    ? "Zugriff verweigert"
                    : "Kein Speicherplatz mehr auf dem Datentr\xE4ger");
    }
    // Shared with the service slot, so what Break changes here takes effect in the installed
    // service.
    std::shared_ptr<InjectedFiles> files = std::make_shared<InjectedFiles>();
};

TEST_P(StatusFileFaultTest, SaveFails_RaisesTheIniTextAndLeavesTheOldFileWhole) {
    const std::string path = Path("liste.icq");
    SaveStatusFile(path, NumberedTable(), EntryState{});
    // Taken from a successful save before the fault, as the state that the failing save must leave
    // behind.
    const std::string before = ReadAll(path);
    Break();

    MemoryStatusTable changed;
    changed.SetTitle(1, "neu");
    try {
        SaveStatusFile(path, changed, EntryState{});
        // FAIL ends the test at once, so the comparisons below do not run after a save that
        // wrongly succeeded.
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ(IniText(path), std::string(e.what()));
    }
    EXPECT_EQ(before, ReadAll(path));
    // The failed save must not leave a temporary file either, not even a hidden one.
    EXPECT_EQ((std::vector<std::string>{"liste.icq"}), FilesInTemp());
}

TEST_P(StatusFileFaultTest, SaveFails_TheTextNamesAPathWithUmlautsInWindows1252) {
    Break();
    try {
        SaveStatusFile(Path("Gr\303\274\303\237e.icq"), NumberedTable(), EntryState{});
        FAIL() << "no error";
    } catch (const PlatformError& e) {
        // The path goes in as UTF-8 and comes back in the message as Windows-1252: \303\274 turns
        // into \374 and \303\237 into \337.
        EXPECT_EQ(IniText(Path("Gr\374\337e.icq")), std::string(e.what()));
    }
}

TEST_P(StatusFileFaultTest, SaveCommandFails_TheHandlerShowsTheIniTextAndCreatesNothing) {
    Break();
    services.fileDialogs->names.push_back(Path("neu"));
    // Guarded takes the place of the program's event handler: it catches the error, shows its text
    // and returns false.
    EXPECT_FALSE(Guarded([] { SaveCommand(nullptr, NumberedTable(), EntryState{}); }));
    ASSERT_EQ(1u, services.messages->shown.size());
    EXPECT_EQ(IniText(Path("neu.icq")), services.messages->shown[0].text);
    EXPECT_EQ(MsgIcon::Error, services.messages->shown[0].icon);
    EXPECT_TRUE(FilesInTemp().empty());
}

TEST_P(StatusFileFaultTest, LoadCommandWhoseSaveFails_StopsBeforeTheTableIsReplaced) {
    WriteAll(Path("laden.icq"), "[Statusdatei]\r\n#01=1\r\n[1]\r\na=geladen\r\n");
    Break();
    services.messages->answers = {MsgResult::Yes};
    // A single name is enough, since the open dialog must not be reached after the failed save.
    services.fileDialogs->names = {Path("vorher")};
    MemoryStatusTable table = NumberedTable();

    EXPECT_FALSE(Guarded([&] { LoadCommand(nullptr, table, EntryState{}); }));

    EXPECT_EQ(1u, services.fileDialogs->opened.size());  // no open dialog
    EXPECT_EQ("Titel 1", table.Title(1));
    ASSERT_EQ(2u, services.messages->shown.size());
    // Index 0 is the question whether to save first; the error comes after it.
    EXPECT_EQ(IniText(Path("vorher.icq")), services.messages->shown[1].text);
}

INSTANTIATE_TEST_SUITE_P(Faults, StatusFileFaultTest, ::testing::Values("read-only", "disk-full"),
                         [](const auto& info) {
                             // GoogleTest does not allow hyphens in the names of parameterized
                             // tests, so the parameter cannot serve as the name directly.
                             return std::string(info.param) == "read-only" ? "ReadOnly"
                                                                           : "DiskFull";
                         });

}  // namespace
