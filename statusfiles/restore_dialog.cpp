#include "restore_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "backup.h"
#include "handler_guard.h"
#include "program_dir.h"
#include "qt_text.h"
#include "ui_restore_dialog.h"

namespace {

const char* const ExplanationText =
    "Hier k\xF6" "nnen sie die letzten drei Versionen Ihrer Stausmeldungen\r\n"
    "abrufen, falls diese durch ein ICQ-Update oder aus anderen\r\n"
    "Gr\xFC" "nden verloren gegangen sind.";

// The window the dialog is centred on: its parent's window, else the main
// window among the top-level windows.
QWidget* MainWindowOf(const QWidget* dialog) {
    if (QWidget* parent = dialog->parentWidget()) return parent->window();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("Form1")) return widget;
    }
    return nullptr;
}

}  // namespace

TForm7::TForm7(QWidget* parent) : LazyDialog(parent) {
    setObjectName(QStringLiteral("Form7"));
    // A tool window with a small title bar and a close box, not blocking.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
}

void TForm7::BuildUi() {
    ui_ = new Ui::TForm7;
    ui_->setupUi(this);
    QPalette warning = ui_->a3->palette();
    warning.setColor(QPalette::WindowText, Qt::red);
    ui_->a3->setPalette(warning);

    connect(ui_->Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
    connect(ui_->Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
    connect(ui_->Button3, &QPushButton::clicked, this, [this] { Guarded([this] { Button3Click(); }); });
    connect(ui_->Button4, &QPushButton::clicked, this, [this] { Guarded([this] { Button4Click(); }); });
}

TForm7::~TForm7() { delete ui_; }

void TForm7::SetHost(StatusFileHost* host) { host_ = host; }

void TForm7::Save() {
    if (host_ == nullptr) return;
    MakeBackup(ProgramDir(), [this](const std::string& path) { host_->Save(path); });
}

void TForm7::ShowDialog() {
    if (isVisible()) {
        raise();
        activateWindow();
        return;
    }
    show();
}

void TForm7::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window coming back from the task bar gets a spontaneous show event;
    // only showing the hidden dialog prepares it anew.
    if (event->spontaneous()) return;
    Guarded([this] { FShow(); });
    CentreOnMainWindow();  // sized to the texts just set
}

void TForm7::CentreOnMainWindow() {
    adjustSize();
    QRect frame = frameGeometry();
    if (const QWidget* main = MainWindowOf(this); main != nullptr && main->isVisible()) {
        frame.moveCenter(main->frameGeometry().center());
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        frame.moveCenter(screen->availableGeometry().center());
    }
    move(frame.topLeft());
}

void TForm7::FShow() {
    EnsureUi();
    dir_ = ProgramDir();
    ui_->Label1->setText(ToQString(ExplanationText));
    for (int slot = 1; slot <= BackupSlotCount; ++slot) SlotButton(slot)->setEnabled(false);
    Laden();
}

void TForm7::Laden() {
    EnsureUi();
    for (int slot = 1; slot <= BackupSlotCount; ++slot) {
        const BackupSlotInfo info = ReadBackupSlot(dir_, slot);
        SlotLabel(slot)->setText(ToQString(info.caption));
        SlotButton(slot)->setEnabled(info.present);
    }
}

void TForm7::Button1Click() { RestoreSlot(1); }
void TForm7::Button2Click() { RestoreSlot(2); }
void TForm7::Button3Click() { RestoreSlot(3); }

void TForm7::Button4Click() { hide(); }

void TForm7::RestoreSlot(int slot) {
    if (host_ == nullptr) return;
    host_->Load(BackupSlotPath(dir_, slot));
}

QLabel* TForm7::SlotLabel(int slot) const {
    return findChild<QLabel*>(QStringLiteral("d") + QString::number(slot));
}

QPushButton* TForm7::SlotButton(int slot) const {
    return findChild<QPushButton*>(QStringLiteral("Button") + QString::number(slot));
}
