// Draws our own pictures with QPainter: the 32 status icons and the thyme sprig.

#include "artwork.h"

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <array>
#include <cmath>

namespace {

// Computes each picture from numbers alone, so the same argument gives the same pixels. For a
// status icon, DrawStatusIcon derives a shape and a colour from the entry number, gets the outline
// from ShapePath and paints it with a gradient and a darker edge. For the sprig, DrawSprig
// prepares a clear image and PaintSprig draws into it, scaled from an 18-unit grid.
enum class Shape { Circle, Square, Diamond, Triangle, Star, Heart, Hexagon, Drop };

// The order decides which entry gets which shape, so moving an element changes the icons.
constexpr std::array<Shape, 8> kShapes = {Shape::Circle,   Shape::Square, Shape::Diamond,
                                          Shape::Triangle, Shape::Star,   Shape::Heart,
                                          Shape::Hexagon,  Shape::Drop};

// Four colour families; each entry gets one shape in one family, so the 31
// visible icons are all different.
const std::array<QColor, 4>& Colours() {
    // Static, so the reference handed out stays valid after the call.
    static const std::array<QColor, 4> colours = {
        QColor(0x2e, 0x8b, 0x57), QColor(0x1e, 0x6f, 0xc8), QColor(0xd9, 0x7a, 0x10),
        QColor(0xb0, 0x2a, 0x5b)};
    return colours;
}

// Returns the outline fitted into r. The curves of heart and drop have control points outside r,
// but the curves themselves stay within it.
QPainterPath ShapePath(Shape shape, const QRectF& r) {
    QPainterPath path;
    const QPointF c = r.center();
    const double w = r.width(), h = r.height();
    switch (shape) {
        case Shape::Circle:
            path.addEllipse(r);
            break;
        case Shape::Square:
            path.addRoundedRect(r, 2.5, 2.5);
            break;
        case Shape::Diamond:
            path.addPolygon(QPolygonF({QPointF(c.x(), r.top()), QPointF(r.right(), c.y()),
                                       QPointF(c.x(), r.bottom()), QPointF(r.left(), c.y())}));
            // addPolygon leaves the path open; without closing it, the pen would omit the last
            // edge.
            path.closeSubpath();
            break;
        case Shape::Triangle:
            path.addPolygon(QPolygonF({QPointF(c.x(), r.top()), QPointF(r.right(), r.bottom()),
                                       QPointF(r.left(), r.bottom())}));
            path.closeSubpath();
            break;
        case Shape::Star: {
            QPolygonF star;
            for (int i = 0; i < 10; ++i) {
                // Even points are the tips, odd ones the notches: for a width of 13 the radii are
                // 6.5 and about 2.8.
                const double radius = (i % 2 == 0) ? w / 2 : w / 4.6;
                // Starts at -90 degrees, which is up because y grows downwards, and moves on by 36
                // degrees a point.
                const double angle = -M_PI / 2 + i * M_PI / 5;
                star << QPointF(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
            }
            path.addPolygon(star);
            path.closeSubpath();
            break;
        }
        case Shape::Heart:
            path.moveTo(c.x(), r.bottom());
            // The left half runs from the bottom point up to the notch, 0.3 of the height below
            // the top; the next curve mirrors it back down.
            path.cubicTo(r.left() - w * 0.1, c.y(), r.left() + w * 0.1, r.top() - h * 0.1, c.x(),
                         r.top() + h * 0.3);
            path.cubicTo(r.right() - w * 0.1, r.top() - h * 0.1, r.right() + w * 0.1, c.y(), c.x(),
                         r.bottom());
            break;
        case Shape::Hexagon: {
            QPolygonF hex;
            for (int i = 0; i < 6; ++i) {
                // Corners at 30, 90, 150 degrees and so on put a point at top and bottom and leave
                // the sides upright.
                const double angle = M_PI / 6 + i * M_PI / 3;
                hex << QPointF(c.x() + w / 2 * std::cos(angle), c.y() + h / 2 * std::sin(angle));
            }
            path.addPolygon(hex);
            path.closeSubpath();
            break;
        }
        case Shape::Drop:
            path.moveTo(c.x(), r.top());
            path.cubicTo(r.right() + w * 0.05, c.y(), r.right(), r.bottom(), c.x(), r.bottom());
            path.cubicTo(r.left(), r.bottom(), r.left() - w * 0.05, c.y(), c.x(), r.top());
            break;
    }
    return path;
}

// Every length is multiplied by s, pen width included, so the proportions hold at any size: 36
// gives s = 2 and a stem from y = 34 to 12.
void PaintSprig(QPainter& p, double size) {
    // A stem with paired leaves and a small violet blossom on top.
    const double s = size / 18.0;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x3b, 0x6e, 0x22), 1.4 * s, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(9 * s, 17 * s), QPointF(9 * s, 6 * s));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x5a, 0x9e, 0x32));
    const double leafY[] = {14.5, 11.5, 8.5};
    for (double y : leafY) {
        // Saving and restoring undoes the shift and turns, so each pair of leaves starts from the
        // unturned grid.
        p.save();
        p.translate(9 * s, y * s);
        p.rotate(-35);
        p.drawEllipse(QRectF(0, -1.3 * s, 5 * s, 2.6 * s));
        // Turns add up: -35 and -110 make -145 degrees, the mirror image of the first leaf across
        // the stem.
        p.rotate(-110);
        p.drawEllipse(QRectF(0, -1.3 * s, 5 * s, 2.6 * s));
        p.restore();
    }
    p.setBrush(QColor(0x9b, 0x59, 0xb6));
    p.drawEllipse(QPointF(9 * s, 4 * s), 3.2 * s, 3.2 * s);
    p.setBrush(QColor(0xf3, 0xd2, 0xff));
    p.drawEllipse(QPointF(9 * s, 4 * s), 1.1 * s, 1.1 * s);
}

}  // namespace

QImage DrawStatusIcon(int n) {
    // Entry 30 still uses up its place in the pattern, so the entries after it keep their shape
    // and colour.
    if (n == 30) {
        QImage none(1, 1, QImage::Format_ARGB32_Premultiplied);
        none.fill(Qt::transparent);
        return none;
    }
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    // A new image holds undefined pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const int index = n - 1;
    // The shape changes with every entry, the colour after every eight. Entry 10 has index 9: 9 %
    // 8 = 1 is the square, 9 / 8 = 1 the second colour.
    const Shape shape = kShapes[index % kShapes.size()];
    const QColor colour = Colours()[(index / kShapes.size()) % Colours().size()];
    // The inset of 1.5 leaves room for the outer half of the 1-pixel pen, so the edge reaches from
    // 1 to 15, the span of the gradient.
    const QPainterPath path = ShapePath(shape, QRectF(1.5, 1.5, 13, 13));
    QLinearGradient fill(0, 1, 0, 15);
    fill.setColorAt(0, colour.lighter(150));
    fill.setColorAt(1, colour);
    p.setBrush(fill);
    p.setPen(QPen(colour.darker(160), 1));
    p.drawPath(path);
    return image;
}

QImage DrawSprig(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // PaintSprig draws only the plant, so the background has to be cleared here.
    image.fill(Qt::transparent);
    QPainter p(&image);
    PaintSprig(p, size);
    return image;
}
