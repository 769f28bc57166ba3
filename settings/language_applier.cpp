// Puts the chosen language's texts onto the seven windows.

#include "language_applier.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>

#include "language.h"
#include "message_texts.h"
#include "qt_text.h"
#include "settings_dialog.h"

namespace {

// Sets the caption of whatever kind of control carries the name.
void SetCaption(QObject* object, const QString& text) {
    // The casts run from the specific kinds to the general one. Menus, group boxes, buttons and
    // labels are all QWidgets, so the QWidget branch must stay last or it would catch them and
    // look for a tab instead. A null object fails every cast and nothing happens.
    if (auto* action = qobject_cast<QAction*>(object)) {
        action->setText(text);
    } else if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
        group->setTitle(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(object)) {
        label->setTextFormat(Qt::PlainText);  // a language text is never markup
        label->setText(text);
    } else if (auto* page = qobject_cast<QWidget*>(object)) {
        // A page of a tab control: the tab's caption.
        auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget());
        // QTabWidget keeps its pages in an inner QStackedWidget, so the tab control is the page's
        // grandparent, not its parent. A widget that sits anywhere else ends with tabs null and
        // keeps its look.
        auto* tabs = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs != nullptr) tabs->setTabText(tabs->indexOf(page), text);
    }
}

// A cell of a QTableWidget has no item until one is set, so the first text for a heading creates
// it. Later language changes reuse that item and replace only its text.
void SetHeading(QTableWidget* grid, int column, const QString& text) {
    QTableWidgetItem* item = grid->item(0, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        // Only the editable flag is cleared, so the user cannot type over the heading. An item
        // that already exists keeps the flags it has.
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        // The table takes ownership of the item here, so nothing in this function deletes it.
        grid->setItem(0, column, item);
    }
    item->setText(text);
}

// Puts a text onto its control of `form`.
void SetTarget(QWidget* form, const LanguageTarget& target, const QString& text) {
    switch (target.kind) {
        case TargetKind::Window:
            form->setWindowTitle(text);
            break;
        case TargetKind::GridHeading:
            // The search goes by object name through all descendants of the window. A name that is
            // not found, or belongs to another type, drops the text silently.
            if (auto* grid = form->findChild<QTableWidget*>(ToQString(target.control))) {
                SetHeading(grid, target.column, text);
            }
            break;
        case TargetKind::Control:
            if (QObject* control = form->findChild<QObject*>(ToQString(target.control))) {
                SetCaption(control, text);
            }
            break;
        // EditButtons targets never get this far, because WindowTexts::SetText handles them first.
        // A Message target has no control to label.
        default:
            break;
    }
}

// Holds references only, so the windows and the button list must outlive it. ApplyLanguage keeps
// it on the stack just for the call of Apply.
class WindowTexts : public TextSink {
  public:
    WindowTexts(const ProgramWindows& windows, const std::vector<QPushButton*>& editButtons)
        : windows_(windows), editButtons_(editButtons) {}

    void SetText(const LanguageTarget& target, const std::string& text) override {
        const QString shown = ToQString(text);
        // Handled before the window lookup: the buttons come from the list, not from a control
        // name, and one text serves them all.
        if (target.kind == TargetKind::EditButtons) {
            for (QPushButton* button : editButtons_) {
                if (button != nullptr) button->setText(shown);
            }
            return;
        }
        QWidget* form = windows_.Form(target.form);
        if (form == nullptr) return;
        SetTarget(form, target, shown);
    }

  private:
    const ProgramWindows& windows_;
    const std::vector<QPushButton*>& editButtons_;
};

}  // namespace

namespace {

// A text of MessageTexts with "%1" and "%2" replaced by the numbers.
QString Numbered(const std::string& key, int first, int second = 0) {
    // Both numbers are always passed on; a text without "%2" simply has no place for the second,
    // which is "0" by default.
    return ToQString(TextWith(key, std::to_string(first), std::to_string(second)));
}

// Screen readers tell the rows apart by these names, in the language in
// force; the visible texts stay as they are. A check box's state is
// announced by the reader itself.
void NameEntryControls(const ProgramWindows& windows,
                       const std::vector<QPushButton*>& editButtons) {
    QWidget* form1 = windows.Form(kMainWindow);
    if (form1 == nullptr) return;
    for (int n = 1; n <= 32; ++n) {
        auto* box = form1->findChild<QCheckBox*>(QStringLiteral("CheckBox%1").arg(n));
        if (box != nullptr) box->setAccessibleName(Numbered("#a1", n));
    }
    for (int n = 1; n <= 32; ++n) {
        auto* icon = form1->findChild<QLabel*>(QStringLiteral("Image%1").arg(n));
        if (icon != nullptr) icon->setAccessibleName(Numbered("#a4", n));
    }
    for (size_t i = 0; i < editButtons.size(); ++i) {
        // The list counts from 0 and the entries from 1, so editButtons[0] is announced as entry
        // 1.
        editButtons[i]->setAccessibleName(Numbered("#a2", int(i) + 1));
    }
    // Each grid covers 16 entries: StringGrid1 is named with 1 and 16, StringGrid2 with 17 and 17
    // + 15 = 32.
    for (const auto& [grid, first] : {std::pair{"StringGrid1", 1}, std::pair{"StringGrid2", 17}}) {
        if (auto* table = form1->findChild<QTableWidget*>(QLatin1String(grid))) {
            table->setAccessibleName(Numbered("#a3", first, first + 15));
        }
    }
    // The restore dialog's three buttons, by the slot each restores.
    if (QWidget* form7 = windows.Form(kRestoreDialog)) {
        for (int slot = 1; slot <= 3; ++slot) {
            auto* button = form7->findChild<QPushButton*>(QStringLiteral("Button%1").arg(slot));
            if (button == nullptr) continue;
            // Slot 1 gives 'A' + 0 = "A", slot 3 gives "C".
            button->setAccessibleName(
                ToQString(TextWith("#a5", std::string(1, char('A' + slot - 1)))));
        }
    }
}

}  // namespace

void ApplyLanguage(const ProgramWindows& windows, const std::vector<QPushButton*>& editButtons) {
    Languages& languages = LanguageState();
    const std::vector<std::string> offered =
        languages.FindLanguageFiles(Languages::Folder(), "*.lng");
    // Stays in force when there is no settings dialog, so the built-in texts are applied then.
    std::string selection = Languages::kBuiltIn;
    if (auto* form3 = windows.Get<TForm3>(kSettingsDialog)) {
        form3->SetLanguageList(offered);
        selection = form3->LanguageSelection();
    }
    WindowTexts sink(windows, editButtons);
    languages.Apply(selection, sink);
    // Must follow Apply, which sets the MessageTexts that these names are built from.
    NameEntryControls(windows, editButtons);
}
