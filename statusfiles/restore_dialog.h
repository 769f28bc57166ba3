// TForm7, the restore dialog: lists the three backup slots with the date
// and time each was made and loads a chosen one into the table through the
// main window. Shown without blocking the main window; the close box and
// "Abbrechen" only hide it. Its texts are German only.

#pragma once

#include <QDialog>
#include <string>

class QLabel;
class QPushButton;
class QShowEvent;

namespace Ui {
class TForm7;
}

// What the restore dialog and the backup need from the main window.
class StatusFileHost {
  public:
    virtual ~StatusFileHost() = default;
    // Reads the status file at `path` into the table (TForm1.Load).
    virtual void Load(const std::string& path) = 0;
    // Writes the table to the status file at `path` (TForm1.Save).
    virtual void Save(const std::string& path) = 0;
};

class TForm7 : public QDialog {
    Q_OBJECT

  public:
    explicit TForm7(QWidget* parent = nullptr);
    ~TForm7() override;

    void SetHost(StatusFileHost* host);

    // Makes a new backup of the table just applied: turns the ring of
    // "1.icq".."3.icq" in ProgramDir()/Backup and writes the date, the time
    // and the table into "1.icq" in one commit. Throws PlatformError with
    // the INI service's text when "1.icq" cannot be written; no "1.icq"
    // with a date but without the table is left then. Does nothing without
    // a host.
    void Save();

    // Shows the dialog, or only brings it to the front when it is already
    // visible (the slot list is then not brought up to date).
    void ShowDialog();

    // Show event: Label1's text, the three restore buttons disabled, then
    // Laden. Takes ProgramDir() for the restore buttons.
    void FShow();
    // Lists the three slots and enables the buttons of those holding a
    // backup.
    void Laden();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void RestoreSlot(int slot);
    QLabel* SlotLabel(int slot) const;
    QPushButton* SlotButton(int slot) const;

    Ui::TForm7* ui_ = nullptr;
    StatusFileHost* host_ = nullptr;
    std::string dir_;  // ProgramDir as it stood when the dialog was shown
};
