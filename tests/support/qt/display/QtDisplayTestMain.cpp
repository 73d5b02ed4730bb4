#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

// Tests that look at real windows run on the session's X display when there is one (the CI's
// Xvfb), and offscreen elsewhere, so they still run where no display is.
int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    setenv("QT_QPA_PLATFORM", display && *display ? "xcb" : "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
