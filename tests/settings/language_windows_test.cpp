// The language step on the real windows: every target of the key table
// gets its text, by object name.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "about_box.h"
#include "entry_editor.h"
#include "ini_file.h"
#include "language.h"
#include "language_applier.h"
#include "main_window.h"
#include "memory_registry.h"
#include "message_texts.h"
#include "program_dir.h"
#include "qt_text.h"
#include "registry_backend.h"
#include "registry_store.h"
#include "restore_dialog.h"
#include "services.h"
#include "settings_dialog.h"
#include "settings_file.h"
#include "test_services.h"
#include "update_dialog.h"
#include "web_view.h"

namespace {

// The caption a control shows, whatever its kind.
std::string Caption(QObject* object) {
    // The tab-page branch must come last: menus, group boxes, buttons and labels are widgets too,
    // and an earlier QWidget cast would take them all. An object of none of these kinds leaves the
    // text empty.
    QString text;
    if (auto* action = qobject_cast<QAction*>(object)) {
        text = action->text();
    } else if (auto* menu = qobject_cast<QMenu*>(object)) {
        text = menu->title();
    } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
        text = group->title();
    } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        text = button->text();
    } else if (auto* label = qobject_cast<QLabel*>(object)) {
        text = label->text();
    } else if (auto* page = qobject_cast<QWidget*>(object)) {
        // QTabWidget keeps its pages inside an internal QStackedWidget, so the tab widget is the
        // page's grandparent. A widget that is no such page gives the marker text, which makes the
        // comparison fail with a readable message.
        auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
        auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs == nullptr) return "<not a captioned control>";
        text = tabs->tabText(tabs->indexOf(page));
    }
    return FromQString(text);
}

