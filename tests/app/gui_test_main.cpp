// The main of the window tests: a QApplication around GoogleTest.

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char* argv[]) {
    // The windows are driven offscreen, also when the tests are only listed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
