// Tests of the restore dialog, driven through its controls offscreen.

#include "restore_dialog.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "backup.h"
#include "error.h"
#include "program_dir.h"
#include "qt_text.h"
#include "status_file.h"
#include "test_services.h"

namespace {

// Stands in for the main window: keeps a table and loads/saves it as
// TForm1 does.
class FakeHost : public StatusFileHost {
  public:
    // Notes the path before loading, so a load that is refused still counts as a request. The
    // table is left to LoadStatusFile, whose result is not used.
    void Load(const std::string& path) override {
        loads.push_back(path);
        LoadStatusFile(path, table);
    }
    // During a backup the path is that of the prepared file, not of slot A, as the last fixture
    // test checks.
    void Save(const std::string& path) override {
        saves.push_back(path);
        SaveStatusFile(path, table, state);
    }
    MemoryStatusTable table;
    EntryState state;
    std::vector<std::string> loads;
    std::vector<std::string> saves;
};

const char* const NoBackup = " kein Backup\r\n vorhanden!";

// Drives a TForm7 whose host is the fake above and whose program directory is a temporary folder.
// The form is given the host's address, so host is declared before form and outlives it.
class RestoreDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        // Set before any test shows the form, because showing it looks up the slots in the program
        // directory.
        SetProgramDir(Dir());
        form.SetHost(&host);
    }
    void TearDown() override { form.hide(); }

    std::string Dir() const { return temp.path().toStdString(); }
    // Controls are found by object name, so renaming one in the form gives a null pointer here.
    QLabel* Label(const char* name) const { return form.findChild<QLabel*>(name); }
    QPushButton* Button(int k) const {
        return form.findChild<QPushButton*>(QStringLiteral("Button") + QString::number(k));
    }
    std::string SlotText(int k) const {
        return FromQString(
            form.findChild<QLabel*>(QStringLiteral("d") + QString::number(k))->text());
    }
    // Stands for one apply in the main window: fills the titles, sets the time the backup will
    // carry and lets the form save through the host.
    void Apply(const std::string& title, LocalTime at) {
        for (int n = 1; n <= EntryCount; ++n) host.table.SetTitle(n, title);
        services.clock->now = at;
        form.Save();
    }

    TestServices services;
    QTemporaryDir temp;
    FakeHost host;
    TForm7 form;
};

TEST_F(RestoreDialogTest, Form_HasTheControlsAndTextsOfTheRestoreDialog) {
    EXPECT_EQ("Form7", form.objectName());
    EXPECT_EQ("Restore", form.windowTitle());
    EXPECT_TRUE(form.windowFlags() & Qt::Tool);
    EXPECT_FALSE(form.isModal());

    struct Control {
        const char* name;
        const char* kind;
        std::string text;
    };
    // These are the texts before the first show. \"Label1\" and \"Date\" are only placeholders,
    // which showing the form replaces.
    const Control controls[] = {
        {"GroupBox1", "QGroupBox", "Resore"},
        {"Label1", "QLabel", "Label1"},
        {"GroupBox2", "QGroupBox", "Restore Slot A"},
        {"GroupBox3", "QGroupBox", "Restore Slot B"},
        {"GroupBox4", "QGroupBox", "Restore Slot C"},
        {"Button1", "QPushButton", "Restore"},
        {"Button2", "QPushButton", "Restore"},
        {"Button3", "QPushButton", "Restore"},
        {"a3", "QLabel", "AKTUELLE STATUSMELDUNGEN GEHEN VERLOREN!"},
        {"Button4", "QPushButton", "Abbrechen"},
        {"a1", "QLabel", "Erstellt am:"},
        {"a2", "QLabel", "Erstellt am:"},
        {"Label5", "QLabel", "Erstellt am:"},
        {"d1", "QLabel", "Date"},
        {"d2", "QLabel", "Date"},
        {"d3", "QLabel", "Date"},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        QWidget* widget = form.findChild<QWidget*>(c.name);
        ASSERT_NE(nullptr, widget);
        // The class name has to match exactly; a findChild for QWidget alone would accept a
        // control of another kind.
        EXPECT_STREQ(c.kind, widget->metaObject()->className());
        QString text;
        // The three classes do not derive from each other, so at most one cast succeeds and the
        // others give null.
        if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
        if (auto* box = qobject_cast<QGroupBox*>(widget)) text = box->title();
        if (auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
        EXPECT_EQ(c.text, FromQString(text));
    }
    // Each slot's labels stand in its own frame.
    EXPECT_TRUE(form.findChild<QGroupBox*>("GroupBox2")->isAncestorOf(Label("d1")));
    EXPECT_TRUE(form.findChild<QGroupBox*>("GroupBox3")->isAncestorOf(Label("a2")));
    EXPECT_TRUE(form.findChild<QGroupBox*>("GroupBox4")->isAncestorOf(Label("Label5")));
    EXPECT_EQ(QColor(Qt::red), Label("a3")->palette().color(QPalette::WindowText));
}

TEST_F(RestoreDialogTest, Show_ExplainsAndListsTheSlots) {
    Apply("neu", {5, 3, 2007, 9, 5, 7});
    form.show();

    // The expected text has one byte for each umlaut, \xF6 and \xFC, as FromQString delivers it.
    EXPECT_EQ(
        "Hier k\xF6"
        "nnen sie die letzten drei Versionen Ihrer Stausmeldungen\r\n"
        "abrufen, falls diese durch ein ICQ-Update oder aus anderen\r\n"
        "Gr\xFC"
        "nden verloren gegangen sind.",
        FromQString(Label("Label1")->text()));
    EXPECT_EQ("5.3.2007\r\n9:5:7 Uhr", SlotText(1));
    EXPECT_TRUE(Button(1)->isEnabled());
    // One backup fills slot A alone, so the other two must refuse a restore.
    for (int k : {2, 3}) {
        EXPECT_EQ(NoBackup, SlotText(k));
        EXPECT_FALSE(Button(k)->isEnabled());
    }
}

TEST_F(RestoreDialogTest, Show_WithoutBackupsDisablesEveryRestoreButton) {
    form.show();
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(NoBackup, SlotText(k));
        EXPECT_FALSE(Button(k)->isEnabled());
    }
}