// Fixture that builds all seven windows in a temporary program folder with one generated language
// file. A test first calls StartWith(), which shows the main window, and then compares what the
// controls show with the key table through ExpectTexts().
class LanguageWindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Comes before the language folder and the settings path are asked for, so that the files
        // of each test land in its own temporary folder.
        SetProgramDir(dir_.path().toStdString());
        InstallRegistryBackend(std::make_shared<MemoryRegistry>());  // no ICQ account
        // The language state and the message texts are shared by the whole process. They are reset
        // here and again in TearDown(), so that no test starts with the language of the one
        // before.
        LanguageState().Reset();
        Texts().Reset();
        // Every text of the fixture language differs from every other.
        std::string file = "[Info]\r\nver=1.2\r\n#01=Credit\r\n#02=testsprache\r\n[lng]\r\n";
        for (const LanguageKeyRow& row : LanguageKeyTable()) {
            // Key "#30" gets the text "T#30\xE9". The key inside the text shows which row a wrong
            // control took its text from, and the non-ASCII byte makes the conversion to and from
            // QString part of each comparison.
            fileTexts_[row.key] = "T" + row.key + "\xE9";
            file += row.key + "=" + fileTexts_[row.key] + "\r\n";
        }
        std::filesystem::create_directories(Languages::Folder());
        // The file name and the language name differ on purpose: the tests select "testsprache",
        // the name under #02 in [Info], never "test".
        WriteAll(JoinPath(Languages::Folder(), "test.lng"), file);

        // The seven windows, wired as the program wires them.
        form1_ = std::make_unique<TForm1>();
        // The other six windows are created with form1_ as their argument and kept as plain
        // pointers. TearDown() resets form1_ alone, so these pointers must not be used after that.
        form2_ = new TForm2(form1_.get());
        form3_ = new TForm3(form1_.get());
        form4_ = new TForm4(form1_.get());
        form5_ = new TForm5(form1_.get());
        form6_ = new TForm6(form1_.get());
        form7_ = new TForm7(form1_.get());
        // All windows have to be registered before StartWith() shows the main window, because the
        // tests expect the stored language on the hidden windows too.
        ProgramWindows windows;
        windows.Set(kAboutBox, form2_);
        windows.Set(kSettingsDialog, form3_);
        windows.Set(kEntryEditor, form4_);
        windows.Set(kUpdateDialog, form5_);
        windows.Set(kWebView, form6_);
        windows.Set(kRestoreDialog, form7_);
        form1_->SetWindows(windows);
        form4_->SetMainWindow(form1_.get());
        form3_->SetHost(form1_.get());
        form5_->SetHost(form1_.get());
        form7_->SetHost(form1_.get());
    }
    void TearDown() override {
        // The windows go first, while the language state, the texts and the test services they
        // were built with still exist.
        form1_.reset();
        LanguageState().Reset();
        Texts().Reset();
    }

    // Start-up with `language` stored in Einst.ini.
    void StartWith(const std::string& language) {
        // The settings file has to be in place before show(): the tests expect the stored language
        // to be in force as soon as the main window is up.
        WriteAll(SettingsFile::Path(), "[Einstellungen]\r\n#04=" + language + "\r\n");
        form1_->show();
        // Shown() takes the front of this list without asking whether it is empty, and other tests
        // index it up to 31.
        ASSERT_EQ(form1_->EditButtons().size(), 32u);
    }

    // Takes the window number as the key table uses it, 1 for the main window up to 7 for the
    // restore dialog. The range is not checked.
    QWidget* Form(int n) {
        QWidget* forms[] = {form1_.get(), form2_, form3_, form4_, form5_, form6_, form7_};
        return forms[n - 1];
    }

    // What a target shows; "<missing>" when its control is not there.
    std::string Shown(const LanguageTarget& target) {
        // One target stands for all 32 edit buttons. Their common text is returned only if they
        // agree; a single button left in the old language gives the marker text instead.
        if (target.kind == TargetKind::EditButtons) {
            const std::string first = FromQString(form1_->EditButtons().front()->text());
            for (QPushButton* b : form1_->EditButtons()) {
                if (FromQString(b->text()) != first) return "<edit buttons differ>";
            }
            return first;
        }
        QWidget* form = Form(target.form);
        if (target.kind == TargetKind::Window) return FromQString(form->windowTitle());
        if (target.kind == TargetKind::GridHeading) {
            // The headings of these tables are ordinary cells in row 0, not a Qt header view, so
            // they are read as items.
            auto* grid = form->findChild<QTableWidget*>(ToQString(target.control));
            if (grid == nullptr || grid->item(0, target.column) == nullptr) return "<missing>";
            return FromQString(grid->item(0, target.column)->text());
        }
        // The search is for QObject rather than QWidget, because actions are targets as well and
        // are no widgets. findChild descends through all levels, so controls on tab pages are
        // found from the window.
        QObject* control = form->findChild<QObject*>(ToQString(target.control));
        return control ? Caption(control) : "<missing>";
    }

    // Checks every target of the key table, and MessageTexts, against
    // `texts` (key -> text; `title` for the main window's caption).
    void ExpectTexts(const std::map<std::string, std::string>& texts, const std::string& title,
                     const std::string& credit) {
        for (const LanguageKeyRow& row : LanguageKeyTable()) {
            // The key "#01" occurs in more than one row. The front row takes its text from
            // `texts`, a later one takes `title`. The rows are told apart by address, so
            // LanguageKeyTable() has to return the same table on each call.
            const bool caption = &row != &LanguageKeyTable().front() && row.key == "#01";
            const std::string text = caption ? title : texts.at(row.key);
            for (const LanguageTarget& target : row.targets) {
                if (target.kind == TargetKind::Message) {
                    // A message target has no control to look up; its text is read from
                    // MessageTexts.
                    EXPECT_EQ(Texts().Get(row.key), text) << row.key;
                    continue;
                }
                // A target with a first-line key shows two texts in one control. With first-line
                // key "#30" and the row text "T#31\xE9" the expected text is
                // "T#30\xE9\r\nT#31\xE9", followed by the target's suffix.
                std::string expected =
                    target.firstLineKey.empty() ? "" : texts.at(target.firstLineKey) + "\r\n";
                expected += text + target.suffix;
                EXPECT_EQ(Shown(target), expected) << target.Name() << " (" << row.key << ")";
            }
        }
        // The credit line is passed in separately: it comes from the [Info] section of the
        // language file, and is empty with the built-in texts.
        EXPECT_EQ(FromQString(form2_->findChild<QLabel*>("Label7")->text()), credit);
    }

    // The built-in texts by key, in the form ExpectTexts() takes. emplace() ignores a key that is
    // already there, so the built-in text of a later "#01" row is lost here and the callers pass
    // it as `title`.
    std::map<std::string, std::string> BuiltIns() {
        std::map<std::string, std::string> texts;
        for (const LanguageKeyRow& row : LanguageKeyTable()) {
            texts.emplace(row.key, row.builtIn);  // the first "#01" row
        }
        return texts;
    }

    QComboBox* Combo() { return form3_->findChild<QComboBox*>("ComboBox1"); }

    // Declared first, so that the services are set up before the other members and outlive them.
    TestServices services_;
    QTemporaryDir dir_;
    std::map<std::string, std::string> fileTexts_;
    std::unique_ptr<TForm1> form1_;
    TForm2* form2_;
    TForm3* form3_;
    TForm4* form4_;
    TForm5* form5_;
    TForm6* form6_;
    TForm7* form7_;
};

