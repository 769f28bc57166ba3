// Goes the program's start-up path on a copy of the Wine fixtures (no
// running Wine): the seven windows, the main window shown and filled by its
// start-up sequence, then quits once the main window has been painted. Exit code 1 when the table
// was not filled.

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "app_windows.h"
#include "desktop_dialogs.h"
#include "main_window.h"
#include "program_dir.h"
#include "status_icons.h"
#include "wine_prefixes.h"

namespace {

// Runs `last` and quits the application after the first paint of the object
// it watches.
class QuitAfterPaint : public QObject {
  public:
    explicit QuitAfterPaint(std::function<void()> last) : last_(std::move(last)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && last_) {
            QTimer::singleShot(0, qApp, [last = std::move(last_)] {
                last();
                QApplication::quit();
            });
            last_ = nullptr;
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> last_;
};

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    // The program folder (no Einst.ini: no update check) with a copy of the
    // Wine fixtures in prefix/. run.sh prepares it once for all runs
    // (QUENDEL_BENCH_DIR), so that copying is not timed; run alone, the
    // program makes its own.
    std::optional<QTemporaryDir> work;
    std::filesystem::path dir;
    if (const char* prepared = std::getenv("QUENDEL_BENCH_DIR"); prepared && *prepared) {
        dir = prepared;
    } else {
        dir = work.emplace().path().toStdString();
        std::filesystem::create_directory(dir / "prefix");
        for (const char* hive : {"user.reg", "system.reg"}) {
            std::filesystem::copy_file(std::filesystem::path(QUENDEL_FIXTURES) / hive,
                                       dir / "prefix" / hive);
        }
    }
    qputenv("WINEPREFIX", (dir / "prefix").string().c_str());

    QApplication app(argc, argv);
    SetProgramDir(dir.string());
    // As the program does: a running Wine starts its part now.
    UseWinePrefix((dir / "prefix").string());
    QApplication::setApplicationName(QStringLiteral("ICQQuendel"));
    QApplication::setWindowIcon(ApplicationIcon());
    UseDesktopDialogs();

    TForm1* form1 = CreateWindows();
    // Quits once the main window has been painted, as the bare window does.
    bool filled = false;
    QuitAfterPaint quit([&] {
        filled = !form1->Title(1).empty() &&
                 form1->findChild<QComboBox*>(QStringLiteral("NN"))->count() > 0;
    });
    form1->installEventFilter(&quit);
    form1->show();  // runs the start-up sequence
    app.exec();
    if (!filled) std::fprintf(stderr, "start-up did not fill the table\n");
    return filled ? 0 : 1;
}
