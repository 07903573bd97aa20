// The drive controller under any order of operator actions, car bytes, clock and device
// events: every event meets a row of its table, nothing is owed while idle, the port stays
// open while anything is owed, and a run sends the groups it started with, in order.
#include <QCoreApplication>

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

    for (int steps = 0; in.More() && steps < 200; ++steps) {
        const std::uint8_t op = in.Next();
        switch (op % 20) {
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
            drive.SendStep(static_cast<std::uint16_t>(1 + in.Next() % 10), 200, &why);
            break;
        case 8:
            drive.SendAbort();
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
        }
        Deliver();

        const DriveSnapshot& s = drive.Snapshot();
        FUZZ_CHECK(drive.UnlistedEvents() == 0);
        FUZZ_CHECK(s.phase != DrivePhase::Settling || s.owed > 0);
        FUZZ_CHECK(s.phase != DrivePhase::Idle || s.owed == 0);
        // What is owed can still be answered: the port it was sent on is open.
        FUZZ_CHECK(s.owed == 0 || device.IsOpen());
        FUZZ_CHECK(s.executeEnabled == (s.phase != DrivePhase::Running));
        FUZZ_CHECK(s.phase != DrivePhase::Running || (s.group >= 0 && s.group < s.groups));
        if (s.phase == DrivePhase::Running) {
            // The group on the car is one the run started with, and holds steps to send.
            const GroupRecord& g = drive.RunProgram().slots[s.group];
            FUZZ_CHECK(g.header.count > 0 && g.header.count <= kGroupSlots);
        }
    }
    return 0;
}
