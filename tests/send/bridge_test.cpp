// korvala-send to a car across the network: through the real ser2net (raw and telnet with
// the serial-port option) to the virtual car on a pseudo-terminal, to the virtual car's own
// TCP port, and to servers of the test's own on 127.0.0.1 that misbehave. Each run ends in
// its promised status and message, and no frame reaches the car twice.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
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
    const QString address = StartCar({"--instant", "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(address.startsWith("tcp://127.0.0.1:")) << address.toStdString();
    const Outcome r = Send({"--port", address, "p.rmc"});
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
    EXPECT_EQ(Hex(bridge.TakeRest()), Hex(frames[0] + kAbort)) << "nothing resent; the abort frame last";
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

}  // namespace
