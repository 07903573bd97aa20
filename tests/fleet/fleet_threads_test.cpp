// The fleet with every car in a thread of its own: one car's line stuck in a write holds up
// neither the other cars' frames nor the fleet's thread. What each line carries, in order,
// and that it comes while the stuck car is still stuck; never how fast.
#include <QtCore/qtestsupport_core.h>
#include <QCoreApplication>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "fleet/fleet.h"
#include "tests/support/scripteddevice.h"
#include "tests/support/serial_support.h"

namespace {

using fleet::CarId;
using fleet::CFleet;

// A device whose writes can be made to hang, as a line stuck in the kernel would; what it
// was written is read from the test's thread.
class GatedDevice : public ScriptedDevice {
public:
    SerialResult Write(const QByteArray& bytes) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
        m_wire += bytes;
        return {};
    }
    void Gate(bool open)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_open = open;
        }
        m_changed.notify_all();
    }
    QByteArray Wire()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_wire;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = true;
    QByteArray m_wire;
};

class FleetThreadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_fleet = std::make_unique<CFleet>(fleet::Threads::OwnThreads, [this](CarId id) {
            auto device = std::make_unique<GatedDevice>();
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_devices[id] = device.get();
            return fleet::CarParts{std::move(device), nullptr};
        });
        QObject::connect(m_fleet.get(), &CFleet::StartPrepared,
                         [this](const std::vector<fleet::CarRefusal>& refused) { m_prepared = refused; });
    }
    void TearDown() override
    {
        // A car still stuck would hold the exit up: every gate opens first.
        for (CarId id : m_cars)
            Device(id).Gate(true);
        m_fleet.reset();
    }
    GatedDevice& Device(CarId id)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return *m_devices.at(id);
    }
    bool Made(std::size_t n)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_devices.size() == n;
    }

    std::mutex m_mutex;
    std::map<CarId, GatedDevice*> m_devices;  // made in the cars' threads
    std::vector<CarId> m_cars;
    std::optional<std::vector<fleet::CarRefusal>> m_prepared;
    std::unique_ptr<CFleet> m_fleet;
};

TEST_F(FleetThreadsTest, ALineStuckInAWriteHoldsUpNoOtherCar)
{
    for (int i = 0; i < 3; ++i)
        m_cars.push_back(
            m_fleet->AddCar({QStringLiteral("车%1").arg(i + 1), QStringLiteral("COM%1").arg(i + 1)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Made(3); }));
    auto program = std::make_shared<ProgramRecord>();
    program->header.count = 1;
    program->slots[0].header.count = 1;
    program->slots[0].slots[0] = {{}, 0, 1, 60000};
    std::vector<fleet::CarStart> chosen;
    for (CarId id : m_cars)
        chosen.push_back({id, program, 0});
    m_fleet->PrepareStart(chosen);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_prepared.has_value(); }));
    ASSERT_TRUE(m_prepared->empty());
    m_fleet->Go();
    const QByteArray first = FrameOf({{1, 60000}});
    for (CarId id : m_cars)
        ASSERT_TRUE(QTest::qWaitFor([&] { return Device(id).Wire() == first; })) << "car " << id;

    // Car 1's line sticks: its thread hangs in the abort frame's write.
    Device(m_cars[0]).Gate(false);
    m_fleet->StopAll();
    for (CarId id : {m_cars[1], m_cars[2]})
        EXPECT_TRUE(QTest::qWaitFor([&] { return Device(id).Wire() == first + kAbort; })) << "car " << id;
    EXPECT_EQ(Hex(Device(m_cars[0]).Wire()), Hex(first)) << "still stuck";
    // The fleet's thread answers meanwhile: a car added now is made and heard from.
    const CarId late = m_fleet->AddCar({QStringLiteral("车4"), QStringLiteral("COM4")});
    m_cars.push_back(late);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Made(4) && m_fleet->State(late).link == fleet::CarLink::Unconnected; }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_fleet->State(m_cars[1]).end == RunEnd::Aborted; }));

    Device(m_cars[0]).Gate(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Device(m_cars[0]).Wire() == first + kAbort; }));
}

}  // namespace
