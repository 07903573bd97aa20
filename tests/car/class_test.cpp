// A class of virtual cars in one process (korvala-car --cars N): each car on its own
// pseudo-terminal answers only its own frames, the roster it writes names the devices it
// says on standard output, a flood on one car's line starves none of the others, and the
// window shows every car on one floor in its colour.
#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QtWidgets/qtestsupport_widgets.h>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "car/classroster.h"
#include "car/view.h"
#include "roster/roster.h"
#include "tests/support/consoleport.h"
#include "tests/support/virtualcar.h"
#include "tests/support/wire.h"

namespace {

constexpr int kLong = 10000;  // generous: a sanitized build on a busy machine

QString Hex(const Bytes& bytes)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))
            .toHex(' ')
            .toUpper());
}

QString Prefix(int car)
{
    return QString("%1号车：").arg(car);
}

// Waits for `want` bytes on `port` while the car's log is read, so that a car that logs much
// is never held up by a full pipe.
Bytes AwaitBytes(ConsolePort& port, VirtualCar& car, std::size_t want)
{
    Bytes got;
    (void)QTest::qWaitFor(
        [&] {
            car.Lines();
            port.ReadNow(&got);
            return got.size() >= want;
        },
        kLong);
    return got;
}

// Frames written to one car move only that car: its log has exactly its frames, its steps and
// its replies, whichever order the cars are written to.
TEST(KorvalaCarClass, EachCarAnswersOnlyItsOwnFrames)
{
    VirtualCar cars(KORVALA_CAR_EXE);
    ASSERT_FALSE(cars.Start({"--cars", "3", "--instant"}).isEmpty()) << cars.Log();
    std::vector<std::unique_ptr<ConsolePort>> ports;
    for (int n = 1; n <= 3; ++n) {
        const QString device = cars.DeviceOf(n);
        ASSERT_FALSE(device.isEmpty()) << cars.Log();
        ports.push_back(std::make_unique<ConsolePort>(device));
    }
    const struct {
        int car;
        wire::Steps steps;
    } sent[] = {
        {2, {{1, 500}}}, {1, {{4, 300}}}, {3, {{1, 200}, {8, 100}}}, {2, {{2, 700}}}, {2, {{0x20, 100}}},
    };
    std::map<int, QStringList> expected;
    std::map<int, int> replies;
    for (const auto& s : sent) {
        const Bytes frame = wire::Frame(s.steps);
        ports[static_cast<std::size_t>(s.car - 1)]->Write(frame);
        EXPECT_EQ(AwaitBytes(*ports[static_cast<std::size_t>(s.car - 1)], cars, 4), wire::kReply)
            << "car " << s.car << "\n"
            << cars.Log();
        expected[s.car] << Hex(frame);
        ++replies[s.car];
    }
    // Each car's last reply is in its log: everything before it is too.
    for (int n = 1; n <= 3; ++n)
        EXPECT_FALSE(cars.WaitFor((Prefix(n) + QString("应答 %1：").arg(replies[n])).toStdString()).empty())
            << cars.Log();
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(cars.Frames(Prefix(n)), expected[n]) << "car " << n << "\n" << cars.Log();
        int steps = 0, answers = 0;
        for (const std::string& line : cars.Lines()) {
            steps += line.rfind((Prefix(n) + "步骤 ").toStdString(), 0) == 0;
            answers += line.rfind((Prefix(n) + "应答 ").toStdString(), 0) == 0;
        }
        EXPECT_EQ(answers, replies[n]) << "car " << n;
        EXPECT_EQ(steps, n == 1 ? 1 : n == 2 ? 3 : 2) << "car " << n;
    }
    // Car 2 drove forward then back: its own pose, not the others'.
    EXPECT_FALSE(cars.WaitFor("2号车：步骤 2.1/1：向后 700 毫秒 | x=0.0 y=-100.0 朝向=90.0").empty())
        << cars.Log();
}

