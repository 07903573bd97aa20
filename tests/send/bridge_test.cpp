// korvala-send to a car across the network: through the real ser2net (raw and telnet with
// the serial-port option) to the virtual car on a pseudo-terminal, to the virtual car's own
// TCP port, and to servers of the test's own on 127.0.0.1 that misbehave. Each run ends in
// its promised status and message, and no frame reaches the car twice.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "send_fixture.h"
#include "tests/support/net_support.h"

namespace {

// A free port on 127.0.0.1 for a server the test starts as another process.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class BridgeSendTest : public SendFixture {
protected:
    void TearDown() override
    {
        if (m_bridge.state() != QProcess::NotRunning) {
            m_bridge.terminate();
            m_bridge.waitForFinished();
        }
        SendFixture::TearDown();
    }

    // A program of single-command groups, saved as p.rmc; returns each group's frame.
    std::vector<QByteArray> WriteProgram(const Steps& commands)
    {
        std::vector<QByteArray> frames;
        for (const auto& [code, ms] : commands) {
            single->Compose(code, ms);
            EXPECT_NE(single->AddToProgram(), "");
            frames.push_back(FrameOf({{code, ms}}));
        }
        program->Save("p");
        return frames;
    }
    // Two groups whose frames carry 0xFF bytes (a duration of 65535 ms, one of 255 ms).
    std::vector<QByteArray> WriteFramesWithFF()
    {
        const std::vector<QByteArray> frames = WriteProgram({{1, 0xFFFF}, {2, 0x00FF}});
        EXPECT_TRUE(frames[0].contains('\xFF') && frames[1].contains('\xFF'));
        return frames;
    }

    static QStringList HexAll(const std::vector<QByteArray>& frames)
    {
        QStringList out;
        for (const QByteArray& f : frames)
            out << Hex(f);
        return out;
    }

    // ser2net on 127.0.0.1:`port`, serving `pty` at 9600 8N1 (so only a negotiation brings
    // it to 19200), raw or as telnet with the serial-port option. True once it takes connections.
    bool StartSer2net(quint16 port, const QString& pty, bool telnetMode)
    {
        const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("connection: &car\n"
                                  "  accepter: %1tcp,127.0.0.1,%2\n"
                                  "  enable: on\n"
                                  "  connector: serialdev,%3,9600n81,local\n")
                       .arg(telnetMode ? QStringLiteral("telnet(rfc2217),") : QString())
                       .arg(port)
                       .arg(pty)
                       .toUtf8());
        file.close();
        // Foreground, no lock files, this configuration only.
        m_bridge.start(QStringLiteral("ser2net"),
                       {"-n", "-u", "-c", config, "-P", m_dir.filePath("ser2net.pid")});
        if (!m_bridge.waitForStarted())
            return false;
        return QTest::qWaitFor([&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(200);
        });
    }

    QProcess m_bridge;
};

class Ser2net : public BridgeSendTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Ser2net, ProgramArrivesByteExactThroughTheBridge)
{
    const bool telnetMode = GetParam();
    const std::vector<QByteArray> frames = WriteFramesWithFF();
    // The first group's 65.5 s take 0.65 s here: time to look at the line while the bridge holds it.
    const QString pty = StartCar({"--speed", "100"});
    const quint16 port = FreePort();
    ASSERT_TRUE(StartSer2net(port, pty, telnetMode)) << m_bridge.readAllStandardError().toStdString();

    const QString address = QStringLiteral("%1://127.0.0.1:%2").arg(telnetMode ? "rfc2217" : "tcp").arg(port);
    std::optional<termios> line;
    const Outcome r = Send({"--port", address, "p.rmc"}, [&] {
        if (line || CarFrames().isEmpty())
            return;
        const int fd = ::open(pty.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        line.emplace();
        ASSERT_EQ(::tcgetattr(fd, &*line), 0);
        ::close(fd);
    });
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return CarFrames().size() >= 2; }));
    EXPECT_EQ(CarFrames(), HexAll(frames));

    // While connected the bridge holds the car's line as asked (telnet), or as configured (raw).
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(::cfgetospeed(&*line), telnetMode ? speed_t(B19200) : speed_t(B9600));
    EXPECT_EQ(line->c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(line->c_cflag & (PARENB | CSTOPB), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, Ser2net, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "Rfc2217" : "Raw");
});

