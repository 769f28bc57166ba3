// The one error path: an error escaping a handler is shown and the program
// goes on.

#include "handler_guard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <new>

#include "error.h"
#include "test_services.h"

namespace {

TEST(HandlerGuard, ErrorInClickHandlerIsShownAndProgramGoesOn) {
    TestServices services;
    QPushButton button;
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        Guarded([&] {
            ++clicks;
            throw PlatformError("In /x/Einst.ini kann nicht geschrieben werden");
        });
    });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    ASSERT_EQ(services.messages->shown.size(), 2u);
    const ShownMessage& box = services.messages->shown[0];
    EXPECT_EQ(box.caption, "ICQQuendel");
    EXPECT_EQ(box.text, "In /x/Einst.ini kann nicht geschrieben werden");
    EXPECT_EQ(box.icon, MsgIcon::Error);
    EXPECT_EQ(box.buttons, MsgButtons::Ok);
    EXPECT_FALSE(box.hadOwner);
}

TEST(HandlerGuard, HandlerWithoutErrorShowsNothing) {
    TestServices services;
    bool ran = false;
    EXPECT_TRUE(Guarded([&] { ran = true; }));
    EXPECT_FALSE(Guarded([] { throw std::runtime_error("x"); }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(services.messages->shown.size(), 1u);
}

// Memory running out in a handler is reported in German, as every other
// error, and the program goes on.
TEST(HandlerGuard, MemoryRunningOutIsShownInGerman) {
    TestServices services;
    EXPECT_FALSE(Guarded([] { throw std::bad_alloc(); }));
    EXPECT_FALSE(Guarded([] { throw 42; }));
    ASSERT_EQ(services.messages->shown.size(), 2u);
    EXPECT_EQ(services.messages->shown[0].text, "Nicht genug Arbeitsspeicher.");
    EXPECT_EQ(services.messages->shown[1].text, "Unbekannter Fehler");
}

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs this program without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
