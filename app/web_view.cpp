// The web view window, whose browser is loaded from its module on first use.

#include "web_view.h"

#include <unistd.h>

#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

#include "build_config.h"
#include "gl_share_context.h"
#include "handler_guard.h"
#include "module_loader.h"
#include "program_dir.h"
#include "qt_text.h"
#include "ui_web_view.h"
#include "web_engine_module.h"
#include "window_helpers.h"

// Builds the window around an empty WebBrowser1, whose layout must exist before a browser can be
// added. Navigate gets that browser through LoadEngine, which takes the creating function from the
// module once and keeps the view for later pages.
TForm6::TForm6(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form6"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ui = std::make_unique<Ui::TForm6>();
    ui->setupUi(this);
    auto* layout = new QVBoxLayout(ui->WebBrowser1);
    layout->setContentsMargins(0, 0, 0, 0);
    ConnectGuarded(ui->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TForm6::~TForm6() = default;

bool TForm6::LoadEngine() {
    if (view_) return true;
    if (engineFailed_) return false;
    // Set before the attempt and cleared only at the end, so both early returns below leave it set
    // and later calls give up without loading again.
    engineFailed_ = true;
    // Chromium refuses to start as root with its sandbox on; only then is it
    // switched off, before the engine starts for the first time.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // Has to come before the module is loaded, because the engine's set-up there builds on the
    // shared context.
    PrepareSharedGlContext();
    std::string why;
    auto create = reinterpret_cast<CreateWebViewFunction>(
        LoadModuleSymbol(ModulePath(kWebEngineModuleName), kCreateWebViewSymbol, why));
    if (!create) {
        qWarning("Web view unavailable: %s", why.c_str());
        return false;
    }
    view_ = create(ui->WebBrowser1);
    if (!view_) return false;
    view_->setObjectName(QStringLiteral("WebEngineView"));
    ui->WebBrowser1->layout()->addWidget(view_);
    engineFailed_ = false;
    return true;
}

void TForm6::Navigate(const std::string& address) {
    if (!LoadEngine()) return;
    view_->setProperty("url", QUrl(ToQString(address)));
}

void TForm6::Button1Click() {
    hide();
    setWindowTitle(QStringLiteral("Update"));
}

std::string TForm6::LicenceAddress() {
    const std::string configured = QUENDEL_LICENSE_URL;
    if (!configured.empty()) return configured;
    const QUrl page = QUrl::fromLocalFile(ToQString(JoinPath(ShippedDir(), "licence.html")));
    // Fully encoded, a space in the folder's name becomes %20 and the text can be parsed as a QUrl
    // again.
    return FromQString(page.toString(QUrl::FullyEncoded));
}

void TForm6::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance on restoring a minimised
    // window; skipping them keeps the place the user moved it to.
    if (!event->spontaneous()) CentreOnMainWindow(this);
}
