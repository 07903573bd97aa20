// What the serial control promises over any device it can be given: a pseudo-terminal, a
// raw network bridge and a telnet (serial-port option) bridge run the same cases, the test
// playing the car at the far end. Then what only a network bridge does: the option
// negotiation, closing an idle connection, and refusals that name the address.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "link/drivecontroller.h"
#include "tests/support/net_support.h"
#include "tests/support/serial_support.h"

namespace {

constexpr short kPort = 4;

enum class Backend { Pty, Raw, Telnet };

// The car's end of whichever line the control is given.
class FarEnd {
public:
    virtual ~FarEnd() = default;
    virtual QString Device() const = 0;
    virtual void Send(const QByteArray& bytes) = 0;
    virtual QByteArray Take(qsizetype n, int ms = 5000) = 0;
    virtual void HangUp() = 0;
};

class PtyEnd final : public FarEnd {
public:
    QString Device() const override { return QString::fromStdString(m_pty.Path()); }
    void Send(const QByteArray& bytes) override { m_pty.Send(bytes); }
    QByteArray Take(qsizetype n, int ms) override { return m_pty.Take(n, ms); }
    void HangUp() override { m_pty.HangUp(); }

private:
    PtyPeer m_pty{true};
};

class BridgeEnd final : public FarEnd {
public:
    explicit BridgeEnd(bool telnet) : m_peer(telnet) {}
    QString Device() const override { return m_peer.Address(); }
    void Send(const QByteArray& bytes) override { m_peer.Send(bytes); }
    QByteArray Take(qsizetype n, int ms) override { return m_peer.Take(n, ms); }
    void HangUp() override { m_peer.Close(); }

private:
    BridgeEnd(const BridgeEnd&) = delete;
    BridgePeer m_peer;
};

std::string BackendName(const ::testing::TestParamInfo<Backend>& info)
{
    static const char* const kNames[] = {"Pty", "Raw", "Telnet"};
    return kNames[int(info.param)];
}

class DeviceConformance : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        switch (GetParam()) {
        case Backend::Pty:
            car = std::make_unique<PtyEnd>();
            break;
        case Backend::Raw:
            car = std::make_unique<BridgeEnd>(false);
            break;
        case Backend::Telnet:
            car = std::make_unique<BridgeEnd>(true);
            break;
        }
        ::setenv("KORVALA_COM4", car->Device().toLocal8Bit().constData(), 1);
        comm = std::make_unique<CMSComm>();
        log = std::make_unique<CommEventLog>(*comm);
    }
    void TearDown() override
    {
        log.reset();
        comm.reset();
        car.reset();
        ::unsetenv("KORVALA_COM4");
    }

    void OpenPort() { CDriveController::OpenLine(*comm, kPort); }

    // Everything the car sends, as Input hands it over after each OnComm.
    QByteArray Received(qsizetype n)
    {
        QByteArray got;
        (void)QTest::qWaitFor([&] {
            if (!log->seen.empty())
                got += AsQByteArray(comm->GetInput());
            return got.size() >= n;
        });
        return got;
    }

    std::unique_ptr<FarEnd> car;
    std::unique_ptr<CMSComm> comm;
    std::unique_ptr<CommEventLog> log;
};

TEST_P(DeviceConformance, OpensAndClosesAgainAndAgain)
{
    for (int round = 0; round < 3; ++round) {
        OpenPort();
        EXPECT_TRUE(comm->GetPortOpen());
        comm->SetPortOpen(false);
        EXPECT_FALSE(comm->GetPortOpen());
    }
    EXPECT_TRUE(log->seen.empty());
}

TEST_P(DeviceConformance, OutputArrivesUnchangedAndInOrder)
{
    OpenPort();
    // Bytes a line discipline or a telnet layer would take for its own: FF, CR, LF, XON, XOFF, NUL.
    const QByteArray frame = QByteArray::fromHex("55aa0400ff0d0a111300ff7f03ffff");
    comm->SetOutput(ToByteArray(frame));
    comm->SetOutput(ToByteArray(frame));
    EXPECT_EQ(car->Take(2 * frame.size()).toHex(' '), (frame + frame).toHex(' '));

    QByteArray flood(64 * 1024, '\0');
    for (qsizetype i = 0; i < flood.size(); ++i)
        flood[i] = char(i * 7 + i / 251);
    comm->SetOutput(ToByteArray(flood));
    comm->SetOutput(ToByteArray(frame));  // behind the flood, not ahead of it
    EXPECT_TRUE(car->Take(flood.size() + frame.size(), 20000) == flood + frame);
}

TEST_P(DeviceConformance, BytesFromTheCarRaiseOnCommAndComeBackFromInput)
{
    OpenPort();
    const QByteArray reply = QByteArray::fromHex("aa550200ff0d0a1113fffa2cfff0ff");
    car->Send(reply);
    EXPECT_EQ(Received(reply.size()).toHex(' '), reply.toHex(' '));
    for (short e : log->seen)
        EXPECT_EQ(e, kCommEvReceive);
}

