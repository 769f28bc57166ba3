// The application style defers the menu bar's overflow picture until it is
// drawn; what is drawn must be the style's own picture, and everything else
// must stay the wrapped style's.

#include "lazy_icon_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QStyleFactory>
#include <memory>

TEST(LazyIconStyleTest, DrawsTheWrappedStylesPicturesAndInstallsOnce) {
    const QString name = QApplication::style()->name();
    LazyIconStyle lazy(name);
    std::unique_ptr<QStyle> plain(QStyleFactory::create(name));
    ASSERT_TRUE(plain);
    for (QStyle::StandardPixmap which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_TitleBarCloseButton}) {
        const QIcon deferred = lazy.standardIcon(which);
        const QIcon own = plain->standardIcon(which);
        for (int size : {8, 16, 32}) {
            EXPECT_EQ(deferred.actualSize(QSize(size, size)), own.actualSize(QSize(size, size)));
            EXPECT_EQ(deferred.pixmap(size).toImage(), own.pixmap(size).toImage())
                << "picture " << which << " at " << size;
        }
    }

    LazyIconStyle::Install();
    QStyle* installed = QApplication::style();
    EXPECT_TRUE(qobject_cast<LazyIconStyle*>(installed));
    EXPECT_EQ(static_cast<LazyIconStyle*>(installed)->baseStyle()->name(), name);
    LazyIconStyle::Install();
    EXPECT_EQ(QApplication::style(), installed);
}
