// The main window: account selector, status table, menu and their handlers.

#include "main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <utility>

#include "about_box.h"
#include "closing.h"
#include "download.h"
#include "entry_editor.h"
#include "file_system.h"
#include "handler_guard.h"
#include "icq_layout.h"
#include "icq_version.h"
#include "language_applier.h"
#include "message_texts.h"
#include "off_thread.h"
#include "prefix_dialog.h"
#include "prefix_of_run.h"
#include "profile_reader.h"
#include "profile_writer.h"
#include "program_dir.h"
#include "qt_text.h"
#include "registry_store.h"
#include "services.h"
#include "settings_file.h"
#include "status_file.h"
#include "status_icons.h"
#include "ui_main_window.h"
#include "update_check.h"
#include "web_view.h"
#include "wine_prefixes.h"

namespace {

constexpr int kRowPitch = 18;    // 17 pixels of cell and one of grid line
constexpr int kGridRows = 17;    // the heading row and 16 entries
constexpr int kGridColumns = 3;  // check box, title, message
// How often a close waiting for a cancelled download or for the registry's
// answer, and the start-up waiting for the registry, look again.
constexpr int kRetryMs = 10;

// The system's texts are Windows-1252; these are the few the main window
// sets itself.
const char* const kVersionWarning =
    "Sie ben\xF6tigen ICQ 5.1 oder die Pro7 ICQ Version\r\num diese Funktionen nutzen zu "
    "k\xF6nnen!";

// Tab in a cell being edited keeps the typed text and moves on to the next
// control, as Tab on the table itself does (the standard delegate would
// open the next cell instead).
class CellDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* editor = qobject_cast<QWidget*>(object);
        auto* view = qobject_cast<QAbstractItemView*>(parent());
        if (editor && view && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
                emit commitData(editor);
                emit closeEditor(editor, NoHint);
                QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers());
                QCoreApplication::sendEvent(view, &again);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }
};

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()) {
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The program sets the same picture for the application before the
    // windows are made; it is drawn only once then.
    const QIcon applicationIcon = QGuiApplication::windowIcon();
    setWindowIcon(applicationIcon.isNull() ? ApplicationIcon() : applicationIcon);

    // The client area below the menu is 825 x 427 and the window cannot be
    // resized or maximized.
    const int menuHeight = ui->MainMenu1->sizeHint().height();
    setFixedSize(825, 427 + menuHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }

    SetupGrid(ui->StringGrid1);
    SetupGrid(ui->StringGrid2);
    SetupPictures();
    // Right of Button1, below the table (the prefix line is on its left):
    // shown only while a Wine that cannot be reached holds the registry.
    wineNotice_ = new QLabel(ui->centralwidget);
    wineNotice_->setObjectName(QStringLiteral("WineHinweis"));
    wineNotice_->setGeometry(485, 394, 332, 33);
    wineNotice_->setWordWrap(true);
    wineNotice_->setStyleSheet(QStringLiteral("color: #c00000; font-size: 7pt;"));
    wineNotice_->hide();
    ConnectHandlers();
    selectorText_ = ui->NN->placeholderText();
}

TForm1::~TForm1() = default;

void TForm1::SetWindows(const ProgramWindows& windows) {
    windows_ = windows;
    windows_.Set(kMainWindow, this);
}

