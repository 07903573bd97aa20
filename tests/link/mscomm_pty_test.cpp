// The serial control on real terminal devices: pseudo-terminals, the test playing the car
// on the master side.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "link/drivecontroller.h"
#include "link/qtserialdevice.h"
#include "tests/support/serial_support.h"

namespace {

constexpr short kPort = 3;

class PtyComm : public ::testing::Test {
protected:
    void SetUp() override
    {
        slaveName = car.Path();
        ::setenv("KORVALA_COM3", slaveName.c_str(), 1);
        comm = std::make_unique<CMSComm>();
        log = std::make_unique<CommEventLog>(*comm);
    }
    void TearDown() override
    {
        log.reset();
        comm.reset();
        car.Unplug();
        ::unsetenv("KORVALA_COM3");
    }

    void OpenPort() { CDriveController::OpenLine(*comm, kPort); }

    void CarSends(const ByteArray& bytes) { car.Send(AsQByteArray(bytes)); }

    // What the car has received, once `n` bytes are there.
    ByteArray CarReceives(std::size_t n)
    {
        const QByteArray got = car.TakeAtLeast(static_cast<qsizetype>(n));
        return ByteArray(got.begin(), got.end());
    }

    void CloseCar() { car.HangUp(); }

    termios Line() const
    {
        termios t{};
        EXPECT_EQ(::tcgetattr(car.SlaveFd(), &t), 0);
        return t;
    }
    speed_t Speed() const
    {
        const termios t = Line();
        return ::cfgetospeed(&t);
    }

    PtyPeer car{false};  // the control must make the line raw itself
    std::string slaveName;
    std::unique_ptr<CMSComm> comm;
    std::unique_ptr<CommEventLog> log;
};

// Counts the activations of socket notifiers (readiness of a descriptor) delivered by the
// event loop: a loop that spins on a hung-up descriptor is woken by them over and over.
class DescriptorWakeups : public QObject {
public:
    DescriptorWakeups() { QCoreApplication::instance()->installEventFilter(this); }
    ~DescriptorWakeups() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::SockAct;
        return false;
    }
};

TEST_F(PtyComm, OpensAndClosesAgainAndAgain)
{
    for (int round = 0; round < 3; ++round) {
        OpenPort();
        EXPECT_TRUE(comm->GetPortOpen());
        comm->SetPortOpen(false);
        EXPECT_FALSE(comm->GetPortOpen());
    }
    comm->SetPortOpen(false);  // closing a closed port is harmless
    EXPECT_FALSE(comm->GetPortOpen());
}

struct LineCase {
    const char* settings;
    speed_t speed;
    bool twoStop;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.settings;
}

class PtySettings : public PtyComm, public ::testing::WithParamInterface<LineCase> {};

void ExpectLine(const termios& t, speed_t speed, bool twoStop)
{
    EXPECT_EQ(::cfgetospeed(&t), speed);
    EXPECT_EQ(::cfgetispeed(&t), speed);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, twoStop);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & PARENB, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw: bytes pass as they are";
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << "no hardware flow control";
}

// A pseudo-terminal keeps speed and stop bits but always has 8 data bits and no parity,
// so only those rows can be read back here.
TEST_P(PtySettings, ReadBackFromTheTerminal)
{
    // The window's order: open first, then the settings.
    OpenPort();
    comm->SetSettings(GetParam().settings);
    ExpectLine(Line(), GetParam().speed, GetParam().twoStop);
    // The other order: set while closed, applied when opened.
    comm->SetPortOpen(false);
    comm->SetSettings("1200,N,8,1");
    comm->SetSettings(GetParam().settings);
    comm->SetPortOpen(true);
    ExpectLine(Line(), GetParam().speed, GetParam().twoStop);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PtySettings,
    ::testing::Values(LineCase{"19200,N,8,1", B19200, false}, LineCase{"9600,N,8,2", B9600, true},
                      LineCase{"115200,n,8,1", B115200, false}, LineCase{"300,N,8,2", B300, true}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return SettingsTestName(info.param.settings); });

