#include <QApplication>

#include "app_windows.h"
#include "main_window.h"
#include "program_dir.h"
#include "registry_store.h"
#include "status_icons.h"
#include "wine_live.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ICQQuendel"));
    QApplication::setWindowIcon(ApplicationIcon());
    // An installed copy keeps the user's own files in a folder of the user's.
    PrepareProgramDir();
    InstallRegistryBackend(MakeDefaultRegistryBackend());

    TForm1* form1 = CreateWindows();
    form1->show();
    return app.exec();
}