// Goes from the language file back to German, so it also catches controls that take a new text
// once and then keep it. ExpectTexts() covers windows that are still hidden as well.
TEST_F(LanguageWindowsTest, StoredLanguageAtStartUp_LabelsEveryWindowAndDeutschTurnsBack) {
    StartWith("testsprache");
    form2_->show();
    form7_->show();
    ExpectTexts(fileTexts_, fileTexts_.at("#01"), "Credit");
    // Spelled out in full, so that these two checks hold even if the key table and the code that
    // applies it share a mistake.
    EXPECT_EQ(FromQString(form1_->windowTitle()), "T#01\xE9 1.2");
    EXPECT_EQ(FromQString(form3_->findChild<QLabel*>("erkl")->text()), "T#30\xE9\r\nT#31\xE9");
    EXPECT_TRUE(services_.messages->shown.empty());

    // Back to the built-in texts through the settings dialog.
    form3_->show();
    // The name is typed with key events because the dialog applies a language on OK only after an
    // edit by the user. Setting the selection from code does not count as one.
    Combo()->lineEdit()->clear();
    QTest::keyClicks(Combo()->lineEdit(), "deutsch");
    form3_->findChild<QPushButton*>("Button1")->click();
    EXPECT_FALSE(form3_->isVisible());
    ExpectTexts(BuiltIns(), "Marviks Quendel f\xFCr ICQ -", "");
    EXPECT_EQ(FromQString(form1_->windowTitle()), "Marviks Quendel f\xFCr ICQ - 1.2");
    EXPECT_NE(ReadAll(SettingsFile::Path()).find("#04=deutsch\r\n"), std::string::npos);
}

// The windows other than the main window may be shown first after any
// number of language changes: they show the texts in force then.
struct LaterLanguage {
    const char* name;
    std::string selection;  // applied after start-up, before any other window is shown
    bool builtIn;           // else the texts of "testsprache" stay
    // Lets GoogleTest print the case name in failure messages instead of the raw bytes of the
    // struct.
    friend void PrintTo(const LaterLanguage& change, std::ostream* out) { *out << change.name; }
};

// Adds the parameter to the fixture, so that the same windows and helpers serve each later
// language change.
class LanguageBeforeWindowsAreShownTest : public LanguageWindowsTest,
                                          public ::testing::WithParamInterface<LaterLanguage> {};

TEST_P(LanguageBeforeWindowsAreShownTest, WindowShownLater_ShowsTheTextsInForce) {
    StartWith("testsprache");
    // Precondition of the test: start-up shows the main window alone, so the change below meets
    // windows that have never been visible.
    for (int n = 2; n <= 7; ++n) EXPECT_FALSE(Form(n)->isVisible()) << "Form" << n;
    if (!GetParam().selection.empty()) {
        // SetLanguageSelection() only stores the choice; lng() is the call that loads the language
        // and relabels the windows.
        form3_->SetLanguageSelection(GetParam().selection);
        form1_->lng();
    }
    if (GetParam().builtIn) {
        ExpectTexts(BuiltIns(), "Marviks Quendel f\xFCr ICQ -", "");
    } else {
        ExpectTexts(fileTexts_, fileTexts_.at("#01"), "Credit");
    }
    // "deutsch" and "testsprache" are offered in each case. An unknown selection is neither added
    // to the list nor replaced: "klingonisch" stays selected while the old texts stay in force.
    EXPECT_EQ(Combo()->count(), 2);
    EXPECT_EQ(form3_->LanguageSelection(),
              GetParam().selection.empty() ? "testsprache" : GetParam().selection);
}

INSTANTIATE_TEST_SUITE_P(Changes, LanguageBeforeWindowsAreShownTest,
                         ::testing::Values(LaterLanguage{"none", "", false},
                                           LaterLanguage{"deutsch", "deutsch", true},
                                           // A name that matches no file changes nothing.
                                           LaterLanguage{"unknown", "klingonisch", false}),
                         [](const ::testing::TestParamInfo<LaterLanguage>& info) {
                             return std::string(info.param.name);
                         });

