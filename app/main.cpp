#include <QApplication>

#include "app_windows.h"
#include "main_window.h"
#include "program_dir.h"
#include "registry_store.h"
#include "status_icons.h"
#include "toolkit_translations.h"
#include "wine_live.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ICQQuendel"));
    QApplication::setWindowIcon(ApplicationIcon());
    // The toolkit's buttons and file dialogs speak the desktop's language,
    // as the system's own did ("Ja"/"Nein" on a German desktop).
    InstallToolkitTranslations(QLocale::system());
    // An installed copy keeps the user's own files in a folder of the user's.
    PrepareProgramDir();
    InstallRegistryBackend(MakeDefaultRegistryBackend());

    TForm1* form1 = CreateWindows();
    form1->show();
    return app.exec();
}
