// TForm1, the main window: the account selector NN, the status table (two
// grids with the check boxes, icons and edit buttons of the 32 entries),
// Button1 "Änderungen übernehmen" and the menu. The window is the status
// table the logic reads and writes, and the view the profile reader fills.

#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "entry_editor.h"
#include "profile_view.h"
#include "restore_dialog.h"
#include "settings_dialog.h"
#include "status_table.h"
#include "update_dialog.h"
#include "window_helpers.h"

class QCheckBox;
class QCloseEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QTableWidget;
class PrefixDialog;
class SettingsFile;
struct FoundPrefix;

namespace Ui {
class TForm1;
}

class TForm1 : public QMainWindow,
               public StatusTable,
               public ProfileView,
               public SettingsHost,
               public StatusFileHost,
               public UpdateDialogHost,
               public EntryEditorHost {
    Q_OBJECT

  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The other six windows, made after this one (window 1 is always this
    // one). Any may be missing (tests); a command that needs a missing
    // window does nothing.
    void SetWindows(const ProgramWindows& windows);

    // StatusTable over the grids (entries 1-16 in StringGrid1, 17-32 in
    // StringGrid2, column 1 title, column 2 message) and CheckBox1..32.
    // Texts are kept byte for byte, CR LF included.
    std::string Title(int n) const override;
    void SetTitle(int n, const std::string& text) override;
    std::string Message(int n) const override;
    void SetMessage(int n, const std::string& text) override;
    bool Enabled(int n) const override;
    void SetEnabled(int n, bool on) override;

    // ProfileView over NN and the settings dialog's controls.
    void SetSelectorText(const std::string& text) override;
    void AppendSelectorItem(const std::string& label) override;
    void ClearSelectorSelection() override;
    void SetStandardNumber(bool ticked) override;
    void SetAccountText(const std::string& text) override;
    void AppendAccountItem(const std::string& number) override;
    void SelectUpdateMode(int mode) override;
    void BeginListUpdate() override;
    void EndListUpdate() override;

    // The values the start-up sequence keeps for later commands.
    EntryState& EntryStates() { return entryState_; }
    const EntryState& EntryStates() const { return entryState_; }
    const std::string& StatusListPath() const { return statusListPath_; }
    std::string StartNumber() const override;
    // The 32 edit buttons in entry order (empty before the first show).
    const std::vector<QPushButton*>& EditButtons() const { return editButtons_; }
    int EditedEntry() const override { return editedEntry_; }
    // Whether a title, message or check box differs from what was last read
    // or applied (such cells are shown in bold, such check boxes marked).
    bool HasUnappliedChanges() const;
    // The selector item the user chose last; -1 when none is selected (after
    // the lists were built).
    int SelectedAccountIndex() const { return selectedIndex_; }
    // What the selector shows: the chosen item's label, or with none chosen
    // the text set by SetSelectorText.
    QString SelectorText() const;

    // Controls by entry number.
    QCheckBox* EntryCheckBox(int n) const;
    QLabel* EntryImage(int n) const;
    QPixmap EntryPicture(int n) const override;
    QTableWidget* EntryGrid(int n) const;
    static int EntryRow(int n) { return n <= 16 ? n : n - 16; }

    // Event handlers (each runs inside the handler guard when connected).
    // FormShow reads the table; FormShowOnScreen, queued by it once the
    // window has been painted, runs the update check at start, checks ICQ's
    // version and asks, with the window as owner, about a prefix that is
    // gone or that holds no account.
    void FormShow();
    void FormShowOnScreen();
    // True from a show until FormShowOnScreen has run.
    bool StartUpPending() const { return startUpPending_; }
    // True while the registry is read or written on the worker thread: a
    // second such command is refused meanwhile.
    bool RegistryBusy() const { return registryBusy_; }
    // Asks first when the table holds unapplied changes; on Abbrechen the
    // selector shows the account read before and the table stays.
    void Auslesen();
    void Change();
    void BearbeitenClick(QPushButton* sender);
    void F4OK() override;
    void Save(const std::string& path) override;
    void Load(const std::string& path) override;
    void Speichern1Click();
    void LadenClick();
    void lng() override;
    // True when the window must stay open. A close request (close box,
    // Exit) runs it after the close event, once no download runs any more
    // (a running one is cancelled); one request at a time. Unapplied changes
    // are asked about first, before the update check at exit.
    bool FormClose();
    void ExitClick();
    void About1Click();
    void Einstellungen1Click();
    void aufUpdateprfen1Click();
    void Restorelastsaved1Click();
    void Lizenz1Click();
    // "Wine-Umgebung wählen…": searches the prefixes and shows the dialog.
    void WineUmgebung1Click();
    // Makes `prefix` the one in use, keeps the choice in Einst.ini and reads
    // its accounts as the start-up does; the other settings stay. Asks
    // first when the table holds unapplied changes (Abbrechen changes
    // nothing).
    void UseChosenPrefix(const std::string& prefix);
    // The prefix chosen last, `folder`, is gone: once the window is on the
    // screen it says so in the language in force and offers the prefix
    // dialog, instead of the question about other prefixes with accounts.
    void SetPrefixGone(const std::string& folder) { prefixGone_ = folder; }

    // The settings dialog's "Jetzt auf Updates prüfen" and the update
    // dialog's Info button.
    void ShowUpdateDialog() override;
    void ShowWebPage(const std::string& address) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void SetupGrid(QTableWidget* grid);
    void SetupPictures();
    void CreateEditButtons();
    void CheckIcqVersion();
    void ConnectHandlers();
    void ShowWindow(QWidget* window);
    // Start account, selector, account lists and table from the prefix in
    // use, as the start-up reads them; the selector's tooltip names it.
    void ReadAccounts(SettingsFile& settings);
    // The line under the tables: the prefix in use (elided in its middle,
    // whole in the tooltip and for a screen reader) and whether its running
    // Wine is asked; empty when no prefix is in use.
    void ShowPrefixLine();
    // No account: names the prefix searched and, when other prefixes hold
    // accounts, asks whether to choose one (Yes shows the dialog). Without
    // such prefixes the message is shown only when `always`.
    void NoAccountMessage(bool always);
    void ShowPrefixDialog(const std::vector<FoundPrefix>& found);
    void RunClosingSequence();
    // The apply of Change; true when the table was written (and backed up).
    bool ApplyTable();
    // With unapplied changes asks once "#m15" CR LF "#m16" (Yes/No/Cancel,
    // owned by the window): Yes applies them, No discards them. True when
    // the caller may go on: no changes, No, or Yes with a successful apply.
    bool AskAboutUnappliedChanges();
    // The table as it stands counts as read (or applied): no marks.
    void MarkTableAsRead();
    // Bold title and message cells, and a marked check box, where entry n
    // differs from what was read.
    void MarkEntry(int n);
    // Shows or hides the notice that a Wine this program cannot reach holds
    // the registry of the prefix in use.
    void UpdateWineNotice();
    // Runs `work` (the registry only, no widget) on a thread of its own
    // while the window answers, busy meanwhile (SetRegistryBusy). Returns
    // the error `work` ended with, or null when it did not fail. Never
    // called while busy: what could call it then is disabled or waits, so
    // that one thread at a time uses the registry.
    std::exception_ptr RunRegistryWork(const std::function<void()>& work);
    // Busy: the controls that read or write the registry or the table (the
    // selector, the table, Button1, the menu's commands on them, the
    // settings, restore and prefix dialogs) are disabled and the cursor
    // says so; not busy: all back as before, the keyboard where it was.
    void SetRegistryBusy(bool busy);

    std::unique_ptr<Ui::TForm1> ui;
    std::vector<QPushButton*> editButtons_;
    bool firstShowDone_ = false;
    bool startUpPending_ = false;
    bool startUpRegistryRead_ = true;
    // The first show's read of the registry, which waits until the window
    // is on the screen.
    bool startUpReadPending_ = false;
    // True while RunRegistryWork runs.
    bool registryBusy_ = false;
    QPointer<QWidget> focusBeforeBusy_;
    std::string prefixGone_;
    bool closeQueued_ = false;
    std::string startNumber_;
    std::string statusListPath_;
    EntryState entryState_;
    int editedEntry_ = 1;
    int selectedIndex_ = -1;
    QString selectorText_;
    ProgramWindows windows_;
    PrefixDialog* prefixDialog_ = nullptr;
    QLabel* wineNotice_ = nullptr;
    // The entries as last read or applied (index 0 unused), and the
    // selector as it stood then.
    struct ReadEntry {
        std::string title, message;
        bool enabled = false;
    };
    std::array<ReadEntry, EntryCount + 1> readTable_;
    int readSelectedIndex_ = -1;
    QString readSelectorText_;
};
