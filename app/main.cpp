// The program's entry: a command without a window, or the main window.

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <iostream>

#include "app_windows.h"
#include "command_line.h"
#include "desktop_dialogs.h"
#include "handler_guard.h"
#include "language.h"
#include "main_window.h"
#include "message_texts.h"
#include "prefix_of_run.h"
#include "program_dir.h"
#include "qt_text.h"
#include "services.h"
#include "status_icons.h"
#include "toolkit_translations.h"

namespace {

int Run(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
    const CommandLineRequest request = ParseCommandLine(arguments);
    // The commands need no display: they run before any window system is
    // touched.
    if (request.command != CommandLineCommand::Window || !request.usageErrorKey.empty()) {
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
    PrefixOfRun prefix;
    // An error reading the settings is shown in the window system's box.
    if (!Guarded([&] { prefix = UsePrefixOfRun(request.prefix); })) return 1;
    if (prefix.problem == PrefixProblem::NoWinePrefix) {
        // No window will apply the language: the message takes it here.
        ApplySettingsLanguageToTexts();
        const std::string message = PrefixOfRunMessage(prefix);
        std::cerr << ToQString(message).toStdString() << '\n';
        Services().messages->Show(nullptr, Texts().Get("#m00"), message, MsgButtons::Ok,
                                  MsgIcon::Error);
        return 1;
    }

    TForm1* form1 = CreateWindows();
    // The window says so once it is on the screen, and lets the user choose.
    if (prefix.problem == PrefixProblem::ChosenPrefixGone) form1->SetPrefixGone(prefix.folder);
    form1->show();
    return app.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    // The commands and the window's handlers report their own errors; what
    // still escapes (memory running out outside a handler) ends the program
    // with its message instead of an abort.
    try {
        return Run(argc, argv);
    } catch (...) {
        std::cerr << "Quendel: " << ToQString(CurrentErrorText()).toStdString() << '\n';
        return 1;
    }
}
