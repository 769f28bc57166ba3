// The prefix dialog and the main window's use of it, driven offscreen by
// object names, in a temporary home with prefixes written from Wine's files.

#include "prefix_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <string>

#include "app_test_support.h"
#include "prefix_of_run.h"
#include "settings_file.h"
#include "wait_until.h"
#include "wine_prefixes.h"

namespace {

namespace fs = std::filesystem;
using std::string;

// Follows a prefix from the files on disk to what the user sees. SetUp writes two prefixes below a
// temporary HOME; a test then picks the one in use, shows the main window, opens the dialog and
// works its widgets. Results are read back from the rows, from WinePrefixInUse, from the account
// selector, from Einst.ini and from the recorded messages. HOME, the prefix in use and the
// settings live outside the window, so a test sets them before showing it. Answers to questions
// are queued before the step that asks, because the box is answered from that queue.
string Replace(string text, const string& from, const string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the pattern is
    // not replaced again. Text without the pattern comes back unchanged.
    for (size_t at = text.find(from); at != string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// A folder counts as a prefix when it holds both user.reg and system.reg, so both are written.
// Callers vary the user hive alone; the machine hive is the fixture's, with ICQLite version 2050.
void MakePrefix(const string& path, const string& user) {
    fs::create_directories(path);
    WriteAll(path + "/user.reg", user);
    WriteAll(path + "/system.reg", ReadAll(FixturePath("system.reg")));
}

// The fixture member is constructed before SetUp changes HOME, so its constructor still sees the
// real home. What a test shows or opens later sees the temporary one.
class PrefixDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        oldHome = qgetenv("HOME");
        // The space and the umlaut put awkward characters into every path below. On disk the
        // umlaut is two UTF-8 bytes (C3 A4), while message texts hold it as the single byte E4.
        // Expected messages therefore cut the last two bytes off home and append \xE4.
        home = root.path().toStdString() + "/Heim \xC3\xA4";
        fs::create_directories(home);
        qputenv("HOME", QByteArray::fromStdString(home));
        // A WINEPREFIX inherited from the shell would name a prefix outside the temporary home.
        qunsetenv("WINEPREFIX");
        first = home + "/.wine-icq";
        second = home + "/.local/share/bottles/bottles/Zweite Fl\xC3\xA4sche";
        const string user = ReadAll(FixturePath("user.reg"));
        MakePrefix(first, user);
        // Both prefixes hold the same account numbers, 123456 and 222, so the name is what tells
        // which one was read: Home for the first, Urlaub for the second.
        MakePrefix(second, Replace(user, "\"Name\"=\"Home\"", "\"Name\"=\"Urlaub\""));
    }
    void TearDown() override { qputenv("HOME", oldHome); }

    // Null as long as the window has no such dialog, so tests that cannot be sure of it check
    // before using the result.
    PrefixDialog* Dialog() { return fixture.form1->findChild<PrefixDialog*>("PrefixDialog"); }
    QComboBox* NN() { return fixture.form1->findChild<QComboBox*>("NN"); }
    void Open() { fixture.form1->findChild<QAction*>("WineUmgebung1")->trigger(); }

    QTemporaryDir root;
    QByteArray oldHome;
    string home, first, second;
    MainWindowFixture fixture;
};

TEST_F(PrefixDialogTest, ListsPrefixesWithKindAndAccounts_MarksTheOneInUse) {
    UseWinePrefix(first);
    fixture.Show();
    EXPECT_EQ(NN()->toolTip(), "Wine-Umgebung: " + QString::fromStdString(first));
    Open();
    PrefixDialog* dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    auto* list = dialog->findChild<QTreeWidget*>("Liste");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    const QTreeWidgetItem* row0 = list->topLevelItem(0);
    const QTreeWidgetItem* row1 = list->topLevelItem(1);
    EXPECT_EQ(row0->text(0), QString::fromStdString(first));
    EXPECT_EQ(row0->text(1), "Wine");
    // The second account has no name, so its number stands alone in brackets after the comma.
    EXPECT_EQ(row0->text(2), "Home (123456), (222)");
    EXPECT_EQ(row1->text(0), QString::fromStdString(second));
    EXPECT_EQ(row1->text(1), "Bottles");
    EXPECT_EQ(row1->text(2), "Urlaub (123456), (222)");
    EXPECT_TRUE(row0->font(0).bold());
    EXPECT_FALSE(row1->font(0).bold());
    EXPECT_EQ(list->currentItem(), row0);
    EXPECT_EQ(dialog->findChild<QLabel*>("Aktuell")->text(),
              "In Gebrauch: " + QString::fromStdString(first));
    EXPECT_TRUE(fixture.services.messages->shown.empty());
}

// "Ordner wählen…" shows the hidden folders where prefixes live and offers
// those of the search's places that exist in its side bar.
TEST_F(PrefixDialogTest, FolderDialog_ShowsHiddenFolders_OffersTheSearchPlaces) {
    // These two folders stay empty: a place is offered in the side bar because it exists, even if
    // it is no prefix itself.
    fs::create_directories(home + "/.wine");
    fs::create_directories(home + "/.PlayOnLinux/wineprefix");
    UseWinePrefix(first);
    fixture.Show();
    Open();
    // The dialog is set up but never run, so its options can be read without a modal loop. Side
    // bar entries exist only in Qt's own dialog, hence the check that the native one is off.
    QFileDialog folders;
    Dialog()->PrepareFolderDialog(folders);
    EXPECT_TRUE(folders.filter() & QDir::Hidden);
    EXPECT_TRUE(folders.testOption(QFileDialog::ShowDirsOnly));
    EXPECT_TRUE(folders.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(folders.directory().absolutePath(), QDir::homePath());
    const auto url = [](const string& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path));
    };
    // The whole list is compared, so the order counts and an extra entry fails too. For the
    // bottles the folder holding them is offered, not the single bottle.
    EXPECT_EQ(folders.sidebarUrls(), (QList<QUrl>{url(home), url(home + "/.wine"), url(first),
                                                  url(home + "/.local/share/bottles/bottles"),
                                                  url(home + "/.PlayOnLinux/wineprefix")}));
}

