#include "entry_editor.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTextDocument>

#include "handler_guard.h"
#include "main_window.h"
#include "message_texts.h"
#include "qt_text.h"
#include "ui_entry_editor.h"
#include "window_helpers.h"

namespace {

const char* const kNewVersionNote =
    "Nur sichtbar f\xFCr Nutzer der ICQ-Version 5.1\r\noder der Pro7 ICQ Version";

// The memo's text as typed: its raw text keeps non-breaking spaces (its
// plain text turns them into spaces), and its paragraph breaks become the
// table's CR LF.
std::string MemoText(const QPlainTextEdit& memo) {
    QString text = memo.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    return FromQString(text);
}

}  // namespace

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form4"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    setModal(true);
    ui = std::make_unique<Ui::TForm4>();
    ui->setupUi(this);
    // A screen reader names each field by the heading over it, in the
    // language in force.
    ui->Label1->setBuddy(ui->Memo1);
    ui->Label2->setBuddy(ui->Memo2);
    setFixedSize(size());
    ui->OK->setDefault(false);
    ui->Abbrechen->setDefault(false);
    ConnectGuarded(ui->OK, &QPushButton::clicked, this, [this] { OKClick(); });
    ConnectGuarded(ui->Abbrechen, &QPushButton::clicked, this, [this] { AbbrechenClick(); });
}

TForm4::~TForm4() = default;

void TForm4::SetMainWindow(TForm1* form1) {
    form1_ = form1;
}

void TForm4::SetEnabledBox(bool ticked) {
    ui->ON1->setChecked(ticked);
}

bool TForm4::EnabledBox() const {
    return ui->ON1->isChecked();
}

// A memo shows a lone CR or LF of the cell as a line break, which would come
// back as CR LF: a text the user did not change goes back as it came.
std::string TForm4::TitleText() const {
    const std::string shown = MemoText(*ui->Memo1);
    return shown == shownTitle_ ? cellTitle_ : shown;
}

std::string TForm4::MessageText() const {
    const std::string shown = MemoText(*ui->Memo2);
    return shown == shownMessage_ ? cellMessage_ : shown;
}

void TForm4::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    CentreOnMainWindow(this);
    Guarded([this] { FShow(); });
}

void TForm4::FShow() {
    if (!form1_) return;
    const int n = form1_->EditedEntry();
    setWindowTitle(ToQString(Texts().Get("#43") + std::to_string(n)));
    // A cell's CR LF shows as a line break in the memo.
    cellTitle_ = form1_->Title(n);
    cellMessage_ = form1_->Message(n);
    ui->Memo1->setPlainText(ToQString(cellTitle_));
    ui->Memo2->setPlainText(ToQString(cellMessage_));
    shownTitle_ = MemoText(*ui->Memo1);
    shownMessage_ = MemoText(*ui->Memo2);
    if (n >= 31) {
        ui->Label3->setText(ToQString(kNewVersionNote));
        ui->Label3->show();
    } else {
        ui->Label3->hide();
    }
    ui->Image2->setPixmap(form1_->EntryImage(n)->pixmap());
    ui->Memo1->setFocus();
}

void TForm4::OKClick() {
    if (form1_) form1_->F4OK();
    accept();
}

void TForm4::AbbrechenClick() {
    reject();
}

// Every close of the dialog performs a click on Abbrechen, whether it was
// ended by OK, by Abbrechen or by the close box.
void TForm4::FormClose() {
    ui->Abbrechen->click();
}

void TForm4::done(int result) {
    if (closing_) {
        QDialog::done(result);
        return;
    }
    closing_ = true;
    QDialog::done(result);
    FormClose();
    closing_ = false;
}

void TForm4::closeEvent(QCloseEvent* event) {
    if (isVisible()) done(QDialog::Rejected);
    event->accept();
}

// Neither button answers Escape (or Enter): the dialog has no default and
// no cancel button.
void TForm4::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
