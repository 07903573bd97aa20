// The console program itself, on a private X server with a pseudo-terminal car that the test
// reads, ended mid-run in the ways that bypass its window: the X connection lost (the server
// killed, or the console's client killed as xkill does), SIGPIPE sent outright, and a --log
// pipe whose reader went away. The car's wire must end with the abort frame each time. Keys
// reach the console through XTEST as a keyboard makes them: its port list, 读入程序 and its
// file dialog, 执行, and the exit question.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "tests/support/fileimage.h"
#include "tests/support/serial_support.h"
#include "tests/support/xkeys.h"
#include "tests/support/xserver.h"

namespace {

constexpr int kStartMs = 60000;  // the console under the sanitizers starts slowly
constexpr int kWireMs = 10000;

const QByteArray kGroup1 = FrameOf({{1, 60000}});
const QByteArray kGroup2 = FrameOf({{2, 60000}});

// A running console: the car's end of COM1, the X server, and the keys.
class ConsoleProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_xvfb = StartXvfb(m_display);
        if (m_xvfb < 0)
            GTEST_SKIP() << "no private X server (Xvfb, package xvfb)";
        ASSERT_TRUE(m_keys.Open(m_display));
        // A program of two 60 s groups, in the folder the console starts in.
        const fileimage::Bytes image =
            fileimage::ProgramImage("p", {{"g1", {{1, 60000}}}, {"g2", {{2, 60000}}}});
        QFile file(m_home.filePath("p.rmc"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
    }

    void TearDown() override
    {
        if (m_console.state() != QProcess::NotRunning) {
            m_console.kill();
            m_console.waitForFinished(kWireMs);
        }
        m_keys.Close();
        if (m_xvfb > 0) {
            ::kill(m_xvfb, SIGKILL);
            ::waitpid(m_xvfb, nullptr, 0);
        }
    }

    // Starts the console with `args` and waits until its window has the keyboard.
    void Start(const QStringList& args = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(m_display));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("KORVALA_COM1", QString::fromStdString(m_car.Path()));
        env.insert("HOME", m_home.path());
        env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        // What an ended process leaves allocated (its whole window) is not what is tested here.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        m_console.setProcessEnvironment(env);
        m_console.setWorkingDirectory(m_home.path());
        m_console.setReadChannel(QProcess::StandardError);  // what SaysOnStderr waits for
        m_console.start(KORVALA_EXE, args);
        ASSERT_TRUE(m_console.waitForStarted(kWireMs));
        m_window = m_keys.WaitForFocus("Korvala", kStartMs);
        ASSERT_NE(m_window, 0u) << "the console's window never had the keyboard";
    }

    void Press(const char* key, int times = 1, bool shift = false)
    {
        for (int i = 0; i < times; ++i) {
            if (shift)
                m_keys.Key("Shift_L", true);
            m_keys.Key(key, true);
            m_keys.Key(key, false);
            if (shift)
                m_keys.Key("Shift_L", false);
        }
    }
    void Type(std::initializer_list<const char*> keys)
    {
        for (const char* k : keys)
            Press(k);
    }

    // From the start (the focus on 退出): COM1 chosen, p.rmc read, 执行; group 1 on the wire.
    void StartRun()
    {
        Press("Tab", 5, true);  // 退出 → 测试接口, 再次执行, 中止, the run line, the port list
        Press("Down");          // COM1
        Press("Tab", 7, true);  // → 执行 … 读入程序
        Press("space");
        const unsigned long dialog = m_keys.WaitForFocus("Korvala", kStartMs, m_window);
        ASSERT_NE(dialog, 0u) << "no file dialog";
        Type({"p", "period", "r", "m", "c", "Return"});
        ASSERT_TRUE(m_keys.WaitForWindowGone(dialog, kStartMs)) << "the file dialog stayed";
        Press("Tab", 6);  // 读入程序 → … 执行
        Press("space");
        EXPECT_EQ(Hex(m_car.TakeWithoutEvents(kGroup1.size(), kStartMs)).toStdString(),
                  Hex(kGroup1).toStdString())
            << Output();
    }

    // The car answers group 1, and the run sends group 2.
    void RunGoesOn()
    {
        m_car.Send(kAck + QByteArray(1, '\0'));
        EXPECT_EQ(Hex(m_car.TakeWithoutEvents(kGroup2.size(), kWireMs)).toStdString(),
                  Hex(kGroup2).toStdString())
            << Output();
    }

    // 退出 from the keyboard: Escape, and 退出 in the question the run asks.
    void CloseWindow()
    {
        Press("Escape");
        ASSERT_NE(m_keys.WaitForFocus("Korvala", kWireMs, m_window), 0u) << "no exit question";
        Press("Tab", 1, true);  // 取消 → 退出
        Press("space");
    }