TEST_F(BridgeSendTest, VirtualCarServesItsOwnTcpPort)
{
    const std::vector<QByteArray> frames = WriteFramesWithFF();
    // Named by a host name, it listens on the address the name has.
    const QString address = StartCar({"--instant", "--listen", "localhost:0"});
    ASSERT_TRUE(address.startsWith("tcp://127.0.0.1:")) << address.toStdString();
    // korvala-send names it too, and looks the name up in the background.
    const QString byName = QString(address).replace("127.0.0.1", "localhost");
    const Outcome r = Send({"--port", byName, "p.rmc"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return CarFrames().size() >= 2; }));
    EXPECT_EQ(CarFrames(), HexAll(frames));
}

// A car of the test's own on 127.0.0.1: answers each whole frame it is owed with `answer`,
// written by `write` (which may spread it out).
struct ScriptedCar {
    ScriptedCar(BridgePeer& peer, std::vector<QByteArray> frames) : peer(peer), frames(std::move(frames)) {}

    BridgePeer& peer;
    std::vector<QByteArray> frames;
    QByteArray received;
    std::size_t answered = 0;

    // True when the next frame owed has come in whole.
    bool FrameDone()
    {
        received += peer.TakeAll(0);
        qsizetype at = 0;
        for (std::size_t i = 0; i <= answered && i < frames.size(); ++i)
            at += frames[i].size();
        return answered < frames.size() && received.size() >= at;
    }
};

TEST_F(BridgeSendTest, RefusedConnectionNamesTheAddressAndHasThePortStatus)
{
    WriteProgram({{1, 100}});
    const quint16 port = FreePort();
    const Outcome r = Send({"--port", QStringLiteral("tcp://127.0.0.1:%1").arg(port), "p.rmc"});
    EXPECT_EQ(r.status, 4) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("127.0.0.1:%1").arg(port))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("拒绝连接"))) << r.err.toStdString();
}

TEST_F(BridgeSendTest, ClosedInTheMiddleOfAFrameIsALostDevice)
{
    const std::vector<QByteArray> frames = WriteProgram({{1, 100}, {2, 100}});
    BridgePeer bridge(false);
    QByteArray received;
    bool closed = false;
    const Outcome r = Send({"--port", bridge.Address(), "p.rmc"}, [&] {
        received += bridge.TakeAll(0);
        if (!closed && received.size() >= 5) {
            bridge.Close();  // the rest of the frame is still on its way
            closed = true;
        }
    });
    EXPECT_EQ(r.status, 5) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(bridge.Address())) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("已断开"))) << r.err.toStdString();
    EXPECT_TRUE(frames[0].startsWith(received)) << Hex(received).toStdString();
    EXPECT_EQ(bridge.Connections(), 1) << "a loss mid-run is not reconnected behind the operator's back";
}

TEST_F(BridgeSendTest, PeerThatNeverAnswersTimesOutAndIsToldToStop)
{
    const std::vector<QByteArray> frames = WriteProgram({{1, 100}, {2, 100}});
    BridgePeer bridge(false);
    const Outcome r = Send({"--port", bridge.Address(), "--timeout", "1", "p.rmc"});
    EXPECT_EQ(r.status, 6) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(bridge.Address() + QStringLiteral(" 上的小车仍没有应答")))
        << r.err.toStdString();
    EXPECT_EQ(Hex(bridge.TakeRest()), Hex(frames[0] + kAbort)) << "nothing resent; the abort frame last";
}

// --check over a bridge: one that takes the abort frame and never answers (6, after the 3 s a
// side frame is waited for), one that closes on it (5), and one that never lets the
// connection up (4: nothing reached the car).
TEST_F(BridgeSendTest, LinkCheckOverABridgeEndsInTheStatusOfHowItFailed)
{
    BridgePeer silent(false);
    Outcome r = Send({"--check", "--port", silent.Address()});
    EXPECT_EQ(r.status, 6) << r.err.toStdString();
    EXPECT_EQ(r.out, silent.Address() + QStringLiteral("：小车没有应答（3 秒）\n"));
    EXPECT_EQ(Hex(silent.TakeRest()), Hex(kAbort));

    BridgePeer closing(false);
    QByteArray received;
    r = Send({"--check", "--port", closing.Address()}, [&] {
        received += closing.TakeAll(0);
        if (received == kAbort) {
            closing.Close();
            received.clear();
        }
    });
    EXPECT_EQ(r.status, 5) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("已断开"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();

    const FullBacklog neverUp;
    r = Send({"--check", "--port", neverUp.Address()});
    EXPECT_EQ(r.status, 4) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("超时：3 秒内没有应答"))) << r.err.toStdString();
}

