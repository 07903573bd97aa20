// What the serial control promises over any device it can be given: a pseudo-terminal, a
// raw network bridge and a telnet (serial-port option) bridge run the same cases, the test
// playing the car at the far end. Then what only a network bridge does: connecting in the
// background, the option negotiation and the line's confirmation, a close always being a
// loss, and refusals that name the address.
#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "link/drivecontroller.h"
#include "link/netdevice.h"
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
        NewCar();
        comm = std::make_unique<CMSComm>();
        log = std::make_unique<CommEventLog>(*comm);
    }
    // A car at a far end of its own (the last one may have hung up), which COM4 names.
    void NewCar()
    {
        car.reset();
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
    }
    void TearDown() override
    {
        log.reset();
        comm.reset();
        car.reset();
        ::unsetenv("KORVALA_COM4");
    }

    // Opens the port the way every action does, and waits until it is connected: a device file
    // is at once; a bridge connects in the background and says so once.
    void OpenPort()
    {
        CDriveController::OpenLine(*comm, kPort);
        if (!comm->GetConnecting())
            return;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !log->seen.empty(); }));
        EXPECT_EQ(log->seen, std::vector<short>{kCommEvConnected});
        EXPECT_FALSE(comm->GetConnecting());
        log->seen.clear();
    }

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

// What is sent right after opening (a bridge still connecting, or agreeing on the line)
// waits and goes out whole and in order; the car hears nothing before it.
TEST_P(DeviceConformance, OutputRightAfterOpeningArrivesInOrder)
{
    CDriveController::OpenLine(*comm, kPort);
    const QByteArray first = QByteArray::fromHex("55aa0400ff0d0a111300ff7f03ffff");
    const QByteArray second = kAbort;
    comm->SetOutput(ToByteArray(first));
    comm->SetOutput(ToByteArray(second));
    EXPECT_EQ(car->Take(first.size() + second.size()).toHex(' '), (first + second).toHex(' '));
    EXPECT_FALSE(comm->GetConnecting());
    QTest::qWait(100);  // a second report would come within this
    const std::vector<short> connected =
        GetParam() == Backend::Pty ? std::vector<short>{} : std::vector<short>{kCommEvConnected};
    EXPECT_EQ(log->seen, connected);
}

// Closed before it is connected: the connection is given up, nothing reaches the car and
// nothing is reported; the port opens again as ever.
TEST_P(DeviceConformance, ClosedRightAfterOpeningSendsAndReportsNothing)
{
    CDriveController::OpenLine(*comm, kPort);
    comm->SetOutput(ToByteArray(kInterfaceTest));
    comm->SetPortOpen(false);
    EXPECT_FALSE(comm->GetConnecting());
    if (GetParam() == Backend::Pty)
        EXPECT_EQ(car->Take(kInterfaceTest.size()), kInterfaceTest) << "a device file took it at once";
    else
        EXPECT_TRUE(car->Take(1, 300).isEmpty()) << "a connection given up carries nothing";
    EXPECT_TRUE(log->seen.empty());
    OpenPort();
    comm->SetOutput(ToByteArray(kAbort));
    EXPECT_EQ(car->Take(kAbort.size()), kAbort);
}

// The last frame before a close (the abort frame at every exit) reaches the car.
TEST_P(DeviceConformance, TheLastFrameBeforeACloseArrives)
{
    OpenPort();
    comm->SetOutput(ToByteArray(kAbort));
    comm->SetPortOpen(false);
    EXPECT_EQ(car->Take(kAbort.size()).toHex(' '), kAbort.toHex(' '));
}

