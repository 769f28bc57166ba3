/*
 * Tests the main window through its own widgets and accessors, against a registry, program
 * directory and message and process services held by MainWindowFixture. A test first fills the
 * registry and any settings file, then calls Show(), because the start-up run behind it is what
 * reads the account and the ICQ version. After that it edits cells, clicks, sends keys or emits
 * signals and compares the widgets with the stored registry values. Message boxes are recorded in
 * services.messages->shown, and an answer has to be queued before the action that asks.
 * MainWindowTest gives each test one window; the plain TESTs build a new fixture per round, as
 * each round changes the registry or starts from different data.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include "app_test_support.h"
#include "qt_text.h"
#include "registry_store.h"

namespace {

// Gives the texts in list order, so comparing them also checks the positions by which an account
// is chosen. An empty box gives an empty list.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

// Looks for a child by object name and type at any depth below parent. A miss records a failure
// that names the child and still returns null, because gtest's ASSERT macros cannot be used in a
// function that returns a value.
template <typename T>
T* Find(QObject* parent, const QString& name) {
    T* child = parent->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name.toStdString();
    return child;
}

// Does not call Show() itself, so that each test can prepare the registry and Einst.ini before
// start-up reads them.
class MainWindowTest : public ::testing::Test, public MainWindowFixture {
  protected:
    QComboBox* NN() { return Find<QComboBox>(form1.get(), "NN"); }
    // The settings window is a separate form, so its controls (ICQNr, SICQNr, RadioButton3) have
    // to be searched from here and not from form1.
    QWidget* Settings() { return form3; }
    // Row 0 holds the headings; column 1 is the title and column 2 the message. StringGrid1 shows
    // entries 1 to 16 in rows 1 to 16, StringGrid2 shows 17 to 32 in the same rows, so entry 20 is
    // row 4 of the second grid. The cell must hold an item, as item() returns null for an empty
    // one.
    QString Cell(const char* grid, int row, int column) {
        return Find<QTableWidget>(form1.get(), grid)->item(row, column)->text();
    }
};

// Covers the normal start: two accounts, a current ICQ version and no settings file. Account 111
// is the last owner and must be the one read.
TEST_F(MainWindowTest, FormShow_FillsSelectorTableAndCheckBoxesOfLastOwner) {
    AddTwoAccounts(*registry);
    SetIcqVersion(*registry, "2050");
    Show();

    EXPECT_TRUE(services.messages->shown.empty());
    EXPECT_EQ(form1->SelectorText(), "Home (111)");
    // An account without a name keeps the blank before the bracket, which is why the second label
    // starts with a space.
    EXPECT_EQ(Items(NN()), QStringList({"Home (111)", " (222)"}));
    // The selector shows the last owner although no list item is current. Code that needs the
    // account must therefore not rely on the index: -1 does not mean that no account was read.
    EXPECT_EQ(NN()->currentIndex(), -1);
    EXPECT_EQ(form1->SelectedAccountIndex(), -1);
    EXPECT_EQ(form1->StartNumber(), "111");
    EXPECT_EQ(form1->StatusListPath(),
              "\\Software\\Mirabilis\\ICQ\\NewOwners\\111\\CustomStatusList\\");
    // The settings window lists bare numbers, in the same order as the labelled ones of the
    // selector.
    EXPECT_EQ(Items(Find<QComboBox>(Settings(), "ICQNr")), QStringList({"111", "222"}));

    // Binary values with NULs and UTF-8 umlauts, strings with CR LF.
    EXPECT_EQ(form1->Title(1), "Kaffee\r\ntrinken");
    // Message() returns single-byte text, with ü as the one byte FC. The literal is split because
    // the following "c" is a hex digit and would otherwise become part of the escape.
    EXPECT_EQ(form1->Message(1),
              "Bin gleich zur\xFC"
              "ck");
    EXPECT_EQ(form1->Title(2), "Mittag");
    EXPECT_EQ(form1->Message(2), "Zeile 1\r\nZeile 2");
    // Entries 16 and 17 sit on the border between the grids: the last row of the first and the
    // first entry row of the second.
    EXPECT_EQ(Cell("StringGrid1", 16, 1), "Sechzehn");
    EXPECT_EQ(Cell("StringGrid2", 1, 1), "Siebzehn");
    // The cell itself holds Unicode text, so it is compared with decoded UTF-8, unlike the bytes
    // from Message() above.
    EXPECT_EQ(Cell("StringGrid1", 1, 2), QString::fromUtf8("Bin gleich zurück"));

    // A box is ticked only for state 1. Entry 7 has state 2, which must be kept apart from 0
    // although its box is not ticked either.
    struct Expected {
        int entry;
        bool ticked;
        int state;
    };
    for (const Expected& e :
         {Expected{1, true, 1}, Expected{2, false, 0}, Expected{7, false, 2}, Expected{16, true, 1},
          Expected{17, true, 1}, Expected{3, false, 0}, Expected{32, false, 0}}) {
        SCOPED_TRACE(e.entry);
        EXPECT_EQ(Find<QCheckBox>(form1.get(), "CheckBox" + QString::number(e.entry))->isChecked(),
                  e.ticked);
        // EntryStates() is indexed by the entry number itself, so index 32 has to exist;
        // EditButtons() counts from 0 instead.
        EXPECT_EQ(form1->EntryStates()[e.entry], e.state);
    }
    // No Einst.ini: update mode 3.
    EXPECT_TRUE(Find<QRadioButton>(Settings(), "RadioButton3")->isChecked());
}

// The settings file names a number that has no key in the registry. The selector then shows that
// number without a label, both lists still offer the real accounts, and the table stays empty
// instead of falling back to the last owner.
TEST_F(MainWindowTest, FormShow_StoredNumberWithoutKey_ShowsBareNumberAndRealAccounts) {
    AddTwoAccounts(*registry);
    SetIcqVersion(*registry, "2050");
    // Has to be written before Show(), since start-up reads the file.
    WriteAll(programDir.path().toStdString() + "/Einst.ini",
             "[ICQStatFile]\r\n#01=1\r\n[Einstellungen]\r\n#01=999\r\n#02=0\r\n");
    Show();

    EXPECT_TRUE(services.messages->shown.empty());
    EXPECT_EQ(form1->SelectorText(), "999");
    EXPECT_EQ(Items(NN()), QStringList({"Home (111)", " (222)"}));
    EXPECT_EQ(NN()->currentIndex(), -1);
    auto* accounts = Find<QComboBox>(Settings(), "ICQNr");
    EXPECT_EQ(accounts->currentText(), "999");
    EXPECT_EQ(Items(accounts), QStringList({"111", "222"}));
    EXPECT_FALSE(Find<QCheckBox>(Settings(), "SICQNr")->isChecked());
    EXPECT_EQ(form1->Title(1), "");
}

// With no account the start number is empty, and the path shrinks to the bare list name without
// the ICQ prefix. The table must still exist with empty, unticked entries.
TEST_F(MainWindowTest, FormShow_WithoutAccounts_ShowsNoAccountTextAndEmptyTable) {
    SetIcqVersion(*registry, "2050");
    Show();

    EXPECT_EQ(form1->SelectorText(), "Keine ICQ Nr. gefunden!");
    EXPECT_EQ(NN()->count(), 0);
    EXPECT_EQ(form1->StartNumber(), "");
    EXPECT_EQ(form1->StatusListPath(), "\\CustomStatusList\\");
    for (int n = 1; n <= EntryCount; ++n) {
        EXPECT_EQ(form1->Title(n), "");
        EXPECT_FALSE(form1->Enabled(n));
    }
}

// Three cases: 2049 is just too old, so the warning panel covers entries 30 to 32 and their
// controls are hidden; 2050 is the first version accepted; with no version stored the panel shows
// without a warning text, yet the entries stay usable.
TEST(MainWindowVersionTest, FormShow_IcqVersionDecidesEntries30To32) {
    // Single-byte text, F6 being ö; the label's Unicode text is converted back with FromQString
    // before the comparison.
    const char* warning =
        "Sie ben\xF6tigen ICQ 5.1 oder die Pro7 ICQ Version\r\num diese Funktionen nutzen zu "
        "k\xF6nnen!";
    struct Case {
        // nullopt means that no version is written at all, which differs from an empty or
        // unreadable one.
        std::optional<std::string> version;
        bool panelVisible;
        std::string warning;
        bool lastEntriesUsable;
    };
    for (const Case& c : {Case{"2049", true, warning, false}, Case{"2050", false, "", true},
                          Case{std::nullopt, true, "", true}}) {
        SCOPED_TRACE(c.version.value_or("no key"));
        MainWindowFixture fixture;
        AddTwoAccounts(*fixture.registry);
        // Entry 30 is enabled in ICQ's data: an old ICQ clears it.
        fixture.registry->SetDword(RegRoot::CurrentUser,
                                   "Software\\Mirabilis\\ICQ\\NewOwners\\111\\CustomStatusList\\30",
                                   "On", 1);
        if (c.version) SetIcqVersion(*fixture.registry, *c.version);
        fixture.Show();
        TForm1* window = fixture.form1.get();

        EXPECT_TRUE(fixture.services.messages->shown.empty());
        // isVisible() is true only when the parents are shown as well, so these checks mean
        // something only after Show().
        EXPECT_EQ(Find<QFrame>(window, "Panel1")->isVisible(), c.panelVisible);
        EXPECT_EQ(FromQString(Find<QLabel>(window, "Warnung")->text()), c.warning);
        for (int n = 30; n <= 32; ++n) {
            SCOPED_TRACE(n);
            auto* box = Find<QCheckBox>(window, "CheckBox" + QString::number(n));
            EXPECT_EQ(box->isVisible(), c.lastEntriesUsable);
            EXPECT_EQ(window->EditButtons()[n - 1]->isVisible(), c.lastEntriesUsable);
            // Entry 30 is the only one of the three enabled in the registry. With 2050 this gives
            // true, false, false for 30, 31, 32; with 2049 all three are false.
            EXPECT_EQ(box->isChecked(), c.lastEntriesUsable && n == 30);
        }
        // Index 28 is entry 29, the last one that does not depend on the version; hiding must stop
        // short of it.
        EXPECT_TRUE(window->EditButtons()[28]->isVisible());
        EXPECT_TRUE(Find<QCheckBox>(window, "CheckBox29")->isVisible());
    }
}

// A version that is not a number gives exactly one error box. The failure must not close the
// window or undo the account data, so the table and selector are checked after it.
TEST_F(MainWindowTest, FormShow_BadIcqVersion_ShowsErrorAndKeepsWhatWasRead) {
    AddTwoAccounts(*registry);
    SetIcqVersion(*registry, "neu");
    Show();

    ASSERT_EQ(services.messages->shown.size(), 1u);
    EXPECT_EQ(services.messages->shown[0].icon, MsgIcon::Error);
    EXPECT_TRUE(form1->isVisible());
    EXPECT_EQ(form1->Title(2), "Mittag");
    EXPECT_EQ(form1->SelectorText(), "Home (111)");
}

// Hiding and showing again must not repeat the set-up: a second run could read the table anew and
// lose the edit, or add the buttons and selector items twice.
TEST_F(MainWindowTest, FormShow_RunsItsFirstPartOnce) {
    AddTwoAccounts(*registry);
    SetIcqVersion(*registry, "2050");
    Show();
    form1->SetTitle(2, "bearbeitet");
    form1->hide();
    form1->show();

    EXPECT_EQ(form1->EditButtons().size(), 32u);
    EXPECT_EQ(form1->Title(2), "bearbeitet");
    EXPECT_EQ(NN()->count(), 2);
}

// Both files are put in place before Show(), because start-up is what removes them. No account is
// needed for that.
TEST_F(MainWindowTest, FormShow_DeletesUpdateLeftovers) {
    SetIcqVersion(*registry, "2050");
    const QString dir = programDir.path();
    WriteAll((dir + "/update.ini").toStdString(), "[x]\r\n");
    WriteAll((dir + "/updater.exe").toStdString(), "MZ");
    Show();

    EXPECT_FALSE(QFile::exists(dir + "/update.ini"));
    EXPECT_FALSE(QFile::exists(dir + "/updater.exe"));
}

// Rows are 18 pixels apart, starting at 40: entry 16 lies at 40 + 15 * 18 = 310. Entry 17 starts
// again at 40 in the right-hand column.
TEST_F(MainWindowTest, EditButtons_LieBesideTheirRowsInTheGroupBox) {
    SetIcqVersion(*registry, "2050");
    Show();
    const auto& buttons = form1->EditButtons();
    ASSERT_EQ(buttons.size(), 32u);
    auto* group = Find<QGroupBox>(form1.get(), "GroupBox2");
    struct Case {
        int entry;
        QRect geometry;
    };
    for (const Case& c : {Case{1, QRect(318, 40, 75, 17)}, Case{16, QRect(318, 310, 75, 17)},
                          Case{17, QRect(728, 40, 75, 17)}, Case{32, QRect(728, 310, 75, 17)}}) {
        SCOPED_TRACE(c.entry);
        // The list counts from 0 and entries from 1, hence the - 1; the Tag property carries the
        // entry number.
        QPushButton* button = buttons[c.entry - 1];
        EXPECT_EQ(button->parentWidget(), group);
        EXPECT_EQ(button->geometry(), c.geometry);
        EXPECT_EQ(button->property("Tag").toInt(), c.entry);
        // The buttons have no object name, so Find() cannot reach them; EditButtons() is the way
        // to get one.
        EXPECT_TRUE(button->objectName().isEmpty());
    }
}

TEST_F(MainWindowTest, Layout_FixedClientAreaAndControlGeometry) {
    SetIcqVersion(*registry, "2050");
    Show();
    EXPECT_EQ(form1->centralWidget()->size(), QSize(825, 427));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(form1->minimumSize(), form1->maximumSize());
    EXPECT_FALSE(form1->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(Find<QWidget>(form1.get(), "GroupBox2")->geometry(), QRect(8, 56, 809, 337));
    EXPECT_EQ(Find<QWidget>(form1.get(), "StringGrid1")->geometry(), QRect(32, 21, 281, 307));
    EXPECT_EQ(Find<QWidget>(form1.get(), "StringGrid2")->geometry(), QRect(440, 21, 281, 307));
    // The panel has the grid's left edge and width and ends where the grid ends: 274 + 54 = 328 =
    // 21 + 307. Its height is three rows of 18, those of entries 30 to 32.
    EXPECT_EQ(Find<QWidget>(form1.get(), "Panel1")->geometry(), QRect(440, 274, 281, 54));
    EXPECT_EQ(Find<QWidget>(form1.get(), "CheckBox30")->parentWidget(), form1->centralWidget());
    // Measured in the central widget, not in the group box. Entry 31 is row 15 of the second grid,
    // at 40 + 14 * 18 = 292 within the group; adding the group's offset of (8, 56) to (444, 292)
    // gives (452, 348).
    EXPECT_EQ(Find<QWidget>(form1.get(), "CheckBox31")->geometry(), QRect(452, 348, 15, 17));
    EXPECT_EQ(Find<QWidget>(form1.get(), "CheckBox17")->geometry(), QRect(444, 40, 15, 17));
    EXPECT_EQ(Find<QWidget>(form1.get(), "Image30")->findChild<QWidget*>(), nullptr);
    EXPECT_EQ(Find<QLabel>(form1.get(), "Image30")->pixmap().size(), QSize(1, 1));
    // Each entry's check box lies in column 0 of its grid row.
    auto* grid = Find<QTableWidget>(form1.get(), "StringGrid1");
    auto* group = Find<QWidget>(form1.get(), "GroupBox2");
    for (int row : {1, 9, 16}) {
        SCOPED_TRACE(row);
        // visualRect() answers in viewport coordinates, so the corner is mapped to the group box,
        // where the check boxes of the first grid are placed.
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        const QPoint cellTop = grid->viewport()->mapTo(group, cell.topLeft());
        // Row 1 gives 40, row 9 gives 184 and row 16 gives 310. Changing the row height or the
        // heading's height moves the cells away from their boxes and fails here.
        EXPECT_EQ(cellTop.y(), 40 + 18 * (row - 1));
        EXPECT_EQ(Find<QWidget>(form1.get(), "CheckBox" + QString::number(row))->y(), cellTop.y());
    }
}

// Separates a change of the current item made by code, which must leave the table alone, from a
// choice by the user, which reads the account at that position.
TEST_F(MainWindowTest, Selector_UserChoiceReadsAccountByPosition) {
    AddTwoAccounts(*registry);
    SetIcqVersion(*registry, "2050");
    Show();
    form1->SetTitle(1, "nicht gespeichert");

    NN()->setCurrentIndex(1);  // from code: no read
    EXPECT_EQ(form1->Title(1), "nicht gespeichert");

    services.messages->answers.push_back(MsgResult::No);  // the edit is asked about
    // QComboBox sends activated only for a user's choice and not for setCurrentIndex(), so the
    // test emits it. The argument is the list position: 1 is account 222.
    emit NN()->activated(1);
    ASSERT_EQ(services.messages->shown.size(), 1u);
    EXPECT_EQ(services.messages->shown[0].buttons, MsgButtons::YesNoCancel);
    EXPECT_EQ(form1->Title(1), "Andere");
    EXPECT_EQ(form1->Title(2), "");
    EXPECT_EQ(form1->StatusListPath(),
              "\\Software\\Mirabilis\\ICQ\\NewOwners\\222\\CustomStatusList\\");
    // The choice changes the account being edited but not the start number, which stays the one
    // found at start-up.
    EXPECT_EQ(form1->StartNumber(), "111");
}

// Enter and the loss of focus are not choices. Reading on either would overwrite the edit, so the
// unsaved title is the proof; no answer is queued because nothing may be asked.
TEST_F(MainWindowTest, Selector_LeavingItOrEnterDoesNotReadAgain) {
    AddTwoAccounts(*registry);
    SetIcqVersion(*registry, "2050");
    Show();
    form1->activateWindow();
    NN()->setFocus();
    form1->SetTitle(1, "bearbeitet");

    QTest::keyClick(NN(), Qt::Key_Return);
    Find<QPushButton>(form1.get(), "Button1")->setFocus();

    EXPECT_EQ(form1->Title(1), "bearbeitet");
    EXPECT_EQ(form1->SelectedAccountIndex(), -1);
    EXPECT_EQ(form1->SelectorText(), "Home (111)");
}

// The selector is a drop-down list: keys choose from its items (the first
// letters of a label, or the arrows) and never bring up an error.
TEST_F(MainWindowTest, Selector_KeysChooseFromTheListOnly) {
    AddTwoAccounts(*registry);
    SetIcqVersion(*registry, "2050");
    Show();
    const std::string pathBefore = form1->StatusListPath();
    EXPECT_FALSE(NN()->isEditable());
    EXPECT_EQ(NN()->lineEdit(), nullptr);

    // The labels begin with "H" and with a space, so neither digit finds an item. The path, text
    // and table must all stay as they were.
    QTest::keyClicks(NN(), "12");  // no label begins so: nothing happens
    EXPECT_TRUE(services.messages->shown.empty());
    EXPECT_EQ(form1->Title(1), "Kaffee\r\ntrinken");
    EXPECT_EQ(form1->StatusListPath(), pathBefore);
    EXPECT_EQ(form1->SelectorText(), "Home (111)");

    // With no current item, Down goes to position 0 and not past it, even though the text already
    // shows that account.
    QTest::keyClick(NN(), Qt::Key_Down);  // the first item
    EXPECT_EQ(form1->SelectedAccountIndex(), 0);
    QTest::keyClick(NN(), Qt::Key_Down);  // the second: account 222
    EXPECT_TRUE(services.messages->shown.empty());
    EXPECT_EQ(form1->SelectedAccountIndex(), 1);
    EXPECT_EQ(form1->SelectorText(), " (222)");
    EXPECT_EQ(form1->Title(1), "Andere");

    // Back to Home (111) by its first letter, typed anew.
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    // The wait above outlasts Qt's interval for joining typed keys into one search; within it "H"
    // could be added to earlier keys and match no label.
    QTest::keyClicks(NN(), "H");
    EXPECT_TRUE(services.messages->shown.empty());
    EXPECT_EQ(form1->SelectedAccountIndex(), 0);
    EXPECT_EQ(form1->Title(1), "Kaffee\r\ntrinken");
}

// Cells changed since the table was read are bold, a changed check box is
// marked, until the table is applied or read again; a cell changed back is
// plain again.
TEST_F(MainWindowTest, UnappliedChanges_AreMarkedUntilAppliedOrReadAgain) {
    AddTwoAccounts(*registry);
    SetIcqVersion(*registry, "2050");
    Show();
    auto* grid1 = Find<QTableWidget>(form1.get(), "StringGrid1");
    auto* grid2 = Find<QTableWidget>(form1.get(), "StringGrid2");
    const auto bold = [](QTableWidget* grid, int row, int column) {
        return grid->item(row, column)->font().bold();
    };
    // A property that was never set reads as false, so an untouched box counts as unmarked.
    const auto marked = [this](int n) {
        return form1->EntryCheckBox(n)->property("Changed").toBool();
    };
    EXPECT_FALSE(form1->HasUnappliedChanges());
    EXPECT_FALSE(bold(grid1, 1, 1));

    const std::string title = form1->Title(1);
    form1->SetTitle(1, "Neu");
    form1->SetMessage(20, "Nachricht");
    // Toggled instead of set to a fixed value, so that it differs from what was read whatever that
    // was.
    form1->SetEnabled(3, !form1->Enabled(3));
    EXPECT_TRUE(bold(grid1, 1, 1));
    EXPECT_FALSE(bold(grid1, 1, 2));
    // Entry 20 is row 20 - 16 = 4 of the second grid.
    EXPECT_TRUE(bold(grid2, 4, 2));
    EXPECT_TRUE(marked(3));
    EXPECT_FALSE(marked(4));
    EXPECT_TRUE(form1->HasUnappliedChanges());
    // Typed into the cell, as the user does.
    grid1->item(5, 2)->setText(QStringLiteral("getippt"));
    EXPECT_TRUE(bold(grid1, 5, 2));
    // Putting the old text back must clear the mark: it depends on comparing with the value read,
    // not on whether the cell was ever touched.
    form1->SetTitle(1, title);
    EXPECT_FALSE(bold(grid1, 1, 1));

    // Applying makes the current contents the new basis of comparison, so the marks go although
    // the texts stay.
    Find<QPushButton>(form1.get(), "Button1")->click();
    EXPECT_TRUE(services.messages->shown.empty());
    EXPECT_FALSE(form1->HasUnappliedChanges());
    EXPECT_FALSE(bold(grid2, 4, 2));
    EXPECT_FALSE(bold(grid1, 5, 2));
    EXPECT_FALSE(marked(3));

    form1->SetTitle(2, "wieder");
    EXPECT_TRUE(bold(grid1, 2, 1));
    services.messages->answers.push_back(MsgResult::No);
    emit NN()->activated(1);
    // After Nein the table holds the other account, and its cells count as freshly read, including
    // the one that was bold.
    EXPECT_FALSE(bold(grid1, 2, 1));
    EXPECT_FALSE(form1->HasUnappliedChanges());
}

// Choosing another account with unapplied changes asks once, owned by the
// window: Ja applies them to the account they belong to and then reads the
// other, Nein discards them, Abbrechen keeps the table and the selector.
// Without changes nothing is asked.
TEST(MainWindowUnappliedTest, AnotherAccountWithUnappliedChanges_AsksOnce) {
    const std::string entry1 = "\\Software\\Mirabilis\\ICQ\\NewOwners\\111\\CustomStatusList\\1";
    for (const MsgResult answer : {MsgResult::Yes, MsgResult::No, MsgResult::Cancel}) {
        SCOPED_TRACE(int(answer));
        // A fresh window and registry for each answer, as Ja writes to the account and would spoil
        // the next round.
        MainWindowFixture fixture;
        AddTwoAccounts(*fixture.registry);
        SetIcqVersion(*fixture.registry, "2050");
        fixture.Show();
        TForm1& form1 = *fixture.form1;
        auto* nn = form1.findChild<QComboBox*>("NN");
        const QString selector = form1.SelectorText();
        form1.SetTitle(1, "Neu");
        fixture.services.messages->answers.push_back(answer);
        emit nn->activated(1);

        // Held by reference, so the last check in the round also sees a message added later.
        auto& shown = fixture.services.messages->shown;
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].caption, "Achtung!");
        // The literals are split after FC because "b" is a hex digit too.
        EXPECT_EQ(shown[0].text,
                  "Die Tabelle enth\xE4lt \xC4nderungen, die noch nicht \xFC"
                  "bernommen sind.\r\nJetzt \xFC"
                  "bernehmen? (Nein verwirft sie)");
        EXPECT_EQ(shown[0].buttons, MsgButtons::YesNoCancel);
        EXPECT_TRUE(shown[0].hadOwner);
        RegistryStore store(fixture.registry);
        ASSERT_TRUE(store.OpenKeyReadOnly(entry1));
        // The stored name starts out as something other than a string, and applying writes it as
        // one. The type is tested first, so ReadString() runs only on a string value.
        const bool applied = store.GetDataInfo("Name").type == RegDataType::String &&
                             store.ReadString("Name") == "Neu";
        EXPECT_EQ(applied, answer == MsgResult::Yes);
        // Abbrechen must leave everything on account 111: the edit, the selector, the path and the
        // mark for unapplied changes.
        if (answer == MsgResult::Cancel) {
            EXPECT_EQ(form1.Title(1), "Neu");
            EXPECT_EQ(form1.SelectorText(), selector);
            EXPECT_EQ(form1.SelectedAccountIndex(), -1);
            EXPECT_EQ(form1.StatusListPath(),
                      "\\Software\\Mirabilis\\ICQ\\NewOwners\\111\\CustomStatusList\\");
            EXPECT_TRUE(form1.HasUnappliedChanges());
        } else {
            EXPECT_EQ(form1.Title(1), "Andere");
            EXPECT_FALSE(form1.HasUnappliedChanges());
            // Without changes the next choice asks nothing.
            emit nn->activated(0);
            EXPECT_EQ(shown.size(), 1u);
        }
    }
}

// Closing with unapplied changes asks once, before the update check at
// exit: Ja applies and ends, Nein ends without writing, Abbrechen keeps the
// window. Without changes closing ends at once, as ever.
TEST(MainWindowUnappliedTest, ClosingWithUnappliedChanges_AsksOnceBeforeTheExit) {
    // Read back after closing to tell Ja, which writes the title to this entry, from Nein and
    // Abbrechen, which do not.
    const std::string entry1 = "\\Software\\Mirabilis\\ICQ\\NewOwners\\111\\CustomStatusList\\1";
    for (const MsgResult answer : {MsgResult::Yes, MsgResult::No, MsgResult::Cancel}) {
        SCOPED_TRACE(int(answer));
        MainWindowFixture fixture;
        AddTwoAccounts(*fixture.registry);
        SetIcqVersion(*fixture.registry, "2050");
        fixture.Show();
        fixture.form1->SetTitle(1, "Neu");
        fixture.services.messages->answers.push_back(answer);
        // FormClose() returns true when the window stays open, so only Abbrechen gives true.
        EXPECT_EQ(fixture.form1->FormClose(), answer == MsgResult::Cancel);
        ASSERT_EQ(fixture.services.messages->shown.size(), 1u);
        EXPECT_EQ(fixture.services.messages->shown[0].buttons, MsgButtons::YesNoCancel);
        // vector<int>{0} holds a single exit code 0, while vector<int>{} is empty: after Abbrechen
        // the program must not have been told to end.
        EXPECT_EQ(fixture.services.process->exitCodes,
                  answer == MsgResult::Cancel ? std::vector<int>{} : std::vector<int>{0});
        RegistryStore store(fixture.registry);
        ASSERT_TRUE(store.OpenKeyReadOnly(entry1));
        EXPECT_EQ(store.GetDataInfo("Name").type == RegDataType::String, answer == MsgResult::Yes);
    }
    MainWindowFixture fixture;
    AddTwoAccounts(*fixture.registry);
    SetIcqVersion(*fixture.registry, "2050");
    fixture.Show();
    EXPECT_FALSE(fixture.form1->FormClose());
    EXPECT_TRUE(fixture.services.messages->shown.empty());
    EXPECT_EQ(fixture.services.process->exitCodes, std::vector<int>{0});
}

TEST_F(MainWindowTest, Change_WithoutAccount_WarnsAndWritesNothing) {
    SetIcqVersion(*registry, "2050");
    Show();
    form1->SetTitle(1, "Titel");
    Find<QPushButton>(form1.get(), "Button1")->click();

    ASSERT_EQ(services.messages->shown.size(), 1u);
    EXPECT_EQ(services.messages->shown[0].caption, "Achtung!");
    EXPECT_EQ(services.messages->shown[0].text, "Keine ICQ Nr. gefunden!");
    // Without an account the path is just \CustomStatusList\, so an unchecked write would land in
    // this key directly below the current user's root.
    EXPECT_FALSE(registry->KeyExists(RegRoot::CurrentUser, "CustomStatusList"));
}

// Applies to account 111, which was read at start-up although the selector has no current item.
TEST_F(MainWindowTest, Change_WritesTableIntoAccountLastRead) {
    AddTwoAccounts(*registry);
    SetIcqVersion(*registry, "2050");
    Show();
    form1->SetTitle(3,
                    "Gr\xFC\xDF"
                    "e");
    form1->SetEnabled(3, true);
    Find<QPushButton>(form1.get(), "Button1")->click();

    const std::string entry3 = "Software\\Mirabilis\\ICQ\\NewOwners\\111\\CustomStatusList\\3";
    auto on = registry->GetValue(RegRoot::CurrentUser, entry3, "On");
    ASSERT_TRUE(on);
    // The length is given because the data contains NULs, at which a plain literal would end. The
    // four bytes are the number 1, lowest byte first.
    EXPECT_EQ(on->data, std::string("\x01\0\0\0", 4));
    RegistryStore store(registry);
    ASSERT_TRUE(store.OpenKeyReadOnly("\\" + entry3));
    // The single bytes FC and DF are stored as UTF-8, C3 BC and C3 9F. The "e" stands apart
    // because it is a hex digit.
    EXPECT_EQ(store.ReadString("Name"),
              "Gr\xC3\xBC\xC3\x9F"
              "e");
    // Applying also has to update the state kept in the window, which was 0 for this entry after
    // reading.
    EXPECT_EQ(form1->EntryStates()[3], 1);
}

}  // namespace

namespace {

// A keyboard user gets into and out of both tables: Tab and Shift+Tab move
// on to the next control, also from a cell being edited (its text kept);
// the arrow keys move between cells.
TEST_F(MainWindowTest, Keyboard_TabLeavesTheTablesArrowsMoveWithin) {
    SetIcqVersion(*registry, "2050");
    Show();
    form1->activateWindow();
    // Without an active window there is no focus widget, and every focus check below would fail
    // for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form1.get()));
    // A cell editor is a descendant of the grid, so focus in an editor does not count as outside;
    // neither does having no focus at all.
    const auto outside = [](QTableWidget* grid) {
        QWidget* focus = QApplication::focusWidget();
        return focus && focus != grid && !grid->isAncestorOf(focus);
    };
    for (const char* name : {"StringGrid1", "StringGrid2"}) {
        SCOPED_TRACE(name);
        auto* grid = Find<QTableWidget>(form1.get(), name);
        for (const Qt::KeyboardModifier modifier : {Qt::NoModifier, Qt::ShiftModifier}) {
            grid->setFocus();
            grid->setCurrentCell(3, 1);
            QTest::keyClick(grid, Qt::Key_Tab, modifier);
            EXPECT_TRUE(outside(grid)) << modifier;
        }

        // The Tab presses moved the focus away, so it is set again before the arrow key is tried.
        grid->setFocus();
        grid->setCurrentCell(3, 1);
        QTest::keyClick(grid, Qt::Key_Down);
        EXPECT_EQ(grid->currentRow(), 4);
        EXPECT_TRUE(grid->hasFocus());

        QTest::keyClick(grid, Qt::Key_X);  // starts editing the cell
        QWidget* editor = QApplication::focusWidget();
        ASSERT_TRUE(editor && grid->isAncestorOf(editor));
        QTest::keyClick(editor, Qt::Key_Tab);
        EXPECT_TRUE(outside(grid));
        // Down had moved from row 3 to row 4, so the key went into that cell. No account was read
        // and the cell was empty, which leaves just "x" once Tab has closed the editor.
        EXPECT_EQ(grid->item(4, 1)->text(), "x");
    }
}

// Focus comes into a table on the first entry's title, and the arrows
// stay on the entries' cells (never the headings or the check box column).
TEST_F(MainWindowTest, Keyboard_FocusAndArrowsStayOnTheEntryCells) {
    SetIcqVersion(*registry, "2050");
    Show();
    form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form1.get()));
    for (const char* name : {"StringGrid1", "StringGrid2"}) {
        SCOPED_TRACE(name);
        auto* grid = Find<QTableWidget>(form1.get(), name);
        // Clears the current cell, so that the grid has to choose one itself when the focus
        // arrives; a cell left over from before would hide a wrong choice.
        grid->setCurrentIndex(QModelIndex());
        // The focus must first be elsewhere, since setting it on a widget that already has it
        // sends no focus event.
        NN()->setFocus(Qt::TabFocusReason);
        ASSERT_FALSE(grid->hasFocus());
        grid->setFocus(Qt::TabFocusReason);  // as Tab brings it in
        ASSERT_TRUE(grid->hasFocus());
        EXPECT_EQ(grid->currentRow(), 1);
        EXPECT_EQ(grid->currentColumn(), 1);
        // Each key, and the cell it leaves the keyboard on.
        const struct {
            Qt::Key key;
            Qt::KeyboardModifier modifier;
            int row, column;
        } steps[] = {
            {Qt::Key_Up, Qt::NoModifier, 1, 1},        {Qt::Key_Left, Qt::NoModifier, 1, 1},
            {Qt::Key_Home, Qt::ControlModifier, 1, 1}, {Qt::Key_Right, Qt::NoModifier, 1, 2},
            {Qt::Key_Down, Qt::NoModifier, 2, 2},      {Qt::Key_End, Qt::ControlModifier, 16, 2},
        };
        // The steps build on each other, each starting from the cell the last one left. Up, Left
        // and Ctrl+Home must stay on (1, 1) instead of reaching row 0 or column 0; Right and Down
        // then lead to (2, 2), and Ctrl+End to (16, 2).
        for (const auto& step : steps) {
            QTest::keyClick(grid, step.key, step.modifier);
            EXPECT_EQ(grid->currentRow(), step.row) << step.key;
            EXPECT_EQ(grid->currentColumn(), step.column) << step.key;
        }
    }
}

}  // namespace
