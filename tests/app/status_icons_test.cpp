// The pictures compiled into the program (drawn at build time) against the
// drawing code itself, and the rules the main window relies on.

#include "status_icons.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <set>

#include "artwork.h"

namespace {

QImage Pixels(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(StatusIconsTest, CompiledPicturesAreTheDrawnOnes) {
    // Catches a stale or mis-encoded pixel table (byte order, rows, sizes).
    for (int n = 1; n <= 32; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Pixels(StatusIconPixmap(n)), DrawStatusIcon(n));
    }
    EXPECT_EQ(Pixels(TitlePixmap()), DrawSprig(18));
    const QIcon icon = ApplicationIcon();
    ASSERT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}}));
    for (const QSize& size : icon.availableSizes()) {
        SCOPED_TRACE(size.width());
        EXPECT_EQ(Pixels(icon.pixmap(size)), DrawSprig(size.width()));
    }
}

TEST(StatusIconsTest, VisibleIconsDifferAndEntry30IsBlank) {
    std::set<QByteArray> seen;
    for (int n = 1; n <= 32; ++n) {
        if (n == 30) continue;
        const QImage image = Pixels(StatusIconPixmap(n));
        ASSERT_EQ(image.size(), QSize(16, 16)) << n;
        EXPECT_TRUE(seen.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()),
                                           static_cast<int>(image.sizeInBytes())))
                        .second)
            << "icon " << n << " repeats another";
    }
    const QImage blank = Pixels(StatusIconPixmap(30));
    ASSERT_EQ(blank.size(), QSize(1, 1));
    EXPECT_EQ(qAlpha(blank.pixel(0, 0)), 0);
    EXPECT_TRUE(StatusIconPixmap(0).isNull());
    EXPECT_TRUE(StatusIconPixmap(33).isNull());
}

}  // namespace
