// The main of the update tests: a QApplication around GoogleTest.

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char* argv[]) {
    // Also when the test list is read at build time, outside ctest.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
