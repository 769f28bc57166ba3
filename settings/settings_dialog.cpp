#include "settings_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>

#include "handler_guard.h"
#include "qt_text.h"
#include "settings_file.h"
#include "ui_settings_dialog.h"

namespace {

QRadioButton* RadioButton(QWidget* form, int n) {
    return form->findChild<QRadioButton*>(QStringLiteral("RadioButton") + QString::number(n));
}

}  // namespace

TForm3::TForm3(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TForm3>()) {
    ui_->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(253, 253);
    ui_->ICQNr->setEditText(QString::fromLatin1(SettingsFile::kShownStartNumber));
    ui_->ComboBox1->setEditText(QStringLiteral("Deutsch"));
    ui_->PageControl1->setCurrentWidget(ui_->Allgemein);

    connect(ui_->SICQNr, &QCheckBox::clicked, this, [this] { Guarded([this] { FShow(); }); });
    connect(ui_->Button1, &QPushButton::clicked, this,
            [this] { Guarded([this] { Button1Click(); }); });
    connect(ui_->Button2, &QPushButton::clicked, this,
            [this] { Guarded([this] { Button2Click(); }); });
    connect(ui_->Button3, &QPushButton::clicked, this,
            [this] { Guarded([this] { Button3Click(); }); });
    // Only the user's own changes count: textEdited is not emitted when
    // code sets the text, activated only when the user picks an item.
    connect(ui_->ComboBox1->lineEdit(), &QLineEdit::textEdited, this,
            [this] { Guarded([this] { LngChange(); }); });
    connect(ui_->ComboBox1, &QComboBox::activated, this,
            [this] { Guarded([this] { LngChange(); }); });
}

TForm3::~TForm3() = default;

void TForm3::SetHost(SettingsHost* host) {
    host_ = host;
}

void TForm3::FShow() {
    ui_->ICQNr->setEnabled(!ui_->SICQNr->isChecked());
    SettingsFile file;
    ui_->ICQNr->setEditText(ToQString(file.StartNumber(SettingsFile::kShownStartNumber)));
    const int mode = file.UpdateMode();
    SetLanguageSelection(file.Language());
    SetUpdateMode(mode);
    file.Free();
    languageChanged_ = false;
}

void TForm3::Button1Click() {
    SettingsValues values;
    values.startNumber = FromQString(ui_->ICQNr->currentText());
    values.useDefaultNumber = ui_->SICQNr->isChecked();
    values.updateMode = UpdateMode();
    values.language = LanguageSelection();

    SettingsFile file;
    file.Store(values);
    // Committed before the language is applied: a file that cannot be
    // written stops OK here, with nothing applied and the dialog open.
    file.Free();
    if (languageChanged_ && host_ != nullptr) host_->lng();
    hide();
}

void TForm3::Button2Click() {
    SettingsFile file;
    const std::string stored = file.StartNumber("");
    if (!stored.empty()) {
        ui_->ICQNr->setEditText(ToQString(stored));
    } else if (host_ != nullptr) {
        ui_->ICQNr->setEditText(ToQString(host_->StartNumber()));
    } else {
        ui_->ICQNr->setEditText(QString());
    }
    const bool useDefault = file.UseDefaultNumber();
    if (ui_->SICQNr->isChecked() != useDefault) {
        // Restoring the box's state counts as its click.
        ui_->SICQNr->setChecked(useDefault);
        FShow();
    }
    SetLanguageSelection(file.Language());
    SetUpdateMode(file.UpdateMode());
    file.Free();
    hide();
}

void TForm3::Button3Click() {
    if (host_ != nullptr) host_->ShowUpdateDialog();
}

void TForm3::LngChange() {
    languageChanged_ = true;
}

std::string TForm3::LanguageSelection() const {
    return FromQString(ui_->ComboBox1->currentText());
}

void TForm3::SetLanguageSelection(const std::string& text) {
    const QSignalBlocker blocker(ui_->ComboBox1);
    ui_->ComboBox1->setEditText(ToQString(text));
}

int TForm3::UpdateMode() const {
    for (int n = 1; n <= 3; ++n) {
        if (RadioButton(const_cast<TForm3*>(this), n)->isChecked()) return n;
    }
    return 0;
}

void TForm3::SetUpdateMode(int n) {
    if (n < 1 || n > 3) return;
    RadioButton(this, n)->setChecked(true);
}

void TForm3::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;  // restored from minimised: no new show
    CenterOnMainWindow();
    Guarded([this] { FShow(); });
}

void TForm3::CenterOnMainWindow() {
    QWidget* main = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
    if (main == nullptr) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("Form1")) main = w;
        }
    }
    const QRect area = main != nullptr       ? main->frameGeometry()
                       : screen() != nullptr ? screen()->availableGeometry()
                                             : QRect();
    if (area.isNull()) return;
    QRect frame = frameGeometry();
    frame.moveCenter(area.center());
    move(frame.topLeft());
}
