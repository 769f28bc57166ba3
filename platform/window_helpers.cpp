// The list of the seven windows and the centring of a window over the main window.

#include "window_helpers.h"

#include <QApplication>
#include <QScreen>

QWidget* ProgramWindows::Form(int n) const {
    if (n < 1 || n > kWindowCount) return nullptr;
    return forms_[n - 1];
}

void ProgramWindows::Set(int n, QWidget* window) {
    if (n < 1 || n > kWindowCount) return;
    forms_[n - 1] = window;
}

namespace {

// A parent is followed up to its top-level window. Without one the search goes by object name and
// skips `window` itself, so that a main window does not find itself.
QWidget* MainWindowOf(const QWidget* window) {
    if (QWidget* parent = window->parentWidget()) return parent->window();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window && top->objectName() == QLatin1String("Form1")) return top;
    }
    return nullptr;
}

}  // namespace

void CentreOnMainWindow(QWidget* window) {
    QRect area;
    if (const QWidget* main = MainWindowOf(window); main != nullptr && main->isVisible()) {
        area = main->frameGeometry();
    } else if (const QScreen* screen =
                   window->screen() ? window->screen() : QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    if (area.isEmpty()) return;
    QRect frame = window->frameGeometry();
    // In an area of 1000 by 800 at (0, 0), a frame of 200 by 100 goes to (400, 350). The frame's
    // size is used because move() places a window with its title bar and borders.
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}