void TForm1::SetupGrid(QTableWidget* grid) {
    // Sized here rather than in the form: with its (hidden) headers already
    // off, the grid does not measure header labels it never shows.
    grid->setRowCount(kGridRows);
    grid->setColumnCount(kGridColumns);
    grid->setColumnWidth(0, 21);
    grid->setColumnWidth(1, 117);
    grid->setColumnWidth(2, 141);
    grid->verticalHeader()->setMinimumSectionSize(1);
    for (int row = 0; row < grid->rowCount(); ++row) grid->setRowHeight(row, kRowPitch);
    grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                          QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    grid->setWordWrap(false);
    // Tab and Shift+Tab move on to the next control (a keyboard user must
    // reach the buttons); the arrow keys move between cells.
    grid->setTabKeyNavigation(false);
    grid->setItemDelegate(new CellDelegate(grid));
    // The keyboard stays on the entries' cells: focus coming in and arrows
    // going to the heading row or the check box column land on the nearest
    // entry cell instead.
    grid->installEventFilter(this);
    connect(grid, &QTableWidget::currentCellChanged, grid, [grid](int row, int column) {
        if (row >= 0 && column >= 0 && (row == 0 || column == 0)) {
            grid->setCurrentCell(std::max(row, 1), std::max(column, 1));
        }
    });

    QPalette palette = grid->palette();
    palette.setColor(QPalette::Base, Qt::white);
    grid->setPalette(palette);

    // Row 0 and column 0 are fixed: grey, neither selectable nor editable.
    const QBrush fixedBackground(QColor(0xec, 0xe9, 0xd8));
    for (int row = 0; row < grid->rowCount(); ++row) {
        for (int column = 0; column < grid->columnCount(); ++column) {
            auto* item = new QTableWidgetItem();
            if (row == 0 || column == 0) {
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(fixedBackground);
            } else {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
            }
            grid->setItem(row, column, item);
        }
    }
}

void TForm1::SetupPictures() {
    ui->TitleIm->setPixmap(TitlePixmap());
    for (int n = 1; n <= EntryCount; ++n) EntryImage(n)->setPixmap(StatusIconPixmap(n));
}

void TForm1::ConnectHandlers() {
    // The selector is a drop-down list: the user picks an account from it
    // with the mouse or the keyboard (arrows, or the first letters of a
    // label); nothing can be typed into it.
    connect(ui->NN, &QComboBox::activated, this, [this](int index) {
        selectedIndex_ = index;
        selectorText_ = ui->NN->currentText();
        Guarded([this] { Auslesen(); });
    });
    // Every change of a cell or check box, by the user or by a command,
    // updates its entry's mark.
    for (QTableWidget* grid : {ui->StringGrid1, ui->StringGrid2}) {
        connect(grid, &QTableWidget::itemChanged, this, [this, grid](QTableWidgetItem* item) {
            if (item->row() < 1 || item->column() < 1) return;
            MarkEntry(grid == ui->StringGrid1 ? item->row() : item->row() + 16);
        });
    }
    for (int n = 1; n <= EntryCount; ++n)
        connect(EntryCheckBox(n), &QCheckBox::toggled, this, [this, n] { MarkEntry(n); });
    ConnectGuarded(ui->Button1, &QPushButton::clicked, this, [this] { Change(); });
    ConnectGuarded(ui->Restorelastsaved1, &QAction::triggered, this,
                   [this] { Restorelastsaved1Click(); });
    ConnectGuarded(ui->Laden, &QAction::triggered, this, [this] { LadenClick(); });
    ConnectGuarded(ui->Speichern1, &QAction::triggered, this, [this] { Speichern1Click(); });
    ConnectGuarded(ui->Einstellungen1, &QAction::triggered, this,
                   [this] { Einstellungen1Click(); });
    ConnectGuarded(ui->WineUmgebung1, &QAction::triggered, this, [this] { WineUmgebung1Click(); });
    ConnectGuarded(ui->Exit, &QAction::triggered, this, [this] { ExitClick(); });
    ConnectGuarded(ui->aufUpdateprfen1, &QAction::triggered, this,
                   [this] { aufUpdateprfen1Click(); });
    ConnectGuarded(ui->Lizenz1, &QAction::triggered, this, [this] { Lizenz1Click(); });
    ConnectGuarded(ui->About1, &QAction::triggered, this, [this] { About1Click(); });
}

// ---- controls by entry number ----------------------------------------------

QCheckBox* TForm1::EntryCheckBox(int n) const {
    return findChild<QCheckBox*>(QStringLiteral("CheckBox") + QString::number(n));
}

QLabel* TForm1::EntryImage(int n) const {
    return findChild<QLabel*>(QStringLiteral("Image") + QString::number(n));
}

QPixmap TForm1::EntryPicture(int n) const {
    return EntryImage(n)->pixmap();
}