// What the device cannot do is an error naming the setting; the line keeps what it had.
TEST_F(PtyComm, SettingsTheTerminalCannotTakeAreRefused)
{
    OpenPort();
    for (const char* bad : {"9600,E,8,1", "9600,N,7,1", "9600,O,7,2"}) {
        const CommError e = Raised([&] { comm->SetSettings(bad); });
        EXPECT_EQ(e.reason(), CommError::Reason::LineFailure) << bad;
        EXPECT_TRUE(e.Message().contains(QString::fromUtf8(bad))) << e.what();
        EXPECT_TRUE(e.Message().contains("设备不接受")) << e.what();
        EXPECT_EQ(comm->GetSettings(), "19200,N,8,1");
        EXPECT_TRUE(comm->GetPortOpen());
        ExpectLine(Line(), B19200, false);
    }
    comm->SetPortOpen(false);
    comm->SetSettings("19200,E,8,1");  // taken while closed; the device refuses it on open
    const CommError e = Raised([&] { comm->SetPortOpen(true); });
    EXPECT_TRUE(e.Message().contains("校验方式 E")) << e.what();
    EXPECT_FALSE(comm->GetPortOpen());
}

TEST_F(PtyComm, OutputArrivesAtTheCarUnchanged)
{
    OpenPort();
    const ByteArray frame = {0x55, 0xAA, 0x04, 0x00, 0x0A, 0x0D, 0x11, 0x13, 0x00, 0xFF, 0x7F, 0x03};
    comm->SetOutput(frame);
    comm->SetOutput(frame);
    ByteArray twice = frame;
    twice.insert(twice.end(), frame.begin(), frame.end());
    EXPECT_EQ(CarReceives(twice.size()), twice);
}

// Output hands the bytes to the line itself: the car has them before the event loop runs
// again, so a window that repaints afterwards does not hold them up. What a full line cannot
// take follows from the event loop, in order.
TEST_F(PtyComm, OutputReachesTheLineBeforeTheEventLoopRunsAgain)
{
    OpenPort();
    const ByteArray frame = {0x55, 0xAA, 0x04, 0x00, 0x01, 0x00, 0xE8, 0x03, 0x17, 0xFC};
    comm->SetOutput(frame);
    EXPECT_EQ(ToByteArray(car.TakeWithoutEvents(static_cast<qsizetype>(frame.size()))), frame);

    ByteArray flood(256 * 1024);
    for (std::size_t i = 0; i < flood.size(); ++i)
        flood[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    comm->SetOutput(flood);  // more than the terminal holds: the rest waits in the port
    comm->SetOutput(frame);  // and this goes behind it, not ahead
    ByteArray expected = flood;
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(ToByteArray(car.Take(static_cast<qsizetype>(expected.size()), 20000)), expected);
}

TEST_F(PtyComm, BytesFromTheCarRaiseOnCommAndComeBackFromInput)
{
    OpenPort();
    const ByteArray reply = {0xAA, 0x55, 0x02, 0x00, 0x0D, 0x0A, 0x11, 0x13, 0x03, 0x1C, 0x7F, 0xFF};
    CarSends(reply);
    ByteArray got;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (!log->seen.empty()) {
            const ByteArray in = comm->GetInput();
            got.insert(got.end(), in.begin(), in.end());
        }
        return got.size() >= reply.size();
    }));
    EXPECT_EQ(got, reply);
    for (short e : log->seen)
        EXPECT_EQ(e, kCommEvReceive);
    EXPECT_EQ(comm->GetCommEvent(), kCommEvReceive);
}

// What the car said while nobody held the port waits in the system for the next opener;
// DiscardInput drops it, and only what comes after reaches Input.
TEST_F(PtyComm, DiscardInputDropsWhatWaitedFromBeforeTheOpen)
{
    CarSends({0xAA, 0x55, 0x02});  // a late answer's tail, before anyone opened the line
    OpenPort();
    comm->DiscardInput();
    log->seen.clear();
    const ByteArray fresh = {0x00, 0x13};
    CarSends(fresh);
    ByteArray got;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (!log->seen.empty()) {
            const ByteArray in = comm->GetInput();
            got.insert(got.end(), in.begin(), in.end());
        }
        return got.size() >= fresh.size();
    }));
    EXPECT_EQ(got, fresh);
}

// A handler that opens a modal dialog runs a nested event loop; the car's bytes must still
// come through while it is open.
TEST_F(PtyComm, OnCommIsDeliveredInsideANestedModalLoop)
{
    OpenPort();
    int depthAtEvent = 0;
    int depth = 0;
    QEventLoop modal;
    QObject::connect(comm.get(), &CMSComm::OnComm, [&] {
        depthAtEvent = depth;
        modal.quit();
    });
    QTimer::singleShot(0, [&] {
        ++depth;  // the outer handler
        QTimer::singleShot(20, [&] { CarSends({0xAA, 0x55, 0x02, 0x00}); });
        QTimer::singleShot(5000, &modal, &QEventLoop::quit);
        ++depth;  // the dialog's own loop
        modal.exec();
        depth -= 2;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return depthAtEvent != 0; }));
    EXPECT_EQ(depthAtEvent, 2);
    EXPECT_EQ(comm->GetInput(), (ByteArray{0xAA, 0x55, 0x02, 0x00}));
}