// A path too long for its column loses its middle, not the bottle's name;
// the whole path is the row's tooltip; kind and accounts are never cut.
TEST_F(PrefixDialogTest, List_ElidesPathsInTheMiddle_ColumnsFitTheirContents) {
    UseWinePrefix(first);
    fixture.Show();
    Open();
    auto* list = Dialog()->findChild<QTreeWidget*>("Liste");
    QTest::qWait(50);  // the view lays out its columns
    EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
    EXPECT_EQ(list->accessibleName(), "Wine-Umgebungen mit ICQ-Konten:");
    const QTreeWidgetItem* row = list->topLevelItem(1);
    EXPECT_EQ(row->toolTip(0), QString::fromStdString(second));
    // Column 0 may shrink and elide, so it is left out here. The width may exceed the bare text,
    // since a cell also has margins.
    for (int column : {1, 2}) {
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QString text = list->topLevelItem(i)->text(column);
            EXPECT_GE(list->columnWidth(column), list->fontMetrics().horizontalAdvance(text))
                << text.toStdString();
        }
    }
    EXPECT_EQ(list->header()->sectionResizeMode(0), QHeaderView::Stretch);
}

// The prefix in use is marked also when it is reached through a link, and
// named when it is in no row because its folder is gone.
TEST_F(PrefixDialogTest, PrefixInUse_ThroughALinkOrGone_IsNamed) {
    // The link and its target are different strings for one folder. The row keeps the target's
    // path, so comparing the texts alone would leave it unmarked.
    fs::create_directory_symlink(first, home + "/Verkn\xC3\xBCpfung");
    UseWinePrefix(home + "/Verkn\xC3\xBCpfung");
    fixture.Show();
    Open();
    auto* list = Dialog()->findChild<QTreeWidget*>("Liste");
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(0), QString::fromStdString(first));
    EXPECT_TRUE(list->currentItem()->font(0).bold());

    // The list pointer stays in use after reopening: the dialog is hidden and shown again, not
    // rebuilt, and has to refresh its rows and its mark each time it opens.
    Dialog()->hide();
    UseWinePrefix(home + "/weg");
    Open();
    EXPECT_EQ(list->currentItem(), nullptr);
    EXPECT_EQ(Dialog()->findChild<QLabel*>("Aktuell")->text(),
              "In Gebrauch: " + QString::fromStdString(home + "/weg") + " (keine Wine-Umgebung)");
}

