// Tests of the entry editor, driven through its controls offscreen.

#include "entry_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app_test_support.h"
#include "qt_text.h"

namespace {

// Fixture for the tests that reach the editor through the main window. form1 is the window with
// the entry grids and form4 the editor it opens. A test runs its steps inside Edit() while the
// dialog is open, then checks the grids through form1 once the dialog has closed.
class EntryEditorTest : public ::testing::Test, public MainWindowFixture {
  protected:
    // The accounts and the version go into the registry before Show(), so they are in place when
    // the window appears.
    void SetUp() override {
        AddTwoAccounts(*registry);
        SetIcqVersion(*registry, "2050");
        Show();
    }

    // The name must match the child's object name and T its widget class, otherwise findChild()
    // yields null and the expectation names the control.
    template <typename T>
    T* Editor(const char* name) {
        T* child = form4->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    // Presses the edit button of entry n; `inDialog` runs while the modal
    // editor is open and must end it.
    void Edit(int n, const std::function<void()>& inDialog) {
        bool ran = false;
        // Queued before the click, because click() returns only after the modal editor has closed.
        // The editor's own event loop fires the timer, so inDialog runs with the dialog open. If
        // inDialog does not end the dialog, the test hangs here.
        QTimer::singleShot(0, form4, [&] {
            ran = true;
            EXPECT_TRUE(form4->isVisible());
            EXPECT_TRUE(form4->isModal());
            inDialog();
        });
        // Entries count from 1, the button list from 0: entry 16 is button 15.
        form1->EditButtons()[n - 1]->click();
        // Catches an editor that never opened, in which case the checks in inDialog would silently
        // be skipped.
        EXPECT_TRUE(ran);
        EXPECT_FALSE(form4->isVisible());
    }

    void Type(const char* memo, const QString& text) {
        Editor<QPlainTextEdit>(memo)->setPlainText(text);
    }
    void Press(const char* button) { Editor<QPushButton>(button)->click(); }
};

TEST_F(EntryEditorTest, Ok_WritesIntoTheEntrysGridRow) {
    struct Case {
        int entry;
        const char* grid;
        int row;
    };
    // The cases are both ends of each grid. Entries 1 to 16 sit in StringGrid1 at the row of the
    // same number, 17 to 32 in StringGrid2 at row n - 16, so 17 is row 1 and 32 is row 16.
    for (const Case& c : {Case{16, "StringGrid1", 16}, Case{17, "StringGrid2", 1},
                          Case{1, "StringGrid1", 1}, Case{32, "StringGrid2", 16}}) {
        SCOPED_TRACE(c.entry);
        Edit(c.entry, [&] {
            Type("Memo1", "T" + QString::number(c.entry));
            Type("Memo2", "M" + QString::number(c.entry));
            Press("OK");
        });
        auto* grid = form1->findChild<QTableWidget*>(c.grid);
        // Column 1 holds the title, column 2 the message. The prefixes T and M reveal swapped
        // memos.
        EXPECT_EQ(grid->item(c.row, 1)->text(), "T" + QString::number(c.entry));
        EXPECT_EQ(grid->item(c.row, 2)->text(), "M" + QString::number(c.entry));
    }
}

TEST_F(EntryEditorTest, Show_FillsCaptionMemosPictureAndFocus) {
    Edit(2, [&] {
        EXPECT_EQ(form4->windowTitle(), "Statusicon Nr. 2");
        EXPECT_EQ(Editor<QPlainTextEdit>("Memo1")->toPlainText(), "Mittag");
        // The cell's CR LF shows as two lines.
        EXPECT_EQ(Editor<QPlainTextEdit>("Memo2")->blockCount(), 2);
        EXPECT_FALSE(Editor<QCheckBox>("ON1")->isChecked());
        // Compared as images because QPixmap has no equality operator.
        EXPECT_EQ(Editor<QLabel>("Image2")->pixmap().toImage(),
                  form1->EntryImage(2)->pixmap().toImage());
        EXPECT_EQ(form4->focusWidget(), Editor<QPlainTextEdit>("Memo1"));
        Press("Abbrechen");
    });
}

TEST_F(EntryEditorTest, Ok_JoinsLinesWithCrLf) {
    Edit(5, [&] {
        Type("Memo1", "Zeile 1\nZeile 2");
        // An empty line, a trailing space and a final line break must all survive; each \n becomes
        // CR LF.
        Type("Memo2", "a\n\nb \n");
        Press("OK");
    });
    EXPECT_EQ(form1->Title(5), "Zeile 1\r\nZeile 2");
    EXPECT_EQ(form1->Message(5), "a\r\n\r\nb \r\n");
}

TEST_F(EntryEditorTest, Ok_KeepsMultiLineTextUnchanged) {
    Edit(2, [&] { Press("OK"); });
    EXPECT_EQ(form1->Message(2), "Zeile 1\r\nZeile 2");
    // Entry 1 was not edited, so its title must keep its own CR LF.
    EXPECT_EQ(form1->Title(1), "Kaffee\r\ntrinken");
}

// Texts a memo cannot show as they are (a non-breaking space, a lone CR or
// LF, as ICQ or Wine may have stored them) go back byte for byte when the
// user changed nothing.
TEST_F(EntryEditorTest, Ok_WithoutAChange_WritesTheSameBytesBack) {
    const char* texts[] = {"x\xA0y", "a\rb", "a\nb", "a\r\nb\rc\nd", "\xA0\r", "\n"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        form1->SetTitle(3, text);
        // The prefix keeps message and title different, so a mix-up of the two fails.
        form1->SetMessage(3, std::string("M ") + text);
        Edit(3, [&] { Press("OK"); });
        EXPECT_EQ(form1->Title(3), text);
        EXPECT_EQ(form1->Message(3), std::string("M ") + text);
    }
}

TEST_F(EntryEditorTest, Ok_TypedTextReachesTheGridAsTyped) {
    Edit(5, [&] {
        // QPlainTextEdit::toPlainText() turns non-breaking spaces into plain ones, so an editor
        // relying on it alone would return "x y" here.
        Type("Memo1", QStringLiteral("x\u00A0y"));
        Type("Memo2", QStringLiteral("\u00A0a\nb\u00A0"));
        Press("OK");
    });
    EXPECT_EQ(form1->Title(5), "x\xA0y");
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // \xA0 escape.
    EXPECT_EQ(form1->Message(5),
              "\xA0"
              "a\r\nb\xA0");
}

TEST_F(EntryEditorTest, Ok_WithOn1Cleared_ClearsTheCheckBox) {
    // Without a set box at the start, finding it cleared afterwards would prove nothing.
    ASSERT_TRUE(form1->Enabled(1));
    Edit(1, [&] {
        EXPECT_TRUE(Editor<QCheckBox>("ON1")->isChecked());
        Editor<QCheckBox>("ON1")->setChecked(false);
        Press("OK");
    });
    EXPECT_FALSE(form1->Enabled(1));
    EXPECT_EQ(form1->EntryStates()[1], 1);  // ICQ's data is untouched
}

TEST_F(EntryEditorTest, CancelOrCloseBox_LeavesTheEntryAsItWas) {
    const std::vector<std::pair<const char*, std::function<void(TForm4*)>>> ways = {
        {"Abbrechen", [](TForm4* f) { f->findChild<QPushButton*>("Abbrechen")->click(); }},
        {"close box", [](TForm4* f) { f->close(); }},
    };
    for (const auto& [name, end] : ways) {
        SCOPED_TRACE(name);
        // All three inputs are changed first, so a value that leaks through on cancelling shows up
        // below.
        Edit(1, [&] {
            Type("Memo1", "anders");
            Type("Memo2", "");
            Editor<QCheckBox>("ON1")->setChecked(false);
            end(form4);
        });
        EXPECT_EQ(form1->Title(1), "Kaffee\r\ntrinken");
        // Split after \xFC because the "c" that follows is a hex digit.
        EXPECT_EQ(form1->Message(1),
                  "Bin gleich zur\xFC"
                  "ck");
        EXPECT_TRUE(form1->Enabled(1));
        EXPECT_EQ(form4->result(), QDialog::Rejected);
    }
}

// OK also ends in one click of Abbrechen and the result Rejected, so result() cannot tell OK from
// cancelling. Code that needs to know must rely on the host's F4OK().
TEST_F(EntryEditorTest, EveryCloseClicksAbbrechen) {
    int clicks = 0;
    QObject::connect(Editor<QPushButton>("Abbrechen"), &QPushButton::clicked, [&] { ++clicks; });
    Edit(3, [&] { Press("OK"); });
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(form4->result(), QDialog::Rejected);
}

TEST_F(EntryEditorTest, NoteShowsForEntries31And32Only) {
    // 30 and 31 are the two sides of the limit; 1 and 17 are the first entries of the two grids.
    for (int n : {1, 17, 30, 31, 32}) {
        SCOPED_TRACE(n);
        Edit(n, [&] {
            auto* note = Editor<QLabel>("Label3");
            // isVisible() is true only while the parent window is shown too, so this has to be
            // checked with the dialog open.
            EXPECT_EQ(note->isVisible(), n >= 31);
            if (n >= 31) {
                EXPECT_EQ(
                    FromQString(note->text()),
                    "Nur sichtbar f\xFCr Nutzer der ICQ-Version 5.1\r\noder der Pro7 ICQ Version");
            }
            EXPECT_EQ(form4->windowTitle(), "Statusicon Nr. " + QString::number(n));
            Press("Abbrechen");
        });
    }
}

TEST_F(EntryEditorTest, Buttons_AreNeitherDefaultNorAnswerEscape) {
    Edit(4, [&] {
        EXPECT_FALSE(Editor<QPushButton>("OK")->isDefault());
        EXPECT_FALSE(Editor<QPushButton>("Abbrechen")->isDefault());
        // Push buttons in a QDialog are autoDefault unless told otherwise, which would let Enter
        // press them.
        EXPECT_FALSE(Editor<QPushButton>("OK")->autoDefault());
        // A plain QDialog rejects on Escape; this one must stay open until Abbrechen is pressed.
        QTest::keyClick(form4, Qt::Key_Escape);
        EXPECT_TRUE(form4->isVisible());
        Press("Abbrechen");
    });
}

// The editor works on any table through its host, without the main window.
class TableHost : public EntryEditorHost {
  public:
    explicit TableHost(TForm4& editor) : editor_(editor) {}
    int EditedEntry() const override { return 3; }
    // Any entry number other than 3 yields "?", so an editor asking for the wrong entry fails the
    // text checks.
    std::string Title(int n) const override { return n == 3 ? "Titel\r\ndrei" : "?"; }
    std::string Message(int n) const override { return n == 3 ? "Nachricht" : "?"; }
    QPixmap EntryPicture(int) const override {
        QPixmap picture(16, 16);
        picture.fill(Qt::red);
        return picture;
    }
    // Called while the editor still holds the input. The values are copied so that the test can
    // compare them after exec() has returned.
    void F4OK() override {
        takenTitle = editor_.TitleText();
        takenMessage = editor_.MessageText();
        takenEnabled = editor_.EnabledBox();
        ++oks;
    }

