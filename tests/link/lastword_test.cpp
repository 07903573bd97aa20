// The last word: the abort frame kept ready on the open line for a process that ends without
// its event loop. It goes out once, exactly as the line carries it (a telnet bridge's 0xFF
// doubled), only on the line it was armed for, and the drive controller keeps it armed
// exactly while the car may be carrying out a frame and its exit has not stopped it yet.
#include <QtCore/qtestsupport_core.h>
#include <QTemporaryFile>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "link/drivecontroller.h"
#include "link/lastword.h"
#include "link/netdevice.h"
#include "link/qtserialdevice.h"
#include "tests/support/fakeclock.h"
#include "tests/support/net_support.h"
#include "tests/support/script_fixture.h"
#include "tests/support/scripteddevice.h"
#include "tests/support/serial_support.h"

namespace {

enum class Line { Terminal, Tcp, Rfc2217 };

struct LineCase {
    const char* name;
    Line line;
};

class SaidOnce : public ::testing::TestWithParam<LineCase> {};

TEST_P(SaidOnce, OnTheLineAsItCarriesIt)
{
    const Line line = GetParam().line;
    std::optional<PtyPeer> car;
    std::optional<BridgePeer> bridge;
    std::unique_ptr<CSerialDevice> device;
    if (line == Line::Terminal) {
        car.emplace(true);
        device = std::make_unique<CQtSerialDevice>();
        ASSERT_TRUE(device->Open(QString::fromStdString(car->Path())).ok());
    } else {
        bridge.emplace(line == Line::Rfc2217);
        device = std::make_unique<CNetworkDevice>();
        ASSERT_TRUE(device->Open(bridge->Address()).ok());
        device->Apply(LineSettings{19200});
        EXPECT_FALSE(device->RawLineFor(kAbort).fd >= 0) << "nothing goes past a bridge still connecting";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !device->Connecting(); }, 5000));
    }
    const int slot = lastword::TakeSlot();
    lastword::Arm(slot, device->RawLineFor(kAbort));
    ASSERT_TRUE(lastword::Armed(slot));
    EXPECT_TRUE(lastword::Say());
    EXPECT_FALSE(lastword::Armed());
    EXPECT_FALSE(lastword::Say()) << "said once";
    lastword::GiveBackSlot(slot);
    if (car) {
        EXPECT_EQ(Hex(car->TakeWithoutEvents(kAbort.size())), Hex(kAbort));
        EXPECT_EQ(Hex(car->ReadSome(64, 0)), "");
    } else {
        // The bridge reads the frame as data (its 0xFF escaped), then the end of the connection.
        EXPECT_EQ(Hex(bridge->TakeRest()), Hex(kAbort));
    }
    device->Close();
}