TEST_F(PrefixDialogTest, ChoosingAnother_RereadsAccounts_RemembersIt_LeavesOtherSettings) {
    // Kept in a variable because the file is compared byte for byte at the end: the old sections
    // must survive unchanged, CR LF included, with the new one appended.
    const string settings =
        "[ICQStatFile]\r\n#01=1\r\n[Einstellungen]\r\n#01=\r\n#02=1\r\n#03=3\r\n#04=deutsch\r\n";
    WriteAll(fixture.programDir.path().toStdString() + "/Einst.ini", settings);
    UseWinePrefix(first);
    fixture.Show();
    EXPECT_EQ(fixture.form1->SelectorText(), "Home (123456)");
    // The literal is split because a hex escape takes every hex digit that follows: the b and e of
    // "bernommen" would become part of \xFC.
    fixture.form1->SetTitle(3,
                            "nicht \xFC"
                            "bernommen");
    Open();
    auto* list = Dialog()->findChild<QTreeWidget*>("Liste");
    list->setCurrentItem(list->topLevelItem(1));
    // The unapplied title is asked about, and dropped.
    fixture.services.messages->answers.push_back(MsgResult::No);
    Dialog()->findChild<QPushButton*>("OK")->click();

    EXPECT_FALSE(Dialog()->isVisible());
    ASSERT_EQ(fixture.services.messages->shown.size(), 1u);
    EXPECT_EQ(fixture.services.messages->shown[0].buttons, MsgButtons::YesNoCancel);
    EXPECT_EQ(WinePrefixInUse(), second);
    EXPECT_EQ(fixture.form1->SelectorText(), "Urlaub (123456)");
    // Still two entries, not four: the new prefix's accounts replace the old ones instead of being
    // added to them.
    ASSERT_EQ(NN()->count(), 2);
    EXPECT_EQ(NN()->itemText(0), "Urlaub (123456)");
    EXPECT_EQ(fixture.form1->Title(20), "");  // the table is read afresh
    // This title reads Home in both prefixes. The fixture stores it as binary data, which the
    // textual replacement in SetUp does not match.
    EXPECT_EQ(fixture.form1->Title(1), "Home\r\nA\xFCz");
    EXPECT_EQ(NN()->toolTip(), "Wine-Umgebung: " + QString::fromStdString(second));
    // The path goes into the file as the UTF-8 bytes it has on disk, unlike the single-byte
    // umlauts of the messages.
    EXPECT_EQ(ReadAll(fixture.programDir.path().toStdString() + "/Einst.ini"),
              settings + "[Wine]\r\n#01=" + second + "\r\n");
}

TEST_F(PrefixDialogTest, ChoosingAnother_ChecksItsIcqVersion) {
    // Only the first prefix gets the older version; the second keeps 2050. Starting on 2049 hides
    // the late entries, so the switch has to bring them back and hide Panel1 again.
    WriteAll(first + "/system.reg",
             Replace(ReadAll(first + "/system.reg"), "\"ICQLite Version\"=\"2050\"",
                     "\"ICQLite Version\"=\"2049\""));
    UseWinePrefix(first);
    fixture.Show();
    auto* box31 = fixture.form1->findChild<QCheckBox*>("CheckBox31");
    EXPECT_FALSE(box31->isVisible());
    Open();
    auto* list = Dialog()->findChild<QTreeWidget*>("Liste");
    list->setCurrentItem(list->topLevelItem(1));
    Dialog()->findChild<QPushButton*>("OK")->click();
    EXPECT_TRUE(box31->isVisible());
    // The buttons are counted from 0, so index 30 belongs to entry 31, the same entry as
    // CheckBox31.
    EXPECT_TRUE(fixture.form1->EditButtons()[30]->isVisible());
    EXPECT_FALSE(fixture.form1->findChild<QFrame*>("Panel1")->isVisible());
}

