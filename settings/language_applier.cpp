#include "language_applier.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>

#include "language.h"
#include "qt_text.h"
#include "settings_dialog.h"

namespace {

// Sets the caption of whatever kind of control carries the name.
void SetCaption(QObject* object, const QString& text) {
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
        auto* tabs = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs != nullptr) tabs->setTabText(tabs->indexOf(page), text);
    }
}

void SetHeading(QTableWidget* grid, int column, const QString& text) {
    QTableWidgetItem* item = grid->item(0, column);
    if (item == nullptr) {
        item = new QTableWidgetItem;
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        grid->setItem(0, column, item);
    }
    item->setText(text);
}

class WindowTexts : public TextSink {
  public:
    explicit WindowTexts(const LanguageWindows& windows) : windows_(windows) {}

    void SetText(const LanguageTarget& target, const std::string& text) override {
        const QString shown = ToQString(text);
        if (target.kind == TargetKind::EditButtons) {
            for (QPushButton* button : windows_.editButtons) {
                if (button != nullptr) button->setText(shown);
            }
            return;
        }
        QWidget* form = Form(target.form);
        if (form == nullptr) return;
        switch (target.kind) {
            case TargetKind::Window:
                form->setWindowTitle(shown);
                break;
            case TargetKind::GridHeading:
                if (auto* grid = form->findChild<QTableWidget*>(ToQString(target.control))) {
                    SetHeading(grid, target.column, shown);
                }
                break;
            case TargetKind::Control:
                if (QObject* control = form->findChild<QObject*>(ToQString(target.control))) {
                    SetCaption(control, shown);
                }
                break;
            default:
                break;
        }
    }

  private:
    QWidget* Form(int n) const {
        switch (n) {
            case 1:
                return windows_.form1;
            case 2:
                return windows_.form2;
            case 3:
                return windows_.form3;
            case 4:
                return windows_.form4;
            case 5:
                return windows_.form5;
            case 6:
                return windows_.form6;
            case 7:
                return windows_.form7;
            default:
                return nullptr;
        }
    }

    const LanguageWindows& windows_;
};

// Rebuilds the list of ComboBox1. Qt would select the first item of the
// emptied box and announce every change: the signals are blocked and the
// selection text put back, so the rebuild is no change by the user.
void RebuildLanguageList(QComboBox* combo, const std::vector<std::string>& entries) {
    const QString selection = combo->currentText();
    const QSignalBlocker blocker(combo);
    combo->setUpdatesEnabled(false);
    combo->clear();
    for (const std::string& entry : entries) combo->addItem(ToQString(entry));
    combo->setEditText(selection);
    combo->setUpdatesEnabled(true);
}

}  // namespace

void ApplyLanguage(const LanguageWindows& windows) {
    Languages& languages = LanguageState();
    const std::vector<std::string> offered =
        languages.FindLanguageFiles(Languages::Folder(), "*.lng");
    std::string selection = Languages::kBuiltIn;
    if (windows.form3 != nullptr) {
        if (auto* combo = windows.form3->findChild<QComboBox*>(QStringLiteral("ComboBox1"))) {
            RebuildLanguageList(combo, offered);
        }
        selection = windows.form3->LanguageSelection();
    }
    WindowTexts sink(windows);
    languages.Apply(selection, sink);
}