// One byte every 100 ms, the way a slow bridge trickles the answer through.
TEST_F(BridgeSendTest, AnswerTricklingInAByteAtATimeStillAdvancesTheRun)
{
    const std::vector<QByteArray> frames = WriteProgram({{1, 100}, {2, 100}});
    BridgePeer bridge(false);
    ScriptedCar car{bridge, frames};
    QTimer trickle;
    QByteArray pending;
    trickle.setInterval(100);
    QObject::connect(&trickle, &QTimer::timeout, [&] {
        if (!pending.isEmpty()) {
            bridge.Send(pending.left(1));
            pending.remove(0, 1);
        }
    });
    trickle.start();
    const Outcome r = Send({"--port", bridge.Address(), "p.rmc"}, [&] {
        if (pending.isEmpty() && car.FrameDone()) {
            pending = kAck;
            ++car.answered;
        }
    });
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    car.received += bridge.TakeRest();
    EXPECT_EQ(Hex(car.received), Hex(frames[0] + frames[1]));
}

// A telnet bridge that chatters: commands, options, serial-port notifications and doubled
// 0xFF data all around the answer. The answer is still found, once per frame.
TEST_F(BridgeSendTest, TelnetStreamFullOfCommandsAndFFStillCarriesTheAnswers)
{
    const std::vector<QByteArray> frames = WriteFramesWithFF();
    BridgePeer bridge(true);
    ScriptedCar car{bridge, frames};
    const QByteArray chatter = QByteArray::fromHex(
        "fff1fffb01fffd18fffa2c6b00fff0fffa2c6a"
        "ffff00fff0fff9");  // NOP, WILL ECHO, DO TTYPE, NOTIFY-LINESTATE, a value holding FF, GA
    const Outcome r = Send({"--port", bridge.Address(), "p.rmc"}, [&] {
        if (!car.FrameDone())
            return;
        bridge.SendWire(chatter);
        bridge.Send(QByteArray::fromHex("ffff"));  // noise the car sent: two 0xFF data bytes
        for (const char b : kAck) {
            bridge.Send(QByteArray(1, b));
            bridge.SendWire(chatter);
        }
        ++car.answered;
    });
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    car.received += bridge.TakeRest();
    EXPECT_EQ(Hex(car.received), Hex(frames[0] + frames[1]));
    // Echo and terminal type, asked five times a frame, are refused once: the answer stands.
    int echo = 0;
    int terminalType = 0;
    for (const QByteArray& c : bridge.Commands()) {
        echo += c == QByteArray::fromHex("fffe01");
        terminalType += c == QByteArray::fromHex("fffc18");
    }
    EXPECT_EQ(echo, 1);
    EXPECT_EQ(terminalType, 1);
}

struct FaultCase {
    const char* name;
    bool telnet;
    BridgeFault fault;
    int status;
    std::vector<const char*> says;  // in standard error, besides the address
    int withinMs;                   // korvala-send has ended by then
    int signal = 0;                 // sent to korvala-send a second into the fault
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

// Kilobytes korvala-send holds in memory now (0 once it has gone).
qint64 ResidentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    return 0;
}

class FaultServer : public BridgeSendTest, public ::testing::WithParamInterface<FaultCase> {};

