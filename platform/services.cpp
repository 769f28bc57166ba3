#include "services.h"

#include <unistd.h>

#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

#include "file_system.h"
#include "qt_text.h"

namespace {

class QtMessageBoxes : public MessageBoxService {
  public:
    MsgResult Show(QWidget* owner, const std::string& caption, const std::string& text,
                   MsgButtons buttons, MsgIcon icon) override {
        QMessageBox box(owner);
        box.setWindowTitle(ToQString(caption));
        box.setText(ToQString(text));
        box.setIcon(icon == MsgIcon::Information ? QMessageBox::Information
                    : icon == MsgIcon::Error     ? QMessageBox::Critical
                                                 : QMessageBox::NoIcon);
        if (buttons == MsgButtons::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            return box.exec() == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
        }
        if (buttons == MsgButtons::YesNoCancel) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Yes);
            box.setEscapeButton(QMessageBox::Cancel);
            const int answer = box.exec();
            return answer == QMessageBox::Yes  ? MsgResult::Yes
                   : answer == QMessageBox::No ? MsgResult::No
                                               : MsgResult::Cancel;
        }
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
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        filters << parts[i] + " (" + parts[i + 1].split(';', Qt::SkipEmptyParts).join(' ') + ")";
    }
    return filters.isEmpty() ? ToQString(filter) : filters.join(";;");
}

class QtFileDialogs : public FileDialogService {
  public:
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

class DesktopShell : public ShellService {
  public:
    bool OpenAddress(const std::string& address) override {
        return QDesktopServices::openUrl(QUrl(ToQString(address)));
    }
    bool StartProgram(const std::string& path) override {
        return QProcess::startDetached(QFile::decodeName(path.c_str()), {});
    }
};

class RealProcess : public ProcessService {
  public:
    void Exit(int code) override { ::_exit(code); }
};

class LocalClock : public ClockService {
  public:
    LocalTime Now() override {
        const QDateTime now = QDateTime::currentDateTime();
        LocalTime t;
        t.day = now.date().day();
        t.month = now.date().month();
        t.year = now.date().year();
        t.hour = now.time().hour();
        t.minute = now.time().minute();
        t.second = now.time().second();
        return t;
    }
};

PlatformServices MakeRealServices() {
    PlatformServices s;
    s.messages = std::make_shared<QtMessageBoxes>();
    s.fileDialogs = std::make_shared<QtFileDialogs>();
    s.shell = std::make_shared<DesktopShell>();
    s.process = std::make_shared<RealProcess>();
    s.clock = std::make_shared<LocalClock>();
    s.files = MakeLocalFileSystem();
    return s;
}

PlatformServices& Storage() {
    static PlatformServices services = MakeRealServices();
    return services;
}

}  // namespace

PlatformServices& Services() {
    return Storage();
}

void ResetServices() {
    Storage() = MakeRealServices();
}
