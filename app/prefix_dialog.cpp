// The dialog that chooses the Wine prefix in use.

#include "prefix_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QShowEvent>
#include <QTreeWidget>

#include "handler_guard.h"
#include "message_texts.h"
#include "qt_text.h"
#include "services.h"
#include "ui_prefix_dialog.h"
#include "window_helpers.h"

namespace {

constexpr int kPathRole = Qt::UserRole;

QString PathLabel(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString AccountsText(const FoundPrefix& prefix) {
    if (!prefix.problem.empty()) return ToQString(prefix.problem);
    if (prefix.labels.empty()) return QStringLiteral("keine ICQ-Konten");
    QStringList labels;
    for (const std::string& label : prefix.labels) labels << ToQString(label).trimmed();
    return labels.join(QStringLiteral(", "));
}

}  // namespace

PrefixDialog::PrefixDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::PrefixDialog>()) {
    ui_->setupUi(this);
    ui_->Liste->setColumnWidth(0, 330);
    ui_->Liste->setColumnWidth(1, 110);
    chooseFolder = [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, windowTitle(), QDir::homePath(),
                                                              QFileDialog::DontResolveSymlinks);
        return QFile::encodeName(dir).toStdString();
    };
    ConnectGuarded(ui_->OK, &QPushButton::clicked, this, [this] { OKClick(); });
    ConnectGuarded(ui_->OrdnerWaehlen, &QPushButton::clicked, this,
                   [this] { OrdnerWaehlenClick(); });
    connect(ui_->Abbrechen, &QPushButton::clicked, this, &QDialog::hide);
    ConnectGuarded(ui_->Liste, &QTreeWidget::itemDoubleClicked, this, [this] { OKClick(); });
}

PrefixDialog::~PrefixDialog() = default;

void PrefixDialog::ShowPrefixes(const std::vector<FoundPrefix>& found, const std::string& inUse) {
    std::vector<FoundPrefix> rows = found;
    const bool listed = std::any_of(
        rows.begin(), rows.end(), [&](const FoundPrefix& prefix) { return prefix.path == inUse; });
    if (!listed && !inUse.empty() && IsWinePrefix(inUse)) {
        FoundPrefix current = ReadPrefixAccounts(inUse);
        current.kind = "Wine";
        rows.insert(rows.begin(), current);
    }
    ui_->Liste->clear();
    for (const FoundPrefix& prefix : rows) {
        auto* item = new QTreeWidgetItem(ui_->Liste);
        item->setText(0, PathLabel(prefix.path));
        item->setText(1, QString::fromStdString(prefix.kind));
        item->setText(2, AccountsText(prefix));
        item->setData(0, kPathRole, QByteArray::fromStdString(prefix.path));
        for (int column = 0; column < 3; ++column) item->setToolTip(column, item->text(column));
        if (prefix.path == inUse) {
            QFont font = item->font(0);
            font.setBold(true);
            for (int column = 0; column < 3; ++column) item->setFont(column, font);
            ui_->Liste->setCurrentItem(item);
        }
    }
    ui_->Aktuell->setText(inUse.empty() ? QString()
                                        : QStringLiteral("In Gebrauch: ") + PathLabel(inUse));
}

void PrefixDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) CentreOnMainWindow(this);
}

void PrefixDialog::OKClick() {
    const QTreeWidgetItem* item = ui_->Liste->currentItem();
    if (!item) return;
    const std::string path = item->data(0, kPathRole).toByteArray().toStdString();
    const FoundPrefix prefix = ReadPrefixAccounts(path);
    if (!prefix.problem.empty()) {
        Services().messages->Show(this, Texts().Get("#m00"),
                                  PathText(path) + ":\r\n" + prefix.problem, MsgButtons::Ok,
                                  MsgIcon::None);
        return;
    }
    Choose(path);
}

void PrefixDialog::OrdnerWaehlenClick() {
    std::string folder = chooseFolder ? chooseFolder() : std::string();
    if (folder.empty()) return;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!IsWinePrefix(folder)) {
        Services().messages->Show(
            this, Texts().Get("#m00"),
            "Der Ordner " + PathText(folder) +
                " ist keine Wine-Umgebung:\r\ner enth\xE4lt keine user.reg und system.reg.",
            MsgButtons::Ok, MsgIcon::None);
        return;
    }
    Choose(folder);
}

void PrefixDialog::Choose(const std::string& prefix) {
    hide();
    if (onChoose) onChoose(prefix);
}