TEST_F(PrefixDialogTest, OrdnerWaehlen_RefusesAFolderThatIsNoPrefix_TakesOneThatIs) {
    UseWinePrefix(first);
    fixture.Show();
    Open();
    const string other = home + "/anderer Ordner \xC3\xBC";
    fs::create_directories(other);
    // Stands in for the modal folder dialog, which would otherwise block the test at the click.
    Dialog()->chooseFolder = [&] { return other; };
    Dialog()->findChild<QPushButton*>("OrdnerWaehlen")->click();
    ASSERT_EQ(fixture.services.messages->shown.size(), 1u);
    EXPECT_EQ(fixture.services.messages->shown[0].text,
              "Der Ordner " + home.substr(0, home.size() - 2) + "\xE4/anderer Ordner \xFC" +
                  " ist keine Wine-Umgebung:\r\ner enth\xE4lt keine user.reg und system.reg.");
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_EQ(WinePrefixInUse(), first);

    MakePrefix(other, ReadAll(FixturePath("user.reg")));
    // The trailing slash must be gone from the prefix in use: "x/" is chosen and "x" is expected,
    // so that one folder has one spelling.
    Dialog()->chooseFolder = [&] { return other + "/"; };
    Dialog()->findChild<QPushButton*>("OrdnerWaehlen")->click();
    EXPECT_EQ(WinePrefixInUse(), other);
    EXPECT_FALSE(Dialog()->isVisible());
}

TEST_F(PrefixDialogTest, NoAccountInThePrefixInUse_NamesIt_OffersTheOthers) {
    const string empty = home + "/.wine";
    MakePrefix(empty, ReadAll(FixturePath("user-fresh.reg")));
    UseWinePrefix(empty);
    // Queued before Show because the question already comes during start-up.
    fixture.services.messages->answers.push_back(MsgResult::Yes);
    fixture.Show();
    ASSERT_EQ(fixture.services.messages->shown.size(), 1u);
    const ShownMessage& offer = fixture.services.messages->shown[0];
    EXPECT_EQ(offer.buttons, MsgButtons::YesNo);
    EXPECT_EQ(offer.text,
              "Keine ICQ Nr. gefunden!\r\nGesucht in: " + home.substr(0, home.size() - 2) +
                  "\xE4/.wine\r\n\r\nIn anderen Wine-Umgebungen gibt es ICQ-Konten. "
                  "Eine davon w\xE4hlen?");
    EXPECT_EQ(fixture.form1->SelectorText(), "Keine ICQ Nr. gefunden!");
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_TRUE(Dialog()->isVisible());
    // Only the prefixes with accounts are offered, and the one in use.
    EXPECT_EQ(Dialog()->findChild<QTreeWidget*>("Liste")->topLevelItemCount(), 3);
}

TEST_F(PrefixDialogTest, ApplyWithoutAccount_MessageNamesThePrefixSearched) {
    fs::remove_all(first);
    // The second prefix lies below .local, so now no account is left anywhere under this home.
    fs::remove_all(home + "/.local");
    const string empty = home + "/.wine";
    MakePrefix(empty, ReadAll(FixturePath("user-fresh.reg")));
    UseWinePrefix(empty);
    fixture.Show();
    EXPECT_TRUE(fixture.services.messages->shown.empty());  // nothing else to offer
    fixture.form1->findChild<QPushButton*>("Button1")->click();
    ASSERT_EQ(fixture.services.messages->shown.size(), 1u);
    EXPECT_EQ(fixture.services.messages->shown[0].buttons, MsgButtons::Ok);
    // The text ends after the folder searched. With no other prefix to choose, the offer and its
    // Yes and No are absent.
    EXPECT_EQ(
        fixture.services.messages->shown[0].text,
        "Keine ICQ Nr. gefunden!\r\nGesucht in: " + home.substr(0, home.size() - 2) + "\xE4/.wine");
}