TEST_P(DeviceConformance, InputLenBoundsEachInput)
{
    OpenPort();
    comm->SetInputLen(2);
    car->Send(QByteArray::fromHex("aa5502ff"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->seen.empty(); }));
    QByteArray got;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const ByteArray in = comm->GetInput();
        EXPECT_LE(in.size(), 2u);
        got += AsQByteArray(in);
        return got.size() >= 4;
    }));
    EXPECT_EQ(got.toHex(' '), "aa 55 02 ff");
}

// What waits when the port is (re)opened is dropped, down to what the system still holds;
// what the car sends after that comes through.
TEST_P(DeviceConformance, DiscardInputDropsWhatWaits)
{
    OpenPort();
    car->Send(QByteArray::fromHex("aa5502"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->seen.empty(); }));
    QTest::qWait(50);  // any rest of it reaches the console's side
    comm->DiscardInput();
    EXPECT_TRUE(comm->GetInput().empty());
    log->seen.clear();
    car->Send(QByteArray::fromHex("0102"));
    EXPECT_EQ(Received(2).toHex(' '), "01 02");
}

// The car goes away while it owes an answer: one DeviceGone, the port closed, and sending
// then fails naming the device.
TEST_P(DeviceConformance, CarGoneWhileAnAnswerIsOwedIsALostDevice)
{
    OpenPort();
    comm->SetOutput(ToByteArray(kInterfaceTest));
    ASSERT_EQ(car->Take(kInterfaceTest.size()), kInterfaceTest);
    car->HangUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->seen.empty(); }));
    QTest::qWait(200);  // a second report would come within this
    EXPECT_EQ(log->seen, std::vector<short>{kCommEvDeviceGone});
    EXPECT_FALSE(comm->GetPortOpen());
    const CommError e = Raised([&] { comm->SetOutput({0x55}); });
    EXPECT_EQ(e.reason(), CommError::Reason::DeviceGone);
    EXPECT_TRUE(e.Message().contains(car->Device())) << e.what();
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceConformance,
                         ::testing::Values(Backend::Pty, Backend::Raw, Backend::Telnet), BackendName);

QByteArray Hex(const char* hex)
{
    return QByteArray::fromHex(hex);
}

class NetworkBridge : public ::testing::Test {
protected:
    void Use(const QString& device)
    {
        ::setenv("KORVALA_COM4", device.toLocal8Bit().constData(), 1);
        comm = std::make_unique<CMSComm>();
        log = std::make_unique<CommEventLog>(*comm);
    }
    void TearDown() override
    {
        log.reset();
        comm.reset();
        ::unsetenv("KORVALA_COM4");
    }
    void OpenPort() { CDriveController::OpenLine(*comm, kPort); }
    CommError OpenRefused()
    {
        comm->SetCommPort(kPort);
        const CommError e = Raised([&] { comm->SetPortOpen(true); });
        EXPECT_FALSE(comm->GetPortOpen());
        return e;
    }

    std::unique_ptr<CMSComm> comm;
    std::unique_ptr<CommEventLog> log;
};

// The window opens the port (its settings as they stand, RTS as it stands), then sets
// 19200,N,8,1 and RTS on: the bridge hears each, in that order, after the greeting.
TEST_F(NetworkBridge, TelnetBridgeIsAskedForTheConsolesLine)
{
    BridgePeer bridge(true);
    Use(bridge.Address());
    OpenPort();
    comm->SetOutput({0x55, 0xAA});
    ASSERT_EQ(bridge.Take(2).toHex(' '), "55 aa");
    std::vector<QByteArray> want = {Hex("fffb00"), Hex("fffd00"), Hex("fffb2c")};
    for (const char* baud : {"00002580", "00004b00"}) {  // 9600, then 19200
        want.push_back(Hex("fffa2c01") + Hex(baud) + Hex("fff0"));
        want.push_back(Hex("fffa2c0208fff0"));
        want.push_back(Hex("fffa2c0301fff0"));
        want.push_back(Hex("fffa2c0401fff0"));
        want.push_back(Hex("fffa2c0501fff0"));
        // RTS as it stands: off at the open, on once the window sets it.
        want.push_back(want.size() < 10 ? Hex("fffa2c050cfff0") : Hex("fffa2c050bfff0"));
    }
    EXPECT_EQ(bridge.Commands(), want);
}

TEST_F(NetworkBridge, TelnetBridgeOptionsAreAnsweredAndItsAnswersIgnored)
{
    BridgePeer bridge(true);
    Use(bridge.Address());
    OpenPort();
    // Greeting, then two rounds of line settings and RTS.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.Commands().size() >= 15; }));
    const std::size_t before = bridge.Commands().size();
    // Agrees to what was asked, asks for go-ahead suppression, offers echo; answers a setting.
    bridge.SendWire(Hex("fffd2cfffb00fffd00fffb03fffb01fffa2c6500004b00fff0"));
    bridge.Send(Hex("aa550200"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->seen.empty(); }));
    EXPECT_EQ(AsQByteArray(comm->GetInput()).toHex(' '), "aa 55 02 00");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.Commands().size() >= before + 2; }));
    const std::vector<QByteArray> answers(bridge.Commands().begin() + long(before), bridge.Commands().end());
    EXPECT_EQ(answers, (std::vector<QByteArray>{Hex("fffd03"), Hex("fffe01")}));
}

