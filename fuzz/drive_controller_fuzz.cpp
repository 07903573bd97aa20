// The drive controller under any order of operator actions, car bytes, clock and device
// events: every event meets a row of its table and no action moves the phase itself, nothing
// is owed while idle, the port stays open while anything is owed, a run sends the groups it
// started with, the drive is idle once every direction is let go, no step goes out after the
// line refused the drive until it is let go, and 继续 is offered only for the program the lost
// run started with, unchanged; a start held back waits at rest on the port held open for it.
#include <QCoreApplication>

#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "link/drivecontroller.h"
#include "link/frame.h"
#include "tests/support/fakeclock.h"
#include "tests/support/scripteddevice.h"

namespace {

// Reads the input a byte at a time; zeros once it is used up.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    std::uint8_t Next() { return m_at < m_size ? m_data[m_at++] : 0; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

void Deliver()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Whether the wire, from `from` on, holds a live drive's step: a frame of one 200 ms step (no
// group or test of this input lasts 200 ms).
bool HoldsAStep(const QByteArray& wire, qsizetype from)
{
    for (qsizetype at = wire.indexOf(QByteArray::fromHex("55aa0400"), from); at >= 0;
         at = wire.indexOf(QByteArray::fromHex("55aa0400"), at + 1)) {
        if (at + 8 <= wire.size() && static_cast<unsigned char>(wire[at + 6]) == 0xC8 && wire[at + 7] == 0 &&
            static_cast<unsigned char>(wire[at + 5]) != 0x80)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "drive_controller_fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;

    Bytes in(data, size);
    CCommandList::ResetStore();
    CProgramList program;
    CGroupList group;
    CSingleCommand single;
    // A program of up to five one-command groups, and a current command.
    const int groups = in.Next() % 6;
    for (int g = 0; g < groups; ++g) {
        single.Compose(static_cast<std::uint16_t>(1 + in.Next() % 10),
                       static_cast<std::uint16_t>(1 + in.Next() * 40));
        single.AddToProgram();
    }
    single.Compose(1, 300);

    auto owned = std::make_unique<ScriptedDevice>();
    auto clock = std::make_unique<FakeClock>();
    ScriptedDevice& device = *owned;
    FakeClock& time = *clock;
    CDriveController drive(program, group, single, std::move(owned), std::move(clock));
    drive.SetPort(1);
    QString why;
    // The fuzzer's own account: the direction it holds, whether the line ended the drive under
    // it (then no step may go out until it lets go), and the program each run started with.
    std::uint16_t held = 0;
    bool mustLetGo = false;
    qsizetype wireSeen = 0;
    auto started = std::make_unique<ProgramRecord>();
    QObject::connect(&drive, &CDriveController::RunStarted,
                     [&](const ProgramRecord&) { *started = program.Record(); });

    for (int steps = 0; in.More() && steps < 200; ++steps) {
        const std::uint8_t op = in.Next();
        const bool wasDriving = drive.Snapshot().phase == DrivePhase::Driving;
        bool lettingGo = false;
        switch (op % 25) {
        case 0:
            drive.Execute(in.Next() % 4);
            break;
        case 1:
            drive.TestCommand();
            break;
        case 2:
            drive.TestGroup();
            break;
        case 3:
            drive.InterfaceTest();
            break;
        case 4:
            drive.Repeat();
            break;
        case 5:
            drive.Abort();
            break;
        case 6:
            drive.SelectPort(static_cast<short>(1 + in.Next() % 3));
            break;
        case 7:
            held = static_cast<std::uint16_t>(1 + in.Next() % 10);
            drive.Steer(held, 200, &why);
            break;
        case 8:
            held = 0;
            lettingGo = true;
            drive.Steer(0, 200, &why);
            mustLetGo = false;
            break;
        case 9:
            drive.StopForExit(0);
            break;
        case 10:
        case 11:
        case 12:
            device.Arrive(QByteArray("\xAA\x55\x02\x00", 4));
            break;
        case 13:
            device.Arrive(QByteArray(1, static_cast<char>(in.Next())));
            break;
        case 14:
            time.Advance(in.Next() * 100);
            break;
        case 15:
            time.Advance(in.Next() * 2000);
            break;
        case 16:
            device.Vanish();
            break;
        case 17:
            device.writeResult =
                device.writeResult.ok() ? SerialResult{SerialFault::Other, "I/O"} : SerialResult{};
            break;
        case 18:
            device.openResult =
                device.openResult.ok() ? SerialResult{SerialFault::InUse, {}} : SerialResult{};
            break;
        case 19:
            // An edit during a run: the run keeps its own copy.
            program.Select(0);
            program.Delete();
            break;
        case 20:
            drive.Check();  // 连接检查: refused wherever it could stop the car
            break;
        // A start of several cars together: the port held for it, the run held back, both
        // given up; and 识别.
        case 21:
            drive.OpenForStart();
            break;
        case 22:
            drive.HoldStart(in.Next() % 4, in.Next() * 10);
            break;
        case 23:
            drive.ReleaseStart();
            break;
        case 24:
            drive.Identify();
            break;
        }
        Deliver();

        const DriveSnapshot& s = drive.Snapshot();
        FUZZ_CHECK(drive.UnlistedEvents() == 0);
        FUZZ_CHECK(drive.PhaseWrites() == 0);
        FUZZ_CHECK(s.phase != DrivePhase::Settling || s.owed > 0);
        FUZZ_CHECK(s.phase != DrivePhase::Idle || (s.owed == 0 && !s.carBusyUntil));
        FUZZ_CHECK(s.phase != DrivePhase::Adrift || (s.owed == 0 && s.carBusyUntil));
        FUZZ_CHECK((s.phase == DrivePhase::Driving) == (s.driving != 0));
        // Let go, nothing drives; held, it drives only what is held.
        FUZZ_CHECK(held != 0 || s.driving == 0);
        FUZZ_CHECK(s.driving == 0 || s.driving == held || (s.steerAt && s.steerCode == held));
        // A drive that the line (or 中止, or the exit) ended sends no step until let go.
        if (wasDriving && s.phase != DrivePhase::Driving && !lettingGo)
            mustLetGo = true;
        if (mustLetGo)
            FUZZ_CHECK(!HoldsAStep(device.sent, wireSeen));
        wireSeen = device.sent.size();
        // 继续 only for the program the lost run started with, as it was then.
        if (const std::optional<int> resume = drive.ResumePoint()) {
            FUZZ_CHECK(std::memcmp(started.get(), &program.Record(), sizeof(ProgramRecord)) == 0);
            FUZZ_CHECK(*resume >= 0 && *resume < s.groups);
        }
        // What is owed can still be answered: the port it was sent on is open.
        FUZZ_CHECK(s.owed == 0 || device.IsOpen());
        FUZZ_CHECK(s.executeEnabled == (s.phase != DrivePhase::Running));
        // A held start waits at rest, on the port held open for it.
        FUZZ_CHECK(!s.startAt || s.phase == DrivePhase::Idle || s.phase == DrivePhase::Settling);
        FUZZ_CHECK(!s.startAt || s.openForStart);
        FUZZ_CHECK(!s.openForStart || device.IsOpen());
        FUZZ_CHECK(s.phase != DrivePhase::Running || (s.group >= 0 && s.group < s.groups));
        if (s.phase == DrivePhase::Running) {
            // The group on the car is one the run started with, and holds steps to send.
            const GroupRecord& g = drive.RunProgram().slots[s.group];
            FUZZ_CHECK(g.header.count > 0 && g.header.count <= kGroupSlots);
        }
    }
    return 0;
}
