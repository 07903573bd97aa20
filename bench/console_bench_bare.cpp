// The yardsticks console_bench measures the console against, each in a process of its own:
//   raw    PATH FRAMES RUNS   poll + read + write on the termios line, nothing else
//   echo   PATH FRAMES RUNS   a bare QSerialPort: readyRead, readAll, write
//   window close|memory FAMILY PIXELS [WIDTH HEIGHT]
//                             a bare Qt window with one Chinese label in that font; WIDTH x
//                             HEIGHT pixels when given, else as small as the label allows
// A responder sends the first frame of FRAMES (the frames of one program run, back to back),
// then the next one on every acknowledgement (AA 55 02 followed by one more byte), RUNS times
// over, and prints "cpu_ns N groups G". The window prints what console_bench_window.h says.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSerialPort>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console_bench_window.h"

namespace {

using Frame = std::vector<char>;

std::vector<Frame> ReadFrames(const char* path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    std::vector<Frame> frames;
    for (qsizetype at = 0; at + 4 <= all.size();) {
        const qsizetype size = static_cast<unsigned char>(all[at + 2]) + 6;
        frames.emplace_back(all.constData() + at, all.constData() + at + size);
        at += size;
    }
    return frames;
}

// Finds AA 55 02 with one more byte behind it, across reads.
class AckScanner {
public:
    bool Feed(const char* bytes, std::size_t n)
    {
        bool found = false;
        for (std::size_t i = 0; i < n; ++i) {
            found |= m_last[0] == 0xAA && m_last[1] == 0x55 && m_last[2] == 0x02;
            m_last[0] = m_last[1];
            m_last[1] = m_last[2];
            m_last[2] = static_cast<unsigned char>(bytes[i]);
        }
        return found;
    }

private:
    unsigned char m_last[3] = {};
};

void Report(long long cpuStart, int groups)
{
    std::printf("cpu_ns %lld groups %d\n", ProcessCpuNs() - cpuStart, groups);
    std::fflush(stdout);
}

int RunRaw(const char* path, const std::vector<Frame>& frames, int runs)
{
    const int fd = ::open(path, O_RDWR | O_NOCTTY);
    if (fd < 0)
        return 1;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetspeed(&t, B19200);
    ::tcsetattr(fd, TCSANOW, &t);

    const int total = runs * static_cast<int>(frames.size());
    AckScanner scanner;
    const long long cpuStart = ProcessCpuNs();
    int sent = 0;
    auto send = [&] {
        const Frame& f = frames[sent++ % frames.size()];
        return ::write(fd, f.data(), f.size()) == static_cast<ssize_t>(f.size());
    };
    if (!send())
        return 1;
    char buffer[256];
    for (int acknowledged = 0; acknowledged < total;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0)
            continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return 1;
        if (!scanner.Feed(buffer, static_cast<std::size_t>(n)))
            continue;
        ++acknowledged;
        if (sent < total && !send())
            return 1;
    }
    Report(cpuStart, total);
    ::close(fd);
    return 0;
}

int RunEcho(int argc, char** argv, const std::vector<Frame>& frames, int runs)
{
    QCoreApplication app(argc, argv);
    QSerialPort port(QString::fromLocal8Bit(argv[2]));
    if (!port.open(QIODevice::ReadWrite) || !port.setBaudRate(19200) ||
        !port.setDataBits(QSerialPort::Data8) || !port.setParity(QSerialPort::NoParity) ||
        !port.setStopBits(QSerialPort::OneStop) || !port.setFlowControl(QSerialPort::NoFlowControl)) {
        std::fprintf(stderr, "echo: %s\n", qPrintable(port.errorString()));
        return 1;
    }
    const int total = runs * static_cast<int>(frames.size());
    AckScanner scanner;
    int sent = 0;
    int acknowledged = 0;
    auto send = [&] {
        const Frame& f = frames[sent++ % frames.size()];
        port.write(f.data(), static_cast<qint64>(f.size()));
    };
    QObject::connect(&port, &QSerialPort::readyRead, [&] {
        const QByteArray in = port.readAll();
        if (!scanner.Feed(in.constData(), static_cast<std::size_t>(in.size())))
            return;
        if (++acknowledged == total)
            QCoreApplication::quit();
        else if (sent < total)
            send();
    });
    const long long cpuStart = ProcessCpuNs();
    send();
    app.exec();
    Report(cpuStart, total);
    return 0;
}

int RunWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString text = QStringLiteral("遥控车 PC 机控制界面");
    QWidget window;
    window.setWindowTitle(text);
    auto* label = new QLabel(text, &window);
    QFont font(QString::fromUtf8(argv[3]));
    font.setPixelSize(std::atoi(argv[4]));
    window.setFont(font);
    (new QVBoxLayout(&window))->addWidget(label);
    if (argc == 7)
        window.setFixedSize(std::atoi(argv[5]), std::atoi(argv[6]));
    WindowProbe probe(argv[2]);
    window.show();
    return app.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((mode == "raw" || mode == "echo") && argc == 5) {
        const std::vector<Frame> frames = ReadFrames(argv[3]);
        const int runs = std::atoi(argv[4]);
        if (frames.empty() || runs <= 0)
            return 2;
        return mode == "raw" ? RunRaw(argv[2], frames, runs) : RunEcho(argc, argv, frames, runs);
    }
    if (mode == "window" && (argc == 5 || argc == 7))
        return RunWindow(argc, argv);
    std::fprintf(stderr,
                 "usage: %s raw|echo PATH FRAMES RUNS | window close|memory FAMILY PIXELS [WIDTH HEIGHT]\n",
                 argv[0]);
    return 2;
}
