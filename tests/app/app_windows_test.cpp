// The program's seven windows as the program creates them.

#include "app_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <memory>

#include "main_window.h"

namespace {

TEST(AppWindowsTest, CreateWindows_MakesTheSevenWindowsInTheProgramFont) {
    const QFont desktopFont = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 13));  // a desktop's larger default

    std::unique_ptr<TForm1> form1(CreateWindows());
    const QFont programFont = QApplication::font();
    EXPECT_EQ(programFont.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(programFont.pointSize(), 8);
    EXPECT_EQ(form1->objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(form1->font().pointSize(), 8);
    // The dialogs, laid out in pixels like the main window, use the same.
    for (int n = 2; n <= 7; ++n) {
        const auto* dialog = form1->findChild<QDialog*>(QStringLiteral("Form%1").arg(n));
        ASSERT_NE(dialog, nullptr) << n;
        EXPECT_EQ(dialog->font(), programFont) << n;
    }

    form1.reset();
    QApplication::setFont(desktopFont);
}

}  // namespace
