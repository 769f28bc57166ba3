// Tests of the backup ring.

#include "backup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "error.h"
#include "faulty_file_system.h"
#include "program_dir.h"
#include "status_file.h"
#include "test_services.h"

namespace {

// Checks that MakeBackup keeps the three newest status files in slots 1 to 3 and that no failure
// costs a whole slot. A test fills a table with a recognisable title, sets the clock and calls
// MakeBackup with a callback that writes the table to the path it is given; it then reads titles,
// captions or raw bytes from the slots. The fixtures build on each other: a plain ring, one with a
// faulty file service, and one already full, whose old contents are kept for comparison. Numbered
// file changes let the last one fail or stop a backup at each step in turn.
MemoryStatusTable TableTitled(const std::string& title) {
    MemoryStatusTable table;
    for (int n = 1; n <= EntryCount; ++n) {
        table.SetTitle(n, title);
        table.SetMessage(n, title + "\r\nZeile 2");
    }
    return table;
}

const char* const NoBackup = " kein Backup\r\n vorhanden!";

// Gives each test its own temporary folder as the program directory, passed to the backup
// functions as an argument, and reduces a slot to its number, path or title.
class BackupTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }

    std::string Dir() const { return temp.path().toStdString(); }
    std::string Slot(int k) const { return BackupSlotPath(Dir(), k); }
    // Asks Qt directly instead of Services().files, so an injected fault cannot distort the
    // answer.
    bool SlotExists(int k) const { return QFile::exists(QString::fromStdString(Slot(k))); }
    // Every file in the folder "Backup", hidden ones too.
    QStringList BackupFolderEntries() const {
        return QDir(QString::fromStdString(BackupFolder(Dir())))
            .entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // One apply: the backup with the table as TForm1.Save writes it.
    void Backup(const MemoryStatusTable& table, LocalTime at = {5, 3, 2007, 9, 5, 7}) {
        // The clock must be set before MakeBackup, which takes the date and time of the slot from
        // it.
        services.clock->now = at;
        MakeBackup(Dir(),
                   [&](const std::string& path) { SaveStatusFile(path, table, EntryState{}); });
    }
    std::string SlotTitle(int k) {
        MemoryStatusTable table;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns a string.
        EXPECT_TRUE(LoadStatusFile(Slot(k), table));
        return table.Title(1);
    }

    TestServices services;
    QTemporaryDir temp;
};

TEST_F(BackupTest, FirstBackup_CreatesFolderAndDatedSlotA) {
    Backup(TableTitled("eins"));

    const std::string file = ReadAll(Slot(1));
    // Position 0 demands that the file begins with this text, so date and time stand before the
    // mark #01=1 and the table. On a mismatch the whole file is printed.
    EXPECT_EQ(
        0u,
        file.find("[Statusdatei]\r\n#DATE=5.3.2007\r\n#TIME=9:5:7\r\n#01=1\r\n[1]\r\na=eins\r\n"))
        << file;
    EXPECT_EQ("eins", SlotTitle(1));
    EXPECT_FALSE(SlotExists(2));
    EXPECT_FALSE(SlotExists(3));

    const BackupSlotInfo a = ReadBackupSlot(Dir(), 1);
    EXPECT_TRUE(a.present);
    EXPECT_EQ("5.3.2007\r\n9:5:7 Uhr", a.caption);
    for (int k : {2, 3}) {
        const BackupSlotInfo info = ReadBackupSlot(Dir(), k);
        EXPECT_FALSE(info.present);
        EXPECT_EQ(NoBackup, info.caption);
    }
    EXPECT_FALSE(SlotExists(2));  // reading created nothing
}