// A car that takes nothing: Output still returns at once, and the port still receives and closes.
TEST_F(PtyComm, StalledLineNeverBlocksOutputOrClose)
{
    OpenPort();
    const ByteArray block(64 * 1024, 0x5A);
    for (int i = 0; i < 16; ++i)  // far beyond what the terminal buffers
        comm->SetOutput(block);
    ASSERT_TRUE(car.WaitIncoming()) << "the output goes out as far as the line takes it";
    CarSends({0x01, 0x02});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->seen.empty(); }));
    EXPECT_EQ(comm->GetInput(), (ByteArray{0x01, 0x02}));
    comm->SetPortOpen(false);
    EXPECT_FALSE(comm->GetPortOpen());
}

// Closing sets the line back to the settings it had before, at once: whatever was written
// must be on its way first. A car that reads slowly gets every byte at the car's speed, and the
// old settings come back after; a car that reads nothing holds the close up only for its
// bound, and the line keeps the car's settings under the bytes still waiting.
TEST_F(PtyComm, CloseWaitsForWhatWasWrittenBeforeTheLineChanges)
{
    const speed_t old = Speed();
    ASSERT_NE(old, static_cast<speed_t>(B19200));
    const ByteArray block(48 * 1024, 0x5A);  // more than the terminal buffers
    OpenPort();
    comm->SetOutput(block);
    QByteArray got;
    // The line's speed before each read of the car, while the port still holds a part of the
    // block (the terminal takes less than a third of it).
    std::vector<speed_t> speeds;
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (got.size() < static_cast<qsizetype>(block.size())) {
            if (got.size() < 16 * 1024)
                speeds.push_back(Speed());
            const QByteArray chunk = car.ReadSome(1024);
            if (chunk.isEmpty())
                break;
            got += chunk;
        }
    });
    comm->SetPortOpen(false);
    reader.join();
    EXPECT_EQ(got.size(), static_cast<qsizetype>(block.size())) << "bytes dropped by the close";
    ASSERT_FALSE(speeds.empty());
    EXPECT_EQ(speeds, std::vector<speed_t>(speeds.size(), B19200))
        << "the line was set back while bytes were still waiting to go";
    EXPECT_EQ(Speed(), old) << "a close with everything sent leaves the line as it found it";

    OpenPort();
    comm->SetOutput(block);  // and nobody reads
    comm->SetPortOpen(false);
    EXPECT_FALSE(comm->GetPortOpen());
    EXPECT_EQ(Speed(), static_cast<speed_t>(B19200)) << "set back under bytes still waiting to go";
}

// The car hangs up while the port waits for it to take what was written, in a close or in a
// drain before the program ends: the wait ends, the port closes once, and a drain reports
// the loss from the event loop.
TEST_F(PtyComm, CarHangingUpWhileThePortWaitsEndsTheWait)
{
    for (const bool closing : {true, false}) {
        SCOPED_TRACE(closing ? "close" : "drain");
        PtyPeer peer(false);
        ::setenv("KORVALA_COM3", peer.Path().c_str(), 1);
        CMSComm line;
        CommEventLog events(line);
        CDriveController::OpenLine(line, kPort);
        line.SetOutput(ByteArray(64 * 1024, 0x5A));  // more than the terminal buffers
        std::thread hangUp([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            peer.HangUp();
        });
        if (closing)
            line.SetPortOpen(false);
        else
            EXPECT_FALSE(line.DrainOutput(5000));
        hangUp.join();
        EXPECT_FALSE(line.GetPortOpen());
        if (!closing) {
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return events.seen == std::vector<short>{kCommEvDeviceGone}; }));
        }
    }
}

TEST(CloseDrainBound, IsTheWireTimePlusAMarginWithinASecond)
{
    EXPECT_EQ(CloseDrainBoundMs(10, 19200), 6 + 50) << "the abort frame: 5.2 ms on the wire";
    EXPECT_EQ(CloseDrainBoundMs(10, 0), 6 + 50) << "an unknown speed counts as the car's";
    EXPECT_EQ(CloseDrainBoundMs(96, 9600), 100 + 50) << "at the speed the line is set to";
    EXPECT_EQ(CloseDrainBoundMs(1'000'000, 19200), 1000) << "a line that takes nothing ends the wait";
}

