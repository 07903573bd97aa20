// The X server tests' main: a private Xvfb for the run (none while only listing the tests), Qt
// on it, and no user's saved settings.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>

#include "onxserver.h"
#include "tests/support/xserver.h"

std::string g_display;

int main(int argc, char* argv[])
{
    // Listing the tests needs no server.
    const bool listing = std::any_of(
        argv, argv + argc, [](const char* a) { return std::string(a).rfind("--gtest_list_tests", 0) == 0; });
    std::string display;
    const pid_t xvfb = listing ? -1 : StartXvfb(display);
    if (xvfb > 0) {
        g_display = display;
        qputenv("DISPLAY", display.c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        // Without a server the tests skip; Qt still needs a platform.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        // No user's saved step length.
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (xvfb > 0) {
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
    }
    return status;
}
