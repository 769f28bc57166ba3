// Tests of the settings dialog, driven through its controls offscreen.

#include "settings_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "faulty_file_system.h"
#include "program_dir.h"
#include "qt_text.h"
#include "services.h"
#include "settings_file.h"
#include "test_services.h"

namespace {

// Stands in for the main window: it counts the calls the dialog makes and returns a start number
// that occurs in no settings file here, so its origin is plain when it appears in ICQNr.
class FakeHost : public SettingsHost {
  public:
    void lng() override { ++lngCalls; }
    std::string StartNumber() const override { return "424242"; }
    void ShowUpdateDialog() override { ++updateDialogs; }
    int lngCalls = 0;
    int updateDialogs = 0;
};

// Fixture with one dialog that is built but not shown. Tests write a settings file with Store(),
// show the dialog, work its controls and then look at the file, the controls and the host's
// counters.
class SettingsDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The dialog already exists at this point, as it is a member. The settings are expected
        // only from show() on, so a test can still write the file first.
        SetProgramDir(dir_.path().toStdString());
        form_.SetHost(&host_);
    }

    template <class T>
    T* Get(const char* name) {
        T* control = form_.findChild<T*>(QString::fromLatin1(name));
        // A check that does not stop the test, because GoogleTest's fatal ones need a function
        // returning void. It reports the name of the missing control before the caller uses the
        // pointer.
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QComboBox* Language() { return Get<QComboBox>("ComboBox1"); }
    QComboBox* Number() { return Get<QComboBox>("ICQNr"); }
    QCheckBox* UseDefault() { return Get<QCheckBox>("SICQNr"); }
    // n is the update mode, 1 to 3, which is also the number in the button's name.
    QRadioButton* Radio(int n) {
        return form_.findChild<QRadioButton*>(QStringLiteral("RadioButton") + QString::number(n));
    }
    // Sends real key events to the edit line, so that the dialog sees an edit by the user and
    // marks the language as changed.
    void TypeLanguage(const QString& text) {
        Language()->lineEdit()->clear();
        QTest::keyClicks(Language()->lineEdit(), text);
    }
    void Store(const std::string& content) { WriteAll(SettingsFile::Path(), content); }
    std::string Stored() { return ReadAll(SettingsFile::Path()); }
    bool StoredExists() { return Services().files->Exists(SettingsFile::Path()); }

    TestServices services_;
    QTemporaryDir dir_;
    // Declared before form_, so that the host is still there when the dialog that points to it is
    // destroyed.
    FakeHost host_;
    TForm3 form_;
};

TEST_F(SettingsDialogTest, Design_ControlsAndCaptions) {
    EXPECT_EQ(form_.objectName(), "Form3");
    EXPECT_EQ(form_.windowTitle(), "Einstellungen");
    EXPECT_EQ(form_.size(), QSize(253, 253));
    EXPECT_TRUE(form_.windowFlags() & Qt::Tool);
    auto* pages = Get<QTabWidget>("PageControl1");
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->widget(0)->objectName(), "Allgemein");
    EXPECT_EQ(pages->tabText(1), "Updates");
    EXPECT_EQ(pages->widget(2)->objectName(), "TabSheet2");
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_TRUE(UseDefault()->isChecked());
    EXPECT_TRUE(Radio(3)->isChecked());
    EXPECT_FALSE(Get<QPushButton>("Button4")->isEnabled());
    EXPECT_TRUE(Language()->isEditable());
    // The design text has a capital D. Once the dialog has been shown without a settings file, it
    // reads "deutsch", the default of the settings.
    EXPECT_EQ(Language()->currentText(), "Deutsch");
    EXPECT_EQ(Number()->currentText(), "XXXXXXXXX");
    EXPECT_EQ(Get<QPushButton>("Button2")->text(), "Abbrechen");
    EXPECT_EQ(Get<QRadioButton>("RadioButton1")->text(),
              QString::fromUtf8("Beim Start auf Updates pr\u00fcfen"));
    EXPECT_TRUE(Get<QLabel>("Label2")->font().bold());
}