INSTANTIATE_TEST_SUITE_P(Lines, SaidOnce,
                         ::testing::Values(LineCase{"Terminal", Line::Terminal}, LineCase{"Tcp", Line::Tcp},
                                           LineCase{"Rfc2217", Line::Rfc2217}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LastWord, SaysNothingDisarmedNorOnADescriptorThatIsNoLongerTheLine)
{
    PtyPeer car(true);
    const int line = ::open(car.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(line, 0);

    const int slot = lastword::TakeSlot();
    lastword::Arm(slot, {line, kAbort});
    lastword::Disarm(slot);
    EXPECT_FALSE(lastword::Say());

    lastword::Arm(slot, {line, QByteArray(CLastWord::kMaxBytes + 1, 'x')});
    EXPECT_FALSE(lastword::Armed(slot)) << "more than it keeps room for";
    lastword::Arm(slot, {-1, kAbort});
    EXPECT_FALSE(lastword::Armed(slot));

    // The line closed and its number taken by a file (the log, say): the file gets nothing.
    lastword::Arm(slot, {line, kAbort});
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    ASSERT_EQ(::dup2(file.handle(), line), line);
    EXPECT_FALSE(lastword::Say());
    EXPECT_EQ(::lseek(line, 0, SEEK_END), 0);
    ::close(line);
    lastword::GiveBackSlot(slot);
    EXPECT_EQ(Hex(car.ReadSome(64, 0)), "");
}

// Several lines at once (the cars of a fleet): one Say writes every armed word, each on its
// own line, and a slot given back keeps nothing.
TEST(LastWord, EveryLineArmedIsToldInOneGo)
{
    PtyPeer first(true);
    PtyPeer second(true);
    PtyPeer third(true);
    std::vector<int> lines;
    std::vector<int> slots;
    for (PtyPeer* car : {&first, &second, &third}) {
        lines.push_back(::open(car->Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
        ASSERT_GE(lines.back(), 0);
        slots.push_back(lastword::TakeSlot());
        ASSERT_GE(slots.back(), 0);
        lastword::Arm(slots.back(), {lines.back(), kAbort});
    }
    EXPECT_NE(slots[0], slots[1]);
    EXPECT_NE(slots[1], slots[2]);
    lastword::GiveBackSlot(slots[1]);
    EXPECT_FALSE(lastword::Armed(slots[1])) << "given back disarmed";
    EXPECT_TRUE(lastword::Say());
    EXPECT_FALSE(lastword::Armed());
    EXPECT_EQ(Hex(first.TakeWithoutEvents(kAbort.size())), Hex(kAbort));
    EXPECT_EQ(Hex(second.ReadSome(64, 0)), "");
    EXPECT_EQ(Hex(third.TakeWithoutEvents(kAbort.size())), Hex(kAbort));
    for (int slot : {slots[0], slots[2]})
        lastword::GiveBackSlot(slot);
    for (int line : lines)
        ::close(line);
}

// The drive controller over a scripted device whose last word goes into a pipe.
class KeptByTheController : public ScriptTest {
public:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ASSERT_EQ(::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK), 0);
        auto device = std::make_unique<ScriptedDevice>();
        m_device = device.get();
        m_device->rawFd = m_pipe[1];
        auto clock = std::make_unique<FakeClock>();
        m_clock = clock.get();
        m_drive = std::make_unique<CDriveController>(*program, *group, *single, std::move(device),
                                                     std::move(clock));
        m_drive->SetPort(3);
        single->Compose(1, 500);
    }
    void ProgramOfTheCommand() { ASSERT_NE(single->AddToProgram(), ""); }
    void TearDown() override
    {
        m_drive.reset();
        ::close(m_pipe[0]);
        ::close(m_pipe[1]);
        ScriptTest::TearDown();
    }
    void CarSays(const QByteArray& bytes)
    {
        m_device->Arrive(bytes);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QByteArray Said()
    {
        char buf[256];
        const ssize_t n = ::read(m_pipe[0], buf, sizeof buf);
        return n > 0 ? QByteArray(buf, n) : QByteArray();
    }

    int m_pipe[2] = {-1, -1};
    ScriptedDevice* m_device = nullptr;
    FakeClock* m_clock = nullptr;
    std::unique_ptr<CDriveController> m_drive;
};

struct KeepCase {
    const char* name;
    std::function<void(KeptByTheController&)> before;
    bool armed;  // the car may be carrying something out, on a line that can be written
};

void PrintTo(const KeepCase& c, std::ostream* os)
{
    *os << c.name;
}

class Keeps : public KeptByTheController, public ::testing::WithParamInterface<KeepCase> {};

TEST_P(Keeps, TheAbortFrameWhileTheCarMayBeBusy)
{
    GetParam().before(*this);
    EXPECT_EQ(lastword::Armed(), GetParam().armed);
    // What an exit outside the event loop would say: the abort frame, once, or nothing.
    EXPECT_EQ(lastword::Say(), GetParam().armed);
    EXPECT_EQ(Hex(Said()), GetParam().armed ? Hex(kAbort) : QString());
}

TEST_F(KeptByTheController, NotAfterTheExitsOwnAbortFrame)
{
    m_drive->TestCommand();
    ASSERT_TRUE(lastword::Armed());
    ASSERT_EQ(m_drive->StopForExit(200), DriveResult::Sent);
    EXPECT_TRUE(m_device->sent.endsWith(kAbort));
    EXPECT_FALSE(lastword::Armed()) << "a second abort frame would follow the exit's own";
    EXPECT_FALSE(lastword::Say());
    EXPECT_EQ(Hex(Said()), "");
}

// Armed for each open of the port: after the line was lost under a test, the next action
// opens the port afresh, and the last word goes on the line the port has now.
TEST_F(KeptByTheController, FollowsThePortOpenedAgain)
{
    m_drive->TestCommand();
    ASSERT_TRUE(lastword::Armed());
    m_device->Vanish();
    QCoreApplication::processEvents();
    ASSERT_FALSE(lastword::Armed());
    int now[2];
    ASSERT_EQ(::pipe2(now, O_CLOEXEC | O_NONBLOCK), 0);
    m_device->rawFd = now[1];
    m_drive->Abort();  // the port is opened again for it, and a test after it
    m_drive->TestCommand();
    EXPECT_TRUE(lastword::Armed());
    EXPECT_TRUE(lastword::Say());
    char buf[64];
    const ssize_t n = ::read(now[0], buf, sizeof buf);
    EXPECT_EQ(Hex(n > 0 ? QByteArray(buf, n) : QByteArray()), Hex(kAbort));
    EXPECT_EQ(Hex(Said()), "") << "not on the line the port had before";
    ::close(now[0]);
    ::close(now[1]);
}

using K = KeptByTheController;

INSTANTIATE_TEST_SUITE_P(Cases, Keeps,
                         ::testing::Values(KeepCase{"NothingSent", [](K&) {}, false},
                                           KeepCase{"TestUnanswered", [](K& t) { t.m_drive->TestCommand(); },
                                                    true},
                                           KeepCase{"TestAnswered",
                                                    [](K& t) {
                                                        t.m_drive->TestCommand();
                                                        t.CarSays(kAck);
                                                    },
                                                    false},
                                           KeepCase{"RunUnanswered",
                                                    [](K& t) {
                                                        t.ProgramOfTheCommand();
                                                        t.m_drive->Execute();
                                                    },
                                                    true},
                                           KeepCase{"Driving",
                                                    [](K& t) {
                                                        QString why;
                                                        t.m_drive->Steer(1, 200, &why);
                                                        t.m_clock->Advance(CDriveController::kSteerSettleMs);
                                                        t.CarSays(kAck);
                                                    },
                                                    true},
                                           KeepCase{"LineLostUnderATest",
                                                    [](K& t) {
                                                        t.m_drive->TestCommand();
                                                        t.m_device->Vanish();
                                                        QCoreApplication::processEvents();
                                                    },
                                                    false},
                                           KeepCase{"BridgeStillConnecting",
                                                    [](K& t) {
                                                        t.m_device->connectsLater = true;
                                                        t.m_drive->TestCommand();
                                                    },
                                                    false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