QTableWidget* TForm1::EntryGrid(int n) const {
    return n <= 16 ? ui->StringGrid1 : ui->StringGrid2;
}

// ---- StatusTable -----------------------------------------------------------

std::string TForm1::Title(int n) const {
    return FromQString(EntryGrid(n)->item(EntryRow(n), 1)->text());
}

void TForm1::SetTitle(int n, const std::string& text) {
    EntryGrid(n)->item(EntryRow(n), 1)->setText(ToQString(text));
}

std::string TForm1::Message(int n) const {
    return FromQString(EntryGrid(n)->item(EntryRow(n), 2)->text());
}

void TForm1::SetMessage(int n, const std::string& text) {
    EntryGrid(n)->item(EntryRow(n), 2)->setText(ToQString(text));
}

bool TForm1::Enabled(int n) const {
    return EntryCheckBox(n)->isChecked();
}

void TForm1::SetEnabled(int n, bool on) {
    EntryCheckBox(n)->setChecked(on);
}

// ---- ProfileView -----------------------------------------------------------
// Filling the selector from code never counts as the user's choice: the
// handlers listen to activated only, and signals are blocked
// while the list changes (Qt selects the first item of an empty combo box).

// With no item selected, the selector shows its text as the list's
// placeholder.

void TForm1::SetSelectorText(const std::string& text) {
    const QSignalBlocker block(ui->NN);
    selectorText_ = ToQString(text);
    ui->NN->setPlaceholderText(selectorText_);
    ui->NN->setCurrentIndex(-1);
}

void TForm1::AppendSelectorItem(const std::string& label) {
    const QSignalBlocker block(ui->NN);
    ui->NN->addItem(ToQString(label));
    ui->NN->setCurrentIndex(-1);
    selectedIndex_ = -1;
}

void TForm1::ClearSelectorSelection() {
    const QSignalBlocker block(ui->NN);
    ui->NN->setCurrentIndex(-1);
    ui->NN->setPlaceholderText(selectorText_);
    selectedIndex_ = -1;
}

QString TForm1::SelectorText() const {
    return ui->NN->currentIndex() >= 0 ? ui->NN->currentText() : ui->NN->placeholderText();
}

void TForm1::SetStandardNumber(bool ticked) {
    if (auto* form3 = windows_.Get<TForm3>(kSettingsDialog)) form3->SetStandardNumber(ticked);
}

void TForm1::SetAccountText(const std::string& text) {
    if (auto* form3 = windows_.Get<TForm3>(kSettingsDialog)) form3->SetAccountText(text);
}

void TForm1::AppendAccountItem(const std::string& number) {
    if (auto* form3 = windows_.Get<TForm3>(kSettingsDialog)) form3->AppendAccountItem(number);
}

void TForm1::SelectUpdateMode(int mode) {
    if (auto* form3 = windows_.Get<TForm3>(kSettingsDialog)) form3->SetUpdateMode(mode);
}

void TForm1::BeginListUpdate() {
    ui->NN->setUpdatesEnabled(false);
}

void TForm1::EndListUpdate() {
    ui->NN->setUpdatesEnabled(true);
}

std::string TForm1::StartNumber() const {
    return startNumber_;
}