// Every option applies to each car: --seed gives car n the stream of seed + n - 1 (as a single
// car with that seed drives), --route gives car n its own file.
TEST(KorvalaCarClass, EachCarItsOwnSeedAndRouteFile)
{
    const Bytes frame = wire::Frame({{1, 2600}});
    const auto move = [&](VirtualCar& car, ConsolePort& port, const std::string& prefix) {
        port.Write(frame);
        EXPECT_EQ(AwaitBytes(port, car, 4), wire::kReply);
        const std::string line = car.WaitFor(prefix + "上一步：");
        EXPECT_FALSE(line.empty()) << car.Log();
        return line.substr(prefix.size());
    };
    std::string alone[2];
    for (int i = 0; i < 2; ++i) {
        VirtualCar car(KORVALA_CAR_EXE);
        ASSERT_FALSE(car.Start({"--instant", "--spread", "3", "--seed", QString::number(7 + i)}).isEmpty());
        ConsolePort port(car.Device());
        alone[i] = move(car, port, "");
    }
    EXPECT_NE(alone[0], alone[1]);
    QTemporaryDir dir;
    VirtualCar cars(KORVALA_CAR_EXE);
    ASSERT_FALSE(cars.Start({"--cars", "2", "--instant", "--spread", "3", "--seed", "7", "--route",
                             dir.filePath("路线.svg")})
                     .isEmpty())
        << cars.Log();
    for (int n = 1; n <= 2; ++n) {
        ConsolePort port(cars.DeviceOf(n));
        EXPECT_EQ(move(cars, port, Prefix(n).toStdString()), alone[n - 1]) << "car " << n;
        EXPECT_TRUE(QFile::exists(dir.filePath(QString("路线-%1.svg").arg(n)))) << "car " << n;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("路线.svg")));
}

// With --listen each car is reached at an address of its own, which the roster names; a frame
// over car 2's connection moves car 2.
TEST(KorvalaCarClass, ListeningEachCarHasItsOwnAddress)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("车队.txt");
    VirtualCar cars(KORVALA_CAR_EXE);
    ASSERT_FALSE(
        cars.Start({"--cars", "2", "--instant", "--listen", "127.0.0.1:0", "--roster", file}).isEmpty())
        << cars.Log();
    const QString first = cars.DeviceOf(1), second = cars.DeviceOf(2);
    ASSERT_TRUE(first.startsWith("tcp://127.0.0.1:")) << cars.Log();
    ASSERT_TRUE(second.startsWith("tcp://127.0.0.1:")) << cars.Log();
    EXPECT_NE(first, second);
    roster::Roster read;
    std::string error;
    ASSERT_TRUE(roster::ReadRosterFile(file.toStdString(), &read, &error)) << error;
    ASSERT_EQ(read.cars.size(), 2u);
    EXPECT_EQ(read.cars[0].port, first.toStdString());
    EXPECT_EQ(read.cars[1].port, second.toStdString());

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(second.section(':', -1).toUInt()));
    ASSERT_TRUE(socket.waitForConnected(kLong));
    const Bytes frame = wire::kForward500;
    socket.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
    QByteArray reply;
    (void)QTest::qWaitFor(
        [&] {
            cars.Lines();
            reply += socket.readAll();
            return reply.size() >= 4;
        },
        kLong);
    EXPECT_EQ(reply, QByteArray::fromHex("AA550200"));
    EXPECT_FALSE(cars.WaitFor("2号车：应答 1：").empty()) << cars.Log();
    EXPECT_TRUE(cars.Frames(Prefix(1)).isEmpty());
}

// The roster written names every car by the device it serves: COM1 to COM8 as KORVALA_COMn,
// the cars beyond by the device paths standard output gives them.
TEST(KorvalaCarClass, TheRosterWrittenReadsBackWithTheDevicesNamed)
{
    for (const int count : {3, 10}) {
        QTemporaryDir dir;
        const QString file = dir.filePath("车队.txt");
        VirtualCar cars(KORVALA_CAR_EXE);
        ASSERT_FALSE(cars.Start({"--cars", QString::number(count), "--instant", "--roster", file}).isEmpty())
            << cars.Log();
        ASSERT_FALSE(cars.WaitFor("车队已写入").empty()) << cars.Log();
        roster::Roster read;
        std::string error;
        ASSERT_TRUE(roster::ReadRosterFile(file.toStdString(), &read, &error)) << error;
        ASSERT_EQ(read.cars.size(), static_cast<std::size_t>(count));
        std::set<QString> devices;
        for (int n = 1; n <= count; ++n) {
            const roster::RosterCar& car = read.cars[static_cast<std::size_t>(n - 1)];
            const QString device = cars.DeviceOf(n);
            ASSERT_TRUE(device.startsWith("/dev/")) << cars.Log();
            devices.insert(device);
            EXPECT_EQ(car.name, std::to_string(n) + "号车");
            EXPECT_EQ(car.port, n <= 8 ? "COM" + std::to_string(n) : device.toStdString());
            EXPECT_TRUE(car.colourSet);
            EXPECT_EQ(car.colour, roster::ColourOf({}, static_cast<std::size_t>(n - 1)));
            EXPECT_TRUE(car.profileFile.empty());
        }
        EXPECT_EQ(devices.size(), static_cast<std::size_t>(count)) << "a pseudo-terminal of its own each";
        // What it named answers as that car.
        ConsolePort last(cars.DeviceOf(count));
        last.Write(wire::kForward500);
        EXPECT_EQ(AwaitBytes(last, cars, 4), wire::kReply);
        EXPECT_FALSE(cars.WaitFor(Prefix(count).toStdString() + "应答 1：").empty()) << cars.Log();
    }
}

