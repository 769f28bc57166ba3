// The dialog that chooses the Wine prefix in use.

#include "prefix_dialog.h"

#include <limits.h>
#include <stdlib.h>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QShowEvent>
#include <QTreeWidget>
#include <QUrl>

#include "handler_guard.h"
#include "message_texts.h"
#include "qt_text.h"
#include "services.h"
#include "ui_prefix_dialog.h"
#include "window_helpers.h"

namespace {

// Item data under this role holds the path's bytes as they are on disk. OKClick reads them back
// from here and not from the shown text, which may not turn back into the same bytes.
constexpr int kPathRole = Qt::UserRole;

QString PathLabel(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// A problem takes precedence over the accounts, and a prefix with neither gets the text "#p9".
// Otherwise the labels are trimmed and joined: "123 " and "456" give "123, 456".
QString AccountsText(const FoundPrefix& prefix) {
    if (!prefix.problem.empty()) return ToQString(prefix.problem);
    if (prefix.labels.empty()) return ToQString(Texts().Get("#p9"));
    QStringList labels;
    for (const std::string& label : prefix.labels) labels << ToQString(label).trimmed();
    return labels.join(QStringLiteral(", "));
}

// The same folder, also when one of the two paths goes through a link.
bool SameFolder(const std::string& a, const std::string& b) {
    // Equal texts match without asking the file system, so this also holds for a folder that is
    // gone, where realpath fails. Different texts match only when both paths can be resolved.
    if (a == b) return true;
    char realA[PATH_MAX], realB[PATH_MAX];
    return ::realpath(a.c_str(), realA) && ::realpath(b.c_str(), realB) &&
           std::string(realA) == realB;
}

}  // namespace

PrefixDialog::PrefixDialog(QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::PrefixDialog>()) {
    ui_->setupUi(this);
    // The path's end tells prefixes apart (a bottle's name): a path too long
    // for its column loses its middle; kind and accounts are as wide as
    // what they show.
    ui_->Liste->setTextElideMode(Qt::ElideMiddle);
    QHeaderView* header = ui_->Liste->header();
    // A tree stretches its last column by default, which would override the fit to contents set
    // for column 2 below.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // An empty string stands for a cancelled choice, and OrdnerWaehlenClick then does nothing.
    chooseFolder = [this] {
        QFileDialog dialog(this);
        PrepareFolderDialog(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::string();
        // The reverse of the decoding in PathLabel: the path goes back to the bytes the file
        // system uses.
        return QFile::encodeName(dialog.selectedFiles().first()).toStdString();
    };
    ConnectGuarded(ui_->OK, &QPushButton::clicked, this, [this] { OKClick(); });
    ConnectGuarded(ui_->OrdnerWaehlen, &QPushButton::clicked, this,
                   [this] { OrdnerWaehlenClick(); });
    // Only hides the window. `onChoose` is not called, so nothing is chosen.
    connect(ui_->Abbrechen, &QPushButton::clicked, this, &QDialog::hide);
    ConnectGuarded(ui_->Liste, &QTreeWidget::itemDoubleClicked, this, [this] { OKClick(); });
}

PrefixDialog::~PrefixDialog() = default;

void PrefixDialog::PrepareFolderDialog(QFileDialog& dialog) const {
    dialog.setWindowTitle(windowTitle());
    dialog.setFileMode(QFileDialog::Directory);
    // Qt's own dialog: the desktop's may ignore hidden folders and shortcuts.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks |
                      QFileDialog::DontUseNativeDialog);
    // Every usual place of a prefix is a hidden folder of the home folder.
    dialog.setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::Drives);
    dialog.setDirectory(QDir::homePath());
    // These replace the dialog's default sidebar entries: the home folder first, then the folders
    // that are searched for prefixes.
    QList<QUrl> places = {QUrl::fromLocalFile(QDir::homePath())};
    for (const std::string& folder : PrefixSearchFolders(PrefixSearchPlacesFromEnvironment())) {
        places << QUrl::fromLocalFile(PathLabel(folder));
    }
    dialog.setSidebarUrls(places);
}