// ---- start-up ----------------------------------------------------------------

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A restore from the task bar is no show of the window.
    if (!event->spontaneous()) Guarded([this] { FormShow(); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // The keyboard comes into a table on the first entry's title, or stays
    // on the entry cell it left.
    if (event->type() == QEvent::FocusIn &&
        (watched == ui->StringGrid1 || watched == ui->StringGrid2)) {
        auto* grid = static_cast<QTableWidget*>(watched);
        if (grid->currentRow() < 1 || grid->currentColumn() < 1) grid->setCurrentCell(1, 1);
        return QMainWindow::eventFilter(watched, event);
    }
    // The window paints itself while this expose is handled; the rest of the
    // start-up runs after that, with the window on the screen.
    if (watched == windowHandle() && event->type() == QEvent::Expose &&
        windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { Guarded([this] { FormShowOnScreen(); }); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::FormShow() {
    std::unique_ptr<SettingsFile> settings;
    if (!firstShowDone_) {
        firstShowDone_ = true;

        // Leftovers of an update hand-over.
        Services().files->DeleteFile(ManifestPath());
        Services().files->DeleteFile(UpdaterPath());

        // The stored language goes into the settings dialog, where lng
        // reads it. The settings file stays open until the update check.
        settings = std::make_unique<SettingsFile>();
        const std::string language = settings->Language();
        if (auto* form3 = windows_.Get<TForm3>(kSettingsDialog))
            form3->SetLanguageSelection(language);

        CreateEditButtons();
        lng();

        // The registry is read once the window is on the screen, where it
        // answers while a running Wine takes its time; a registry that
        // cannot be read is reported with its cause then (a box shown now
        // would stand alone until answered), and the rest of the start still
        // runs. The stored start number holds meanwhile, so that an apply
        // names the registry's fault as well.
        startNumber_ = settings->StoredStartNumber();
        statusListPath_ =
            startNumber_.empty() ? CustomStatusListSuffix : StatusListPathOf(startNumber_);
        startUpReadPending_ = true;
    }
    if (settings) settings->Free();

    // The update check can wait for a slow server: it starts once the window
    // has been painted, so that the user sees the program while it runs.
    startUpPending_ = true;
    if (windowHandle() && !windowHandle()->isExposed()) {
        windowHandle()->installEventFilter(this);
    } else {
        QTimer::singleShot(0, this, [this] { Guarded([this] { FormShowOnScreen(); }); });
    }
}

void TForm1::FormShowOnScreen() {
    if (!startUpPending_) return;
    // A show while the registry is read (a hide and show meanwhile) goes on
    // once the read has ended.
    if (registryBusy_) {
        QTimer::singleShot(kRetryMs, this, [this] { Guarded([this] { FormShowOnScreen(); }); });
        return;
    }
    startUpPending_ = false;
    if (std::exchange(startUpReadPending_, false)) {
        startUpRegistryRead_ = Guarded([this] {
            SettingsFile settings;
            ReadAccounts(settings);
            settings.Free();
        });
        ShowPrefixLine();
    }
    auto* form3 = windows_.Get<TForm3>(kSettingsDialog);
    auto* form5 = windows_.Get<TForm5>(kUpdateDialog);
    if (form5 && form3 && form3->UpdateMode() == 1) StartUpUpdateOffer(*form5);
    // A registry that could not be read has been reported once already.
    if (startUpRegistryRead_) CheckIcqVersion();
    // Questions about the prefix come with the window on the screen, which
    // owns them.
    if (!prefixGone_.empty()) {
        PrefixOfRun gone;
        gone.problem = PrefixProblem::ChosenPrefixGone;
        gone.folder = prefixGone_;
        const std::string text = PrefixOfRunMessage(gone) + "\r\n\r\n" + Texts().Get("#p18");
        prefixGone_.clear();
        if (Services().messages->Show(this, Texts().Get("#m00"), text, MsgButtons::YesNo,
                                      MsgIcon::None) == MsgResult::Yes) {
            WineUmgebung1Click();
        }
    } else if (startUpRegistryRead_ && startNumber_.empty()) {
        NoAccountMessage(false);
    }
}

void TForm1::ReadAccounts(SettingsFile& settings) {
    const std::string storedStartNumber = settings.StoredStartNumber();
    const bool preferLastOwner = settings.UseDefaultNumber();
    const int updateMode = settings.UpdateMode();
    // What the reader sets, taken on the worker thread: the start account's
    // controls, then its list.
    DeferredTableAndView chosen, read;
    std::optional<StartAccount> start;
    EntryState state = entryState_;
    const std::exception_ptr error = RunRegistryWork([&] {
        RegistryStore registry;
        start = ChooseStartAccount(storedStartNumber, preferLastOwner, registry, chosen);
        ReadStatusList(start->statusListPath, registry, updateMode, read, state, read);
        registry.Free();
    });
    // As far as the read came, the window shows it.
    chosen.ReplayOnto(*this, *this);
    if (start) {
        startNumber_ = start->startNumber;
        if (startNumber_.empty()) SetSelectorText(Texts().Get("#41"));
        statusListPath_ = start->statusListPath;
        read.ReplayOnto(*this, *this);
        entryState_ = state;
    }
    if (error) std::rethrow_exception(error);
    MarkTableAsRead();
    UpdateWineNotice();
    // The prefix in use is seen without opening the dialog.
    const std::string& prefix = WinePrefixInUse();
    ui->NN->setToolTip(prefix.empty() ? QString()
                                      : ToQString(Texts().Get("#p1")) + QLatin1Char(' ') +
                                            QFile::decodeName(QByteArray::fromStdString(prefix)));
}

void TForm1::ShowPrefixLine() {
    QLabel* line = ui->PrefixLine;
    const std::string& prefix = WinePrefixInUse();
    if (prefix.empty()) {
        line->clear();
        line->setToolTip(QString());
        return;
    }
    const QString path = QFile::decodeName(QByteArray::fromStdString(prefix));
    const QString before = ToQString(Texts().Get("#p1")) + QLatin1Char(' ');
    const QString after = PrefixInUseThroughRunningWine()
                              ? QStringLiteral(", ") + ToQString(Texts().Get("#p2"))
                              : QString();
    // The end of the path tells prefixes apart (a bottle's name): what does
    // not fit goes from its middle.
    const QFontMetrics metrics(line->font());
    const int room = line->width() - metrics.horizontalAdvance(before + after);
    line->setText(before + metrics.elidedText(path, Qt::ElideMiddle, room) + after);
    line->setToolTip(path);
    line->setAccessibleName(before + path + after);
}

void TForm1::NoAccountMessage(bool always) {
    std::string text = NoAccountText();
    const std::string& prefix = WinePrefixInUse();
    std::vector<FoundPrefix> others;
    if (!prefix.empty()) {
        for (FoundPrefix& found : FindWinePrefixes(PrefixSearchPlacesFromEnvironment())) {
            if (!found.accounts.empty() && found.path != prefix) others.push_back(std::move(found));
        }
    }
    if (others.empty()) {
        if (always) {
            Services().messages->Show(this, Texts().Get("#m00"), text, MsgButtons::Ok,
                                      MsgIcon::None);
        }
        return;
    }
    text += "\r\n\r\n" + Texts().Get("#p14");
    if (Services().messages->Show(this, Texts().Get("#m00"), text, MsgButtons::YesNo,
                                  MsgIcon::None) == MsgResult::Yes) {
        ShowPrefixDialog(others);
    }
}

void TForm1::CreateEditButtons() {
    for (int n = 1; n <= EntryCount; ++n) {
        auto* button = new QPushButton(ui->GroupBox2);
        button->setProperty("Tag", n);
        const int row = EntryRow(n);
        button->setGeometry(n <= 16 ? 318 : 728, 40 + kRowPitch * (row - 1), 75, 17);
        button->setAutoDefault(false);
        ConnectGuarded(button, &QPushButton::clicked, this,
                       [this, button] { BearbeitenClick(button); });
        button->show();
        editButtons_.push_back(button);
    }
}

void TForm1::CheckIcqVersion() {
    std::optional<int> version;
    if (const std::exception_ptr error = RunRegistryWork([&] { version = ReadIcqVersion(); }))
        std::rethrow_exception(error);
    if (!version) return;
    if (*version >= IcqVersionWithAllEntries) {
        ui->Panel1->hide();
        return;
    }
    ui->Panel1->show();
    ui->Warnung->setText(ToQString(kVersionWarning));
    for (int n = 30; n <= 32; ++n) {
        // Not the user's change: an apply writes them as not enabled anyway.
        readTable_[n].enabled = false;
        EntryCheckBox(n)->setChecked(false);
        MarkEntry(n);
        EntryCheckBox(n)->hide();
        if (static_cast<int>(editButtons_.size()) >= n) editButtons_[n - 1]->hide();
    }
}

void TForm1::lng() {
    ApplyLanguage(windows_, editButtons_);
    ShowPrefixLine();
}

// ---- commands ------------------------------------------------------------------

void TForm1::Auslesen() {
    if (!AskAboutUnappliedChanges()) {
        // The selector shows again the account whose entries the table holds.
        const QSignalBlocker block(ui->NN);
        selectedIndex_ = readSelectedIndex_;
        selectorText_ = readSelectorText_;
        ui->NN->setCurrentIndex(selectedIndex_);
        ui->NN->setPlaceholderText(selectorText_);
        return;
    }
    SettingsFile settings;
    const int updateMode = settings.UpdateMode();
    const int index = selectedIndex_;
    DeferredTableAndView read;
    std::optional<std::string> path;
    EntryState state = entryState_;
    const std::exception_ptr error = RunRegistryWork([&] {
        RegistryStore registry;
        path = AccountPathAt(registry, index);
        ReadStatusList(*path, registry, updateMode, read, state, read);
        registry.Free();
    });
    // As far as the read came, the window shows it.
    if (path) {
        statusListPath_ = *path;
        read.ReplayOnto(*this, *this);
        entryState_ = state;
    }
    if (error) std::rethrow_exception(error);
    settings.Free();
    MarkTableAsRead();
    UpdateWineNotice();
}

std::exception_ptr TForm1::RunRegistryWork(const std::function<void()>& work) {
    SetRegistryBusy(true);
    std::exception_ptr error;
    try {
        RunWhileServingEvents(work);
    } catch (...) {
        error = std::current_exception();
    }
    SetRegistryBusy(false);
    return error;
}

void TForm1::SetRegistryBusy(bool busy) {
    registryBusy_ = busy;
    // A disabled control loses the keyboard; it gets it back afterwards.
    if (busy) focusBeforeBusy_ = QApplication::focusWidget();
    // Whatever reads or writes the registry or the table waits; the window
    // keeps its size and answers meanwhile.
    for (QWidget* control : {static_cast<QWidget*>(ui->NN), static_cast<QWidget*>(ui->GroupBox2),
                             static_cast<QWidget*>(ui->Button1)}) {
        control->setEnabled(!busy);
    }
    for (QAction* action : {ui->Laden, ui->Speichern1, ui->Restorelastsaved1, ui->Einstellungen1,
                            ui->WineUmgebung1, ui->aufUpdateprfen1}) {
        action->setEnabled(!busy);
    }
    for (QWidget* window : {windows_.Form(kSettingsDialog), windows_.Form(kRestoreDialog),
                            static_cast<QWidget*>(prefixDialog_)}) {
        if (window) window->setEnabled(!busy);
    }
    if (busy) {
        setCursor(Qt::BusyCursor);
        return;
    }
    unsetCursor();
    if (focusBeforeBusy_ && focusBeforeBusy_->isEnabled()) focusBeforeBusy_->setFocus();
    focusBeforeBusy_ = nullptr;
}

bool TForm1::HasUnappliedChanges() const {
    for (int n = 1; n <= EntryCount; ++n) {
        const ReadEntry& read = readTable_[n];
        if (Title(n) != read.title || Message(n) != read.message || Enabled(n) != read.enabled)
            return true;
    }
    return false;
}

bool TForm1::AskAboutUnappliedChanges() {
    if (!HasUnappliedChanges()) return true;
    switch (Services().messages->Show(this, Texts().Get("#m00"),
                                      Texts().Get("#m15") + "\r\n" + Texts().Get("#m16"),
                                      MsgButtons::YesNoCancel, MsgIcon::None)) {
        case MsgResult::Yes:
            return ApplyTable();
        case MsgResult::No:
            return true;
        default:
            return false;
    }
}

void TForm1::MarkTableAsRead() {
    for (int n = 1; n <= EntryCount; ++n) {
        readTable_[n] = ReadEntry{Title(n), Message(n), Enabled(n)};
        MarkEntry(n);
    }
    readSelectedIndex_ = selectedIndex_;
    readSelectorText_ = selectorText_;
}

void TForm1::MarkEntry(int n) {
    const ReadEntry& read = readTable_[n];
    const auto bold = [](QTableWidgetItem* item, bool on) {
        if (item->font().bold() == on) return;
        QFont font = item->font();
        font.setBold(on);
        item->setFont(font);
    };
    QTableWidget* grid = EntryGrid(n);
    bold(grid->item(EntryRow(n), 1), Title(n) != read.title);
    bold(grid->item(EntryRow(n), 2), Message(n) != read.message);
    QCheckBox* box = EntryCheckBox(n);
    const bool changed = Enabled(n) != read.enabled;
    if (box->property("Changed").toBool() != changed) {
        box->setProperty("Changed", changed);
        box->setStyleSheet(changed ? QStringLiteral("background-color: #ffd966;") : QString());
    }
}

void TForm1::UpdateWineNotice() {
    const std::string notice = HiddenWineNoticeOfPrefixInUse();
    wineNotice_->setText(ToQString(notice));
    wineNotice_->setToolTip(ToQString(notice));
    wineNotice_->setVisible(!notice.empty());
}

void TForm1::Change() {
    ApplyTable();
}

bool TForm1::ApplyTable() {
    // The apply itself refuses while such a Wine runs; the notice says so
    // beforehand too.
    UpdateWineNotice();
    // The worker thread writes what the table holds now.
    MemoryStatusTable table;
    for (int n = 1; n <= EntryCount; ++n) {
        table.SetTitle(n, Title(n));
        table.SetMessage(n, Message(n));
        table.SetEnabled(n, Enabled(n));
    }
    const std::string path = statusListPath_;
    EntryState state = entryState_;
    ApplyResult result = ApplyResult::Complete;
    const std::exception_ptr error = RunRegistryWork([&] {
        result = ApplyStatusList(path, table, state);
        // A registry that cannot be read, rather than a missing account, is
        // reported as the cause.
        if (result == ApplyResult::NoAccount) RegistryStore(nullptr).OpenKeyReadOnly(NewOwnersKey);
    });
    // A failed apply has put back the states it had changed.
    entryState_ = state;
    if (error) std::rethrow_exception(error);
    if (result == ApplyResult::NoAccount) {
        NoAccountMessage(true);
        return false;
    }
    MarkTableAsRead();
    if (auto* form7 = windows_.Get<TForm7>(kRestoreDialog)) form7->Save();
    return true;
}

void TForm1::BearbeitenClick(QPushButton* sender) {
    auto* form4 = windows_.Get<TForm4>(kEntryEditor);
    if (!form4) return;
    editedEntry_ = sender->property("Tag").toInt();
    form4->SetEnabledBox(Enabled(editedEntry_));
    form4->exec();
}

void TForm1::F4OK() {
    const auto* form4 = windows_.Get<TForm4>(kEntryEditor);
    if (!form4) return;
    SetTitle(editedEntry_, form4->TitleText());
    SetMessage(editedEntry_, form4->MessageText());
    SetEnabled(editedEntry_, form4->EnabledBox());
}

void TForm1::Save(const std::string& path) {
    SaveStatusFile(path, *this, entryState_);
}

void TForm1::Load(const std::string& path) {
    LoadStatusFile(path, *this);
}

void TForm1::Speichern1Click() {
    SaveCommand(this, *this, entryState_);
}

void TForm1::LadenClick() {
    LoadCommand(this, *this, entryState_);
}

// ---- closing and the windows of the menu -------------------------------------

void TForm1::closeEvent(QCloseEvent* event) {
    // Qt grants, without asking, a request to close that comes while a close
    // event is handled, and quits. The closing sequence waits for downloads,
    // whose events bring such requests, so it runs after the event; requests
    // that come meanwhile join the one already queued.
    event->ignore();
    if (closeQueued_) return;
    closeQueued_ = true;
    QTimer::singleShot(0, this, [this] { RunClosingSequence(); });
}

void TForm1::RunClosingSequence() {
    // A download of another command (the update dialog, the start-up check)
    // is cancelled; the sequence runs once it has ended.
    if (DownloadRunning()) {
        CancelDownload();
        QTimer::singleShot(kRetryMs, this, [this] { RunClosingSequence(); });
        return;
    }
    // A read or write of the registry is let finish: what it read is shown
    // and what it writes is written whole.
    if (registryBusy_) {
        QTimer::singleShot(kRetryMs, this, [this] { RunClosingSequence(); });
        return;
    }
    bool keepOpen = true;  // an error in the closing sequence keeps the window
    Guarded([this, &keepOpen] { keepOpen = FormClose(); });
    closeQueued_ = false;
    // The process has ended unless the window stays (tests record the exit).
    if (!keepOpen) hide();
}

bool TForm1::FormClose() {
    if (!AskAboutUnappliedChanges()) return true;
    const auto* form3 = windows_.Get<TForm3>(kSettingsDialog);
    return FormCloseSequence(windows_.Get<TForm5>(kUpdateDialog),
                             form3 && form3->UpdateMode() == 2);
}

void TForm1::ExitClick() {
    close();
}

void TForm1::ShowWindow(QWidget* window) {
    if (!window) return;
    if (window->isVisible()) {
        window->raise();
        window->activateWindow();
    } else {
        window->show();
    }
}

void TForm1::About1Click() {
    ShowWindow(windows_.Form(kAboutBox));
}

void TForm1::Einstellungen1Click() {
    ShowWindow(windows_.Form(kSettingsDialog));
}

void TForm1::aufUpdateprfen1Click() {
    ShowWindow(windows_.Form(kUpdateDialog));
}

void TForm1::Restorelastsaved1Click() {
    if (auto* form7 = windows_.Get<TForm7>(kRestoreDialog)) form7->ShowDialog();
}

void TForm1::Lizenz1Click() {
    auto* form6 = windows_.Get<TForm6>(kWebView);
    if (!form6) return;
    form6->Navigate(TForm6::LicenceAddress());
    form6->setWindowTitle(QStringLiteral("Lizenz..."));
    ShowWindow(form6);
}

void TForm1::WineUmgebung1Click() {
    ShowPrefixDialog(FindWinePrefixes(PrefixSearchPlacesFromEnvironment()));
}

void TForm1::ShowPrefixDialog(const std::vector<FoundPrefix>& found) {
    if (!prefixDialog_) {
        prefixDialog_ = new PrefixDialog(this);
        prefixDialog_->setWindowFlag(Qt::Window);
        prefixDialog_->onChoose = [this](const std::string& prefix) {
            Guarded([this, &prefix] { UseChosenPrefix(prefix); });
        };
    }
    prefixDialog_->ShowPrefixes(found, WinePrefixInUse());
    ShowWindow(prefixDialog_);
}

void TForm1::UseChosenPrefix(const std::string& prefix) {
    // The registry in use is not replaced under a running read.
    if (registryBusy_) return;
    if (!AskAboutUnappliedChanges()) return;
    UseWinePrefix(prefix);
    SettingsFile stored;
    stored.StoreWinePrefix(prefix);
    stored.Free();
    {
        const QSignalBlocker block(ui->NN);
        ui->NN->clear();
    }
    selectedIndex_ = -1;
    if (auto* form3 = windows_.Get<TForm3>(kSettingsDialog)) form3->ClearAccountItems();
    SettingsFile settings;
    ReadAccounts(settings);
    settings.Free();
    ShowPrefixLine();
    // The new prefix may hold another ICQ version: entries 30 to 32 and the
    // warning panel start as designed again, as at start-up.
    for (int n = 30; n <= 32; ++n) {
        EntryCheckBox(n)->show();
        if (static_cast<int>(editButtons_.size()) >= n) editButtons_[n - 1]->show();
    }
    ui->Warnung->clear();
    ui->Panel1->show();
    CheckIcqVersion();
    if (startNumber_.empty()) NoAccountMessage(false);
}

void TForm1::ShowUpdateDialog() {
    aufUpdateprfen1Click();
}

void TForm1::ShowWebPage(const std::string& address) {
    auto* form6 = windows_.Get<TForm6>(kWebView);
    if (!form6) return;
    form6->Navigate(address);
    ShowWindow(form6);
}
