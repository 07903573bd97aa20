/*
 * Works out whether Qt would use X11 and, if so, tries the display with a brief xcb connection.
 * Command line options win over the environment, and the result is a message to show or an empty
 * text.
 */
#include "display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// The value after Qt's option `name` on the command line ("-platform xcb"), or null.
const char* QtOption(int argc, char* argv[], const char* name)
{
    // Accepts one dash or two; an option that is the last argument has no value and is not found.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0 || (argv[i][0] == '-' && std::strcmp(argv[i] + 1, name) == 0))
            return argv[i + 1];
    return nullptr;
}

// A variable set to nothing counts as unset.
const char* Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}  // namespace

QString DisplayProblem(int argc, char* argv[])
{
    const char* platform = QtOption(argc, argv, "-platform");
    if (!platform)
        platform = Variable("QT_QPA_PLATFORM");
    // A platform that is named decides alone; WAYLAND_DISPLAY matters only without one.
    if (platform ? std::strncmp(platform, "xcb", 3) != 0 : Variable("WAYLAND_DISPLAY") != nullptr)
        return {};
    const char* display = QtOption(argc, argv, "-display");
    if (!display)
        display = Variable("DISPLAY");
    if (!display)
        return QStringLiteral(
            "没有可以打开窗口的显示器：环境变量 DISPLAY 没有设置。请在桌面中启动控制台，"
            "或在虚拟显示器上启动：xvfb-run -a korvala");
    // xcb_connect reports failure through the connection's error state, not by null, and even a
    // failed connection has to be disconnected.
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return QStringLiteral(
                   "无法连接显示器“%1”：X 服务器没有运行，或不允许这个用户连接。请在桌面中启动控制台，"
                   "或在虚拟显示器上启动：xvfb-run -a korvala")
            .arg(QString::fromLocal8Bit(display));
    return {};
}
