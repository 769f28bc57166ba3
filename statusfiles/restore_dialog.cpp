// The restore dialog: lists the backup slots and loads a chosen one into the table.

#include "restore_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include "backup.h"
#include "handler_guard.h"
#include "program_dir.h"
#include "qt_text.h"
#include "ui_restore_dialog.h"
#include "window_helpers.h"

namespace {

const char* const ExplanationText =
    "Hier k\xF6"
    "nnen sie die letzten drei Versionen Ihrer Stausmeldungen\r\n"
    "abrufen, falls diese durch ein ICQ-Update oder aus anderen\r\n"
    "Gr\xFC"
    "nden verloren gegangen sind.";

}  // namespace

TForm7::TForm7(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form7"));
    // A tool window with a small title bar and a close box, not blocking.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setModal(false);
    ui_ = new Ui::TForm7;
    ui_->setupUi(this);
    QPalette warning = ui_->a3->palette();
    warning.setColor(QPalette::WindowText, Qt::red);
    ui_->a3->setPalette(warning);

    ConnectGuarded(ui_->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    ConnectGuarded(ui_->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    ConnectGuarded(ui_->Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    ConnectGuarded(ui_->Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
}

TForm7::~TForm7() {
    delete ui_;
}

void TForm7::SetHost(StatusFileHost* host) {
    host_ = host;
}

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
    adjustSize();  // centred as sized to the texts just set
    CentreOnMainWindow(this);
}

void TForm7::FShow() {
    dir_ = ProgramDir();
    ui_->Label1->setText(ToQString(ExplanationText));
    for (int slot = 1; slot <= BackupSlotCount; ++slot) SlotButton(slot)->setEnabled(false);
    Laden();
}

void TForm7::Laden() {
    for (int slot = 1; slot <= BackupSlotCount; ++slot) {
        const BackupSlotInfo info = ReadBackupSlot(dir_, slot);
        SlotLabel(slot)->setText(ToQString(info.caption));
        SlotButton(slot)->setEnabled(info.present);
    }
}

void TForm7::Button1Click() {
    RestoreSlot(1);
}
void TForm7::Button2Click() {
    RestoreSlot(2);
}
void TForm7::Button3Click() {
    RestoreSlot(3);
}

void TForm7::Button4Click() {
    hide();
}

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