TEST_F(NetworkBridge, RawBridgeGetsOnlyTheData)
{
    BridgePeer bridge(false);
    Use(bridge.Address());
    OpenPort();
    comm->SetOutput(ToByteArray(kAbort));
    EXPECT_EQ(bridge.Take(kAbort.size()), kAbort);
    EXPECT_TRUE(bridge.TakeAll(100).isEmpty()) << "no settings, no RTS: a raw bridge keeps its own";
}

// A bridge that closes an idle connection: nothing is reported, and the next Output
// connects again, asks for the line again and sends.
TEST_F(NetworkBridge, IdleConnectionClosedByTheBridgeIsReopenedSilently)
{
    for (const bool telnetMode : {false, true}) {
        SCOPED_TRACE(telnetMode ? "telnet" : "raw");
        BridgePeer bridge(telnetMode);
        Use(bridge.Address());
        OpenPort();
        comm->SetOutput(ToByteArray(kRepeat));
        ASSERT_EQ(bridge.Take(kRepeat.size()), kRepeat);
        bridge.Send(kAck);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !log->seen.empty(); }));
        comm->GetInput();
        log->seen.clear();
        const std::size_t commandsBefore = bridge.Commands().size();

        bridge.Close();
        QTest::qWait(200);  // the close reaches the console
        EXPECT_TRUE(log->seen.empty()) << "an idle close is no loss";
        EXPECT_TRUE(comm->GetPortOpen());

        comm->SetOutput(ToByteArray(kAbort));
        EXPECT_EQ(bridge.Take(kAbort.size()), kAbort);
        EXPECT_EQ(bridge.Connections(), 2);
        EXPECT_TRUE(log->seen.empty());
        if (telnetMode) {
            // The new connection is asked for the same line: greeting, 19200 8N1, RTS on.
            const std::vector<QByteArray>& all = bridge.Commands();
            ASSERT_GE(all.size(), commandsBefore + 9);
            EXPECT_EQ(all[commandsBefore], Hex("fffb00"));
            EXPECT_EQ(all[commandsBefore + 3], Hex("fffa2c0100004b00fff0"));
            EXPECT_EQ(all.back(), Hex("fffa2c050bfff0"));
        }
        TearDown();
    }
}

TEST_F(NetworkBridge, BridgeGoneForGoodAfterAnIdleCloseFailsTheNextOutput)
{
    BridgePeer bridge(false);
    Use(bridge.Address());
    OpenPort();
    ASSERT_TRUE(bridge.WaitConnected());
    const quint16 port = bridge.Port();
    bridge.StopListening();
    bridge.Close();
    QTest::qWait(200);
    const CommError e = Raised([&] { comm->SetOutput(ToByteArray(kAbort)); });
    EXPECT_EQ(e.reason(), CommError::Reason::LineFailure);
    EXPECT_TRUE(e.Message().contains("重新连接失败")) << e.what();
    EXPECT_TRUE(e.Message().contains(QStringLiteral("127.0.0.1:%1").arg(port))) << e.what();
}

TEST_F(NetworkBridge, RefusedConnectionNamesTheAddress)
{
    quint16 port = 0;
    {
        BridgePeer gone(false);  // a port that was free a moment ago, and nobody on it now
        port = gone.Port();
    }
    Use(QStringLiteral("rfc2217://127.0.0.1:%1").arg(port));
    const CommError e = OpenRefused();
    EXPECT_EQ(e.reason(), CommError::Reason::LineFailure);
    EXPECT_TRUE(e.Message().contains("COM4")) << e.what();
    EXPECT_TRUE(e.Message().contains(QStringLiteral("127.0.0.1:%1").arg(port))) << e.what();
    EXPECT_TRUE(e.Message().contains("拒绝连接")) << e.what();
}

// A listener whose queue is full takes no more connections and answers nothing: the open
// gives up after its bound and says so.
TEST_F(NetworkBridge, UnansweredConnectionTimesOutNamingTheAddress)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof at;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
    std::vector<int> queued;
    for (int i = 0; i < 3; ++i) {  // fill the queue; the last of these waits too
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        (void)::connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at);
        queued.push_back(s);
    }
    const quint16 port = ntohs(at.sin_port);
    Use(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    const CommError e = OpenRefused();
    for (const int s : queued)
        ::close(s);
    ::close(listener);
    EXPECT_EQ(e.reason(), CommError::Reason::LineFailure);
    EXPECT_TRUE(e.Message().contains(QStringLiteral("127.0.0.1:%1").arg(port))) << e.what();
    EXPECT_TRUE(e.Message().contains("超时")) << e.what();
}

TEST_F(NetworkBridge, MalformedAddressIsRefusedBeforeAnyConnection)
{
    Use("tcp://127.0.0.1");
    const CommError e = OpenRefused();
    EXPECT_EQ(e.reason(), CommError::Reason::LineFailure);
    EXPECT_TRUE(e.Message().contains("主机:端口")) << e.what();
}

}  // namespace