// A flood of bytes into car 1 from a writer of its own while cars 2 and 3 are driven frame by
// frame: each of their frames is answered while the flood still goes on, and car 1 answers
// once it ends.
TEST(KorvalaCarClass, AFloodOnOneCarStarvesNoOther)
{
    VirtualCar cars(KORVALA_CAR_EXE);
    ASSERT_FALSE(cars.Start({"--cars", "3", "--instant"}).isEmpty()) << cars.Log();
    const QString first = cars.DeviceOf(1);
    ConsolePort two(cars.DeviceOf(2)), three(cars.DeviceOf(3));
    ASSERT_FALSE(first.isEmpty());

    std::atomic<bool> stop{false};
    std::atomic<std::size_t> flooded{0};
    // Blocking writes as fast as the line takes them: the car never finds car 1's line empty.
    std::thread flood([&] {
        ConsolePort one(first);
        ::fcntl(one.Fd(), F_SETFL, ::fcntl(one.Fd(), F_GETFL) & ~O_NONBLOCK);
        const Bytes noise(64 * 1024, 0x00);
        while (!stop) {
            const ssize_t n = ::write(one.Fd(), noise.data(), noise.size());
            if (n > 0)
                flooded += static_cast<std::size_t>(n);
        }
    });
    // The flood is on before the first frame goes to the others.
    (void)QTest::qWaitFor([&] { return flooded > 64 * 1024; }, kLong);
    const std::size_t before = flooded;
    ASSERT_GT(before, 64u * 1024) << "the flood did not start";
    constexpr int kFrames = 20;
    int answered = 0;
    for (int i = 0; i < kFrames; ++i) {
        for (ConsolePort* port : {&two, &three}) {
            port->Write(wire::Frame({{1, static_cast<std::uint16_t>(100 + i)}}));
            answered += AwaitBytes(*port, cars, 4) == wire::kReply;
        }
    }
    const std::size_t during = flooded;
    stop = true;
    flood.join();
    EXPECT_EQ(answered, 2 * kFrames) << cars.Log().substr(0, 4000);
    // The flood went on all the while: it wrote more after the first frame went out.
    EXPECT_GT(during, before);
    // Car 1 read the flood and is still the car: its first frame is answered.
    ConsolePort one(first);
    one.Write(wire::kForward500);
    EXPECT_EQ(AwaitBytes(one, cars, 4), wire::kReply);
    EXPECT_FALSE(cars.WaitFor("1号车：应答 1：").empty());
    // The flood is logged by its size and first bytes, not byte by byte.
    const std::string noise = cars.WaitFor("1号车：噪声：跳过 4096 字节：00 00");
    EXPECT_FALSE(noise.empty());
    EXPECT_LT(noise.size(), 200u) << noise;
}

