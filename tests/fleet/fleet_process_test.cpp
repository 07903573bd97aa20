// The fleet as the console and korvala-send run it, each car's controller in a thread of its own
// on a real line, against a class of virtual cars (korvala-car --cars 3): 识别 lights the chosen
// car alone. What each car's line carries, in order; never how fast.
#include <QtCore/qtestsupport_core.h>
#include <QCoreApplication>

#include <vector>

#include "fleet/fleet.h"
#include "tests/support/serial_support.h"
#include "tests/support/virtualcar.h"

namespace {

using fleet::CarId;
using fleet::CFleet;

TEST(FleetOnVirtualCars, IdentifyLightsTheChosenCarAlone)
{
    VirtualCar cars{QStringLiteral(KORVALA_CAR_EXE)};
    ASSERT_FALSE(cars.Start({"--cars", "3", "--instant"}).isEmpty()) << cars.Log();
    CFleet fleet;
    std::vector<CarId> ids;
    for (int n = 1; n <= 3; ++n) {
        const QString device = cars.DeviceOf(n);
        ASSERT_FALSE(device.isEmpty()) << cars.Log();
        ids.push_back(fleet.AddCar({QStringLiteral("%1号车").arg(n), device}));
    }
    std::vector<CarId> identified;
    QObject::connect(&fleet, &CFleet::Identified, [&](CarId car) { identified.push_back(car); });
    fleet.Identify(ids[1]);
    const QString lights = Hex(FrameOf({{CDriveController::kIdentifyCode, CDriveController::kIdentifyMs}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cars.Frames(QStringLiteral("2号车：")).isEmpty(); }, 10000))
        << cars.Log();
    EXPECT_EQ(cars.Frames(QStringLiteral("2号车：")), QStringList{lights});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !identified.empty(); }, 5000));
    EXPECT_EQ(identified, std::vector<CarId>{ids[1]});
    // The other two got nothing: what they are sent next is the first frame on their lines.
    fleet.Check(ids[0]);
    fleet.Check(ids[2]);
    for (const QString& car : {QStringLiteral("1号车："), QStringLiteral("3号车：")}) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !cars.Frames(car).isEmpty(); }, 10000)) << cars.Log();
        EXPECT_EQ(cars.Frames(car), QStringList{Hex(kAbort)}) << car.toStdString();
    }
    EXPECT_TRUE(fleet.StopForExit(CFleet::kExitDeadlineMs));
}

}  // namespace
