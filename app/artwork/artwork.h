// Our own pictures, drawn with QPainter: the 32 custom status icons and the
// thyme sprig (title picture and application icon). The build draws them
// once (render_artwork) and compiles the pixels into the program, so start-up
// only wraps ready pixels.

#pragma once

#include <QImage>

// The icon of entry n (1 to 32), 16 x 16 on a transparent background.
// Entry 30 has no icon: a single transparent pixel.
QImage DrawStatusIcon(int n);

// The sprig at size x size pixels (18 for the title, 16..64 for the
// application icon).
QImage DrawSprig(int size);