// Start-up sets the settings through the dialog before it is ever shown; the
// controls show them and the settings in force are what they show.
TEST_F(SettingsDialogTest, SettingsGivenBeforeTheFirstShow_ShowInTheControls) {
    TForm3 form;
    // Set before the controls are first asked for, to check below that their creation does not
    // bring back the design caption.
    form.setWindowTitle(QStringLiteral("Vorher"));
    EXPECT_EQ(form.UpdateMode(), 3);
    EXPECT_EQ(form.LanguageSelection(), "Deutsch");
    form.SetLanguageSelection("english");
    form.SetLanguageList({"deutsch", "english", "klingonisch"});
    form.SetUpdateMode(1);
    form.SetUpdateMode(7);  // outside 1..3: no change
    form.SetStandardNumber(false);
    form.SetAccountText("999");
    form.AppendAccountItem("111");
    form.AppendAccountItem("222");
    EXPECT_EQ(form.LanguageSelection(), "english");
    EXPECT_EQ(form.UpdateMode(), 1);

    auto* language = form.findChild<QComboBox*>("ComboBox1");
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->currentText(), "english");
    EXPECT_EQ(language->count(), 3);
    EXPECT_EQ(language->itemText(2), "klingonisch");
    auto* number = form.findChild<QComboBox*>("ICQNr");
    EXPECT_EQ(number->currentText(), "999");
    EXPECT_EQ(number->count(), 2);
    EXPECT_EQ(number->itemText(1), "222");
    // "999" is neither of the two items, so no item may be current. Making the first one current
    // would replace the text with "111".
    EXPECT_EQ(number->currentIndex(), -1);
    EXPECT_FALSE(form.findChild<QCheckBox*>("SICQNr")->isChecked());
    EXPECT_TRUE(form.findChild<QRadioButton*>("RadioButton1")->isChecked());
    EXPECT_FALSE(form.findChild<QRadioButton*>("RadioButton3")->isChecked());
    EXPECT_EQ(form.findChild<QTabWidget*>("PageControl1")->currentIndex(), 0);
    EXPECT_EQ(form.windowTitle(), "Vorher");
    // The hand-over is no change by the user, and the controls answer now.
    EXPECT_FALSE(form.LanguageChanged());
    EXPECT_EQ(form.LanguageSelection(), "english");
    EXPECT_EQ(form.UpdateMode(), 1);
    // The same setter used after the hand-over has to reach the radio button directly.
    form.SetUpdateMode(2);
    EXPECT_TRUE(form.findChild<QRadioButton*>("RadioButton2")->isChecked());
}

TEST_F(SettingsDialogTest, Show_CentresOnMainWindow) {
    QMainWindow main;
    main.setObjectName("Form1");
    main.setGeometry(200, 150, 825, 427);
    main.show();
    TForm3 form(&main);
    form.show();
    const QPoint offset = form.frameGeometry().center() - main.frameGeometry().center();
    // Sum of the horizontal and vertical distance: 2 allows one pixel of rounding in each
    // direction.
    EXPECT_LE(offset.manhattanLength(), 2);
}

TEST_F(SettingsDialogTest, UntouchedOkOnFreshInstall_StoresDefaultsAndAppliesNothing) {
    form_.show();
    EXPECT_EQ(Number()->currentText(), "XXXXXXXXX");
    EXPECT_EQ(Language()->currentText(), "deutsch");
    EXPECT_FALSE(Number()->isEnabled());
    Get<QPushButton>("Button1")->click();
    // In [Einstellungen], #01 is the number, #02 the SICQNr box, #03 the update mode and #04 the
    // language. The placeholder number is stored as it stands, although ICQNr is disabled.
    EXPECT_EQ(Stored(),
              "[ICQStatFile]\r\n#01=1\r\n"
              "[Einstellungen]\r\n#01=XXXXXXXXX\r\n#02=1\r\n#03=3\r\n#04=deutsch\r\n");
    EXPECT_EQ(host_.lngCalls, 0);
    EXPECT_FALSE(form_.isVisible());
    EXPECT_TRUE(services_.messages->shown.empty());
}