TEST_F(RestoreDialogTest, RestoreButtons_LoadTheirSlotThroughTheHostAndStayOpen) {
    Apply("erste", {1, 1, 2001, 1, 1, 1});
    Apply("zweite", {2, 2, 2002, 2, 2, 2});
    Apply("dritte", {3, 3, 2003, 3, 3, 3});
    form.show();
    // Overwrites the title in memory after the backups, so the titles seen below must have been
    // read from the slots.
    host.table.SetTitle(1, "ungespeichert");

    const char* const expected[] = {"dritte", "zweite", "erste"};
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        QTest::mouseClick(Button(k), Qt::LeftButton);
        // One more load for each click. ASSERT, because back() on an empty list would be
        // undefined.
        ASSERT_EQ(static_cast<size_t>(k), host.loads.size());
        EXPECT_EQ(BackupSlotPath(Dir(), k), host.loads.back());
        EXPECT_EQ(expected[k - 1], host.table.Title(1));
        EXPECT_TRUE(form.isVisible());
    }
    EXPECT_TRUE(services.messages->shown.empty());
}

TEST_F(RestoreDialogTest, RestoreOfADatedSlotThatIsNoStatusFile_ShowsItsNameAndKeepsTheTable) {
    const std::string folder = BackupFolder(Dir());
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    // The date makes the slot count as present and enables its button, but without #01=1 it is no
    // valid status file, so the refusal comes only at loading.
    WriteAll(BackupSlotPath(Dir(), 1), "[Statusdatei]\r\n#DATE=5.3.2007\r\n#TIME=9:5:7\r\n");
    host.table.SetTitle(1, "bleibt");
    form.show();
    ASSERT_TRUE(Button(1)->isEnabled());

    QTest::mouseClick(Button(1), Qt::LeftButton);

    EXPECT_EQ("bleibt", host.table.Title(1));
    ASSERT_EQ(1u, services.messages->shown.size());
    EXPECT_EQ("Achtung!", services.messages->shown[0].caption);
    // The message gives the bare file name without the folder.
    EXPECT_EQ("1.icq ist keine korrekte Statusdatei!", services.messages->shown[0].text);
}

