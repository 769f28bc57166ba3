#pragma once

// TForm4, the entry editor: a small modal tool window that shows one entry
// of the main window's status table (title, message, enabled flag) and
// copies the edited values back on OK. It works on the main window's table
// only; nothing reaches ICQ's data before the table is applied.

#include <QDialog>
#include <memory>
#include <string>

class QCloseEvent;
class QKeyEvent;
class QShowEvent;
class TForm1;

namespace Ui {
class TForm4;
}

class TForm4 : public QDialog {
    Q_OBJECT

  public:
    explicit TForm4(QWidget* parent = nullptr);
    ~TForm4() override;

    // The main window whose table the dialog edits (its EditedEntry).
    void SetMainWindow(TForm1* form1);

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
    TForm1* form1_ = nullptr;
    bool closing_ = false;
    // The cells' texts at FShow and the memos' texts they gave.
    std::string cellTitle_, cellMessage_, shownTitle_, shownMessage_;
};