TEST_F(BackupTest, DateAndTimeTexts_HaveNoLeadingZeros) {
    struct Case {
        LocalTime time;
        std::string date, clock;
    };
    // The cases cover one-digit parts, two-digit parts and midnight, where each zero stays a
    // single digit.
    const Case cases[] = {
        {{5, 3, 2007, 9, 5, 7}, "5.3.2007", "9:5:7"},
        {{31, 12, 1999, 23, 59, 59}, "31.12.1999", "23:59:59"},
        {{1, 1, 2030, 0, 0, 0}, "1.1.2030", "0:0:0"},
        {{10, 10, 2010, 10, 10, 10}, "10.10.2010", "10:10:10"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.date, BackupDateText(c.time));
        EXPECT_EQ(c.clock, BackupTimeText(c.time));
    }
}

// Gives the last second of 2006 on the first reading and midnight of 2007 on later ones. Code that
// read the clock separately for date and time would pair 31.12.2006 with 0:0:0.
class SteppingClock : public ClockService {
  public:
    LocalTime Now() override {
        return readings++ == 0 ? LocalTime{31, 12, 2006, 23, 59, 59}
                               : LocalTime{1, 1, 2007, 0, 0, 0};
    }
    int readings = 0;
};

TEST_F(BackupTest, DateAndTimeComeFromOneReadingOfTheClock) {
    // The test keeps its own pointer to the clock so that it can ask for the number of readings
    // afterwards.
    auto clock = std::make_shared<SteppingClock>();
    Services().clock = clock;
    MakeBackup(Dir(), [](const std::string& path) {
        SaveStatusFile(path, MemoryStatusTable{}, EntryState{});
    });
    EXPECT_EQ("31.12.2006\r\n23:59:59 Uhr", ReadBackupSlot(Dir(), 1).caption);
    EXPECT_EQ(1, clock->readings);
}

TEST_F(BackupTest, FourBackups_LeaveTheSecondInSlotC) {
    const char* const titles[] = {"erste", "zweite", "dritte", "vierte"};
    int second = 0;
    // The seconds run from 0 to 3 with the titles, so a caption identifies its backup: \"vierte\"
    // carries 4:5:3 and \"zweite\" 4:5:1. The first backup has dropped out of the ring.
    for (const char* title : titles) Backup(TableTitled(title), {1, 2, 2003, 4, 5, second++});

    EXPECT_EQ("vierte", SlotTitle(1));
    EXPECT_EQ("dritte", SlotTitle(2));
    EXPECT_EQ("zweite", SlotTitle(3));
    EXPECT_EQ("1.2.2003\r\n4:5:3 Uhr", ReadBackupSlot(Dir(), 1).caption);
    EXPECT_EQ("1.2.2003\r\n4:5:1 Uhr", ReadBackupSlot(Dir(), 3).caption);
    EXPECT_EQ(3, QDir(QString::fromStdString(BackupFolder(Dir()))).entryList(QDir::Files).size());
}

TEST_F(BackupTest, SlotListing_OnlyDateDecides) {
    ASSERT_TRUE(QDir(temp.path()).mkdir("Backup"));
    // A date alone makes the slot present, though the mark is 0; the missing time leaves the
    // second caption line with nothing before \" Uhr\".
    WriteAll(Slot(1), "[Statusdatei]\r\n#DATE=5.3.2007\r\n#01=0\r\n");     // no time, not valid
    WriteAll(Slot(2), "[Statusdatei]\r\n#01=1\r\n[1]\r\na=von Hand\r\n");  // copied in by hand
    // An empty date counts as no date, even with a time beside it.
    WriteAll(Slot(3), "[Statusdatei]\r\n#DATE=\r\n#TIME=1:2:3\r\n");

    const BackupSlotInfo a = ReadBackupSlot(Dir(), 1);
    EXPECT_TRUE(a.present);
    EXPECT_EQ("5.3.2007\r\n Uhr", a.caption);
    for (int k : {2, 3}) {
        const BackupSlotInfo info = ReadBackupSlot(Dir(), k);
        EXPECT_FALSE(info.present) << k;
        EXPECT_EQ(NoBackup, info.caption);
    }
}

