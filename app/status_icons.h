#pragma once

// The pictures of the main window: the 32 custom status icons and the small
// title picture. They are drawn at start-up with QPainter (a few dozen tiny
// pixmaps, no files to load).

#include <QIcon>
#include <QPixmap>

// The icon of entry n (1 to 32), 16 x 16 with a transparent background.
// Entry 30 has no icon: its picture is a single transparent pixel.
QPixmap StatusIconPixmap(int n);

// The 18 x 18 picture left of the headline: a sprig of thyme.
QPixmap TitlePixmap();

// The application's icon (the same sprig, at window-icon sizes).
QIcon ApplicationIcon();