// At start-up no other language is in force yet, so a name without a file leaves the built-in
// German texts. After a start with "testsprache" the same name leaves the file's texts.
TEST_F(LanguageWindowsTest, StoredLanguageWithoutFileAtStartUp_ShowsGermanTexts) {
    StartWith("klingonisch");
    ExpectTexts(BuiltIns(), "Marviks Quendel f\xFCr ICQ -", "");
    EXPECT_EQ(FromQString(Combo()->currentText()), "klingonisch");
}

TEST_F(LanguageWindowsTest, ChoosingALanguageInTheDialog_RelabelsAtOnce) {
    StartWith("deutsch");
    EXPECT_EQ(form1_->EditButtons()[31]->text(), "Bearbeiten");
    form3_->show();
    ASSERT_EQ(Combo()->count(), 2);
    EXPECT_EQ(Combo()->itemText(0), "deutsch");
    EXPECT_EQ(Combo()->itemText(1), "testsprache");
    // setCurrentIndex() does not emit activated(), the signal by which the dialog recognises a
    // user's choice. Without this line OK would store the language but not apply it.
    emit Combo()->activated(1);  // as when the user picks it
    Combo()->setCurrentIndex(1);
    form3_->findChild<QPushButton*>("Button1")->click();
    ExpectTexts(fileTexts_, fileTexts_.at("#01"), "Credit");
}

TEST_F(LanguageWindowsTest, Rebuild_KeepsSelectionTextAndLanguageChanged) {
    StartWith("deutsch");
    form3_->show();
    Combo()->lineEdit()->clear();
    // "tes" is the beginning of a listed name. The rebuild of the list in lng() must neither
    // complete it to "testsprache" nor drop it.
    QTest::keyClicks(Combo()->lineEdit(), "tes");
    ASSERT_TRUE(form3_->LanguageChanged());
    form1_->lng();
    EXPECT_TRUE(form3_->LanguageChanged());
    EXPECT_EQ(Combo()->currentText(), "tes");
    EXPECT_EQ(Combo()->count(), 2);

    // FShow() reloads the stored settings, which discards the typed text and clears the change
    // mark. The second rebuild must not set the mark again.
    form3_->FShow();
    form1_->lng();
    EXPECT_FALSE(form3_->LanguageChanged());
    EXPECT_EQ(Combo()->currentText(), "deutsch");
}

}  // namespace