TEST_F(SettingsDialogTest, Show_LoadsStoredValuesButNotSICQNr) {
    Store("[Einstellungen]\r\n#01=777\r\n#02=1\r\n#03=2\r\n#04=english\r\n");
    // The file says #02=1, yet the box stays clear after show(): it is the one setting that
    // showing the dialog does not load. ICQNr is enabled according to the box, not the file.
    UseDefault()->setChecked(false);
    form_.show();
    EXPECT_EQ(Number()->currentText(), "777");
    EXPECT_TRUE(Number()->isEnabled());
    EXPECT_FALSE(UseDefault()->isChecked());
    EXPECT_TRUE(Radio(2)->isChecked());
    EXPECT_EQ(Language()->currentText(), "english");
    EXPECT_FALSE(form_.LanguageChanged());
}

TEST_F(SettingsDialogTest, StoredModeOutsideOneToThree_KeepsTheCheckedButton) {
    Store("[Einstellungen]\r\n#03=7\r\n");
    // Mode 7 has no button. The button checked before is 1 rather than the default 3, so a
    // fall-back to the default would be noticed.
    Radio(1)->setChecked(true);
    form_.show();
    EXPECT_TRUE(Radio(1)->isChecked());
}

TEST_F(SettingsDialogTest, Ok_StoresWhatTheControlsShowAndAppliesAChangedLanguage) {
    form_.show();
    Radio(1)->click();
    Number()->setEditText("12345");  // stored although ICQNr is disabled
    TypeLanguage("english");
    EXPECT_TRUE(form_.LanguageChanged());
    Get<QPushButton>("Button1")->click();
    EXPECT_EQ(Stored(),
              "[ICQStatFile]\r\n#01=1\r\n"
              "[Einstellungen]\r\n#01=12345\r\n#02=1\r\n#03=1\r\n#04=english\r\n");
    EXPECT_EQ(host_.lngCalls, 1);
    EXPECT_FALSE(form_.isVisible());
}

// The mark is set by the edit itself, not by comparing the old and new names, so the language is
// applied although it ends as it began.
TEST_F(SettingsDialogTest, LanguageChangedAndChangedBack_StillApplies) {
    form_.show();
    TypeLanguage("english");
    TypeLanguage("deutsch");
    Get<QPushButton>("Button1")->click();
    EXPECT_EQ(host_.lngCalls, 1);
}

TEST_F(SettingsDialogTest, PickingAnItem_CountsAsChange) {
    Language()->addItems({"deutsch", "english"});
    form_.show();
    Language()->setCurrentIndex(0);
    EXPECT_FALSE(form_.LanguageChanged());  // code, not the user
    form_.SetLanguageSelection("english");
    EXPECT_FALSE(form_.LanguageChanged());
    // The signal Qt sends when the user picks an item. setCurrentIndex() above does not send it,
    // which is how the dialog tells the two apart.
    emit Language()->activated(1);
    EXPECT_TRUE(form_.LanguageChanged());
}

TEST_F(SettingsDialogTest, SICQNrClick_DiscardsUnsavedChangesAndLanguageChange) {
    Store("[Einstellungen]\r\n#01=777\r\n#03=2\r\n#04=deutsch\r\n");
    form_.show();
    Radio(3)->click();
    Number()->setEditText("1");
    TypeLanguage("english");
    // The click reloads the other controls from the file, which undoes the three edits above, but
    // the box keeps its new state. That is why OK then stores #02=0 next to the old values.
    UseDefault()->click();  // clears it
    EXPECT_TRUE(Number()->isEnabled());
    EXPECT_EQ(Number()->currentText(), "777");
    EXPECT_TRUE(Radio(2)->isChecked());
    EXPECT_EQ(Language()->currentText(), "deutsch");
    EXPECT_FALSE(form_.LanguageChanged());
    Get<QPushButton>("Button1")->click();
    EXPECT_EQ(host_.lngCalls, 0);
    const std::string stored = Stored();
    // The stored file had no #02. The new key goes to the end of the section, and the keys already
    // there keep their places.
    EXPECT_NE(stored.find("#01=777\r\n#03=2\r\n#04=deutsch\r\n#02=0\r\n"), std::string::npos)
        << stored;
}

