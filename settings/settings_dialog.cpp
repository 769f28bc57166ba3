#include "settings_dialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>

#include "handler_guard.h"
#include "qt_text.h"
#include "settings_file.h"
#include "ui_settings_dialog.h"
#include "window_helpers.h"

namespace {

QRadioButton* RadioButton(QWidget* form, int n) {
    return form->findChild<QRadioButton*>(QStringLiteral("RadioButton") + QString::number(n));
}

}  // namespace

TForm3::TForm3(QWidget* parent) : LazyDialog(parent) {
    setObjectName(QStringLiteral("Form3"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    shown_.accountText = QString::fromLatin1(SettingsFile::kShownStartNumber);
    shown_.language = QStringLiteral("Deutsch");
}

void TForm3::BuildUi() {
    ui_ = std::make_unique<Ui::TForm3>();
    ui_->setupUi(this);
    setFixedSize(253, 253);
    // The controls take over the settings kept so far.
    ui_->SICQNr->setChecked(shown_.standardNumber);
    ui_->ICQNr->addItems(shown_.accountItems);
    ui_->ICQNr->setCurrentIndex(-1);
    ui_->ICQNr->setEditText(shown_.accountText);
    ui_->ComboBox1->addItems(shown_.languages);
    ui_->ComboBox1->setEditText(shown_.language);
    RadioButton(this, shown_.updateMode)->setChecked(true);
    shown_ = {};
    ui_->PageControl1->setCurrentWidget(ui_->Allgemein);

    ConnectGuarded(ui_->SICQNr, &QCheckBox::clicked, this, [this] { FShow(); });
    ConnectGuarded(ui_->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    ConnectGuarded(ui_->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    ConnectGuarded(ui_->Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    // Only the user's own changes count: textEdited is not emitted when
    // code sets the text, activated only when the user picks an item.
    ConnectGuarded(ui_->ComboBox1->lineEdit(), &QLineEdit::textEdited, this,
                   [this] { LngChange(); });
    ConnectGuarded(ui_->ComboBox1, &QComboBox::activated, this, [this] { LngChange(); });
}

TForm3::~TForm3() = default;

void TForm3::SetHost(SettingsHost* host) {
    host_ = host;
}

void TForm3::FShow() {
    EnsureUi();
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
    EnsureUi();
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
    EnsureUi();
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
    return FromQString(ui_ ? ui_->ComboBox1->currentText() : shown_.language);
}

void TForm3::SetLanguageSelection(const std::string& text) {
    if (!ui_) {
        shown_.language = ToQString(text);
        return;
    }
    const QSignalBlocker blocker(ui_->ComboBox1);
    ui_->ComboBox1->setEditText(ToQString(text));
}

int TForm3::UpdateMode() const {
    if (!ui_) return shown_.updateMode;
    for (int n = 1; n <= 3; ++n) {
        if (RadioButton(const_cast<TForm3*>(this), n)->isChecked()) return n;
    }
    return 0;
}

void TForm3::SetUpdateMode(int n) {
    if (n < 1 || n > 3) return;
    if (!ui_) {
        shown_.updateMode = n;
        return;
    }
    RadioButton(this, n)->setChecked(true);
}

void TForm3::SetLanguageList(const std::vector<std::string>& entries) {
    QStringList items;
    for (const std::string& entry : entries) items.append(ToQString(entry));
    if (!ui_) {
        shown_.languages = items;
        return;
    }
    // Qt would select the first item of the emptied box and announce every
    // change: the signals are blocked and the selection text put back, so
    // the rebuild is no change by the user.
    QComboBox* combo = ui_->ComboBox1;
    const QString selection = combo->currentText();
    const QSignalBlocker blocker(combo);
    combo->setUpdatesEnabled(false);
    combo->clear();
    combo->addItems(items);
    combo->setEditText(selection);
    combo->setUpdatesEnabled(true);
}

void TForm3::SetStandardNumber(bool ticked) {
    if (!ui_) {
        shown_.standardNumber = ticked;
        return;
    }
    const QSignalBlocker block(ui_->SICQNr);
    ui_->SICQNr->setChecked(ticked);
}

void TForm3::SetAccountText(const std::string& text) {
    if (!ui_) {
        shown_.accountText = ToQString(text);
        return;
    }
    const QSignalBlocker block(ui_->ICQNr);
    ui_->ICQNr->setEditText(ToQString(text));
}

void TForm3::AppendAccountItem(const std::string& number) {
    if (!ui_) {
        shown_.accountItems.append(ToQString(number));
        return;
    }
    const QSignalBlocker block(ui_->ICQNr);
    const QString text = ui_->ICQNr->currentText();
    ui_->ICQNr->addItem(ToQString(number));
    ui_->ICQNr->setCurrentIndex(-1);
    ui_->ICQNr->setEditText(text);
}

void TForm3::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;  // restored from minimised: no new show
    CentreOnMainWindow(this);
    Guarded([this] { FShow(); });
}