namespace {

// Screen readers tell the 32 rows and the two tables apart, in the language
// in force; the visible texts stay.
TEST_F(LanguageWindowsTest, EntryControlsHaveNumberedAccessibleNames) {
    // Copied before the start, into the folder SetUp() created, so that "english" can be selected
    // below. copy_file() throws if the source is missing, which ends the test.
    std::filesystem::copy_file(std::string(QUENDEL_SOURCE_DIR) + "/LNG/engl.lng",
                               Languages::Folder() + "/engl.lng");
    StartWith("deutsch");
    const struct {
        const char* language;
        const char* box;
        const char* button;
        const char* table;
        const char* buttonText;
    } cases[] = {
        {"deutsch", "Eintrag 5", "Eintrag 5 bearbeiten", "Eintr\xE4ge 17 bis 32", "Bearbeiten"},
        {"english", "Entry 5", "Edit entry 5", "Entries 17 to 32", "Edit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        form3_->SetLanguageSelection(c.language);
        form1_->lng();
        auto* box = form1_->findChild<QCheckBox*>("CheckBox5");
        EXPECT_EQ(FromQString(box->accessibleName()), c.box);
        EXPECT_EQ(box->text(), QString());
        // The last character of the row 5 name is replaced: "Eintrag 5" becomes "Eintrag 32" and
        // "Entry 5" becomes "Entry 32". This shows that the number follows the row up to the last
        // one.
        EXPECT_EQ(FromQString(form1_->findChild<QCheckBox*>("CheckBox32")->accessibleName()),
                  std::string(c.box).replace(std::string(c.box).size() - 1, 1, "32"));
        // The list counts from 0, the rows from 1, so index 4 is the button of entry 5.
        QPushButton* button = form1_->EditButtons()[4];
        EXPECT_EQ(FromQString(button->accessibleName()), c.button);
        EXPECT_EQ(FromQString(button->text()), c.buttonText);
        EXPECT_EQ(FromQString(form1_->findChild<QTableWidget*>("StringGrid2")->accessibleName()),
                  c.table);
    }
}

// Each icon, restore button and editor field has a name of its own for a
// screen reader, in the language in force.
TEST_F(LanguageWindowsTest, IconsRestoreButtonsAndEditorFieldsHaveNamesOfTheirOwn) {
    std::filesystem::copy_file(std::string(QUENDEL_SOURCE_DIR) + "/LNG/engl.lng",
                               Languages::Folder() + "/engl.lng");
    StartWith("deutsch");
    // Asks the accessibility interface, as a screen reader does, rather than the accessibleName
    // property. The property is empty where Qt falls back on the visible text or a buddy label.
    const auto name = [](QWidget* widget) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible ? FromQString(accessible->text(QAccessible::Name)) : std::string();
    };
    const struct {
        const char* language;
        const char* icon7;
        const char* restoreB;
        const char* title;
        const char* message;
    } cases[] = {
        {"deutsch", "Symbol von Eintrag 7", "Slot B wiederherstellen", "Title", "Nachricht"},
        {"english", "Icon of entry 7", "Restore slot B", "Title", "Message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        form3_->SetLanguageSelection(c.language);
        form1_->lng();
        EXPECT_EQ(name(form1_->findChild<QLabel*>("Image7")), c.icon7);
        // A set drops duplicates, so 32 icons give 32 members only if no two share a name. The
        // three restore buttons are checked the same way.
        std::set<std::string> icons, buttons;
        for (int n = 1; n <= 32; ++n) {
            icons.insert(name(form1_->findChild<QLabel*>(QStringLiteral("Image%1").arg(n))));
        }
        EXPECT_EQ(icons.size(), 32u);
        for (const char* button : {"Button1", "Button2", "Button3"}) {
            buttons.insert(name(form7_->findChild<QPushButton*>(button)));
        }
        EXPECT_EQ(buttons.size(), 3u);
        EXPECT_EQ(name(form7_->findChild<QPushButton*>("Button2")), c.restoreB);
        EXPECT_EQ(name(form4_->findChild<QWidget*>("Memo1")), c.title);
        EXPECT_EQ(name(form4_->findChild<QWidget*>("Memo2")), c.message);
    }
}

// The texts a control shows that do not fit the room it has, for a label,
// check box, radio button or push button (empty when all fit). A text is
// measured as the control draws it: in the label's contents (wrapped when
// the label wraps), or in the button's contents rectangle.
std::vector<std::string> CutTexts(QWidget* window) {
    std::vector<std::string> cut;
    // Records the text when the rectangle it needs is larger than the room in either direction. A
    // text needing 120x13 in a room of 100x13 is reported with both sizes. For a wrapping label it
    // is mostly the height that grows.
    const auto check = [&cut](QWidget* w, const QString& text, QRect room, int flags) {
        if (text.isEmpty()) return;
        const QRect needed = w->fontMetrics().boundingRect(room, flags, text);
        if (needed.width() > room.width() || needed.height() > room.height()) {
            cut.push_back(w->window()->objectName().toStdString() + "." +
                          w->objectName().toStdString() + " \"" + text.toStdString() +
                          "\": " + std::to_string(needed.width()) + "x" +
                          std::to_string(needed.height()) + " in " + std::to_string(room.width()) +
                          "x" + std::to_string(room.height()));
        }
    };
    // A control that reaches out of its parent's room is cut there.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QWidget* parent = w->parentWidget();
        // isVisibleTo() asks whether the control would show if the window did, so the window
        // itself may be hidden. Names beginning with "qt_" belong to the inner widgets of Qt's own
        // controls.
        if (!w->isVisibleTo(window) || w->objectName().isEmpty() ||
            w->objectName().startsWith(QLatin1String("qt_")) || w->isWindow() ||
            !(qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w))) {
            continue;
        }
        // Both rectangles are in the parent's coordinates. In a parent 100 wide, a control at x 60
        // with width 50 ends at 110 and is reported.
        if (!parent->rect().contains(w->geometry())) {
            cut.push_back(w->window()->objectName().toStdString() + "." +
                          w->objectName().toStdString() + " reaches out of " +
                          parent->objectName().toStdString());
        }
    }
    for (QLabel* label : window->findChildren<QLabel*>()) {
        // Rich text is laid out as a document; font metrics would count its tags as text.
        if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())) continue;
        // QLabel keeps its margin free on all four sides in addition to the frame. With a margin
        // of 2, contents of 100x20 leave 96x16 for the text.
        const int margin = label->margin();
        const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        check(label, label->text(), room,
              int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0));
    }
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        QStyle::SubElement contents;
        QStyleOptionButton option;
        option.initFrom(button);
        if (auto* push = qobject_cast<QPushButton*>(button)) {
            contents = QStyle::SE_PushButtonContents;
            // The style may keep room for the default-button frame around such a button, which
            // makes the rectangle for the text smaller. Without the flag the measured room could
            // be too large.
            if (push->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
        } else if (qobject_cast<QCheckBox*>(button)) {
            contents = QStyle::SE_CheckBoxContents;
        } else if (qobject_cast<QRadioButton*>(button)) {
            contents = QStyle::SE_RadioButtonContents;
        } else {
            // Other buttons, such as tool buttons, are not measured; `contents` has no value for
            // them.
            continue;
        }
        option.text = button->text();
        const QRect room = button->style()->subElementRect(contents, &option, button);
        // TextShowMnemonic treats "&" as the mark of a shortcut letter, so it does not count
        // towards the width.
        check(button, button->text(), room, Qt::AlignCenter | Qt::TextShowMnemonic);
    }
    return cut;
}