TEST_F(SettingsDialogTest, Abbrechen_RestoresStoredValuesWritesNothing) {
    struct Case {
        const char* name;
        std::string file;
        bool clickSICQNr;  // the user changes the box before Abbrechen
        QString number;    // ICQNr afterwards
        bool useDefault;   // SICQNr afterwards
    } cases[] = {
        // No change of SICQNr: a stored number, or else the start number.
        {"stored number", "[Einstellungen]\r\n#01=777\r\n#02=1\r\n#03=2\r\n#04=english\r\n", false,
         "777", true},
        {"empty number", "[Einstellungen]\r\n#01=\r\n#02=1\r\n", false, "424242", true},
        // The restored SICQNr counts as a click: FShow reloads ICQNr and
        // sets its enabled state.
        {"SICQNr restored to clear", "[Einstellungen]\r\n#02=0\r\n#03=2\r\n", true, "XXXXXXXXX",
         false},
        {"SICQNr restored to ticked", "[Einstellungen]\r\n#01=777\r\n#02=1\r\n#03=1\r\n", true,
         "777", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store(c.file);
        // show() does not load the box, so it is set here to the state expected at the end. Where
        // clickSICQNr is set, the click then moves it away, and Abbrechen has to bring it back
        // from the file.
        UseDefault()->setChecked(c.useDefault);
        form_.show();
        if (c.clickSICQNr) UseDefault()->click();
        Number()->setEditText("999");
        Radio(3)->click();
        TypeLanguage("english");
        Get<QPushButton>("Button2")->click();
        EXPECT_EQ(Number()->currentText(), c.number);
        EXPECT_EQ(UseDefault()->isChecked(), c.useDefault);
        EXPECT_EQ(Number()->isEnabled(), !c.useDefault);
        // The expected language and mode are read off the file text of the case. Without #04 the
        // language is "deutsch", and without #03 the mode is 3, as for "empty number".
        EXPECT_EQ(FromQString(Language()->currentText()),
                  c.file.find("english") != std::string::npos ? "english" : "deutsch");
        const int mode = c.file.find("#03=2") != std::string::npos   ? 2
                         : c.file.find("#03=1") != std::string::npos ? 1
                                                                     : 3;
        EXPECT_TRUE(Radio(mode)->isChecked());
        EXPECT_FALSE(form_.isVisible());
        // Abbrechen leaves the file byte for byte as it was, even where it resets controls.
        EXPECT_EQ(Stored(), c.file);
        EXPECT_EQ(host_.lngCalls, 0);
    }
}

TEST_F(SettingsDialogTest, CloseBox_OnlyHidesAndLeavesTheUnsavedStateInForce) {
    form_.show();
    UseDefault()->click();  // cleared, unsaved
    Radio(2)->click();
    Number()->setEditText("555");
    form_.close();
    EXPECT_FALSE(form_.isVisible());
    EXPECT_FALSE(StoredExists());
    EXPECT_TRUE(Radio(2)->isChecked());  // the update mode acted on at exit
    // Showing again loads the defaults, since nothing was stored: mode 3 and the placeholder
    // number. The box stays cleared because show() does not load it.
    form_.show();
    EXPECT_TRUE(Radio(3)->isChecked());
    EXPECT_EQ(Number()->currentText(), "XXXXXXXXX");
    EXPECT_FALSE(UseDefault()->isChecked());
}

// The settings in force follow each edit of the user's at once, before OK:
// the main window acts on the update mode at start and exit, the language
// step reads the selection.
TEST_F(SettingsDialogTest, UserEdits_AreTheSettingsInForceAtOnce) {
    form_.SetLanguageList({"deutsch", "english"});
    form_.show();
    // Held as a reference on purpose: the checks below see each edit in the same object without
    // asking the dialog again.
    const SettingsValues& inForce = form_.InForce();
    EXPECT_TRUE(inForce.useDefaultNumber);
    EXPECT_EQ(inForce.startNumber, "XXXXXXXXX");

    UseDefault()->click();
    EXPECT_FALSE(inForce.useDefaultNumber);
    Radio(1)->click();
    EXPECT_EQ(inForce.updateMode, 1);
    EXPECT_EQ(form_.UpdateMode(), 1);
    Number()->lineEdit()->clear();
    QTest::keyClicks(Number()->lineEdit(), "777");
    EXPECT_EQ(inForce.startNumber, "777");
    TypeLanguage("english");
    EXPECT_EQ(inForce.language, "english");
    // The language in force follows the shown text even when code changes it. Only the change mark
    // needs an action by the user.
    Language()->setCurrentIndex(0);  // picked from the list
    EXPECT_EQ(inForce.language, "deutsch");
    EXPECT_EQ(form_.LanguageSelection(), "deutsch");
}

TEST_F(SettingsDialogTest, TabLastShown_StaysSelected) {
    form_.show();
    Get<QTabWidget>("PageControl1")->setCurrentIndex(2);
    form_.close();
    form_.show();
    EXPECT_EQ(Get<QTabWidget>("PageControl1")->currentIndex(), 2);
}

TEST_F(SettingsDialogTest, Button3_ShowsUpdateDialogAndStaysOpen) {
    form_.show();
    Get<QPushButton>("Button3")->click();
    EXPECT_EQ(host_.updateDialogs, 1);
    EXPECT_TRUE(form_.isVisible());
}

TEST_F(SettingsDialogTest, OkWithFailingCommit_ShowsErrorKeepsFileAppliesNothingStaysOpen) {
    const std::string before = "[Einstellungen]\r\n#01=777\r\n#04=deutsch\r\n";
    // Both rounds end the same way for the dialog and the file; only the reason given in the
    // message differs.
    for (bool readOnlyFolder : {false, true}) {
        SCOPED_TRACE(readOnlyFolder ? "read-only program folder" : "full disk");
        Store(before);
        auto faulty = std::make_shared<FaultyFileSystem>();
        if (readOnlyFolder) {
            faulty->FailUnder(ProgramDir());
        } else {
            faulty->FailAllWrites();
        }
        // Swapped in only after Store() has written the starting file, so that the failure meets
        // the dialog's own commit.
        Services().files = faulty;
        // The messages of the first round would otherwise count in the second, where exactly one
        // is expected.
        services_.messages->shown.clear();
        form_.show();
        TypeLanguage("english");
        Get<QPushButton>("Button1")->click();
        ASSERT_EQ(services_.messages->shown.size(), 1u);
        EXPECT_EQ(services_.messages->shown[0].text,
                  "In " + SettingsFile::Path() + " kann nicht geschrieben werden: " +
                      (readOnlyFolder ? "Zugriff verweigert"
                                      : "Kein Speicherplatz mehr auf dem Datentr\xE4ger"));
        EXPECT_EQ(services_.messages->shown[0].icon, MsgIcon::Error);
        EXPECT_EQ(host_.lngCalls, 0);
        EXPECT_TRUE(form_.isVisible());
        EXPECT_EQ(Stored(), before);
        // The working file system has to be back before the next round stores its starting file.
        Services().files = MakeLocalFileSystem();
        // The dialog stayed open after the failure. show() on a visible window would not load the
        // settings again, so it is hidden between the rounds.
        form_.hide();
    }
}

}  // namespace