TEST_F(BackupTest, BackupInAFolderWithOtherCase_FindsTheExistingSlots) {
    ASSERT_TRUE(QDir(temp.path()).mkdir("backup"));
    // Folder and file differ from the usual \"Backup/1.icq\" in case only. On a case-sensitive
    // file system the slot is found only if names are matched without regard to case.
    WriteAll(JoinPath(Dir(), "backup/1.ICQ"), "[Statusdatei]\r\n#DATE=1.1.2001\r\n#01=1\r\n");
    EXPECT_TRUE(ReadBackupSlot(Dir(), 1).present);
    Backup(TableTitled("neu"));
    // The old file must have moved on to slot 2. Had the backup started a second folder beside
    // \"backup\", the old date would not turn up there.
    EXPECT_EQ("1.1.2001\r\n Uhr", ReadBackupSlot(Dir(), 2).caption);
    EXPECT_EQ("5.3.2007\r\n9:5:7 Uhr", ReadBackupSlot(Dir(), 1).caption);
}

TEST_F(BackupTest, RingThatCannotTurn_UpdatesSlotAInPlaceKeepingOtherKeys) {
    auto files = std::make_shared<FaultyFileSystem>();
    Services().files = files;
    Backup(TableTitled("erste"), {1, 1, 2001, 1, 1, 1});
    Backup(TableTitled("zweite"), {2, 2, 2002, 2, 2, 2});
    Backup(TableTitled("dritte"), {3, 3, 2003, 3, 3, 3});
    // Blocked only after three backups have filled the ring. Slot C is the first to be replaced in
    // a turn, so the ring stops before slot B changes.
    files->undeletable.insert(Slot(3));
    {  // a key of someone else's in slot A
        std::string file = ReadAll(Slot(1));
        // The foreign section tells the two ways of writing apart: it survives an update of the
        // keys inside slot A, but would vanish if a fresh file took its place.
        WriteAll(Slot(1), file + "[Fremd]\r\nk=v\r\n");
    }
    const std::string slotB = ReadAll(Slot(2));
    const std::string slotC = ReadAll(Slot(3));

    Backup(TableTitled("vierte"), {4, 4, 2004, 4, 4, 4});

    EXPECT_EQ(slotB, ReadAll(Slot(2)));
    EXPECT_EQ(slotC, ReadAll(Slot(3)));
    EXPECT_EQ("vierte", SlotTitle(1));
    EXPECT_EQ("4.4.2004\r\n4:4:4 Uhr", ReadBackupSlot(Dir(), 1).caption);
    EXPECT_NE(ReadAll(Slot(1)).find("[Fremd]\r\nk=v\r\n"), std::string::npos);
}

TEST_F(BackupTest, TableWriterFails_NothingOfTheBackupIsCommitted) {
    // The callback's exception must pass through MakeBackup to the caller, and no slot 1 with only
    // a date and time may remain.
    EXPECT_THROW(MakeBackup(Dir(), [](const std::string&) { throw PlatformError("kaputt"); }),
                 PlatformError);
    EXPECT_FALSE(SlotExists(1));
}

// Faults injected at the file service.
class BackupFaultTest : public BackupTest {
  protected:
    void SetUp() override {
        BackupTest::SetUp();
        // Installed after the base SetUp and before any backup runs, so the tests can switch
        // faults on through the member files at any time.
        Services().files = files;
    }
    // Runs a backup that has to fail and compares the complete message. The reason follows
    // files->readOnly, so that flag must still have the value it had during the backup; the path
    // named is that of slot 1.
    void ExpectIniError(const std::function<void()>& backup) {
        try {
            backup();
            ADD_FAILURE() << "no error";
        } catch (const PlatformError& e) {
            EXPECT_EQ("In " + Slot(1) + " kann nicht geschrieben werden: " +
                          (files->readOnly ? "Zugriff verweigert"
                                           : "Kein Speicherplatz mehr auf dem Datentr\xE4ger"),
                      std::string(e.what()));
        }
    }
    std::shared_ptr<FaultyFileSystem> files = std::make_shared<FaultyFileSystem>();
};

