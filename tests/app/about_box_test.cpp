// The About box: its texts, logo, link and OK.

#include "about_box.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "build_config.h"
#include "qt_text.h"
#include "test_services.h"

namespace {

std::string Text(const QWidget& form, const char* name) {
    return FromQString(form.findChild<QLabel*>(QLatin1String(name))->text());
}

TEST(AboutBoxTest, ShowsVersionHeadlineLogoAndTheMakersLink) {
    TestServices services;
    TForm2 form2;
    EXPECT_EQ(form2.objectName(), "Form2");
    EXPECT_EQ(FromQString(form2.windowTitle()), "About");
    EXPECT_EQ(Text(form2, "Label4"), "Version 1.2");
    // \xFC is ü as one Latin-1 byte.
    EXPECT_EQ(Text(form2, "Label2"), "Marviks-Quendel f\xFCr ICQ");
    EXPECT_TRUE(form2.findChild<QLabel*>(QStringLiteral("Label2"))->font().bold());
    EXPECT_EQ(form2.findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().size(), QSize(48, 48));

    form2.show();
    QTest::mouseClick(form2.findChild<QLabel*>(QStringLiteral("Label5")), Qt::LeftButton);
    EXPECT_EQ(services.shell->addresses, std::vector<std::string>{QUENDEL_MAKER_URL});
    EXPECT_TRUE(form2.isVisible());  // the link leaves the box open

    form2.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    EXPECT_TRUE(form2.isHidden());
}

}  // namespace