// The question about other prefixes comes once the main window is on the
// screen, and the window owns it.
TEST_F(PrefixDialogTest, NoAccountQuestion_ComesAfterTheWindowIsPainted_OwnedByIt) {
    const string empty = home + "/.wine";
    MakePrefix(empty, ReadAll(FixturePath("user-fresh.reg")));
    UseWinePrefix(empty);
    fixture.services.messages->answers.push_back(MsgResult::No);
    // Calls the window's own show, which returns before events have run. The next line can thus
    // see that no question has come yet.
    fixture.form1->show();
    EXPECT_TRUE(fixture.services.messages->shown.empty()) << "asked before the window was painted";
    ASSERT_TRUE(WaitUntil([this] { return !fixture.form1->StartUpPending(); }, 10000));
    ASSERT_EQ(fixture.services.messages->shown.size(), 1u);
    EXPECT_TRUE(fixture.services.messages->shown[0].hadOwner);
    EXPECT_NE(fixture.services.messages->shown[0].text.find("Eine davon w\xE4hlen?"), string::npos);
}

// The prefix chosen last in the window has gone (its bottle was renamed):
// the window starts on no other prefix, says so with the window on the
// screen, names it and offers the prefix dialog; only the user's choice
// changes the prefix.
TEST_F(PrefixDialogTest, ChosenPrefixGone_TheWindowSaysSoAndLetsTheUserChoose) {
    const string gone = home + "/.local/share/bottles/bottles/Umbenannt";
    {
        // The choice must be stored before UsePrefixOfRun looks for it. The folder itself is never
        // created.
        SettingsFile settings;
        settings.StoreWinePrefix(gone);
        settings.Free();
    }
    const PrefixOfRun run = UsePrefixOfRun("");
    EXPECT_EQ(run.problem, PrefixProblem::ChosenPrefixGone);
    EXPECT_EQ(WinePrefixInUse(), gone);
    fixture.form1->SetPrefixGone(run.folder);
    // The same start is played twice: No must leave the dialog closed, Yes must open it. Hiding
    // the window first makes show a real showing in the second round.
    for (const MsgResult answer : {MsgResult::No, MsgResult::Yes}) {
        fixture.services.messages->shown.clear();
        fixture.services.messages->answers.push_back(answer);
        fixture.form1->hide();
        // The first round uses the folder handed over before the loop; the second start needs it
        // set again.
        if (answer == MsgResult::Yes) fixture.form1->SetPrefixGone(run.folder);
        fixture.form1->show();
        EXPECT_TRUE(fixture.services.messages->shown.empty());
        ASSERT_TRUE(WaitUntil([this] { return !fixture.form1->StartUpPending(); }, 10000));
        ASSERT_EQ(fixture.services.messages->shown.size(), 1u);
        const ShownMessage& question = fixture.services.messages->shown[0];
        EXPECT_TRUE(question.hadOwner);
        EXPECT_EQ(question.buttons, MsgButtons::YesNo);
        EXPECT_EQ(question.text, "Die zuletzt gew\xE4hlte Wine-Umgebung " +
                                     home.substr(0, home.size() - 2) +
                                     "\xE4/.local/share/bottles/bottles/Umbenannt gibt es nicht "
                                     "mehr (sie enth\xE4lt keine user.reg und system.reg)."
                                     "\r\n\r\nEine andere Wine-Umgebung w\xE4hlen?");
        EXPECT_EQ(WinePrefixInUse(), gone);
        // After No the dialog may not exist at all, hence the null check before asking whether it
        // is visible.
        EXPECT_EQ(Dialog() != nullptr && Dialog()->isVisible(), answer == MsgResult::Yes);
    }
    EXPECT_EQ(NN()->count(), 0);  // nothing was read from another prefix
}

}  // namespace