TEST_F(BackupFaultTest, ReadOnlyProgramDir_RaisesTheIniTextAndCreatesNothing) {
    files->readOnly = true;
    ExpectIniError([&] { Backup(TableTitled("eins")); });
    // Even the folder \"Backup\" must be missing, which is why directories are listed as well as
    // files.
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(BackupFaultTest, ReadOnlyBackupFolder_KeepsEverySlotWhole) {
    Backup(TableTitled("erste"));
    Backup(TableTitled("zweite"));
    const std::string a = ReadAll(Slot(1)), b = ReadAll(Slot(2));
    // Write access is taken away only after two backups, so there are slots that could be damaged.
    files->readOnly = true;

    ExpectIniError([&] { Backup(TableTitled("dritte")); });

    EXPECT_EQ(a, ReadAll(Slot(1)));
    EXPECT_EQ(b, ReadAll(Slot(2)));
    EXPECT_FALSE(SlotExists(3));
}

// The message names slot 1, not the hidden file the backup was prepared in,
// also in a program folder whose name the system's text spells otherwise.
TEST_F(BackupFaultTest, FullDisk_TheTextNamesSlotAInAFolderWithUmlauts) {
    // The path is UTF-8, two bytes for each umlaut or sharp s, while the message expected below
    // holds one byte for each, \374 and \337. Octal escapes end after three digits, so the
    // following e is not taken into them as it would be after \x.
    const std::string programDir = Dir() + "/Gr\303\274\303\237e";
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(programDir)));
    files->freeSpace = 0;
    try {
        MakeBackup(programDir, [](const std::string& path) {
            SaveStatusFile(path, TableTitled("eins"), EntryState{});
        });
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& e) {
        EXPECT_EQ("In " + Dir() +
                      "/Gr\374\337e/Backup/1.icq kann nicht geschrieben werden: Kein "
                      "Speicherplatz mehr auf dem Datentr\xE4ger",
                  std::string(e.what()));
    }
}

TEST_F(BackupFaultTest, FullDisk_LeavesEverySlotAsItWas) {
    Backup(TableTitled("erste"));
    Backup(TableTitled("zweite"));
    const std::string a = ReadAll(Slot(1)), b = ReadAll(Slot(2));
    // Room for a date and a time, not for a table.
    files->freeSpace = 200;
    // Forgets the writes of the two good backups, so the count below covers the failed one alone.
    files->writes.clear();

    ExpectIniError([&] { Backup(TableTitled("dritte")); });

    EXPECT_EQ(a, ReadAll(Slot(1)));
    EXPECT_EQ(b, ReadAll(Slot(2)));
    EXPECT_FALSE(SlotExists(3));
    EXPECT_EQ(1u, files->writes.size());  // date, time and table were one write
    // Hidden files are listed too, so a prepared file left behind would show up here.
    EXPECT_EQ(QStringList({"1.icq", "2.icq"}), BackupFolderEntries());

    // Room again: the next backup works as usual.
    files->freeSpace = SIZE_MAX;
    Backup(TableTitled("vierte"));
    EXPECT_EQ("vierte", SlotTitle(1));
    // The failed \"dritte\" has left no gap in the ring: \"zweite\" and \"erste\" follow directly
    // after the new backup.
    EXPECT_EQ("zweite", SlotTitle(2));
    EXPECT_EQ("erste", SlotTitle(3));
}

