// The settings dialog: shows and edits the settings in force, stores them on OK.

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

TForm3::TForm3(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TForm3>()) {
    setObjectName(QStringLiteral("Form3"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    ui_->setupUi(this);
    setFixedSize(253, 253);
    ui_->PageControl1->setCurrentWidget(ui_->Allgemein);
    // The settings in force to begin with, shown by the controls.
    SetStandardNumber(true);
    SetAccountText(SettingsFile::kShownStartNumber);
    SetLanguageSelection("Deutsch");
    SetUpdateMode(3);

    // Every edit of the user's is in force at once.
    connect(ui_->SICQNr, &QCheckBox::toggled, this,
            [this](bool ticked) { inForce_.useDefaultNumber = ticked; });
    connect(ui_->ICQNr, &QComboBox::editTextChanged, this,
            [this](const QString& text) { inForce_.startNumber = FromQString(text); });
    connect(ui_->ComboBox1, &QComboBox::editTextChanged, this,
            [this](const QString& text) { inForce_.language = FromQString(text); });
    for (int n = 1; n <= 3; ++n) {
        connect(RadioButton(this, n), &QRadioButton::toggled, this, [this, n](bool checked) {
            if (checked) inForce_.updateMode = n;
        });
    }

    ConnectGuarded(ui_->SICQNr, &QCheckBox::clicked, this, [this] { FShow(); });
    ConnectGuarded(ui_->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    ConnectGuarded(ui_->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    ConnectGuarded(ui_->Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    // Only the user's own changes of the language count: textEdited is not
    // emitted when code sets the text, activated only when the user picks an
    // item.
    ConnectGuarded(ui_->ComboBox1->lineEdit(), &QLineEdit::textEdited, this,
                   [this] { LngChange(); });
    ConnectGuarded(ui_->ComboBox1, &QComboBox::activated, this, [this] { LngChange(); });
}

TForm3::~TForm3() = default;

void TForm3::SetHost(SettingsHost* host) {
    host_ = host;
}

void TForm3::FShow() {
    ui_->ICQNr->setEnabled(!inForce_.useDefaultNumber);
    SettingsFile file;
    SetAccountText(file.StartNumber(SettingsFile::kShownStartNumber));
    const int mode = file.UpdateMode();
    SetLanguageSelection(file.Language());
    SetUpdateMode(mode);
    file.Free();
    languageChanged_ = false;
}

void TForm3::Button1Click() {
    SettingsFile file;
    file.Store(inForce_);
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
        SetAccountText(stored);
    } else if (host_ != nullptr) {
        SetAccountText(host_->StartNumber());
    } else {
        SetAccountText("");
    }
    const bool useDefault = file.UseDefaultNumber();
    if (inForce_.useDefaultNumber != useDefault) {
        // Restoring the box's state counts as its click.
        SetStandardNumber(useDefault);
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

void TForm3::SetLanguageSelection(const std::string& text) {
    const QSignalBlocker blocker(ui_->ComboBox1);
    ui_->ComboBox1->setEditText(ToQString(text));
    inForce_.language = FromQString(ui_->ComboBox1->currentText());
}

void TForm3::SetUpdateMode(int n) {
    if (n < 1 || n > 3) return;
    inForce_.updateMode = n;
    RadioButton(this, n)->setChecked(true);
}

void TForm3::SetLanguageList(const std::vector<std::string>& entries) {
    QStringList items;
    for (const std::string& entry : entries) items.append(ToQString(entry));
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
    inForce_.useDefaultNumber = ticked;
    const QSignalBlocker block(ui_->SICQNr);
    ui_->SICQNr->setChecked(ticked);
}

void TForm3::SetAccountText(const std::string& text) {
    const QSignalBlocker block(ui_->ICQNr);
    ui_->ICQNr->setEditText(ToQString(text));
    inForce_.startNumber = FromQString(ui_->ICQNr->currentText());
}

void TForm3::ClearAccountItems() {
    const QSignalBlocker block(ui_->ICQNr);
    const QString text = ui_->ICQNr->currentText();
    ui_->ICQNr->clear();
    ui_->ICQNr->setEditText(text);
}

void TForm3::AppendAccountItem(const std::string& number) {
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
