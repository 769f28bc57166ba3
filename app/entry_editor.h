// TForm4, the entry editor: a small modal tool window that shows one entry
// of the main window's status table (title, message, enabled flag) and
// copies the edited values back on OK. It works on the main window's table
// only; nothing reaches ICQ's data before the table is applied.

#pragma once

#include <QDialog>
#include <QPixmap>
#include <memory>
#include <string>

class QCloseEvent;
class QKeyEvent;
class QShowEvent;

// The table the editor works on: the main window implements it.
class EntryEditorHost {
  public:
    virtual ~EntryEditorHost() = default;
    // The entry (1..32) whose edit button opened the editor.
    virtual int EditedEntry() const = 0;
    // Entry n's title and message as the table holds them.
    virtual std::string Title(int n) const = 0;
    virtual std::string Message(int n) const = 0;
    // Entry n's status icon.
    virtual QPixmap EntryPicture(int n) const = 0;
    // OK: takes the editor's values into the edited entry.
    virtual void F4OK() = 0;
};

namespace Ui {
class TForm4;
}

class TForm4 : public QDialog {
    Q_OBJECT

  public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    // The table the dialog edits; without one, the dialog shows nothing and
    // OK only closes it.
    void SetHost(EntryEditorHost* host);

    // ON1, set by the main window before the dialog opens.
    void SetEnabledBox(bool ticked);
    bool EnabledBox() const;
    // The memos' whole texts as typed, lines joined by CR LF, untrimmed;
    // exactly the cell's text when the memo was not changed (empty before
    // the dialog was first shown).
    std::string TitleText() const;
    std::string MessageText() const;

    // Event handlers.
    void FShow();
    void OKClick();
    void AbbrechenClick();
    void FormClose();

    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::unique_ptr<Ui::TForm4> ui;
    EntryEditorHost* host_ = nullptr;
    bool closing_ = false;
    // The cells' texts at FShow and the memos' texts they gave.
    std::string cellTitle_, cellMessage_, shownTitle_, shownMessage_;
};
