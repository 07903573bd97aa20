// The fleet at the controllers' level: several cars over scripted devices and one fake
// clock, all in the test's thread, through the same queued calls as in the cars' threads.
// What each car's line carries, in order, after what the other cars and the operator did.
#include <QCoreApplication>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fleet/fleet.h"
#include "link/frame.h"
#include "link/portmap.h"
#include "tests/support/fleetclock.h"
#include "tests/support/scripteddevice.h"
#include "tests/support/serial_support.h"

namespace {

using fleet::CarId;
using fleet::CarLink;
using fleet::CFleet;

// A program of one step a group.
std::shared_ptr<const ProgramRecord> ProgramOf(const Steps& groups)
{
    auto program = std::make_shared<ProgramRecord>();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        GroupRecord& g = program->slots[i];
        g.header.count = 1;
        g.slots[0].code = groups[i].first;
        g.slots[0].durationMs = groups[i].second;
    }
    program->header.count = static_cast<std::uint32_t>(groups.size());
    return program;
}

const Steps kThree = {{1, 500}, {4, 300}, {8, 200}};

// A scripted device that leaves what it was last sent behind when its car goes.
class KeptDevice : public ScriptedDevice {
public:
    explicit KeptDevice(QByteArray& keep) : m_keep(keep) {}
    ~KeptDevice() override { m_keep = sent; }

private:
    QByteArray& m_keep;
};

class FleetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_fleet = std::make_unique<CFleet>(fleet::Threads::CallersThread, [this](CarId id) {
            auto device = std::make_unique<KeptDevice>(m_lastWire[id]);
            if (m_prepareDevice)
                m_prepareDevice(static_cast<int>(m_devices.size()), *device);
            m_devices[id] = device.get();
            return fleet::CarParts{std::move(device), m_clock.MakeView()};
        });
        QObject::connect(m_fleet.get(), &CFleet::StartPrepared,
                         [this](const std::vector<fleet::CarRefusal>& refused) { m_prepared = refused; });
        QObject::connect(m_fleet.get(), &CFleet::RunEnded,
                         [this](CarId car, RunEnd why) { m_ends[car].push_back(why); });
    }

    // `n` cars on COM1.., each made (and its device scripted by m_prepareDevice) in turn.
    void AddCars(int n)
    {
        for (int i = 0; i < n; ++i) {
            m_cars.push_back(
                m_fleet->AddCar({QStringLiteral("车%1").arg(i + 1), QStringLiteral("COM%1").arg(i + 1)}));
            Pump();
        }
    }
    // Delivers what the cars and the fleet posted to each other, and what that posted.
    static void Pump()
    {
        for (int i = 0; i < 8; ++i)
            QCoreApplication::processEvents();
    }
    ScriptedDevice& Device(int i) { return *m_devices.at(m_cars.at(i)); }
    // What went on car i's line since the last call.
    QByteArray Sent(int i) { return std::exchange(Device(i).sent, {}); }
    void Answer(int i)
    {
        Device(i).Arrive(kAck);
        Pump();
    }
    const fleet::CarState& State(int i) const { return m_fleet->State(m_cars.at(i)); }
    // Every car in `which` chosen for a start with `program` from `first`; prepared.
    void Prepare(const std::vector<int>& which, const Steps& program, std::map<int, int> first = {})
    {
        std::vector<fleet::CarStart> chosen;
        for (int i : which)
            chosen.push_back({m_cars[i], ProgramOf(program), first.count(i) ? first[i] : 0});
        m_prepared.reset();
        m_fleet->PrepareStart(chosen);
        Pump();
    }
    void StartAll(const Steps& program)
    {
        std::vector<int> all;
        for (int i = 0; i < static_cast<int>(m_cars.size()); ++i)
            all.push_back(i);
        Prepare(all, program);
        ASSERT_TRUE(m_prepared);
        ASSERT_TRUE(m_prepared->empty());
        m_fleet->Go();
        Pump();
    }

    SharedFakeClock m_clock;
    std::function<void(int, ScriptedDevice&)> m_prepareDevice;
    std::map<CarId, QByteArray> m_lastWire;  // before m_fleet: the devices write it as they go
    std::map<CarId, ScriptedDevice*> m_devices;
    std::vector<CarId> m_cars;
    std::optional<std::vector<fleet::CarRefusal>> m_prepared;
    std::map<CarId, std::vector<RunEnd>> m_ends;
    // Last: what it tells as it stops its cars still finds the members above.
    std::unique_ptr<CFleet> m_fleet;
};