// Going away while the link is still being made: the frame written meanwhile reaches the car
// once the wait for the link (without the event loop) and the drain are done. A telnet
// bridge's agreement needs its far end answering while this thread waits, which the test's
// own bridge (on this thread) cannot: real ser2net covers it by hand.
TEST_P(DeviceConformance, AFrameWrittenWhileConnectingGoesOutWhenTheExitWaitsForTheLink)
{
    if (GetParam() == Backend::Telnet)
        GTEST_SKIP() << "the test's telnet bridge answers on this thread";
    CDriveController::OpenLine(*comm, kPort);
    comm->SetOutput(ToByteArray(kAbort));
    EXPECT_TRUE(comm->WaitConnected(CDriveController::kExitConnectMs));
    EXPECT_FALSE(comm->GetConnecting());
    EXPECT_TRUE(comm->DrainOutput(200));
    comm->SetPortOpen(false);
    EXPECT_EQ(car->Take(kAbort.size()).toHex(' '), kAbort.toHex(' '));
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

// The car goes away: one DeviceGone, the port closed, and sending then fails naming the
// device. Whatever came before (an answer, a byte of noise, nothing) it is a loss: the device
// does not guess whether anything was owed.
TEST_P(DeviceConformance, CarGoneIsALostDeviceWhateverCameBefore)
{
    const struct {
        const char* name;
        const char* sent;      // the frame sent first, hex; empty: none
        const char* answered;  // what the car says before it goes, hex
    } table[] = {
        {"answer owed", "55aa04000100e8031303", ""},
        {"after one byte of noise", "55aa04000100e8031303", "5a"},
        {"after half an answer", "55aa04000100e8031303", "aa55"},
        {"idle, answered", "55aa04000100e8031303", "aa550200"},
        {"idle, nothing sent", "", ""},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        NewCar();
        OpenPort();
        if (const QByteArray frame = QByteArray::fromHex(c.sent); !frame.isEmpty()) {
            comm->SetOutput(ToByteArray(frame));
            ASSERT_EQ(car->Take(frame.size()).toHex(' '), frame.toHex(' '));
        }
        if (const QByteArray said = QByteArray::fromHex(c.answered); !said.isEmpty()) {
            car->Send(said);
            EXPECT_EQ(Received(said.size()).toHex(' '), said.toHex(' '));
            log->seen.clear();
        }
        car->HangUp();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !log->seen.empty(); }));
        QTest::qWait(200);  // a second report would come within this
        EXPECT_EQ(log->seen, std::vector<short>{kCommEvDeviceGone});
        EXPECT_EQ(comm->GetLossReason(), CommError::Reason::DeviceGone);
        EXPECT_TRUE(comm->GetLossMessage().contains("已断开")) << comm->GetLossMessage().toStdString();
        EXPECT_FALSE(comm->GetPortOpen());
        const CommError e = Raised([&] { comm->SetOutput({0x55}); });
        EXPECT_EQ(e.reason(), CommError::Reason::DeviceGone);
        EXPECT_TRUE(e.Message().contains(car->Device())) << e.what();
        log->seen.clear();
    }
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
    // Opens the port as every action does; a bridge is connecting then, and the port open.
    void StartOpening()
    {
        CDriveController::OpenLine(*comm, kPort);
        EXPECT_TRUE(comm->GetPortOpen());
        EXPECT_TRUE(comm->GetConnecting()) << "opening a bridge waits for nothing";
    }
    void OpenPort()
    {
        StartOpening();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !log->seen.empty(); }));
        ASSERT_EQ(log->seen, std::vector<short>{kCommEvConnected});
        log->seen.clear();
    }
    // Waits for the connection StartOpening began to fail: one DeviceGone, the port closed,
    // and the message, which names the port.
    QString ConnectionFails(int ms = 10000)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !log->seen.empty(); }, ms));
        QTest::qWait(100);  // a second report would come within this
        EXPECT_EQ(log->seen, std::vector<short>{kCommEvDeviceGone});
        EXPECT_EQ(comm->GetLossReason(), CommError::Reason::ConnectFailed);
        EXPECT_FALSE(comm->GetPortOpen());
        const QString message = comm->GetLossMessage();
        EXPECT_TRUE(message.contains("COM4")) << message.toStdString();
        return message;
    }

    std::unique_ptr<CMSComm> comm;
    std::unique_ptr<CommEventLog> log;
};

// The window opens the port (its settings as they stand, RTS as it stands), then sets
// 19200,N,8,1 and RTS on, all before the bridge answers: the bridge hears the greeting, then,
// once it agreed to the serial-port option, the line as it stands then, once, and the data
// only after it confirmed the line.
TEST_F(NetworkBridge, TelnetBridgeIsAskedForTheConsolesLineOnceItAgrees)
{
    BridgePeer bridge(true);
    Use(bridge.Address());
    StartOpening();
    comm->SetOutput({0x55, 0xAA});
    ASSERT_EQ(bridge.Take(2).toHex(' '), "55 aa");
    const std::vector<QByteArray> want = {
        Hex("fffb00"),         Hex("fffd00"),         Hex("fffb2c"),         Hex("fffa2c0100004b00fff0"),
        Hex("fffa2c0208fff0"), Hex("fffa2c0301fff0"), Hex("fffa2c0401fff0"), Hex("fffa2c0501fff0"),
        Hex("fffa2c050bfff0"),
    };
    EXPECT_EQ(bridge.Commands(), want) << "no 9600, no RTS off on the way";
    EXPECT_EQ(bridge.CommandsBeforeData(), int(want.size()));
    // Asked again for the same line (the next action's opening does), nothing more is said.
    comm->SetSettings("19200,N,8,1");
    comm->SetRTSEnable(true);
    EXPECT_TRUE(bridge.TakeAll(100).isEmpty());
    EXPECT_EQ(bridge.Commands().size(), want.size());
}

