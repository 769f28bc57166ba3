#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ICQQuendel"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("ICQQuendel"));
    window.show();
    return app.exec();
}