    // Waits for the console to end; what came on the car's wire since the last frame taken
    // must be the abort frame alone.
    void ExpectEndedWithAbort(QProcess::ExitStatus status, int code)
    {
        ASSERT_TRUE(m_console.waitForFinished(kWireMs)) << Output();
        EXPECT_EQ(m_console.exitStatus(), status) << Output();
        EXPECT_EQ(m_console.exitCode(), code) << Output();
        EXPECT_EQ(Hex(m_car.TakeWithoutEvents(kAbort.size(), kWireMs)).toStdString(),
                  Hex(kAbort).toStdString())
            << Output();
        EXPECT_EQ(Hex(m_car.ReadSome(64, 0)).toStdString(), "")
            << "the abort frame was not the last on the wire";
    }

    std::string Output()
    {
        m_stderr += QString::fromUtf8(m_console.readAllStandardError());
        return m_stderr.toStdString();
    }
    // Waits until the console's standard error holds `text`.
    bool SaysOnStderr(const QString& text)
    {
        QDeadlineTimer deadline(kWireMs);
        while (!QString::fromStdString(Output()).contains(text) && !deadline.hasExpired())
            m_console.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
        return m_stderr.contains(text);
    }

    QTemporaryDir m_home;
    PtyPeer m_car{true};
    std::string m_display;
    pid_t m_xvfb = -1;
    CXKeys m_keys;
    QProcess m_console;
    unsigned long m_window = 0;
    QString m_stderr;
};

struct XLoss {
    const char* name;
    bool killServer;  // else the console's client is killed, as xkill does
};

class XConnectionLost : public ConsoleProcess, public ::testing::WithParamInterface<XLoss> {};

TEST_P(XConnectionLost, StopsTheCarBeforeTheConsoleEnds)
{
    Start();
    ASSERT_NO_FATAL_FAILURE(StartRun());
    if (GetParam().killServer) {
        m_keys.Close();  // Xlib would end the test on the broken connection
        ::kill(m_xvfb, SIGKILL);
        ::waitpid(m_xvfb, nullptr, 0);
        m_xvfb = -1;
    } else {
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", m_window);
        EXPECT_EQ(QProcess::execute("xkill", {"-display", QString::fromStdString(m_display), "-id", id}), 0);
    }
    // Qt's X11 plugin says why and ends the process with status 1 from inside the event loop.
    ExpectEndedWithAbort(QProcess::NormalExit, 1);
    EXPECT_TRUE(SaysOnStderr("X11 connection broke")) << Output();
}

INSTANTIATE_TEST_SUITE_P(Ways, XConnectionLost,
                         ::testing::Values(XLoss{"ServerKilled", true}, XLoss{"ClientKilled", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleProcess, SigpipeChangesNothing)
{
    Start();
    ASSERT_NO_FATAL_FAILURE(StartRun());
    ASSERT_EQ(::kill(static_cast<pid_t>(m_console.processId()), SIGPIPE), 0);
    RunGoesOn();
    CloseWindow();
    ExpectEndedWithAbort(QProcess::NormalExit, 0);
}

TEST_F(ConsoleProcess, LogPipeWhoseReaderWentAwayIsALogError)
{
    const QString fifo = m_home.filePath("wire.fifo");
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // Open first, so that the console's open for writing finds a reader.
    int reader = ::open(fifo.toLocal8Bit().constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Start({"--log", fifo});
    ASSERT_NO_FATAL_FAILURE(StartRun());
    // The run's frame is in the log; then its reader goes, and the car's next bytes meet a
    // pipe nobody reads.
    QByteArray log;
    QDeadlineTimer deadline(kWireMs);
    while (!log.contains("发送 55 AA") && !deadline.hasExpired()) {
        pollfd p{reader, POLLIN, static_cast<short>(0)};
        ::poll(&p, 1, static_cast<int>(deadline.remainingTime()));
        char buf[512];
        const ssize_t n = ::read(reader, buf, sizeof buf);
        if (n > 0)
            log.append(buf, n);
    }
    EXPECT_TRUE(log.contains("发送 55 AA")) << log.toStdString();
    ::close(reader);
    m_car.Send(QByteArray(1, '\x13'));
    EXPECT_TRUE(SaysOnStderr(QString::fromUtf8("无法写入日志“%1”：管道已断开").arg(fifo))) << Output();
    RunGoesOn();
    CloseWindow();
    ExpectEndedWithAbort(QProcess::NormalExit, 0);
    EXPECT_EQ(m_stderr.count(QString::fromUtf8("无法写入日志")), 1) << Output();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