TEST_F(NetworkBridge, TelnetBridgeOptionsAreAnsweredOnce)
{
    BridgePeer bridge(true);
    Use(bridge.Address());
    OpenPort();
    const std::size_t before = bridge.Commands().size();
    // Asks for go-ahead suppression, offers echo twice; the car's answer in between.
    bridge.SendWire(Hex("fffb03fffb01"));
    bridge.Send(Hex("aa550200"));
    bridge.SendWire(Hex("fffb01fffb03"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log->seen.empty(); }));
    EXPECT_EQ(AsQByteArray(comm->GetInput()).toHex(' '), "aa 55 02 00");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.Commands().size() >= before + 2; }));
    QTest::qWait(100);  // a further answer would come within this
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

// A telnet bridge that will not set the line as asked: the port is closed and the message
// says why; nothing written meanwhile reached the car.
TEST_F(NetworkBridge, TelnetBridgeThatRefusesTheLineFailsTheOpen)
{
    const struct {
        const char* name;
        BridgePeer::ComPort how;
        std::optional<std::uint32_t> baud;
        const char* says;
    } table[] = {
        {"refuses the option", BridgePeer::ComPort::Refuse, {}, "不接受串口选项"},
        {"confirms 9600", BridgePeer::ComPort::Agree, 9600, "要求 19200 波特，对方确认的是 9600 波特"},
        {"never answers", BridgePeer::ComPort::Silent, {}, "没有同意使用串口选项"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        BridgePeer bridge(true);
        bridge.AnswerComPort(c.how, c.baud);
        Use(bridge.Address());
        StartOpening();
        comm->SetOutput(ToByteArray(kInterfaceTest));
        const QString message = ConnectionFails();
        EXPECT_TRUE(
            message.contains(QStringLiteral("串口 COM4（网络串口 %1）不能设置线路：").arg(bridge.Address())))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << message.toStdString();
        EXPECT_TRUE(bridge.TakeAll(0).isEmpty()) << "the frame never went out";
        TearDown();
    }
}

// A close, in order or not, is a loss, whatever was owed: reported once, never reconnected.
TEST_F(NetworkBridge, ConnectionClosedByTheBridgeIsALossAndIsNotReopened)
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

        bridge.Close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !log->seen.empty(); }));
        EXPECT_EQ(log->seen, std::vector<short>{kCommEvDeviceGone});
        EXPECT_EQ(comm->GetLossReason(), CommError::Reason::DeviceGone);
        EXPECT_TRUE(comm->GetLossMessage().contains(bridge.Address()))
            << comm->GetLossMessage().toStdString();
        EXPECT_TRUE(comm->GetLossMessage().contains("对方关闭了连接"))
            << comm->GetLossMessage().toStdString();
        EXPECT_FALSE(comm->GetPortOpen());
        const CommError e = Raised([&] { comm->SetOutput(ToByteArray(kAbort)); });
        EXPECT_EQ(e.reason(), CommError::Reason::DeviceGone);
        QTest::qWait(100);
        EXPECT_EQ(bridge.Connections(), 1);
        TearDown();
    }
}

// The socket of this process connected to 127.0.0.1:`port` (the bridge's side has it as its
// own port, not its peer's); -1 when there is none or more than one.
int ClientSocketTo(quint16 port)
{
    int found = -1;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return -1;
    while (const dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (fd <= 2 || fd == ::dirfd(fds) ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
            continue;
        found = found < 0 ? fd : -2;
    }
    ::closedir(fds);
    return found < 0 ? -1 : found;
}

// A connected link is watched: a silent peer is found within about five seconds by keep-alive
// probes, and data left unacknowledged ends it too.
TEST_F(NetworkBridge, ConnectedLinkIsWatchedByKeepAlive)
{
    for (const bool telnetMode : {false, true}) {
        SCOPED_TRACE(telnetMode ? "telnet" : "raw");
        BridgePeer bridge(telnetMode);
        Use(bridge.Address());
        OpenPort();
        const int fd = ClientSocketTo(bridge.Port());
        ASSERT_GE(fd, 0) << "no one socket of ours is connected to the bridge";
        const auto option = [fd](int level, int name) {
            int value = -1;
            socklen_t length = sizeof value;
            EXPECT_EQ(::getsockopt(fd, level, name, &value, &length), 0) << name;
            return value;
        };
        EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
        EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 2);
        EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 1);
        EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
        EXPECT_EQ(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 5000);
        EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 1) << "a frame goes at once";
        TearDown();
    }
}