// --- the start's hold-back ---

struct HoldCase {
    const char* name;
    std::vector<std::optional<qint64>> leads;
    std::vector<qint64> holds;
};

class HoldBacks : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HoldBacks, TheFastestLinksWaitForTheSlowest)
{
    EXPECT_EQ(fleet::HoldBacks(GetParam().leads), GetParam().holds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HoldBacks,
    ::testing::Values(HoldCase{"None", {}, {}}, HoldCase{"One", {{40}}, {0}},
                      HoldCase{"Equal", {{20}, {20}, {20}}, {0, 0, 0}},
                      HoldCase{"Bridges", {{20}, {200}, {95}}, {90, 0, 52}},
                      HoldCase{"UncheckedCountsAsLocal", {std::nullopt, {150}, {0}}, {75, 0, 75}},
                      HoldCase{"NoneChecked", {std::nullopt, std::nullopt}, {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The leads are half the cars' last link checks (round trips); each car's first frame goes
// when the slowest link's would reach its car.
TEST_F(FleetTest, TheFirstFramesAreHeldBackByTheLinksChecks)
{
    AddCars(3);
    const qint64 delays[] = {20, 200};  // car 3 is never checked
    for (int i = 0; i < 2; ++i) {
        m_fleet->Check(m_cars[i]);
        Pump();
        ASSERT_EQ(Hex(Sent(i)), Hex(kAbort));
        m_clock.Advance(delays[i]);
        Answer(i);
        ASSERT_EQ(State(i).checkMs, delays[i]);
    }
    m_clock.Advance(1000);  // the check's port closed; the clock somewhere later
    StartAll(kThree);
    const QByteArray first = FrameOf({{1, 500}});
    EXPECT_EQ(Hex(Sent(1)), Hex(first)) << "the slowest link goes at once";
    EXPECT_EQ(Sent(0), QByteArray());
    EXPECT_EQ(Sent(2), QByteArray());
    EXPECT_TRUE(State(0).held);
    m_clock.Advance(89);
    Pump();
    EXPECT_EQ(Sent(0), QByteArray()) << "held back (200 - 20) / 2 ms";
    m_clock.Advance(1);
    Pump();
    EXPECT_EQ(Hex(Sent(0)), Hex(first));
    EXPECT_EQ(Sent(2), QByteArray());
    m_clock.Advance(10);
    Pump();
    EXPECT_EQ(Hex(Sent(2)), Hex(first))
        << "unchecked: a local link, held back the slowest's whole lead, 100 ms";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(State(i).drive.phase, DrivePhase::Running);
}

// Checked as the start is prepared: on the port held for it (opened once), each link timed;
// a car that does not answer counts as a local link, and the start waits for its check.
TEST_F(FleetTest, TheStartCanTimeEveryLinkOnThePortItHolds)
{
    AddCars(3);
    std::vector<fleet::CarStart> chosen;
    for (CarId car : m_cars)
        chosen.push_back({car, ProgramOf(kThree), 0});
    m_fleet->PrepareStart(chosen, CFleet::Leads::CheckNow);
    Pump();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Hex(Sent(i)), Hex(kAbort)) << "car " << i + 1;
    m_clock.Advance(20);
    Answer(0);
    m_clock.Advance(80);
    Answer(1);
    EXPECT_FALSE(m_prepared) << "car 3's check is still waited for";
    m_clock.Advance(CDriveController::kStallSeconds * 1000 + 100);
    Pump();
    ASSERT_TRUE(m_prepared);
    EXPECT_TRUE(m_prepared->empty());
    EXPECT_EQ(State(0).checkMs, 20);
    EXPECT_EQ(State(1).checkMs, 100);
    EXPECT_FALSE(State(2).checkMs);
    m_fleet->Go();
    Pump();
    const QByteArray first = FrameOf({{1, 500}});
    EXPECT_EQ(Hex(Sent(1)), Hex(first));
    EXPECT_EQ(Sent(0), QByteArray());
    m_clock.Advance(39);
    Pump();
    EXPECT_EQ(Sent(0), QByteArray()) << "held back (100 - 20) / 2 ms";
    m_clock.Advance(1);
    Pump();
    EXPECT_EQ(Hex(Sent(0)), Hex(first));
    EXPECT_EQ(Sent(2), QByteArray());
    m_clock.Advance(10);
    Pump();
    EXPECT_EQ(Hex(Sent(2)), Hex(first));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Device(i).opens, 1) << "car " << i + 1 << ": never opened afresh";
}

// --- no car waits for another ---

struct AnswerCase {
    const char* name;
    std::vector<int> answers;  // the cars that answer, in order
    std::vector<QByteArray> wires;
};

class OneCarsAnswers : public FleetTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(OneCarsAnswers, NeverMoveAnother)
{
    AddCars(3);
    StartAll(kThree);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Hex(Sent(i)), Hex(FrameOf({{1, 500}})));
    for (int car : GetParam().answers)
        Answer(car);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Hex(Sent(i)), Hex(GetParam().wires[i])) << "car " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneCarsAnswers,
    ::testing::Values(AnswerCase{"OneAnswers", {1}, {{}, FrameOf({{4, 300}}), {}}},
                      AnswerCase{"OneRunsAhead", {0, 0}, {FrameOf({{4, 300}}) + FrameOf({{8, 200}}), {}, {}}},
                      AnswerCase{"EachAtItsOwnPace",
                                 {2, 0, 2, 2},
                                 {FrameOf({{4, 300}}), {}, FrameOf({{4, 300}}) + FrameOf({{8, 200}})}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FleetTest, EachCarEndsItsOwnRun)
{
    AddCars(2);
    StartAll(kThree);
    for (int n = 0; n < 3; ++n)
        Answer(0);
    EXPECT_EQ(State(0).end, RunEnd::Completed);
    EXPECT_EQ(State(0).link, CarLink::Unconnected) << "the port closed at the end of the run";
    EXPECT_FALSE(State(1).end);
    EXPECT_EQ(State(1).drive.phase, DrivePhase::Running);
    EXPECT_EQ(State(1).drive.group, 0);
    EXPECT_EQ(State(1).link, CarLink::Connected);
}

// --- a loss on one car ---

struct LossCase {
    const char* name;
    bool stopAllOnLoss;
    CarLink lostLink;  // the lost car's link once the others have heard of the loss
    // After car 2's line is lost and every car still running is answered once.
    std::vector<QByteArray> wires;
};

class ALoss : public FleetTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(ALoss, StopsEveryCarOnlyWhenTheRosterSaysSo)
{
    m_fleet->SetStopAllOnLoss(GetParam().stopAllOnLoss);
    AddCars(3);
    StartAll(kThree);
    for (int i = 0; i < 3; ++i)
        Sent(i);
    Device(1).Vanish();
    Pump();
    EXPECT_EQ(State(1).link, GetParam().lostLink);
    EXPECT_EQ(m_ends[m_cars[1]], std::vector<RunEnd>{RunEnd::DeviceLost});
    EXPECT_FALSE(State(1).failure.isEmpty());
    Answer(0);
    Answer(2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Hex(Sent(i)), Hex(GetParam().wires[i])) << "car " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ALoss,
    ::testing::Values(
        LossCase{"OthersGoOn", false, CarLink::Disconnected, {FrameOf({{4, 300}}), {}, FrameOf({{4, 300}})}},
        // Every car is told to stop, the lost one too (its line opened again for the abort
        // frame); the answers that follow are the aborts' and move nothing on.
        LossCase{"StopAllOnLoss", true, CarLink::Connected, {kAbort, kAbort, kAbort}}),
    [](const auto& info) { return std::string(info.param.name); });

// 继续 per car: the lost car goes on from its first unacknowledged group, the others are
// not touched by it.
TEST_F(FleetTest, ALostCarResumesFromItsOwnPlace)
{
    AddCars(3);
    StartAll(kThree);
    Answer(1);
    Device(1).Vanish();
    Pump();
    ASSERT_EQ(State(1).resumeAt, 1);
    EXPECT_FALSE(State(0).resumeAt);
    for (int i = 0; i < 3; ++i)
        Sent(i);
    m_clock.Advance(10'000);  // what the lost line sent is surely done
    Pump();
    Prepare({1}, kThree, {{1, *State(1).resumeAt}});
    ASSERT_TRUE(m_prepared && m_prepared->empty());
    m_fleet->Go();
    Pump();
    EXPECT_EQ(Hex(Sent(1)), Hex(FrameOf({{4, 300}})));
    EXPECT_EQ(Sent(0), QByteArray());
    EXPECT_EQ(Sent(2), QByteArray());
    EXPECT_EQ(State(0).drive.group, 0) << "still on its own first group";
}

// --- all-stop ---

TEST_F(FleetTest, StopAllReachesEveryLinkWhileOneIsStillConnecting)
{
    // Car 1 is a bridge that has not come up yet; cars 2 and 3 are running.
    m_prepareDevice = [](int index, ScriptedDevice& d) { d.connectsLater = index == 0; };
    AddCars(3);
    Prepare({1, 2}, kThree);
    ASSERT_TRUE(m_prepared && m_prepared->empty());
    m_fleet->Go();
    Pump();
    m_fleet->Check(m_cars[0]);
    Pump();
    ASSERT_EQ(State(0).link, CarLink::Connecting);
    for (int i = 0; i < 3; ++i)
        Sent(i);
    m_fleet->StopAll();
    Pump();
    EXPECT_EQ(Hex(Sent(1)), Hex(kAbort));
    EXPECT_EQ(Hex(Sent(2)), Hex(kAbort));
    // Nothing sent on the connecting link has reached its car: the connection is given up.
    EXPECT_EQ(Sent(0), QByteArray());
    EXPECT_FALSE(Device(0).IsOpen());
    EXPECT_EQ(State(0).link, CarLink::Unconnected);
}

TEST_F(FleetTest, TheExitStopsEveryCarThatMayStillBeBusy)
{
    AddCars(3);
    Prepare({0, 2}, kThree);
    m_fleet->Go();
    Pump();
    for (int i = 0; i < 3; ++i)
        Sent(i);
    EXPECT_TRUE(m_fleet->StopForExit(1000));
    EXPECT_EQ(Hex(Sent(0)), Hex(kAbort));
    EXPECT_EQ(Sent(1), QByteArray()) << "nothing was sent to it";
    EXPECT_EQ(Hex(Sent(2)), Hex(kAbort));
}

// --- a car that cannot be opened ---

struct OpenCase {
    const char* name;
    bool startOthers;  // the operator's choice once the car is named
};

class ACarThatCannotBeOpened : public FleetTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(ACarThatCannotBeOpened, IsNamedBeforeAnythingMoves)
{
    m_prepareDevice = [](int index, ScriptedDevice& d) {
        if (index == 1)
            d.openResult = {SerialFault::NoSuchDevice, QStringLiteral("No such file or directory")};
    };
    AddCars(3);
    Prepare({0, 1, 2}, kThree);
    ASSERT_TRUE(m_prepared);
    ASSERT_EQ(m_prepared->size(), 1u);
    EXPECT_EQ(m_prepared->front().car, m_cars[1]);
    EXPECT_EQ(m_prepared->front().reason, CommError::Reason::NoSuchDevice);
    EXPECT_TRUE(m_prepared->front().message.contains(QStringLiteral("COM2")))
        << m_prepared->front().message.toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Sent(i), QByteArray()) << "nothing moved yet, car " << i + 1;
    EXPECT_TRUE(Device(0).IsOpen()) << "held open for the start";
    EXPECT_EQ(State(1).link, CarLink::Unconnected);
    if (GetParam().startOthers)
        m_fleet->Go();
    else
        m_fleet->CancelStart();
    Pump();
    const QByteArray first = GetParam().startOthers ? FrameOf({{1, 500}}) : QByteArray();
    EXPECT_EQ(Hex(Sent(0)), Hex(first));
    EXPECT_EQ(Sent(1), QByteArray());
    EXPECT_EQ(Hex(Sent(2)), Hex(first));
    EXPECT_EQ(Device(0).IsOpen(), GetParam().startOthers) << "a start given up closes the ports it held";
}

INSTANTIATE_TEST_SUITE_P(Choices, ACarThatCannotBeOpened,
                         ::testing::Values(OpenCase{"StartTheOthers", true}, OpenCase{"StartNone", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A start waits for a bridge still connecting, and a busy car is named as one that cannot
// start.
TEST_F(FleetTest, AStartWaitsForEveryLinkToComeUp)
{
    m_prepareDevice = [](int index, ScriptedDevice& d) { d.connectsLater = index == 2; };
    AddCars(3);
    Prepare({0, 2}, kThree);
    EXPECT_FALSE(m_prepared) << "car 3's bridge is not up yet";
    EXPECT_EQ(State(2).link, CarLink::Connecting);
    Device(2).Connect();
    Pump();
    ASSERT_TRUE(m_prepared);
    EXPECT_TRUE(m_prepared->empty());

    m_fleet->Go();
    Pump();
    Prepare({0, 1}, kThree);
    ASSERT_TRUE(m_prepared);
    ASSERT_EQ(m_prepared->size(), 1u);
    EXPECT_EQ(m_prepared->front().car, m_cars[0]) << "running";
    EXPECT_FALSE(m_prepared->front().reason);
}

// --- 识别 ---

TEST_F(FleetTest, IdentifyLightsOnlyTheChosenCar)
{
    AddCars(3);
    std::vector<CarId> identified;
    QObject::connect(m_fleet.get(), &CFleet::Identified, [&](CarId car) { identified.push_back(car); });
    m_fleet->Identify(m_cars[1]);
    Pump();
    EXPECT_EQ(Sent(0), QByteArray());
    EXPECT_EQ(Hex(Sent(1)), Hex(FrameOf({{0x00F0, 1000}})));
    EXPECT_EQ(Sent(2), QByteArray());
    EXPECT_EQ(identified, std::vector<CarId>{m_cars[1]});
}

// --- the cars themselves ---

TEST_F(FleetTest, ARemovedCarIsStoppedAndARenamedOneKeepsItsRun)
{
    AddCars(3);
    StartAll(kThree);
    for (int i = 0; i < 3; ++i)
        Sent(i);
    m_fleet->Rename(m_cars[0], QStringLiteral("红队"));
    Pump();
    EXPECT_EQ(State(0).entry.name, QStringLiteral("红队"));
    EXPECT_EQ(State(0).drive.phase, DrivePhase::Running);
    const CarId gone = m_cars[1];
    m_fleet->RemoveCar(gone);
    EXPECT_EQ(Hex(m_lastWire.at(gone)), Hex(kAbort)) << "stopped before its line went";
    EXPECT_FALSE(m_fleet->Has(gone));
    EXPECT_EQ(m_fleet->Cars(), (std::vector<CarId>{m_cars[0], m_cars[2]}));
    Answer(2);
    EXPECT_EQ(Hex(Sent(2)), Hex(FrameOf({{4, 300}}))) << "the others go on";
}

// A car's port changes only while nothing it was sent may still be on it, as the
// console's port list does: refused (and said) during its run, taken once it is over.
TEST_F(FleetTest, APortChangesOnlyOnceTheCarIsDone)
{
    AddCars(2);
    std::vector<std::string> refused;
    QObject::connect(m_fleet.get(), &CFleet::ActionRefused,
                     [&](CarId, const QString& message) { refused.push_back(message.toStdString()); });
    StartAll({{1, 500}});
    m_fleet->SetPort(m_cars[0], QStringLiteral("COM5"));
    Pump();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused.front().find("COM1"), std::string::npos) << refused.front();
    EXPECT_EQ(State(0).entry.port, QStringLiteral("COM1"));
    Answer(0);
    EXPECT_EQ(State(0).end, RunEnd::Completed) << "the run went on";
    m_fleet->SetPort(m_cars[0], QStringLiteral("COM5"));
    Pump();
    EXPECT_EQ(refused.size(), 1u);
    EXPECT_EQ(State(0).entry.port, QStringLiteral("COM5"));
    m_fleet->Identify(m_cars[0]);
    Pump();
    EXPECT_EQ(Device(0).openedPath, DeviceForPort(5));
}

}  // namespace