TEST_F(RestoreDialogTest, RestoreButtons_UseTheFolderOfTheLastShow) {
    Apply("eins", {5, 3, 2007, 9, 5, 7});
    form.show();
    QTemporaryDir other;
    // Moves the program directory while the form is open. The click must still load the slot whose
    // date the user sees, so the form keeps the folder it listed.
    SetProgramDir(other.path().toStdString());
    QTest::mouseClick(Button(1), Qt::LeftButton);
    ASSERT_EQ(1u, host.loads.size());
    EXPECT_EQ(BackupSlotPath(Dir(), 1), host.loads[0]);
}

TEST_F(RestoreDialogTest, CancelAndCloseBox_OnlyHide) {
    form.show();
    QTest::mouseClick(form.findChild<QPushButton*>("Button4"), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());

    form.show();
    // close() returns true when the widget accepts it. The form has to survive this, since the
    // same object is shown again later.
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
    EXPECT_NE(nullptr, form.findChild<QLabel*>("d1"));  // still there to be shown again
}

TEST_F(RestoreDialogTest, ShowingTheVisibleDialog_OnlyRaisesIt) {
    form.ShowDialog();
    ASSERT_EQ(NoBackup, SlotText(1));

    // The backup now exists on disk, but the open form keeps its old list: neither ShowDialog nor
    // show() reads the slots again while it is visible.
    Apply("neu", {5, 3, 2007, 9, 5, 7});  // an apply while the dialog is open
    form.ShowDialog();
    form.show();
    EXPECT_EQ(NoBackup, SlotText(1));
    EXPECT_FALSE(Button(1)->isEnabled());

    // Hiding first makes the next ShowDialog a real show, and that reads the slots anew.
    form.hide();
    form.ShowDialog();
    EXPECT_EQ("5.3.2007\r\n9:5:7 Uhr", SlotText(1));
    EXPECT_TRUE(Button(1)->isEnabled());
}

TEST_F(RestoreDialogTest, Show_CentresOnTheMainWindow) {
    QMainWindow main;
    main.setObjectName("Form1");
    main.setGeometry(100, 80, 600, 400);
    main.show();
    // Declared after its parent, so it is destroyed first; otherwise the parent would delete an
    // object that lives on the stack.
    TForm7 dialog(&main);
    dialog.show();
    // Two pixels of tolerance, horizontal and vertical together, allow for the rounding of a
    // centre when a width or height is even.
    EXPECT_LE((dialog.frameGeometry().center() - main.frameGeometry().center()).manhattanLength(),
              2);
    EXPECT_TRUE(dialog.windowFlags() & Qt::Tool);
}

TEST_F(RestoreDialogTest, Save_WritesTheTableThroughTheHostIntoSlotA) {
    // Entry 7 is switched on here and checked after loading, so the state is proved to travel with
    // the titles.
    host.state[7] = 1;
    Apply("x", {5, 3, 2007, 9, 5, 7});
    // Blanks at both ends and a line break are what a careless ini round trip would lose.
    host.table.SetTitle(7, "  Mehrzeilig\r\nmit Blanks  ");
    form.Save();

    ASSERT_EQ(2u, host.saves.size());
    // The table is written into a file prepared beside the slots, which
    // then becomes slot A.
    EXPECT_EQ(BackupFolder(Dir()) + "/",
              host.saves.back().substr(0, BackupFolder(Dir()).size() + 1));
    // The prepared file's name must be gone once the file has become slot A.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(host.saves.back())));
    MemoryStatusTable restored;
    ASSERT_TRUE(LoadStatusFile(BackupSlotPath(Dir(), 1), restored));
    EXPECT_EQ("  Mehrzeilig\r\nmit Blanks  ", restored.Title(7));
    EXPECT_TRUE(restored.Enabled(7));
    // The second save has pushed the first backup on into slot B.
    EXPECT_TRUE(ReadBackupSlot(Dir(), 2).present);
}

// A plain TEST, because the fixture would set a host. Without one, Save must not even create the
// folder \"Backup\".
TEST(RestoreDialogWithoutHost, SaveAndRestoreDoNothing) {
    TestServices services;
    QTemporaryDir temp;
    SetProgramDir(temp.path().toStdString());
    TForm7 form;
    form.Save();
    form.show();
    // Called directly, since a mouse click on a button disabled for want of a backup would never
    // reach the handler.
    form.Button1Click();
    EXPECT_TRUE(QDir(temp.path()).isEmpty());
    form.hide();
}

}  // namespace