// A bridge that stops taking what we send is a lost link, and says so: what the system holds
// for us unacknowledged, once the bridge's buffers are full, ends it at the user timeout; what
// the system cannot take waits with us and ends it at the stall's bound, the sooner.
TEST_F(NetworkBridge, BridgeThatStopsReadingIsLost)
{
    const struct {
        const char* name;
        bool overflow;  // written until some of it waits with us
        const char* says;
    } table[] = {
        {"the system holds it", false, "已断开：对方没有应答（连接超时）"},
        {"more than the system holds", true, "已断开：对方 3 秒没有接收数据"},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        BridgePeer bridge(false);
        Use(bridge.Address());
        OpenPort();
        bridge.StopReading();
        const ByteArray bulk = ToByteArray(QByteArray(CNetworkDevice::kMaxOutput / 2, '\x55'));
        int written = 0;
        do {
            comm->SetOutput(bulk);
            QTest::qWait(50);  // what the system takes, it has taken by then
        } while (c.overflow && comm->DrainOutput(0) && ++written < 100);
        EXPECT_EQ(comm->DrainOutput(0), !c.overflow);
        ASSERT_TRUE(log->seen.empty()) << comm->GetLossMessage().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !log->seen.empty(); }, 10000)) << "never given up";
        EXPECT_EQ(log->seen, std::vector<short>{kCommEvDeviceGone});
        EXPECT_EQ(comm->GetLossReason(), CommError::Reason::DeviceGone);
        EXPECT_TRUE(comm->GetLossMessage().contains(QString::fromUtf8(c.says)))
            << comm->GetLossMessage().toStdString();
        EXPECT_FALSE(comm->GetPortOpen());
        TearDown();
    }
}

// Closed with the bridge's last bytes unread (an answer on its way as the console goes): the
// connection ends with the last frame and an orderly end, not a reset, which would throw away
// whatever of the frame a slow link still carried. The bridge here is the system's own socket,
// so that a reset shows as one.
TEST_F(NetworkBridge, ClosingWithTheBridgesBytesUnreadEndsWithoutAReset)
{
    sockaddr_in address{};
    const int listener = ListenOnLoopback(1, address);
    const quint16 port = ntohs(address.sin_port);
    Use(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
    OpenPort();
    const int bridge = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(bridge, 0);
    const int ours = ClientSocketTo(port);
    ASSERT_GE(ours, 0);

    const QByteArray answer = QByteArray::fromHex("aa550200");
    ASSERT_EQ(::send(bridge, answer.constData(), answer.size(), 0), answer.size());
    pollfd arrived{ours, POLLIN, 0};
    ASSERT_EQ(::poll(&arrived, 1, 5000), 1) << "the answer is with the system, unread";
    comm->SetOutput(ToByteArray(kAbort));
    comm->SetPortOpen(false);

    QByteArray got;
    int end = -1;  // 0: an orderly end; else the error the bridge's side met
    while (end < 0) {
        pollfd readable{bridge, POLLIN, 0};
        if (::poll(&readable, 1, 5000) != 1) {
            end = ETIMEDOUT;
            break;
        }
        char buffer[256];
        const ssize_t n = ::recv(bridge, buffer, sizeof buffer, 0);
        if (n > 0)
            got.append(buffer, n);
        else
            end = n == 0 ? 0 : errno;
    }
    ::close(bridge);
    ::close(listener);
    EXPECT_EQ(got.toHex(' '), kAbort.toHex(' '));
    EXPECT_EQ(end, 0) << "the connection ended with: " << std::strerror(end);
}

TEST_F(NetworkBridge, RefusedConnectionNamesTheAddress)
{
    quint16 port = 0;
    {
        BridgePeer gone(false);  // a port that was free a moment ago, and nobody on it now
        port = gone.Port();
    }
    Use(QStringLiteral("rfc2217://127.0.0.1:%1").arg(port));
    StartOpening();
    const QString message = ConnectionFails();
    EXPECT_TRUE(message.contains(QStringLiteral("127.0.0.1:%1").arg(port))) << message.toStdString();
    EXPECT_TRUE(message.contains("拒绝连接")) << message.toStdString();
}

// A listener whose queue is full takes no more connections and answers nothing: the open
// returns at once, and the connection gives up after its bound and says so.
TEST_F(NetworkBridge, UnansweredConnectionTimesOutNamingTheAddress)
{
    const FullBacklog bridge;
    Use(bridge.Address());
    StartOpening();
    const QString message = ConnectionFails();
    EXPECT_TRUE(message.contains(bridge.HostPort())) << message.toStdString();
    EXPECT_TRUE(message.contains("超时")) << message.toStdString();
}

TEST_F(NetworkBridge, MalformedAddressIsRefusedBeforeAnyConnection)
{
    Use("tcp://127.0.0.1");
    comm->SetCommPort(kPort);
    const CommError e = Raised([&] { comm->SetPortOpen(true); });
    EXPECT_FALSE(comm->GetPortOpen());
    EXPECT_EQ(e.reason(), CommError::Reason::LineFailure);
    EXPECT_TRUE(e.Message().contains("主机:端口，例如 tcp://192.168.4.1:23。")) << e.what();
}

}  // namespace
