// The program's entry: a command without a window, or the main window.

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <iostream>

#include "app_windows.h"
#include "command_line.h"
#include "desktop_dialogs.h"
#include "main_window.h"
#include "program_dir.h"
#include "status_icons.h"
#include "toolkit_translations.h"

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
    const CommandLineRequest request = ParseCommandLine(arguments);
    // The commands need no display: they run before any window system is
    // touched.
    if (request.command != CommandLineCommand::Window || !request.usageError.empty()) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("ICQQuendel"));
        return RunCommandLine(request, std::cout, std::cerr);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ICQQuendel"));
    QApplication::setWindowIcon(ApplicationIcon());
    UseDesktopDialogs();
    // The toolkit's buttons and file dialogs speak the desktop's language,
    // as the system's own did ("Ja"/"Nein" on a German desktop).
    InstallToolkitTranslations(QLocale::system());
    // An installed copy keeps the user's own files in a folder of the user's.
    PrepareProgramDir();
    // Also installs the registry of the prefix chosen (its files, or its
    // running Wine).
    std::string error;
    if (!UsePrefixOfRun(request.prefix, error)) {
        std::cerr << error << '\n';
        return 1;
    }

    TForm1* form1 = CreateWindows();
    form1->show();
    return app.exec();
}
