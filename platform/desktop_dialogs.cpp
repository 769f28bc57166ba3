// The desktop's message boxes and file dialogs behind the services'
// interfaces.

#include "desktop_dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QMessageBox>

#include "qt_text.h"
#include "services.h"

namespace {

// Holds no state: each Show builds its own box on the stack and blocks in exec() until the user
// answers.
class QtMessageBoxes : public MessageBoxService {
  public:
    MsgResult Show(QWidget* owner, const std::string& caption, const std::string& text,
                   MsgButtons buttons, MsgIcon icon) override {
        QMessageBox box(owner);
        box.setWindowTitle(ToQString(caption));
        box.setText(ToQString(text));
        // An icon value other than Information or Error shows no icon.
        box.setIcon(icon == MsgIcon::Information ? QMessageBox::Information
                    : icon == MsgIcon::Error     ? QMessageBox::Critical
                                                 : QMessageBox::NoIcon);
        if (buttons == MsgButtons::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            // Anything but Yes counts as No, so closing the box without choosing is a No as well.
            return box.exec() == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
        }
        if (buttons == MsgButtons::YesNoCancel) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Yes);
            // Escape and the window's close button answer Cancel, which the last branch below
            // returns.
            box.setEscapeButton(QMessageBox::Cancel);
            const int answer = box.exec();
            return answer == QMessageBox::Yes  ? MsgResult::Yes
                   : answer == QMessageBox::No ? MsgResult::No
                                               : MsgResult::Cancel;
        }
        // Every other button set ends here with a single OK button, and the result is Ok however
        // the box is closed.
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        return MsgResult::Ok;
    }
};

// "description|pattern|description|pattern" (patterns separated by ";")
// becomes Qt's "description (pattern pattern);;description (pattern)".
QString QtFilter(const std::string& filter) {
    const QStringList parts = ToQString(filter).split('|');
    QStringList filters;
    // Steps over pairs, so a last description without a pattern is dropped: "Text|*.txt;*.log|All"
    // gives only "Text (*.txt *.log)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        filters << parts[i] + " (" + parts[i + 1].split(';', Qt::SkipEmptyParts).join(' ') + ")";
    }
    // Text without any "|" forms no pair and goes to Qt as it stands.
    return filters.isEmpty() ? ToQString(filter) : filters.join(";;");
}

class QtFileDialogs : public FileDialogService {
  public:
    // Blocks until the dialog closes; when the user cancels, Qt gives a null name and the result
    // is an empty string. Save does not ask before an existing file is chosen, so the caller must
    // handle that case.
    std::string Execute(QWidget* owner, FileDialogKind kind, const std::string& filter) override {
        const QString qtFilter = QtFilter(filter);
        const QString name =
            kind == FileDialogKind::Open
                ? QFileDialog::getOpenFileName(owner, QString(), QString(), qtFilter)
                : QFileDialog::getSaveFileName(owner, QString(), QString(), qtFilter, nullptr,
                                               QFileDialog::DontConfirmOverwrite);
        // A path is the file system's bytes, not Windows-1252 text.
        return QFile::encodeName(name).toStdString();
    }
};

}  // namespace

void UseDesktopDialogs() {
    Services().messages = std::make_shared<QtMessageBoxes>();
    Services().fileDialogs = std::make_shared<QtFileDialogs>();
}