// Every way a bridge can fail a run ends it in its own status and words, within its bounds:
// a link lost whatever came before is status 5 with the group to go on from, never
// reconnected; a peer flooding options is answered once per option and times out with
// korvala-send's memory bounded; a bridge that will not set the line stops the run before
// any frame goes out.
TEST_P(FaultServer, EndsTheRunInItsStatusAndWords)
{
    const FaultCase& c = GetParam();
    const std::vector<QByteArray> frames = WriteProgram({{1, 100}, {2, 100}});
    // Floods keep 8 MiB on their way: far more than korvala-send may hold.
    FaultyBridge bridge(c.telnet, c.fault, frames[0].size(), 8 << 20);

    QProcess send;
    // Under AddressSanitizer freed memory is held back (256 MB by default) to catch late uses;
    // a small hold lets what the program itself keeps show.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":quarantine_size_mb=4");
    send.setProcessEnvironment(env);
    QFile::remove("wire.log");
    StartSend(send, {"--port", bridge.Address(), "--timeout", "3", "--log", "wire.log", "p.rmc"});
    const qint64 pid = send.processId();
    bool signalled = false;
    QElapsedTimer sinceFault;
    qint64 firstKb = 0;
    qint64 mostKb = 0;
    const Outcome r = Finish(
        send,
        [&] {
            // Counted from the run's start: what it takes once the fault begins.
            if (const qint64 kb = ResidentKb(pid); kb > 0 && !bridge.Received().isEmpty()) {
                firstKb = firstKb ? firstKb : kb;
                mostKb = std::max(mostKb, kb);
            }
            const bool before = sinceFault.isValid();
            if (bridge.Serve() && !before)
                sinceFault.start();
            if (before && c.signal && !signalled && sinceFault.elapsed() > 1000) {
                ::kill(static_cast<pid_t>(pid), c.signal);
                signalled = true;
            }
        },
        c.withinMs);
    EXPECT_EQ(r.status, c.status) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(bridge.Address())) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("COM1")) << "the port is named as it was given";
    for (const char* words : c.says)
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(words))) << words << "\n" << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("AddressSanitizer") || r.err.contains("runtime error"))
        << r.err.toStdString();
    EXPECT_EQ(bridge.Connections(), 1) << "nothing reconnects behind the operator's back";
    QFile log("wire.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    if (c.status == 4) {
        EXPECT_TRUE(bridge.Received().isEmpty()) << "the line was never set: no frame goes out";
        EXPECT_FALSE(logged.contains(QString::fromUtf8("发送"))) << "the log holds only what went out:\n"
                                                                 << logged.toStdString();
        EXPECT_FALSE(r.out.contains(QString::fromUtf8("第 1/")))
            << "no group is told sent: " << r.out.toStdString();
    }
    EXPECT_LT(mostKb - firstKb, 50 * 1024) << "memory grew from " << firstKb << " kB to " << mostKb << " kB";
}