    int oks = 0;
    std::string takenTitle, takenMessage;
    bool takenEnabled = false;

  private:
    // Not owned; the editor has to outlive the host's use of it.
    TForm4& editor_;
};

TEST(EntryEditorHostTest, ShowsTheHostsEntry_OkHandsTheValuesToTheHost) {
    TestServices services;
    TForm4 editor;
    TableHost host(editor);
    editor.SetHost(&host);
    // takenEnabled starts as false, so true at the end can only have come from this box through
    // F4OK().
    editor.SetEnabledBox(true);
    // Set up before exec(), which blocks until the OK click in this lambda ends the dialog.
    QTimer::singleShot(0, &editor, [&] {
        EXPECT_EQ(editor.windowTitle(), "Statusicon Nr. 3");
        EXPECT_EQ(editor.findChild<QPlainTextEdit*>("Memo1")->blockCount(), 2);
        EXPECT_EQ(editor.findChild<QLabel*>("Image2")->pixmap().toImage().pixelColor(0, 0),
                  QColor(Qt::red));
        editor.findChild<QPlainTextEdit*>("Memo2")->setPlainText("neu");
        editor.findChild<QPushButton*>("OK")->click();
    });
    editor.exec();
    EXPECT_EQ(host.oks, 1);
    // The title was not edited, so it returns with its CR LF although the memo showed it as two
    // lines.
    EXPECT_EQ(host.takenTitle, "Titel\r\ndrei");
    EXPECT_EQ(host.takenMessage, "neu");
    EXPECT_TRUE(host.takenEnabled);
}

}  // namespace
