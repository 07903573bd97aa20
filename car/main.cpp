// korvala-car: the virtual car. Serves a pseudo-terminal (or a given serial device) as the
// car would, with a live view when there is a display and a line log when there is not;
// or, with --preview, draws the route a .grp/.rmc file would drive.
#include <fcntl.h>
#include <unistd.h>
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "car/args.h"
#include "car/listen.h"
#include "car/log.h"
#include "car/preview.h"
#include "car/server.h"
#include "car/view.h"
#include "desktop/chinese.h"
#include "route/routefile.h"

namespace {

int Usage(const QCommandLineParser& parser, const QString& problem)
{
    std::fprintf(stderr, "korvala-car: %s\n\n%s", qPrintable(problem), qPrintable(parser.helpText()));
    return 2;
}

bool HaveDisplay()
{
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

bool IntOption(const QCommandLineParser& parser, const QString& name, int min, int max, int* value,
               QString* problem)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int v = parser.value(name).toInt(&ok);
    if (!ok || v < min || v > max) {
        *problem = QString("--%1 wants a whole number from %2 to %3").arg(name).arg(min).arg(max);
        return false;
    }
    *value = v;
    return true;
}

int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// Ctrl-C or a kill ends the event loop normally, so the route file is brought up to date.
void QuitOnSignals(QCoreApplication* app)
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, &QCoreApplication::quit);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << car::DecodeArgument(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "The virtual car: serves a pseudo-terminal (or DEVICE at 19200 8N1) as the car would.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {"headless", "No window: one line per frame, step and reply on standard output."},
        {"speed", "Simulated time runs F times faster (default 1).", "F"},
        {"instant", "Carry out frames at once and reply at once."},
        {"route",
         "Keep FILE (.svg or .png) showing the route driven so far (redrawn at most 4 times a second).",
         "FILE"},
        {"preview", "Draw the route a .grp or .rmc file would drive (needs --route); opens no line.", "FILE"},
        {"drop-ack", "Drop every Nth reply.", "N"},
        {"ack-delay", "Hold every reply back MS milliseconds.", "MS"},
        {"corrupt-ack", "Corrupt one byte of every Nth reply.", "N"},
        {"corrupt-byte", "The byte --corrupt-ack corrupts, 0 to 3 (default 1).", "I"},
        {"split-ack", "Write replies one byte at a time, MS milliseconds apart.", "MS"},
        {"noise", "Send N noise bytes ahead of every reply.", "N"},
        {"listen",
         "Serve the line raw on TCP HOST:PORT as well (port 0: a free one), one connection at a time, as a "
         "Wi-Fi serial module would; the console names it tcp://HOST:PORT.",
         "HOST:PORT"},
    });
    parser.addPositionalArgument("DEVICE", "Serial device to serve instead of a new pseudo-terminal.",
                                 "[DEVICE]");
    if (!parser.parse(args))
        return Usage(parser, parser.errorText());
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet("version")) {
        std::printf("korvala-car %s\n", KORVALA_VERSION);
        return 0;
    }

    car::CarOptions options;
    QString problem;
    car::FaultOptions& f = options.faults;
    if (!IntOption(parser, "drop-ack", 1, 1000000, &f.dropEvery, &problem) ||
        !IntOption(parser, "ack-delay", 0, 3600000, &f.delayMs, &problem) ||
        !IntOption(parser, "corrupt-ack", 1, 1000000, &f.corruptEvery, &problem) ||
        !IntOption(parser, "corrupt-byte", 0, 3, &f.corruptIndex, &problem) ||
        !IntOption(parser, "split-ack", 0, 60000, &f.splitPauseMs, &problem) ||
        !IntOption(parser, "noise", 0, 4096, &f.noiseBytes, &problem))
        return Usage(parser, problem);
    if (parser.isSet("speed")) {
        bool ok = false;
        options.speed = parser.value("speed").toDouble(&ok);
        if (!ok || !(options.speed > 0.0) || options.speed > 1e6)
            return Usage(parser, "--speed wants a factor above 0");
    }
    options.instant = parser.isSet("instant");
    const QString routeName = parser.value("route");
    if (!routeName.isEmpty() && !car::IsRouteFileName(routeName))
        return Usage(parser, "--route wants a file name ending in .svg or .png");
    options.routeFile = car::EncodeArgument(routeName);
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return Usage(parser, "one DEVICE at most");

    std::optional<car::ListenAddress> listenAt;
    if (parser.isSet("listen")) {
        listenAt = car::ParseListenAddress(parser.value("listen"));
        if (!listenAt)
            return Usage(parser, "--listen wants HOST:PORT with HOST an IP address, e.g. 127.0.0.1:5000");
        if (!positional.isEmpty())
            return Usage(parser, "--listen serves the car's own line; leave DEVICE out");
    }

    const bool preview = parser.isSet("preview");
    const bool headless = preview || parser.isSet("headless") || !HaveDisplay();
    const bool png = routeName.endsWith(".png", Qt::CaseInsensitive);
    // Drawing a PNG needs fonts and a paint engine, not a screen.
    if (headless && png && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::unique_ptr<QCoreApplication> app;
    if (!headless)
        app = std::make_unique<QApplication>(argc, argv);
    else if (png)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    // The window and a drawn PNG write Chinese.
    if (auto* gui = qobject_cast<QGuiApplication*>(app.get())) {
        const QString noFont = desktop::PrepareChineseDesktop(*gui, "korvala-car");
        if (!noFont.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(noFont));
    }

    if (preview) {
        if (routeName.isEmpty())
            return Usage(parser, "--preview needs --route FILE.svg|.png");
        if (!positional.isEmpty())
            return Usage(parser, "--preview opens no line; leave DEVICE out");
        car::PreviewFile file;
        std::string error;
        if (!car::ReadPreviewFile(car::EncodeArgument(parser.value("preview")), &file, &error)) {
            std::fprintf(stderr, "korvala-car: %s\n", error.c_str());
            return 1;
        }
        const car::Route route = car::PreviewRoute(file);
        if (!car::WriteRouteFile(route, file.name, options.routeFile, &error)) {
            std::fprintf(stderr, "korvala-car: %s\n", error.c_str());
            return 1;
        }
        std::printf("预览%s“%s”：%zu 组，%d 步，%s；路线已写入 %s\n", file.program ? "控制程序" : "高级命令",
                    file.name.c_str(), file.groups.size(), route.Steps(), car::TotalsText(route).c_str(),
                    options.routeFile.c_str());
        return 0;
    }

    std::string error;
    // The route file is drawn once at the start, so a name that cannot be written is
    // refused before the car serves anything.
    if (!options.routeFile.empty() &&
        !car::WriteRouteFile(car::Route(), "korvala-car", options.routeFile, &error)) {
        std::fprintf(stderr, "korvala-car: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<car::Line> line = positional.isEmpty()
                                          ? car::Line::OpenPty(&error)
                                          : car::Line::OpenDevice(car::EncodeArgument(positional[0]), &error);
    if (!line) {
        std::fprintf(stderr, "korvala-car: %s\n", error.c_str());
        return 1;
    }
    car::TcpListener listener;
    if (listenAt) {
        if (!listener.Start(line->Path(), *listenAt, &error)) {
            std::fprintf(stderr, "korvala-car: %s\n", error.c_str());
            return 1;
        }
        std::printf("korvala-car：服务于 %s（伪终端 %s）\nKORVALA_COM1=%s\n", qPrintable(listener.Address()),
                    line->Path().c_str(), qPrintable(listener.Address()));
    } else {
        std::printf("korvala-car：服务于 %s%s\nKORVALA_COM1=%s\n", line->Path().c_str(),
                    positional.isEmpty() ? "（伪终端）" : "", line->Path().c_str());
    }
    std::fflush(stdout);

    car::CarServer server(std::move(line), options);
    std::unique_ptr<car::CarWindow> window;
    if (headless) {
        new car::HeadlessLog(&server, stdout);
        QObject::connect(&listener, &car::TcpListener::Note, [](const QString& text) {
            std::printf("%s\n", qPrintable(text));
            std::fflush(stdout);
        });
    } else {
        window = std::make_unique<car::CarWindow>(&server);
        window->resize(1100, 700);
        window->show();
    }
    QuitOnSignals(app.get());
    const int status = app->exec();
    // The last part of the route may still be waiting for its turn to be written.
    if (!server.FlushRoute()) {
        std::fprintf(stderr, "korvala-car: the route file could not be written\n");
        return status == 0 ? 1 : status;
    }
    return status;
}