INSTANTIATE_TEST_SUITE_P(
    Table, FaultServer,
    ::testing::Values(
        FaultCase{"NoiseThenClose",
                  false,
                  BridgeFault::NoiseThenClose,
                  5,
                  {"已断开", "对方关闭了连接", "--from 1"},
                  15000},
        FaultCase{
            "HalfAnswerThenClose", false, BridgeFault::HalfAnswerThenClose, 5, {"已断开", "--from 1"}, 15000},
        FaultCase{
            "HalfAnswerThenReset", true, BridgeFault::HalfAnswerThenReset, 5, {"已断开", "--from 1"}, 15000},
        FaultCase{"ResetMidFrame", false, BridgeFault::ResetMidFrame, 5, {"已断开", "--from 1"}, 15000},
        FaultCase{"FloodNeverReading",
                  true,
                  BridgeFault::FloodNeverReading,
                  6,
                  {"没有应答", "已发出中止帧"},
                  20000},
        FaultCase{"FloodNeverReadingThenSigint",
                  true,
                  BridgeFault::FloodNeverReading,
                  130,
                  {"已中断（信号 2），已向 ", " 发出中止帧"},
                  20000,
                  SIGINT},
        FaultCase{"TogglingNeverReading",
                  true,
                  BridgeFault::TogglingNeverReading,
                  5,
                  {"已断开", "没有接收数据", "--from 1"},
                  15000},
        FaultCase{
            "RefuseComPort", true, BridgeFault::RefuseComPort, 4, {"不能设置线路", "不接受串口选项"}, 15000},
        FaultCase{"Confirm9600",
                  true,
                  BridgeFault::Confirm9600,
                  4,
                  {"不能设置线路", "对方确认的是 9600 波特"},
                  15000}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A listener whose queue is full answers no connection: korvala-send gives up after the
// connection's bound with the port status, and a signal meanwhile ends it at once, 128 + n,
// with nothing sent.
TEST_F(BridgeSendTest, ConnectionNobodyAnswersEndsOnItsBoundOrOnASignal)
{
    WriteProgram({{1, 100}});
    const FullBacklog bridge;
    const QString address = bridge.Address();

    const struct {
        int signal;  // 0: none
        int status;
        const char* says;
    } table[] = {
        {0, 4, "超时：3 秒内没有应答"}, {SIGINT, 130, "还没有连上"},  {SIGTERM, 143, "还没有连上"},
        {SIGHUP, 129, "还没有连上"},    {SIGQUIT, 131, "还没有连上"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.signal);
        QProcess send;
        StartSend(send, {"--port", address, "p.rmc"});
        QByteArray out;
        bool signalled = false;
        const Outcome r = Finish(
            send,
            [&] {
                out += send.readAllStandardOutput();
                // Said once the run has started, while it connects; no group is told sent.
                if (c.signal && !signalled && out.contains(QString::fromUtf8("正在连接 ").toUtf8())) {
                    ::kill(static_cast<pid_t>(send.processId()), c.signal);
                    signalled = true;
                }
            },
            10000);
        EXPECT_EQ(r.status, c.status) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(address)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
        const QString said = QString::fromUtf8(out) + r.out;
        EXPECT_TRUE(said.startsWith(QString::fromUtf8("正在连接 ") + address)) << said.toStdString();
        EXPECT_FALSE(said.contains(QString::fromUtf8("第 1/")))
            << "no group is told sent: " << said.toStdString();
    }
}

// A bridge that resets the connection after one byte of noise and takes no connection
// after it: the run ends as lost, and the program ends cleanly (it once crashed here).
TEST_F(BridgeSendTest, ResetAfterNoiseWithTheBridgeGoneEndsCleanly)
{
    WriteProgram({{1, 100}, {2, 100}});
    for (const char* timeout : {"1", "4"}) {
        SCOPED_TRACE(timeout);
        BridgePeer bridge(false);
        QByteArray received;
        bool reset = false;
        const Outcome r = Send({"--port", bridge.Address(), "--timeout", timeout, "p.rmc"}, [&] {
            received += bridge.TakeAll(0);
            if (!reset && !received.isEmpty()) {
                bridge.Send(QByteArray("\x5a"));
                bridge.StopListening();
                bridge.Reset();
                reset = true;
            }
        });
        EXPECT_EQ(r.status, 5) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("--from 1")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("AddressSanitizer") || r.err.contains("runtime error"))
            << r.err.toStdString();
    }
}

// A car that goes silent (out of range: the network carries nothing any more) is found lost
// by keep-alive within seconds, long before any timeout: status 5. Played in a network
// namespace of its own, whose loopback is taken down once the frame is on the car, which
// holds its answer back meanwhile.
TEST_F(BridgeSendTest, SilentLinkIsFoundLostByKeepAlive)
{
    if (QProcess::execute(QStringLiteral("unshare"), {"-n", "true"}) != 0)
        GTEST_SKIP() << "no network namespace can be made here (unshare -n needs root)";
    WriteProgram({{1, 100}});
    const char* const script = R"(
set -e
ip link set lo up
"$1" --headless --listen 127.0.0.1:5000 --ack-delay 600000 >car.out 2>&1 &
car=$!
(until grep -q '^帧 ' car.out; do sleep 0.05; done; ip link set lo down) &
watcher=$!
# Bounded waits, and nothing of this outlives the test.
status=0
timeout 10 sh -c "until grep -q 'KORVALA_COM1=tcp' car.out; do sleep 0.05; done" || status=99
[ $status -ne 0 ] || timeout -s KILL 25 "$2" --port tcp://127.0.0.1:5000 --timeout 60 p.rmc || status=$?
kill $car $watcher 2>/dev/null || true
exit $status
)";
    QProcess send;
    send.start(QStringLiteral("unshare"),
               {"-n", "sh", "-c", script, "sh", KORVALA_CAR_EXE, KORVALA_SEND_EXE});
    ASSERT_TRUE(send.waitForStarted());
    const Outcome r = Finish(send, {}, 30000);
    EXPECT_EQ(r.status, 5) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("已断开")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("对方没有应答")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("--from 1")) << r.err.toStdString();
}

}  // namespace
