#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// Qt tests run headless unless a test explicitly asks for a real display.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
