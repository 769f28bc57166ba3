// The pictures of the main window: the 32 custom status icons and the small
// title picture, and the application icon. They are our own drawings
// (artwork/artwork.cpp), drawn at build time: here they are only wrapped.

#pragma once

#include <QIcon>
#include <QPixmap>

// The icon of entry n (1 to 32), 16 x 16 with a transparent background.
// Entry 30 has no icon: its picture is a single transparent pixel. Other
// numbers give a null pixmap.
QPixmap StatusIconPixmap(int n);

// The 18 x 18 picture left of the headline: a sprig of thyme.
QPixmap TitlePixmap();

// The application's icon (the same sprig, at window-icon sizes).
QIcon ApplicationIcon();
