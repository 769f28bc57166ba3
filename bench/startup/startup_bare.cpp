// The baseline: a bare Qt program that shows an empty main window offscreen
// and quits.

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(825, 449);
    window.show();
    QTimer::singleShot(0, &app, &QApplication::quit);
    return app.exec();
}
