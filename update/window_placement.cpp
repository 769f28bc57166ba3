/*
 * Looks the main window up by object name among the visible top-level widgets and lines up the
 * centres of the outer frames, title bars included.
 */
#include "window_placement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

void CentreOnMainWindow(QWidget* window) {
    QRect area;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window && top->objectName() == QLatin1String("Form1") && top->isVisible()) {
            area = top->frameGeometry();
            break;
        }
    }
    // A default QRect is empty, so this also catches a hidden main window.
    if (area.isEmpty()) {
        const QScreen* screen = window->screen();
        if (!screen) return;
        area = screen->availableGeometry();
    }
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    // For a window, move() positions the frame's corner, not the client area's.
    window->move(frame.topLeft());
}
