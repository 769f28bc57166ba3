// TForm5: the update dialog. Checks for an update when shown, offers it,
// opens the change page and starts the hand-over. It also carries the silent
// check `proof` used at start and at exit, and shows the progress of every
// download in its Label2.

#pragma once

#include <QDialog>
#include <memory>
#include <optional>
#include <string>

#include "download.h"
#include "update_check.h"

class QEventLoop;

namespace Ui {
class TForm5;
}

// What the update dialog needs of the main window.
class UpdateDialogHost {
  public:
    virtual ~UpdateDialogHost() = default;
    // Navigates the web view (TForm6) to the address and shows it.
    virtual void ShowWebPage(const std::string& address) = 0;
};

class TForm5 : public QDialog, public DownloadProgress {
    Q_OBJECT

  public:
    explicit TForm5(QWidget* parent = nullptr);
    ~TForm5() override;

    void SetHost(UpdateDialogHost* host);

    // The silent check: fetches the manifest and returns true when an update
    // is offered. Meanwhile the dialog is shown (without a check of its own)
    // with the fetch's progress, and Abbrechen stops it. On a failed fetch
    // shows the failure box ("#m00"; "#38", CR LF, "#39"; information icon,
    // no owner) and returns false; on a cancelled one Label1 says so ("#u1")
    // and it returns false without a box. Returns false at once while
    // another download runs.
    bool proof();
    // Shows the dialog without starting the interactive check.
    void ShowWithoutCheck();
    // The hand-over (may end the process); returns what it did. When the
    // update cannot be verified, shows "#m13" and returns NotVerified. Does
    // nothing and returns nullopt while another download runs.
    std::optional<HandOverResult> UDBtnClick();
    const std::string& AvailableVersion() const;
    bool ExitCheckAllowed() const;

    // The interactive check, run when the dialog goes from hidden to visible.
    // Label1 tells the outcome: "#36" with the offer, "#36" CR LF "#37",
    // "#38" CR LF "#39" when the server could not be reached, "#u1" when the
    // user cancelled, and "#38" CR LF the reason when a file error ended the
    // check (a file too large: "#u2"; the error is raised on as well).
    void Form5Show();
    // Button2: shows the change page ("#url") in the web view when it is an
    // http or https address; anything else opens nothing and shows "#38"
    // under "#m00" (OK, information icon, no owner).
    void vinfoClick();
    // Button1: cancels a running download (which then fails), hides the
    // dialog and deletes the manifest.
    void Button1Click();

    // DownloadProgress
    void ShowProgress(const std::string& text) override;
    void ProcessEvents(std::chrono::milliseconds wait) override;
    void WakeUp() override;
    void DownloadStateChanged(bool running) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // Label1 shows the text; no offer and no change page.
    void ShowFailure(const std::string& text);

    std::unique_ptr<Ui::TForm5> ui;
    UpdateDialogHost* host_ = nullptr;
    UpdateCheck check_;
    bool showWithoutCheck_ = false;
    QEventLoop* waitLoop_ = nullptr;  // the wait of ProcessEvents
};