// A full ring of three backups, and what each slot may hold after one more.
class BackupRingTest : public BackupFaultTest {
  protected:
    void SetUp() override {
        BackupFaultTest::SetUp();
        // Afterwards slot 1 holds \"dritte\", slot 2 \"zweite\" and slot 3 \"erste\".
        for (const char* title : {"erste", "zweite", "dritte"}) Backup(TableTitled(title));
        for (int k = 1; k <= 3; ++k) old[k] = ReadAll(Slot(k));
        // Counting restarts here, so after one more backup the counter equals the number of
        // changes that a single turn of a full ring takes.
        files->changes = 0;
    }
    // Each slot names a whole backup: slot k its old one, the one before it
    // (one backup standing twice while the ring turns) or, in slot 1, the
    // new one. No slot is missing.
    void ExpectWholeSlots(const std::string& label) {
        // Indexed by slot number, with row 0 left empty. Slot 2, for example, may hold its own old
        // bytes or those of slot 1, but not those of slot 3.
        const std::string allowed[4][2] = {
            {}, {old[1], "vierte"}, {old[2], old[1]}, {old[3], old[2]}};
        for (int k = 1; k <= 3; ++k) {
            ASSERT_TRUE(SlotExists(k)) << label << ": slot " << k;
            const std::string now = ReadAll(Slot(k));
            // No bytes of the new backup were kept for comparison, so slot 1 is recognised as new
            // by its title.
            const bool fresh = k == 1 && SlotTitle(1) == "vierte";
            EXPECT_TRUE(now == allowed[k][0] || now == allowed[k][1] || fresh)
                << label << ": slot " << k << " holds " << SlotTitle(k);
        }
    }
    // Puts the old ring back as three separate files: slots that shared one
    // file by a link are parted first, so writing one leaves the other alone.
    void RestoreOldRing() {
        QDir folder(QString::fromStdString(BackupFolder(Dir())));
        // Works on the folder through Qt, past the injected faults, and takes hidden leftovers of
        // an interrupted backup along.
        for (const QString& name : BackupFolderEntries()) ASSERT_TRUE(folder.remove(name));
        for (int k = 1; k <= 3; ++k) WriteAll(Slot(k), old[k]);
    }
    // The bytes of slots 1 to 3 before the backup under test; index 0 stays unused.
    std::string old[4];
};

