// The services the program has without a display: shell, process, clock and
// the file system.

#include "services.h"

#include <unistd.h>

#include <QDateTime>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QUrl>

#include "file_system.h"
#include "qt_text.h"

namespace {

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
    // _exit skips atexit handlers and does not flush stdio buffers, so output still held there is
    // lost.
    void Exit(int code) override { ::_exit(code); }
};

class LocalClock : public ClockService {
  public:
    LocalTime Now() override {
        // All fields come from one reading; separate readings around midnight could join 23:59
        // with the next day's date.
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

// `messages` and `fileDialogs` stay null here; they must be assigned before anything shows a box
// or a dialog.
PlatformServices MakeRealServices() {
    PlatformServices s;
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

// Assigns into the same object, so references from Services() stay valid and see the new set,
// while services installed before, dialogs included, are dropped from it.
void ResetServices() {
    Storage() = MakeRealServices();
}