// Fills the dialog from scratch on each call, texts included, so that they follow the language in
// force. It does not make the window visible itself.
void PrefixDialog::ShowPrefixes(const std::vector<FoundPrefix>& found, const std::string& inUse) {
    std::vector<FoundPrefix> rows = found;
    const auto inUseRow = [&inUse](const FoundPrefix& prefix) {
        return !inUse.empty() && SameFolder(prefix.path, inUse);
    };
    // Compared by folder and not by text, so a prefix in use that is reached through a link does
    // not get a second row.
    const bool listed = std::any_of(rows.begin(), rows.end(), inUseRow);
    // A prefix in use that the search did not find, such as one picked by folder, is put in front
    // of the others. One that is no longer a Wine prefix gets no row.
    if (!listed && !inUse.empty() && IsWinePrefix(inUse)) {
        FoundPrefix current = ReadPrefixAccounts(inUse);
        current.kind = "Wine";
        rows.insert(rows.begin(), current);
    }
    const MessageTexts& texts = Texts();
    setWindowTitle(ToQString(texts.Get("#p3")));
    ui_->Label1->setText(ToQString(texts.Get("#p4")));
    ui_->Liste->setAccessibleName(ToQString(texts.Get("#p4")));
    ui_->Liste->setHeaderLabels(
        {ToQString(texts.Get("#p5")), ToQString(texts.Get("#p6")), ToQString(texts.Get("#p7"))});
    ui_->OrdnerWaehlen->setText(ToQString(texts.Get("#p10")));
    ui_->OK->setText(ToQString(texts.Get("#b1")));
    ui_->Abbrechen->setText(ToQString(texts.Get("#b2")));
    // Without this, a second call would add its rows below those of the first.
    ui_->Liste->clear();
    for (const FoundPrefix& prefix : rows) {
        auto* item = new QTreeWidgetItem(ui_->Liste);
        item->setText(0, PathLabel(prefix.path));
        item->setText(1, QString::fromStdString(prefix.kind));
        item->setText(2, AccountsText(prefix));
        item->setData(0, kPathRole, QByteArray::fromStdString(prefix.path));
        // Gives the whole text of a cell, which matters for a path shown without its middle.
        for (int column = 0; column < 3; ++column) item->setToolTip(column, item->text(column));
        // The row in use is bold and also the current one, so OK pressed straight away takes that
        // prefix again.
        if (inUseRow(prefix)) {
            QFont font = item->font(0);
            font.setBold(true);
            for (int column = 0; column < 3; ++column) item->setFont(column, font);
            ui_->Liste->setCurrentItem(item);
        }
    }
    // Also names a prefix in use that is in no row (its folder is gone).
    QString current;
    if (!inUse.empty()) current = ToQString(texts.Get("#p8")) + QLatin1Char(' ') + PathLabel(inUse);
    if (!inUse.empty() && !IsWinePrefix(inUse)) {
        current += QStringLiteral(" (") + ToQString(texts.Get("#p12")) + QLatin1Char(')');
    }
    // Set in every case: with no prefix in use the text is empty and clears what an earlier call
    // left.
    ui_->Aktuell->setText(current);
}

void PrefixDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored. It is not centred again, so the window stays where the user moved it.
    if (!event->spontaneous()) CentreOnMainWindow(this);
}

void PrefixDialog::OKClick() {
    const QTreeWidgetItem* item = ui_->Liste->currentItem();
    // With no current row, as in an empty list, OK does nothing and the dialog stays open.
    if (!item) return;
    const std::string path = item->data(0, kPathRole).toByteArray().toStdString();
    // Read again and not taken from the row, since the prefix may have changed since the list was
    // filled. A problem is reported and the dialog stays open; a prefix that merely has no
    // accounts is accepted.
    const FoundPrefix prefix = ReadPrefixAccounts(path);
    if (!prefix.problem.empty()) {
        Services().messages->Show(this, Texts().Get("#m00"),
                                  PathText(path) + ":\r\n" + prefix.problem, MsgButtons::Ok,
                                  MsgIcon::None);
        return;
    }
    Choose(path);
}

// Slashes at the end are cut before the check, so "/home/a/.wine//" becomes "/home/a/.wine", while
// "/" alone stays. A folder that is no Wine prefix is refused with a message and the dialog stays
// open for another try.
void PrefixDialog::OrdnerWaehlenClick() {
    std::string folder = chooseFolder ? chooseFolder() : std::string();
    if (folder.empty()) return;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!IsWinePrefix(folder)) {
        Services().messages->Show(this, Texts().Get("#m00"),
                                  TextWith("#p11", PathText(folder)) + "\r\n" + Texts().Get("#p15"),
                                  MsgButtons::Ok, MsgIcon::None);
        return;
    }
    Choose(folder);
}

// Both ways of choosing end here. The dialog is hidden first, so it is off the screen while the
// handler runs and shows windows of its own. With no handler set, it only closes.
void PrefixDialog::Choose(const std::string& prefix) {
    hide();
    if (onChoose) onChoose(prefix);
}
