// The About box: headline, version, credits, logo and the maker's address.

#include "about_box.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "build_config.h"
#include "handler_guard.h"
#include "qt_text.h"
#include "services.h"
#include "ui_about_box.h"
#include "window_helpers.h"

// Fills the designed form with version, address and logo once, then stays a fixed-size dialog that
// is hidden and shown again. The button reaches Button1Click through a guarded signal, while
// clicks on the address pass through eventFilter to Label5Click. Each show by the program centres
// the box anew. Logo needs no dialog and keeps no state.
TForm2::TForm2(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form2"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ui = std::make_unique<Ui::TForm2>();
    ui->setupUi(this);
    // Must follow setupUi, which gives the dialog its designed size.
    setFixedSize(size());
    ui->Label4->setText(QStringLiteral("Version " QUENDEL_PROGRAM_VERSION));
    ui->Image1->setPixmap(Logo(48));
    ui->Label5->setText(ToQString(QUENDEL_MAKER_URL));
    ui->Label5->installEventFilter(this);
    ConnectGuarded(ui->Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

TForm2::~TForm2() = default;

void TForm2::Button1Click() {
    hide();
}

void TForm2::Label5Click() {
    Services().shell->OpenAddress(QUENDEL_MAKER_URL);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested before the cast, as only a mouse event has a button.
    if (watched == ui->Label5 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Guarded([this] { Label5Click(); });
        // True ends the handling here, so the label itself never gets this release.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TForm2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as after minimising, and leaves the
    // box where the user put it.
    if (!event->spontaneous()) CentreOnMainWindow(this);
}

QPixmap TForm2::Logo(int size) {
    // A rounded tile with a speech bubble holding a pen stroke: status
    // messages, edited.
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is in units of a 48 x 48 grid. The floating divisor matters: size 32 gives
    // 0.67, where whole numbers would give 0.
    p.scale(size / 48.0, size / 48.0);

    QLinearGradient tile(0, 0, 0, 48);
    tile.setColorAt(0, QColor(0x3a, 0x9b, 0x4f));
    tile.setColorAt(1, QColor(0x1e, 0x5e, 0x2e));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(1, 1, 46, 46), 9, 9);

    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(7, 9, 34, 22), 7, 7);
    QPainterPath tail;
    tail.moveTo(14, 29);
    tail.lineTo(11, 39);
    tail.lineTo(22, 30);
    tail.closeSubpath();
    p.setBrush(QColor(0xfb, 0xfb, 0xf2));
    // The tail overlaps the bubble, so the two are merged; as subpaths of one path, the default
    // odd-even fill would leave a hole there.
    p.drawPath(bubble.united(tail));

    p.setPen(QPen(QColor(0x1e, 0x5e, 0x2e), 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(13, 16), QPointF(35, 16));
    p.drawLine(QPointF(13, 21.5), QPointF(29, 21.5));

    // The pen.
    p.translate(33, 33);
    // The turn sends the tip at (0, 10) to about (40, 40) on the grid, the lower right.
    p.rotate(-45);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0xb6, 0x32));
    p.drawRect(QRectF(-2.5, -11, 5, 16));
    p.setBrush(QColor(0x55, 0x3a, 0x1a));
    QPolygonF tip;
    tip << QPointF(-2.5, 5) << QPointF(2.5, 5) << QPointF(0, 10);
    p.drawPolygon(tip);
    return pixmap;
}