TEST_F(PtyComm, PortWithoutADeviceIsNamedInTheError)
{
    ::setenv("KORVALA_COM5", "/nonexistent/ttyKV", 1);
    comm->SetCommPort(5);
    const CommError e = Raised([&] { comm->SetPortOpen(true); });
    ::unsetenv("KORVALA_COM5");
    EXPECT_EQ(e.reason(), CommError::Reason::NoSuchDevice);
    EXPECT_TRUE(e.Message().contains("COM5")) << e.what();
    EXPECT_TRUE(e.Message().contains("/nonexistent/ttyKV")) << e.what();
    EXPECT_TRUE(e.Message().contains("设备不存在")) << e.what();
    // Where to give COM5 a device is the program's to say, in its own words.
    EXPECT_FALSE(e.Message().contains("窗口菜单")) << e.what();
    EXPECT_FALSE(e.Message().contains("KORVALA_COM")) << e.what();
    EXPECT_FALSE(comm->GetPortOpen());
}

TEST_F(PtyComm, DeviceThatIsNoTerminalIsRefused)
{
    for (const char* path : {"/dev/null", "/tmp"}) {
        ::setenv("KORVALA_COM6", path, 1);
        comm->SetCommPort(6);
        const CommError e = Raised([&] { comm->SetPortOpen(true); });
        EXPECT_EQ(e.reason(), CommError::Reason::LineFailure);
        EXPECT_TRUE(e.Message().contains(path)) << e.what();
        EXPECT_TRUE(e.Message().contains("不是串口设备")) << e.what();
        EXPECT_FALSE(comm->GetPortOpen());
    }
    ::unsetenv("KORVALA_COM6");
}

TEST_F(PtyComm, PortHeldByAnotherProgramIsInUse)
{
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {"--hold-port", QString::number(kPort)});
    ASSERT_TRUE(holder.waitForReadyRead(10000)) << holder.readAllStandardError().toStdString();
    ASSERT_EQ(holder.readLine().trimmed(), "held");

    comm->SetCommPort(kPort);
    const CommError e = Raised([&] { comm->SetPortOpen(true); });
    EXPECT_EQ(e.reason(), CommError::Reason::InUse) << e.what();
    EXPECT_TRUE(e.Message().contains("COM3")) << e.what();
    EXPECT_TRUE(e.Message().contains(QString::fromStdString(slaveName))) << e.what();
    EXPECT_TRUE(e.Message().contains("占用")) << e.what();
    EXPECT_FALSE(comm->GetPortOpen());

    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    EXPECT_EQ(holder.exitCode(), 0);
    EXPECT_NO_THROW(OpenPort()) << "free again once the other program has let go";
}

TEST_F(PtyComm, PortWithoutPermissionSaysSo)
{
    QString text;
    if (::geteuid() == 0) {
        // Root opens everything: ask as the unprivileged "nobody", which may not use the terminal.
        QProcess other;
        other.start(QCoreApplication::applicationFilePath(), {"--open-as", "65534", QString::number(kPort)});
        ASSERT_TRUE(other.waitForFinished(10000));
        ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardOutput().toStdString();
        text = QString::fromUtf8(other.readAllStandardOutput()).trimmed();
    } else {
        ASSERT_EQ(::chmod(slaveName.c_str(), 0), 0);
        comm->SetCommPort(kPort);
        text = Raised([&] { comm->SetPortOpen(true); }).Message();
    }
    EXPECT_TRUE(text.contains("没有访问权限")) << text.toStdString();
    EXPECT_TRUE(text.contains("dialout")) << text.toStdString();
    EXPECT_TRUE(text.contains("COM3")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(slaveName))) << text.toStdString();
}

TEST_F(PtyComm, CarHangingUpClosesThePortReportsOnceAndLeavesTheProcessIdle)
{
    OpenPort();
    CarSends({0x01});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->seen.empty(); }));
    log->seen.clear();

    DescriptorWakeups wakeups;
    CloseCar();
    QTest::qWait(1000);
    EXPECT_FALSE(comm->GetPortOpen());
    // Noticing the loss takes a wake-up or two; after that the closed port wakes nobody.
    EXPECT_LE(wakeups.count, 5) << "the hung-up line keeps waking the event loop";
    EXPECT_EQ(log->seen, std::vector<short>{kCommEvDeviceGone});

    const CommError e = Raised([&] { comm->SetOutput({0x55}); });
    EXPECT_EQ(e.reason(), CommError::Reason::DeviceGone);
    EXPECT_TRUE(e.Message().contains("已断开")) << e.what();
    EXPECT_TRUE(e.Message().contains(QString::fromStdString(slaveName))) << e.what();
}

}  // namespace