// A window of three cars: each on the floor in its colour; a car that drives draws its route
// in its own colour and moves no other car; the chooser shows the chosen car's step and frames.
TEST(CarWindowClass, EveryCarOnOneFloorInItsColour)
{
    car::CarOptions instant;
    instant.instant = true;
    std::vector<std::unique_ptr<car::CarServer>> servers;
    std::vector<car::ShownCar> shown;
    for (std::size_t i = 0; i < 3; ++i) {
        servers.push_back(std::make_unique<car::CarServer>(nullptr, instant));
        shown.push_back({servers.back().get(), QColor::fromRgb(roster::ColourOf({}, i))});
    }
    car::CarWindow window(shown);
    window.resize(1000, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.CarsShown(), 3);
    auto* canvas = window.findChild<car::RouteCanvas*>();
    ASSERT_NE(canvas, nullptr);
    const auto count = [&] {
        const QImage image = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::vector<int> pixels(shown.size(), 0);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                for (std::size_t i = 0; i < shown.size(); ++i)
                    pixels[i] += image.pixel(x, y) == shown[i].colour.rgb();
        return pixels;
    };
    const std::vector<int> before = count();
    for (std::size_t i = 0; i < shown.size(); ++i)
        EXPECT_GT(before[i], 0) << "car " << i + 1 << " is not on the floor in its colour";

    // Car 2 drives a short way forward, within the floor as it is drawn.
    servers[1]->Receive(wire::Frame({{1, 400}}));
    const std::vector<int> after = count();
    EXPECT_GT(after[1], before[1]) << "car 2's route is drawn in its colour";
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(servers[0]->GetRoute().Steps(), 0);
    EXPECT_EQ(servers[2]->GetRoute().Steps(), 0);

    EXPECT_TRUE(window.FramesShown().isEmpty()) << "car 1 is shown and received nothing";
    window.ChooseCar(1);
    ASSERT_EQ(window.FramesShown().size(), 1);
    EXPECT_TRUE(window.FramesShown()[0].contains("1 步：向前 400 毫秒"));
    EXPECT_EQ(window.RulerPoseShown(), "位置：x 0.0 厘米，y 20.0 厘米，朝向 90.0 度");
    auto* chooser = window.findChild<QComboBox*>();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->currentIndex(), 1);
    EXPECT_EQ(chooser->count(), 3);
    chooser->setCurrentIndex(2);
    EXPECT_TRUE(window.FramesShown().isEmpty()) << "car 3 received nothing";
}

// One option for all cars, each its own file; the roster the cars are written to.
TEST(KorvalaCarClass, EachCarItsOwnRouteFileAndItsRosterLine)
{
    const struct {
        const char* path;
        int n;
        const char* numbered;
    } names[] = {
        {"路线.svg", 2, "路线-2.svg"},
        {"/tmp/a.b/路线.png", 10, "/tmp/a.b/路线-10.png"},
        {"/tmp/a.b/路线", 1, "/tmp/a.b/路线-1"},
        {"/tmp/.svg", 3, "/tmp/.svg-3"},
    };
    for (const auto& row : names)
        EXPECT_EQ(car::NumberedFileName(row.path, row.n), row.numbered) << row.path;

    std::vector<std::string> devices;
    for (int i = 0; i < 10; ++i)
        devices.push_back("/dev/pts/" + std::to_string(40 + i));
    const roster::Roster byCom = car::ClassRoster(devices, false, "");
    EXPECT_EQ(byCom.cars[7].port, "COM8");
    EXPECT_EQ(byCom.cars[8].port, "/dev/pts/48");
    const roster::Roster byAddress =
        car::ClassRoster({"tcp://127.0.0.1:5000", "tcp://127.0.0.1:5001"}, true, "");
    EXPECT_EQ(byAddress.cars[0].port, "tcp://127.0.0.1:5000");
    // Written, it reads back as it is: every port one the reader takes.
    for (const roster::Roster& r : {byCom, byAddress}) {
        const auto back = roster::ReadRoster(roster::WriteRoster(r));
        ASSERT_TRUE(std::holds_alternative<roster::Roster>(back))
            << std::get<profile::TextError>(back).message;
        EXPECT_EQ(std::get<roster::Roster>(back), r);
    }
    QTemporaryDir dir;
    const std::string profileFile = dir.filePath("红车.txt").toStdString();
    std::ofstream(profileFile) << "x";
    EXPECT_EQ(car::ClassRoster(devices, false, profileFile).cars[3].profileFile, profileFile);
    const std::string notUtf8 = dir.path().toStdString() + "/\xff.txt";
    std::ofstream(notUtf8) << "x";
    EXPECT_TRUE(car::ClassRoster(devices, false, notUtf8).cars[0].profileFile.empty())
        << "a name that is no UTF-8 is left out";
    std::remove(notUtf8.c_str());  // a name the temporary folder cannot remove itself
}

}  // namespace
