// The language step on the real windows: every target of the key table
// gets its text, by object name.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <map>

#include "language.h"
#include "language_applier.h"
#include "message_texts.h"
#include "program_dir.h"
#include "qt_text.h"
#include "restore_dialog.h"
#include "settings_dialog.h"
#include "test_services.h"

namespace {

// The caption a control shows, whatever its kind.
std::string Caption(QObject* object) {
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
        auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
        auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs == nullptr) return "<not a captioned control>";
        text = tabs->tabText(tabs->indexOf(page));
    }
    return FromQString(text);
}

class Host : public SettingsHost {
public:
    void lng() override { ApplyLanguage(*windows); }
    std::string StartNumber() const override { return ""; }
    void ShowUpdateDialog() override {}
    LanguageWindows* windows = nullptr;
};

class LanguageWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        SetProgramDir(dir_.path().toStdString());
        LanguageState().Reset();
        Texts().Reset();
        // Every text of the fixture language differs from every other.
        std::string file = "[Info]\r\nver=1.2\r\n#01=Credit\r\n#02=testsprache\r\n[lng]\r\n";
        for (const LanguageKeyRow& row : LanguageKeyTable()) {
            fileTexts_[row.key] = "T" + row.key + "\xE9";
            file += row.key + "=" + fileTexts_[row.key] + "\r\n";
        }
        std::filesystem::create_directories(Languages::Folder());
        WriteAll(JoinPath(Languages::Folder(), "test.lng"), file);

        windows_.form3 = &form3_;
        windows_.form7 = &form7_;
        for (int n = 1; n <= 32; ++n) {
            buttons_.push_back(std::make_unique<QPushButton>());
            windows_.editButtons.push_back(buttons_.back().get());
        }
        host_.windows = &windows_;
        form3_.SetHost(&host_);
    }
    void TearDown() override {
        LanguageState().Reset();
        Texts().Reset();
    }

    QWidget* Form(int n) {
        QWidget* forms[] = {windows_.form1, windows_.form2, windows_.form3, windows_.form4,
                            windows_.form5, windows_.form6, windows_.form7};
        return forms[n - 1];
    }

    // What a target shows; "<missing>" when its control is not there.
    std::string Shown(const LanguageTarget& target) {
        if (target.kind == TargetKind::EditButtons) {
            const std::string first = FromQString(windows_.editButtons.front()->text());
            for (QPushButton* b : windows_.editButtons) {
                if (FromQString(b->text()) != first) return "<edit buttons differ>";
            }
            return first;
        }
        QWidget* form = Form(target.form);
        if (target.kind == TargetKind::Window) return FromQString(form->windowTitle());
        if (target.kind == TargetKind::GridHeading) {
            auto* grid = form->findChild<QTableWidget*>(ToQString(target.control));
            if (grid == nullptr || grid->item(0, target.column) == nullptr) return "<missing>";
            return FromQString(grid->item(0, target.column)->text());
        }
        QObject* control = form->findChild<QObject*>(ToQString(target.control));
        return control ? Caption(control) : "<missing>";
    }

    // Checks every target of the key table on the windows present, and
    // MessageTexts, against `texts` (key -> text).
    void ExpectTexts(const std::map<std::string, std::string>& texts,
                     const std::map<std::string, std::string>& secondTitle) {
        int checked = 0;
        for (const LanguageKeyRow& row : LanguageKeyTable()) {
            const bool second = &row != &LanguageKeyTable().front() && row.key == "#01";
            const std::string text = second ? secondTitle.at(row.key) : texts.at(row.key);
            for (const LanguageTarget& target : row.targets) {
                if (target.kind == TargetKind::Message) {
                    EXPECT_EQ(Texts().Get(row.key), text) << row.key;
                    continue;
                }
                if (target.kind != TargetKind::EditButtons && Form(target.form) == nullptr) {
                    continue;  // window not built here
                }
                std::string expected =
                    target.firstLineKey.empty() ? "" : texts.at(target.firstLineKey) + "\r\n";
                expected += text + target.suffix;
                EXPECT_EQ(Shown(target), expected) << target.Name() << " (" << row.key << ")";
                ++checked;
            }
        }
        EXPECT_GE(checked, 20);  // the settings dialog's and the edit buttons
    }

    std::map<std::string, std::string> BuiltIns() {
        std::map<std::string, std::string> texts;
        for (const LanguageKeyRow& row : LanguageKeyTable()) {
            texts.emplace(row.key, row.builtIn);  // the first "#01" row
        }
        return texts;
    }

    QComboBox* Combo() { return form3_.findChild<QComboBox*>("ComboBox1"); }

    TestServices services_;
    QTemporaryDir dir_;
    std::map<std::string, std::string> fileTexts_;
    TForm3 form3_;
    TForm7 form7_;
    std::vector<std::unique_ptr<QPushButton>> buttons_;
    LanguageWindows windows_;
    Host host_;
};

TEST_F(LanguageWindowsTest, FileAndBackToDeutsch_EveryTargetShowsItsText) {
    form3_.SetLanguageSelection("testsprache");
    ApplyLanguage(windows_);
    ExpectTexts(fileTexts_, fileTexts_);
    EXPECT_EQ(FromQString(form3_.windowTitle()), "T#11\xE9");
    EXPECT_EQ(FromQString(form3_.findChild<QLabel*>("erkl")->text()), "T#30\xE9\r\nT#31\xE9");
    EXPECT_TRUE(services_.messages->shown.empty());

    form3_.SetLanguageSelection("deutsch");
    ApplyLanguage(windows_);
    std::map<std::string, std::string> second = {{"#01", "Marviks Quendel f\xFCr ICQ -"}};
    ExpectTexts(BuiltIns(), second);
    EXPECT_EQ(FromQString(form3_.findChild<QPushButton*>("Button2")->text()), "Abbrechen");
}

TEST_F(LanguageWindowsTest, Rebuild_KeepsSelectionTextAndLanguageChanged) {
    form3_.show();
    Combo()->lineEdit()->clear();
    QTest::keyClicks(Combo()->lineEdit(), "tes");
    ASSERT_TRUE(form3_.LanguageChanged());
    ApplyLanguage(windows_);
    EXPECT_TRUE(form3_.LanguageChanged());
    EXPECT_EQ(Combo()->currentText(), "tes");
    ASSERT_EQ(Combo()->count(), 2);
    EXPECT_EQ(Combo()->itemText(0), "deutsch");
    EXPECT_EQ(Combo()->itemText(1), "testsprache");

    form3_.FShow();
    ApplyLanguage(windows_);
    EXPECT_FALSE(form3_.LanguageChanged());
    EXPECT_EQ(Combo()->currentText(), "deutsch");
}

TEST_F(LanguageWindowsTest, ChoosingALanguageInTheDialog_RelabelsAtOnce) {
    ApplyLanguage(windows_);  // start-up with the stored "Deutsch" of the design: German
    EXPECT_EQ(windows_.editButtons[31]->text(), "Bearbeiten");
    form3_.show();
    Combo()->lineEdit()->clear();
    QTest::keyClicks(Combo()->lineEdit(), "testsprache");
    form3_.findChild<QPushButton*>("Button1")->click();
    EXPECT_FALSE(form3_.isVisible());
    ExpectTexts(fileTexts_, fileTexts_);
}

}  // namespace