// Every window in both shipped languages (the built-in German and each
// language file in LNG), with the texts the update dialog and the entry
// editor set while they run: every text can be read in full.
TEST_F(LanguageWindowsTest, EveryTextFitsItsControlInBothShippedLanguages) {
    std::vector<std::string> languages = {"deutsch"};
    for (const auto& file :
         std::filesystem::directory_iterator(std::string(QUENDEL_SOURCE_DIR) + "/LNG")) {
        std::filesystem::copy_file(file.path(),
                                   Languages::Folder() + "/" + file.path().filename().string());
        TIniFile lng(file.path().string());
        // The name to select is read from the file itself, since it need not match the file name.
        languages.push_back(lng.ReadString("Info", "#02", ""));
        lng.Free();
    }
    // German plus exactly one file in LNG. A further language file makes this fail until the
    // number is raised.
    ASSERT_EQ(languages.size(), 2u);

    // The program's font (app_windows.cpp), in which the windows are laid out.
    const QFont savedFont = QApplication::font();
    // The font is set for the whole application and decides each measurement, so it is set before
    // the windows are shown and put back at the end for the tests that follow.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    StartWith("deutsch");
    for (const std::string& language : languages) {
        SCOPED_TRACE(language);
        form3_->SetLanguageSelection(language);
        form1_->lng();
        // Shown, so that every window and page has its real size.
        for (int n = 1; n <= 7; ++n) {
            if (n == 5) {
                form5_->ShowWithoutCheck();  // no check against the network
            } else {
                Form(n)->show();
            }
        }
        const MessageTexts& texts = Texts();
        auto* result = form5_->findChild<QLabel*>("Label1");
        auto* offer = form5_->findChild<QPushButton*>("UDBtn");
        std::vector<std::string> cut;
        // The three texts the result label can get: one line, and two different pairs of lines.
        // The button is measured with a version of three parts, which needs more room than "1.2".
        for (const std::string& text :
             {texts.Get("#36"), texts.Get("#36") + "\r\n" + texts.Get("#37"),
              texts.Get("#38") + "\r\n" + texts.Get("#39")}) {
            result->setText(ToQString(text));
            offer->setText(ToQString(texts.Get("#34") + " 1.2.10 " + texts.Get("#35")));
            for (int n = 1; n <= 7; ++n) {
                for (const std::string& c : CutTexts(Form(n))) {
                    // All windows are measured again for each result text, so a text that is cut
                    // regardless of it would be listed three times. The search keeps one entry of
                    // each.
                    if (std::find(cut.begin(), cut.end(), c) == cut.end()) cut.push_back(c);
                }
            }
        }
        // Compared with an empty list rather than by size, so that a failure prints each cut text
        // with its measurements.
        EXPECT_EQ(cut, std::vector<std::string>{});
        // Hidden again so that the next language goes through a fresh show of these windows.
        for (int n = 2; n <= 7; ++n) Form(n)->hide();
    }
    QApplication::setFont(savedFont);
}

}  // namespace
