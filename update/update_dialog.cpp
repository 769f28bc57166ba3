#include "update_dialog.h"

#include <QEventLoop>
#include <QShowEvent>
#include <QTimer>
#include <QUrl>

#include "error.h"
#include "file_system.h"
#include "handler_guard.h"
#include "message_texts.h"
#include "qt_text.h"
#include "services.h"
#include "ui_update_dialog.h"
#include "window_helpers.h"

TForm5::TForm5(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form5"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Every download of the program shows its progress here.
    SetDownloadProgress(this);
    ui = std::make_unique<Ui::TForm5>();
    ui->setupUi(this);
    setFixedSize(209, 137);
    // A label of fixed size does not ask its parent for a new layout at
    // every change of the progress text.
    ui->Label2->setFixedSize(ui->Label2->size());
    // The button offers an update: until a check has found one there is
    // nothing to offer.
    ui->UDBtn->hide();
    ConnectGuarded(ui->UDBtn, &QPushButton::clicked, this, [this] { UDBtnClick(); });
    ConnectGuarded(ui->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    ConnectGuarded(ui->Button2, &QPushButton::clicked, this, [this] { vinfoClick(); });
}

TForm5::~TForm5() {
    if (CurrentDownloadProgress() == this) SetDownloadProgress(nullptr);
}

void TForm5::SetHost(UpdateDialogHost* host) {
    host_ = host;
}

const std::string& TForm5::AvailableVersion() const {
    return check_.AvailableVersion();
}

bool TForm5::ExitCheckAllowed() const {
    return check_.ExitCheckAllowed();
}

namespace {

// Shows the dialog while a silent check runs, so that its progress can be
// seen and Abbrechen can stop a slow server; hides it again afterwards,
// unless it was open before.
class SilentCheckWindow {
  public:
    explicit SilentCheckWindow(TForm5& form) : form_(form), wasVisible_(form.isVisible()) {
        if (!wasVisible_) form_.ShowWithoutCheck();
    }
    ~SilentCheckWindow() {
        if (!wasVisible_) form_.hide();
    }
    SilentCheckWindow(const SilentCheckWindow&) = delete;
    SilentCheckWindow& operator=(const SilentCheckWindow&) = delete;

  private:
    TForm5& form_;
    bool wasVisible_;
};

}  // namespace

void TForm5::ShowWithoutCheck() {
    showWithoutCheck_ = true;
    show();
    showWithoutCheck_ = false;
}

bool TForm5::proof() {
    if (DownloadRunning()) return false;
    bool fetched = false;
    {
        const SilentCheckWindow window(*this);
        fetched = check_.Fetch();
    }
    if (fetched) return check_.Offered();
    const MessageTexts& texts = Texts();
    // The user's own Abbrechen (or a close) is no failure to report.
    if (LastDownloadCancelled()) {
        ui->Label1->setText(ToQString(texts.Get("#u1")));
        return false;
    }
    Services().messages->Show(nullptr, texts.Get("#m00"),
                              texts.Get("#38") + "\r\n" + texts.Get("#39"), MsgButtons::Ok,
                              MsgIcon::Information);
    return false;
}

void TForm5::Form5Show() {
    // While another download runs its progress shows here; a second check
    // inside it is not started.
    if (DownloadRunning()) return;
    activateWindow();
    setFocus();
    const MessageTexts& texts = Texts();
    bool fetched = false;
    try {
        fetched = check_.Fetch();
    } catch (const PlatformError& error) {
        // The dialog says what went wrong, and the error box shows it too.
        const std::string why =
            std::string(error.what()) == kTooLargeText ? texts.Get("#u2") : error.what();
        ShowFailure(texts.Get("#38") + "\r\n" + why);
        throw;
    }
    if (fetched && check_.Offered()) {
        ui->Label1->setText(ToQString(texts.Get("#36")));
        ui->UDBtn->setText(
            ToQString(texts.Get("#34") + " " + check_.AvailableVersion() + " " + texts.Get("#35")));
        ui->UDBtn->show();
        ui->Button2->show();
    } else if (fetched) {
        ui->Label1->setText(ToQString(texts.Get("#36") + "\r\n" + texts.Get("#37")));
        ui->UDBtn->hide();
        ui->Button2->show();
    } else if (LastDownloadCancelled()) {
        ShowFailure(texts.Get("#u1"));
    } else {
        ShowFailure(texts.Get("#38") + "\r\n" + texts.Get("#39"));
    }
}

void TForm5::ShowFailure(const std::string& text) {
    ui->Label1->setText(ToQString(text));
    ui->UDBtn->hide();
    ui->Button2->hide();
}

std::optional<HandOverResult> TForm5::UDBtnClick() {
    if (DownloadRunning()) return std::nullopt;
    ui->Label2->clear();
    const MessageTexts& texts = Texts();
    const HandOverResult result = check_.HandOver();
    switch (result) {
        case HandOverResult::Started:
            break;
        case HandOverResult::NotVerified:
            Services().messages->Show(nullptr, texts.Get("#m00"), texts.Get("#m13"), MsgButtons::Ok,
                                      MsgIcon::Information);
            break;
        case HandOverResult::PackageManager:
            Services().messages->Show(nullptr, texts.Get("#m09"), texts.Get("#m14"), MsgButtons::Ok,
                                      MsgIcon::Information);
            break;
    }
    return result;
}

namespace {

// An http or https address with a host: the only pages a language file may
// have the web view open (a file or script address must not be reached
// through a text anyone can edit).
bool IsWebAddress(const std::string& address) {
    const QUrl url(ToQString(address), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

}  // namespace

void TForm5::vinfoClick() {
    const MessageTexts& texts = Texts();
    const std::string address = texts.Get("#url");
    if (!IsWebAddress(address)) {
        Services().messages->Show(nullptr, texts.Get("#m00"), texts.Get("#38"), MsgButtons::Ok,
                                  MsgIcon::Information);
        return;
    }
    if (host_) host_->ShowWebPage(address);
}

void TForm5::Button1Click() {
    // A running download stops at its next read and fails; the manifest it
    // may be fetching is never put in place.
    CancelDownload();
    hide();
    Services().files->DeleteFile(ManifestPath());
}

void TForm5::ShowProgress(const std::string& text) {
    ui->Label2->setText(ToQString(text));
}

void TForm5::ProcessEvents(std::chrono::milliseconds wait) {
    QEventLoop loop;
    waitLoop_ = &loop;
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    loop.exec();
    waitLoop_ = nullptr;
}

void TForm5::WakeUp() {
    // Comes from the download's thread; the wait it ends may not have begun
    // yet, and then ends as soon as it does.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (waitLoop_) waitLoop_->quit();
        },
        Qt::QueuedConnection);
}

void TForm5::DownloadStateChanged(bool running) {
    ui->UDBtn->setEnabled(!running);
}

void TForm5::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    CentreOnMainWindow(this);
    if (showWithoutCheck_) return;
    // The check runs once the dialog is on the screen, so that its progress
    // can be seen.
    QTimer::singleShot(0, this, [this] { Guarded([this] { Form5Show(); }); });
}