TEST_F(BackupRingTest, InjectedFaults_LeaveTheRingWholeOrTurned) {
    struct Case {
        const char* name;
        std::function<void(FaultyFileSystem&)> inject;
        bool fails;             // the backup reports an error
        const char* titles[3];  // slots 1, 2, 3 afterwards
    };
    const auto slot = [this](int k) { return Slot(k); };
    // The titles follow from the order of the turn: C takes B, B takes A, then the new backup
    // takes A. If B is blocked, C already holds \"zweite\", so that title stands twice and A is
    // updated in place. If A is blocked, both older slots have moved, \"dritte\" stands twice and
    // the backup reports an error.
    const Case cases[] = {
        {"no fault", [](FaultyFileSystem&) {}, false, {"vierte", "dritte", "zweite"}},
        {"full disk",
         [](FaultyFileSystem& f) { f.freeSpace = 200; },
         true,
         {"dritte", "zweite", "erste"}},
        {"no hard links: copies",
         [](FaultyFileSystem& f) { f.noLinks = true; },
         false,
         {"vierte", "dritte", "zweite"}},
        {"slot C cannot be replaced: A in place",
         [&](FaultyFileSystem& f) { f.undeletable.insert(slot(3)); },
         false,
         {"vierte", "zweite", "erste"}},
        {"slot B cannot be replaced: C turned, A in place",
         [&](FaultyFileSystem& f) { f.undeletable.insert(slot(2)); },
         false,
         {"vierte", "zweite", "zweite"}},
        {"slot A cannot be replaced",
         [&](FaultyFileSystem& f) { f.undeletable.insert(slot(1)); },
         true,
         {"dritte", "dritte", "zweite"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestoreOldRing();
        // A new service for each case keeps the faults of the previous one from adding up.
        files = std::make_shared<FaultyFileSystem>();
        Services().files = files;
        c.inject(*files);
        bool failed = false;
        try {
            Backup(TableTitled("vierte"));
        } catch (const PlatformError&) {
            failed = true;
        }
        EXPECT_EQ(c.fails, failed);
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(c.titles[k - 1], SlotTitle(k)) << k;
        ExpectWholeSlots(c.name);
        // Three names and no more: neither success nor failure may leave a prepared file in the
        // folder.
        EXPECT_EQ(QStringList({"1.icq", "2.icq", "3.icq"}), BackupFolderEntries());
    }
}

TEST_F(BackupRingTest, ThreeFailedBackupsInARow_KeepAllThreeSlots) {
    files->freeSpace = 200;
    // Repetition matters: a ring that turned before the new backup was known to fit would push out
    // one old slot with each failure.
    for (int i = 0; i < 3; ++i) ExpectIniError([&] { Backup(TableTitled("vierte")); });
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(old[k], ReadAll(Slot(k))) << k;
}

TEST_F(BackupRingTest, EachFileChangeFailingInTurn_LeavesThreeWholeSlots) {
    Backup(TableTitled("vierte"));
    // The faultless run measures how many changes there are to fail. The loop relies on a backup
    // of the restored ring making the same sequence again.
    const int changes = files->changes;
    // Guards the loop below against passing because it had hardly anything to fail.
    ASSERT_GT(changes, 5);
    for (int n = 0; n < changes; ++n) {
        RestoreOldRing();
        files->changes = 0;
        files->failChange = n;
        bool failed = false;
        try {
            Backup(TableTitled("vierte"));
        } catch (const PlatformError&) {
            failed = true;
        }
        const std::string label = "change " + std::to_string(n) + " fails";
        ExpectWholeSlots(label);
        // A failed change need not fail the backup, since some are made good another way. Only
        // when an error is reported must slot 1 still hold the old bytes.
        if (failed) {
            EXPECT_EQ(old[1], ReadAll(Slot(1))) << label;
        }
        EXPECT_EQ(QStringList({"1.icq", "2.icq", "3.icq"}), BackupFolderEntries()) << label;
    }
}

// The ring has turned (slot 2 already holds the old slot 1) when the new
// backup is renamed into slot 1: a failure there must not leave the new
// backup out while the old one stands twice.
TEST_F(BackupRingTest, LastRenameOfTheTurnFailingOnce_StillGivesTheNewRing) {
    Backup(TableTitled("vierte"));
    const int changes = files->changes;
    RestoreOldRing();
    files->changes = 0;
    // Changes are numbered from 0, so the last of, say, nine is number 8. Only that number fails;
    // a further attempt gets a higher one and can succeed.
    files->failChange = changes - 1;

    Backup(TableTitled("vierte"));

    EXPECT_EQ("vierte", SlotTitle(1));
    EXPECT_EQ("dritte", SlotTitle(2));
    EXPECT_EQ("zweite", SlotTitle(3));
    EXPECT_EQ(QStringList({"1.icq", "2.icq", "3.icq"}), BackupFolderEntries());
}

TEST_F(BackupRingTest, KillBeforeEachFileChange_LeavesThreeWholeSlots) {
    Backup(TableTitled("vierte"));
    const int changes = files->changes;
    // Runs one step further than the number of changes: in the last pass no kill is reached and
    // the backup completes.
    for (int n = 0; n <= changes; ++n) {
        RestoreOldRing();
        // Each pass needs a new service, with its count of changes back at the start.
        files = std::make_shared<FaultyFileSystem>();
        Services().files = files;
        files->killAtChange = n;
        try {
            Backup(TableTitled("vierte"));
        } catch (const Killed&) {
        }
        // The folder is not listed here, because a process that ends midway cannot remove its
        // prepared file; only the slots have to be whole.
        ExpectWholeSlots("kill before change " + std::to_string(n));
    }
}

}  // namespace
