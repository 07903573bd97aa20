// korvala-car itself, over pseudo-terminals, as the console would drive it.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <fstream>

#include "car/args.h"
#include "tests/support/consoleport.h"
#include "tests/support/fileimage.h"
#include "tests/support/virtualcar.h"
#include "tests/support/wire.h"

namespace {

using wire::Bytes;

using Port = ConsolePort;

// Upper bound in milliseconds for waits that should succeed; the polling loops leave as soon as
// the data is there. Checks for silence use a short 300 or 500 instead.
constexpr int kLong = 10000;  // generous: a sanitized build on a busy machine

// Sends two stray bytes and a valid frame, then checks both sides: the reply on the line and the
// log. The frame's little-endian words show its arithmetic: F4 01 is 0x01F4 = 500 ms, and the
// checksum 0B FE is 0xFE0B, which brings 0x0001 + 0x01F4 to 0x10000, zero in 16 bits.
TEST(KorvalaCar, InstantFrameInReplyOutAndTheLog)
{
    VirtualCar car(KORVALA_CAR_EXE);
    // Fatal on purpose: the next lines index Lines()[0] and open Device(), which need a car that
    // has started.
    ASSERT_FALSE(car.Start({"--instant"}).isEmpty());
    EXPECT_NE(car.Lines()[0].find("服务于 " + car.Device().toStdString() + "（伪终端）"), std::string::npos);
    Port port(car.Device());
    // Neither byte is 0x55, so they cannot be taken for the start of a frame; the log must list
    // them as two skipped bytes and still decode the frame behind them.
    port.Write({0x12, 0x34});
    port.Write(wire::kForward500);
    EXPECT_EQ(port.Read(4, kLong), wire::kReply);
    EXPECT_FALSE(car.WaitFor("应答 1：AA 55 02 00").empty()) << car.Log();
    EXPECT_FALSE(car.WaitFor("噪声：跳过 2 字节：12 34").empty()) << car.Log();
    EXPECT_FALSE(
        car.WaitFor("帧 1：55 AA 04 00 01 00 F4 01 0B FE | 校验和正确 | 1 步：向前 500 毫秒").empty())
        << car.Log();
    // 500 ms forward gives y=250.0, so the default car covers 0.5 mm per ms. The start is the
    // origin at heading 90, which points along +y.
    EXPECT_FALSE(car.WaitFor("步骤 1.1/1：向前 500 毫秒 | x=0.0 y=250.0 朝向=90.0").empty()) << car.Log();
}

// Pins both the timing and the geometry of a curved step. Forward 1000 ms reaches (0, 500). The
// left-front step is then a quarter circle of length 500, so its radius is 500 / (π/2) = 318.3,
// ending at (-318.3, 818.3) with the heading turned from 90 to 180.
TEST(KorvalaCar, ReplyComesAfterTheStepsSimulatedTime)
{
    VirtualCar car(KORVALA_CAR_EXE);
    ASSERT_FALSE(car.Start({"--speed", "4"}).isEmpty());
    Port port(car.Device());
    QElapsedTimer clock;
    // Started before the write, so the measured time covers the whole simulated drive and a slow
    // machine can only lengthen it.
    clock.start();
    port.Write(wire::Frame({{1, 1000}, {5, 1000}}));  // 2 s at 4x: half a second
    EXPECT_EQ(port.Read(4, kLong), wire::kReply);
    // 20 ms below the nominal 500, as slack for timer rounding; a reply sent before the steps are
    // over would arrive far earlier.
    EXPECT_GE(clock.elapsed(), 480);
    EXPECT_FALSE(car.WaitFor("步骤 1.2/2：左前 1000 毫秒 | x=-318.3 y=818.3 朝向=180.0").empty())
        << car.Log();
}

TEST(KorvalaCar, DamagedFramesAreReportedAndGetNoReply)
{
    VirtualCar car(KORVALA_CAR_EXE);
    ASSERT_FALSE(car.Start({"--instant"}).isEmpty());
    Port port(car.Device());
    Bytes bad = wire::kForward500;
    // Byte 9 is the high byte of the checksum, so FE 0B turns into 00 0B: the log must show 000B
    // as received and FE0B as expected.
    bad[9] = 0x00;
    port.Write(bad);
    // A header followed by an impossible length. It must be counted as a frame of its own, number
    // 2, and not merged with the damaged one before it.
    port.Write({0x55, 0xAA, 0x07});
    // Waiting for frame 2 first means both bad frames have been handled before silence is checked.
    // Asking for frame 1 afterwards relies on WaitFor also finding lines logged earlier.
    ASSERT_FALSE(car.WaitFor("帧 2：55 AA 07 | 长度错误 0x07 | 不执行").empty()) << car.Log();
    EXPECT_FALSE(car.WaitFor("帧 1：55 AA 04 00 01 00 F4 01 0B 00 | 校验和错误（000B，应为 FE0B） | "
                             "不执行")
                     .empty());
    EXPECT_TRUE(port.Read(1, 300).empty());
    // A good frame after the damage shows that the parser has found its footing again. It is the
    // third frame but gets reply number 1, since replies have their own count.
    port.Write(wire::kForward500);
    EXPECT_EQ(port.Read(4, kLong), wire::kReply);
    EXPECT_FALSE(car.WaitFor("应答 1：").empty());
}

// A minute-long step at normal speed must stop when the abort frame comes. One reply is expected
// in total, the one for the abort.
TEST(KorvalaCar, AbortInterruptsALongStepAndIsAnswered)
{
    VirtualCar car(KORVALA_CAR_EXE);
    ASSERT_FALSE(car.Start({}).isEmpty());
    Port port(car.Device());
    port.Write(wire::Frame({{1, 60000}}));
    // The abort may only go out once the long frame has been accepted; otherwise there might be no
    // step to interrupt.
    ASSERT_FALSE(car.WaitFor("帧 1：").empty());
    // Lets the step run for a measurable time, which the lower bound on doneMs below checks.
    QThread::msleep(300);
    port.Write(wire::kAbort);
    EXPECT_EQ(port.Read(4, kLong), wire::kReply);
    const std::string step = car.WaitFor("步骤 1.1/1：向前 60000 毫秒 | ");
    // Must stay fatal: the parsing below takes the text after the first separator to be a number,
    // and std::stol throws when it finds no digits.
    ASSERT_NE(step.find(" 毫秒后中止"), std::string::npos) << car.Log();
    // Skips the three ASCII bytes of the separator; stol then reads the elapsed milliseconds and
    // stops at the space before the unit.
    const long doneMs = std::stol(step.substr(step.find(" | ") + 3));
    // The sleep was 300 ms, but the step may start slightly after its frame is logged, so 50 ms of
    // slack is left. The upper bound shows that the step did not run to its end.
    EXPECT_GE(doneMs, 250);
    EXPECT_LT(doneMs, 60000);
    EXPECT_FALSE(car.WaitFor("帧 2：55 AA 04 00 01 80 00 00 FF 7F | 校验和正确 | 中止").empty());
    // The aborted frame itself is never answered.
    EXPECT_TRUE(port.Read(1, 500).empty());
}

TEST(KorvalaCar, RepeatCarriesOutTheLastFrameAgainThenAnswers)
{
    VirtualCar car(KORVALA_CAR_EXE);
    ASSERT_FALSE(car.Start({"--instant"}).isEmpty());
    Port port(car.Device());
    port.Write(wire::kForward500);
    EXPECT_EQ(port.Read(4, kLong), wire::kReply);
    // The repeat frame carries no steps of its own, so the car has to remember the last frame it
    // carried out.
    port.Write(wire::kRepeat);
    EXPECT_EQ(port.Read(4, kLong), wire::kReply);
    EXPECT_FALSE(car.WaitFor("帧 2：55 AA 04 00 02 80 00 00 FE 7F | 校验和正确 | 再次执行第 1 帧").empty());
    // The repeated step is numbered under the new frame, 2.1, and starts where the first one
    // ended: 250.0 + 250.0 = 500.0. The position is not reset between frames.
    EXPECT_FALSE(car.WaitFor("步骤 2.1/1：向前 500 毫秒 | x=0.0 y=500.0 朝向=90.0").empty()) << car.Log();
}

TEST(KorvalaCar, KeepsServingWhenTheConsoleClosesAndReopens)
{
    VirtualCar car(KORVALA_CAR_EXE);
    ASSERT_FALSE(car.Start({"--instant"}).isEmpty());
    // One car process serves all three rounds while a new Port is opened in each. Reply number 3
    // at the end shows that its count carried on across the closings.
    for (int round = 1; round <= 3; ++round) {
        Port port(car.Device());
        port.Write(wire::kForward500);
        EXPECT_EQ(port.Read(4, kLong), wire::kReply) << "round " << round;
        // Closed explicitly before the sleep; left to the end of the scope, the port would still
        // be open during the pause that is being tested.
        port.Close();
        QThread::msleep(150);  // nobody on the line for a while
    }
    EXPECT_FALSE(car.WaitFor("应答 3：AA 55 02 00").empty()) << car.Log();
}

TEST(KorvalaCar, VerySlowSpeedStillAnswersAnAbort)
{
    // 65535 ms at 1e-5 is longer than any timer can wait in one go.
    VirtualCar car(KORVALA_CAR_EXE);
    // 65535 ms / 0.00001 is 6,553,500,000 ms, about 76 days, and more than a signed 32-bit
    // millisecond count can hold (2,147,483,647). The wait has to be cut into parts and still
    // notice an abort.
    ASSERT_FALSE(car.Start({"--speed", "1e-5"}).isEmpty());
    Port port(car.Device());
    port.Write(wire::Frame({{1, 65535}}));
    ASSERT_FALSE(car.WaitFor("帧 1：").empty()) << car.Log();
    port.Write(wire::kAbort);
    EXPECT_EQ(port.Read(4, kLong), wire::kReply);
    const std::string step = car.WaitFor("步骤 1.1/1：向前 65535 毫秒 | ");
    EXPECT_NE(step.find("毫秒后中止"), std::string::npos) << car.Log();
}

// The test makes the pseudo-terminal itself, passes the slave's name to the car and plays the
// console on the master side with plain system calls.
TEST(KorvalaCar, ServesAGivenDevice)
{
    int master = -1, slave = -1;
    char name[128];
    // The slave descriptor stays open until the end of the test: on Linux, reading the master
    // fails with EIO while nobody holds the slave open.
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    VirtualCar car(KORVALA_CAR_EXE);
    ASSERT_FALSE(car.Start({"--instant", name}).isEmpty());
    // An exact comparison: for a device given by name the line lacks the pseudo-terminal remark
    // that the first test looks for.
    EXPECT_EQ(car.Lines()[0], std::string("korvala-car：服务于 ") + name);
    ASSERT_EQ(::write(master, wire::kForward500.data(), wire::kForward500.size()), 10);
    Bytes got;
    QElapsedTimer clock;
    clock.start();
    // Reads until four bytes have come or time is up. A read may deliver only part of the reply,
    // so the pieces are collected.
    while (got.size() < 4 && clock.elapsed() < kLong) {
        pollfd p{master, POLLIN, 0};
        // Poll waits at most 100 ms at a time so that the overall limit is checked again even when
        // nothing arrives; without it the read could block for good.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        std::uint8_t b[16];
        const ssize_t n = ::read(master, b, sizeof b);
        if (n > 0)
            got.insert(got.end(), b, b + n);
    }
    // Compares everything received, so surplus bytes read along with the reply fail the test too.
    EXPECT_EQ(got, wire::kReply);
    ::close(slave);
    ::close(master);
}

// --- faults ---

TEST(KorvalaCarFaults, DropAckDropsEveryNthReply)
{
    VirtualCar car(KORVALA_CAR_EXE);
    ASSERT_FALSE(car.Start({"--instant", "--drop-ack", "2"}).isEmpty());
    Port port(car.Device());
    // With a period of 2, replies 1 and 3 arrive and reply 2 does not. A dropped reply still uses
    // up its number, so the log can be awaited in the same way in each round.
    for (int n = 1; n <= 3; ++n) {
        port.Write(wire::kForward500);
        // Waiting for the log line first means that the 300 ms of expected silence begins only
        // after the car has dealt with the reply.
        ASSERT_FALSE(car.WaitFor("应答 " + std::to_string(n) + "：").empty()) << car.Log();
        const Bytes got = port.Read(4, n == 2 ? 300 : kLong);
        EXPECT_EQ(got, n == 2 ? Bytes{} : wire::kReply) << "reply " << n;
    }
    EXPECT_FALSE(car.WaitFor("应答 2：丢弃").empty());
}

TEST(KorvalaCarFaults, AckDelayHoldsTheReplyBack)
{
    VirtualCar car(KORVALA_CAR_EXE);
    ASSERT_FALSE(car.Start({"--instant", "--ack-delay", "700"}).isEmpty());
    Port port(car.Device());
    QElapsedTimer clock;
    clock.start();
    port.Write(wire::kForward500);
    EXPECT_EQ(port.Read(4, kLong), wire::kReply);
    // 10 ms under the requested 700 for timer rounding. With --instant the steps themselves take
    // no simulated waiting, so the delay option accounts for the time.
    EXPECT_GE(clock.elapsed(), 690);
}

TEST(KorvalaCarFaults, CorruptAckSpoilsTheChosenByteOfEveryNthReply)
{
    VirtualCar car(KORVALA_CAR_EXE);
    // The byte index counts from 0, so 2 picks the third byte of AA 55 02 00.
    ASSERT_FALSE(car.Start({"--instant", "--corrupt-ack", "2", "--corrupt-byte", "2"}).isEmpty());
    Port port(car.Device());
    port.Write(wire::kForward500);
    EXPECT_EQ(port.Read(4, kLong), wire::kReply);
    port.Write(wire::kForward500);
    // The spoiled byte is the complement of the right one, 0x02 ^ 0xFF = 0xFD; the other three
    // stay as they were.
    EXPECT_EQ(port.Read(4, kLong), (Bytes{0xAA, 0x55, 0xFD, 0x00}));
    EXPECT_FALSE(car.WaitFor("应答 2：AA 55 FD 00（第 2 字节已改坏）").empty()) << car.Log();
}

TEST(KorvalaCarFaults, SplitAckWritesOneByteAtATime)
{
    VirtualCar car(KORVALA_CAR_EXE);
    ASSERT_FALSE(car.Start({"--instant", "--split-ack", "150"}).isEmpty());
    Port port(car.Device());
    port.Write(wire::kForward500);
    std::vector<qint64> at;
    EXPECT_EQ(port.Read(4, kLong, &at), wire::kReply);
    // Fatal because the loop below indexes the arrival times 0 to 3.
    ASSERT_EQ(at.size(), 4u);
    // Bytes are sent 150 ms apart but only 100 is demanded: if one byte is noticed late and the
    // next on time, the gap between them shrinks.
    for (int i = 1; i < 4; ++i)
        EXPECT_GE(at[i] - at[i - 1], 100) << "byte " << i;
}

TEST(KorvalaCarFaults, NoiseGoesAheadOfEveryReply)
{
    VirtualCar car(KORVALA_CAR_EXE);
    ASSERT_FALSE(car.Start({"--instant", "--noise", "6"}).isEmpty());
    Port port(car.Device());
    for (int n = 1; n <= 2; ++n) {
        port.Write(wire::kForward500);
        // Six bytes of noise plus the four of the reply.
        const Bytes got = port.Read(10, kLong);
        ASSERT_EQ(got.size(), 10u);
        // The noise must not contain 0xAA, the first byte of a reply, or a console looking for the
        // reply could lock on to the wrong place.
        EXPECT_EQ(std::count(got.begin(), got.begin() + 6, 0xAA), 0);
        EXPECT_EQ(Bytes(got.begin() + 6, got.end()), wire::kReply);
    }
}

// --- route files and preview ---

struct Finished {
    // -1 stands for a run that was cut off; the tests expect 0, 1 or 2, so it cannot pass for a
    // normal result.
    int exitCode;
    std::string out, err;
};

// Runs korvala-car to its end (within a time limit: a hang fails the test, not the suite).
Finished RunCar(const QStringList& args, const QString& program = KORVALA_CAR_EXE)
{
    QProcess p;
    p.start(program, args);
    // Also false when the program could not be started, so that case comes back as -1 with the
    // same text.
    if (!p.waitForFinished(30000)) {
        p.kill();
        // kill() only requests the end; this second wait lets the process go before its output is
        // read and the QProcess is destroyed.
        p.waitForFinished(5000);
        return {-1, p.readAllStandardOutput().toStdString(), "timed out\n"};
    }
    return {p.exitCode(), p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

// Whether the file at `path` holds `text`, now or within a generous while.
bool FileComesToHold(const QString& path, const QByteArray& text)
{
    // The file is opened anew on each try because the car may be rewriting it. A file that is
    // missing or not yet complete counts as "not yet" and is tried again.
    return QTest::qWaitFor(
        [&] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
        },
        kLong);
}

TEST(KorvalaCarRoute, RouteFileIsRewrittenAfterEveryFrame)
{
    QTemporaryDir dir;
    const QString svg = dir.filePath("route.svg");
    const QString png = dir.filePath("route.png");
    for (const QString& path : {svg, png}) {
        VirtualCar car(KORVALA_CAR_EXE);
        ASSERT_FALSE(car.Start({"--instant", "--route", path}).isEmpty());
        Port port(car.Device());
        port.Write(wire::kForward500);
        ASSERT_EQ(port.Read(4, kLong), wire::kReply);
        ASSERT_FALSE(car.WaitFor("应答 1：").empty());
        // A PNG has no text to search, so it is enough that it loads as an image; the coordinate
        // checks below are for SVG.
        if (path == png) {
            EXPECT_FALSE(QImage(path).isNull());
            continue;
        }
        EXPECT_TRUE(FileComesToHold(path, "points=\"0.0,0.0 0.0,250.0\""));
        // The right turn of 1000 ms takes the heading from 90 to 0 on the spot, so 1000 ms forward
        // then runs along +x from (0, 250) to (500, 250). The new line begins where the previous
        // frame ended.
        port.Write(wire::Frame({{8, 1000}, {1, 1000}}));
        ASSERT_EQ(port.Read(4, kLong), wire::kReply);
        EXPECT_TRUE(FileComesToHold(path, "points=\"0.0,250.0 500.0,250.0\""));
    }
}

TEST(KorvalaCarRoute, ManyFramesInABurstAreDrawnAFewTimesNotOnceEach)
{
    QTemporaryDir dir;
    const QString svg = dir.filePath("route.svg");
    VirtualCar car(KORVALA_CAR_EXE);
    ASSERT_FALSE(car.Start({"--instant", "--route", svg}).isEmpty());
    Port port(car.Device());
    // 200 frames go out in one write without waiting for replies; at four bytes each, 800 bytes
    // must come back, so no frame is lost in the burst.
    port.Write(wire::Repeated(wire::kForward500, 200));
    EXPECT_EQ(port.Read(800, kLong).size(), 800u);
    // The last frame's leg reaches the drawing, a moment later at most.
    EXPECT_TRUE(FileComesToHold(svg, "data-group=\"200\""));
    EXPECT_FALSE(car.WaitFor("应答 200：").empty());
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(KorvalaCarRoute, RouteNameThatIsNoRegularFileOrCannotBeWrittenIsRefused)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.svg");
    const QString folder = dir.filePath("folder.svg");
    // A FIFO is a telling case: opening one for writing normally blocks until there is a reader,
    // so the car has to look at the file type first or it would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(folder));
    const struct {
        QString path;
        const char* message;
    } table[] = {
        {fifo, "不是普通文件"},
        {folder, "不是普通文件"},
        {dir.filePath("missing/route.svg"), "文件不存在"},
    };
    for (const auto& row : table) {
        const Finished run = RunCar({"--headless", "--instant", "--route", row.path});
        // Exit code 1 is for a well-formed command line that cannot be carried out; the options
        // test below expects 2 for a wrong one.
        EXPECT_EQ(run.exitCode, 1) << row.message;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << "nothing served";
    }
}

// demo.rmc in `dir`: group g1 of 1000 ms forward and 1000 ms right, g2 of 2000 ms forward.
std::string WriteDemoProgram(const QTemporaryDir& dir)
{
    const std::string rmc = dir.filePath("demo.rmc").toStdString();
    const Bytes image =
        fileimage::ProgramImage("demo", {{"g1", {{1, 1000}, {8, 1000}}}, {"g2", {{1, 2000}}}});
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is handed to another process.
    std::ofstream(rmc, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    return rmc;
}

TEST(KorvalaCarPreview, DrawsTheProgramWithoutALine)
{
    QTemporaryDir dir;
    const std::string rmc = WriteDemoProgram(dir);
    const QString svg = dir.filePath("demo.svg");
    const Finished run = RunCar({"--preview", QString::fromStdString(rmc), "--route", svg});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Worked out at 500 mm/s: 1000 + 1000 + 2000 ms is 4.0 s, and 500 mm + 0 for the turn + 1000
    // mm is 1.50 m.
    EXPECT_EQ(run.out, "预览控制程序“demo”：2 组，3 步，总时间 4.0 秒，距离 1.50 米；路线已写入 " +
                           svg.toStdString() + "\n");
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("data-group=\"1\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("points=\"0.0,0.0 0.0,500.0\""));
    // The second group starts at the end of the first, after a right turn to heading 0, so its
    // 1000 mm run along +x.
    EXPECT_TRUE(text.contains("points=\"0.0,500.0 1000.0,500.0\""));
    // The groups' names in the legend, and a scale bar.
    EXPECT_TRUE(text.contains(">1 g1</text>")) << text.toStdString();
    EXPECT_TRUE(text.contains(">2 g2</text>")) << text.toStdString();
    EXPECT_TRUE(text.contains("<g id=\"scale-bar\"")) << text.toStdString();
}

// --preview with --car draws the route that car would drive: 1000 ms forward at 400 mm/s
// after 100 ms is 360 mm, the turn in place (60 °/s after 50 ms: 57°) and 2000 ms more 760 mm.
TEST(KorvalaCarPreview, DrawsTheRouteOfTheGivenCar)
{
    QTemporaryDir dir;
    const std::string rmc = WriteDemoProgram(dir);
    const QString car = dir.filePath("car.txt");
    // The profile lists all eight moves, though the program uses just forward and right; the
    // diagonal ones get token values.
    std::ofstream(car.toStdString())
        << "车型 慢车\n前 速度 400 毫米每秒 延迟 100 毫秒\n后 速度 300 毫米每秒 延迟 0 毫秒\n"
           "左 转速 60 度每秒 延迟 50 毫秒\n右 转速 60 度每秒 延迟 50 毫秒\n"
           "左前 速度 1 毫米每秒 转速 1 度每秒 延迟 0 毫秒\n右前 速度 1 毫米每秒 转速 1 度每秒 延迟 0 毫秒\n"
           "左后 速度 1 毫米每秒 转速 1 度每秒 延迟 0 毫秒\n右后 速度 1 毫米每秒 转速 1 度每秒 延迟 0 毫秒\n";
    const QString svg = dir.filePath("demo.svg");
    const Finished run = RunCar({"--preview", QString::fromStdString(rmc), "--route", svg, "--car", car});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // 360 + 760 = 1120 mm, shown as 1.12 m. The total time stays at 4.0 s because it adds up the
    // commanded durations, which the car's speeds and delays don't change.
    EXPECT_EQ(run.out, "预览控制程序“demo”：2 组，3 步，总时间 4.0 秒，距离 1.12 米；路线已写入 " +
                           svg.toStdString() + "\n");
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("points=\"0.0,0.0 0.0,360.0\""));
}

TEST(KorvalaCarPreview, RefusesADamagedFile)
{
    QTemporaryDir dir;
    const std::string grp = dir.filePath("cut.grp").toStdString();
    // 100 bytes is the wrong size for a group file, and the expected message is about the size,
    // giving both the actual and the required number.
    std::ofstream(grp, std::ios::binary) << std::string(100, '\0');
    const Finished run =
        RunCar({"--preview", QString::fromStdString(grp), "--route", dir.filePath("cut.svg")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "korvala-car: 无法预览“" + grp + "”：文件大小为 100 字节，应为 468 字节\n");
    // A refused preview must not leave an output file behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("cut.svg")));
}

TEST(KorvalaCarPreview, RefusesWhatIsNoRegularFileOrTooBigAtOnce)
{
    QTemporaryDir dir;
    const std::vector<fileimage::Unreadable> table =
        fileimage::MakeUnreadableScriptFiles(dir.path().toStdString());
    // Guards the loop: with an empty table it would pass without having checked anything.
    ASSERT_EQ(table.size(), 4u);
    for (const fileimage::Unreadable& row : table) {
        const Finished run =
            RunCar({"--preview", QString::fromStdString(row.path), "--route", dir.filePath("out.svg")});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_EQ(run.err, "korvala-car: 无法预览“" + row.path + "”：" + row.reason + "\n");
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("out.svg")));
}

TEST(CarArguments, Utf8StaysAndEveryOtherByteIsKeptApart)
{
    // Each stray byte becomes U+DC80 + byte, a lone surrogate that no UTF-8 yields: two names
    // that differ in a byte never show as the same text.
    struct Case {
        std::string bytes;
        std::u16string text;
    };
    // In the fourth case 0xC3 announces a second byte, but "(" cannot be one, so only 0xC3 is set
    // apart, as U+DCC3, and "(" survives. ED A0 80 would encode a surrogate, which UTF-8 forbids,
    // so its three bytes are kept one by one. The last case is valid and becomes an ordinary
    // surrogate pair.
    for (const Case& c : {Case{"route.svg", u"route.svg"}, Case{"转弯.grp", u"转弯.grp"},
                          Case{"\xB2\xE2.grp", u"\xDCB2\xDCE2.grp"},
                          Case{"a\xC3(\xFF\xED\xA0\x80z", u"a\xDCC3(\xDCFF\xDCED\xDCA0\xDC80z"},
                          Case{"\xF0\x9F\x98\x80", u"\U0001F600"}}) {
        EXPECT_EQ(car::DecodeArgument(c.bytes), QString::fromStdU16String(c.text))
            << testing::PrintToString(c.bytes);
    }
}

TEST(KorvalaCarPreview, NamesThatAreNotUtf8ReachTheFileSystemAsTheyAre)
{
    QTemporaryDir dir;
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    const std::string grp = folder + "/\xB2\xE2\xCA\xD4.grp";  // "测试" in GBK: not UTF-8
    const std::string svg = folder + "/\xFF.svg";
    const Bytes image = fileimage::GroupImage({"g", {{1, 1000}}});
    std::ofstream(grp, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    // QProcess would pass its arguments as UTF-8; the shell hands the bytes over as they are.
    auto octal = [](const std::string& bytes) {
        std::string out;
        // Unsigned matters: a negative char would be widened to int and printed as far more than
        // three octal digits.
        for (unsigned char c : bytes) {
            char e[8];
            std::snprintf(e, sizeof e, "\\%03o", c);
            out += e;
        }
        return QString::fromLatin1(out.c_str());
    };
    // After -c and the script, the shell assigns the rest to $0, $1 and $2. exec replaces the
    // shell with the car, so the exit code and a kill on timeout concern the car itself.
    const Finished run =
        RunCar({"-c", "exec \"$0\" --preview \"$(printf '%b' \"$1\")\" --route \"$(printf '%b' \"$2\")\"",
                KORVALA_CAR_EXE, octal(grp), octal(svg)},
               "/bin/sh");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Opened by the raw byte name, so the file is found only if the car wrote to exactly that
    // name.
    std::ifstream in(svg, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("points=\"0.0,0.0 0.0,500.0\""), std::string::npos);
}

TEST(KorvalaCarOptions, BadOptionsAreRefused)
{
    // Many rows sit just outside a limit: 31 where 30 is the most, 4294967296 where 2^32 - 1 is,
    // and byte 4 of a reply whose bytes are 0 to 3. Others combine options that exclude each
    // other.
    const struct {
        QStringList args;
        const char* message;
    } table[] = {
        {{"--speed", "0"}, "--speed 要的是大于 0 的倍数"},
        {{"--route", "r.txt"}, "--route 要的是以 .svg 或 .png 结尾的文件名"},
        {{"--corrupt-byte", "4"}, "--corrupt-byte 要的是 0 到 3 之间的整数"},
        {{"--drop-ack", "x"}, "--drop-ack 要的是 1 到 1000000 之间的整数"},
        {{"--preview", "a.grp"}, "--preview 需要 --route 文件.svg|.png"},
        {{"--preview", "a.grp", "--route", "a.svg", "/dev/null"}, "--preview 不打开串口，请不要给出设备"},
        {{"/dev/a", "/dev/b"}, "最多只能给出一个设备"},
        {{"--bogus"}, "未知选项 --bogus"},
        {{"--speed"}, "选项 --speed 后面缺少值"},
        {{"--beside", "0,0,800,600"}, "未知选项 --beside"},
        {{"--spread", "-1"}, "--spread 要的是 0 到 30 之间的百分数"},
        {{"--spread", "31"}, "--spread 要的是 0 到 30 之间的百分数"},
        {{"--spread", "3%"}, "--spread 要的是 0 到 30 之间的百分数"},
        {{"--seed", "-7"}, "--seed 要的是 0 到 4294967295 之间的整数"},
        {{"--seed", "4294967296"}, "--seed 要的是 0 到 4294967295 之间的整数"},
        {{"--cars", "0"}, "--cars 要的是 1 到 30 之间的整数"},
        {{"--cars", "31"}, "--cars 要的是 1 到 30 之间的整数"},
        {{"--cars", "2", "/dev/null"}, "--cars 为每辆车各开一个新的伪终端，请不要给出设备"},
        {{"--preview", "a.grp", "--route", "a.svg", "--cars", "2"},
         "--preview 不打开串口，不用 --cars 或 --roster"},
        {{"--cars", "3", "--listen", "127.0.0.1:65534"}, "--listen 的端口加上 --cars 的车数超过了 65535"},
        {{"--roster", ""}, "--roster 要的是一个文件名"},
    };
    for (const auto& row : table) {
        const Finished run = RunCar(QStringList{"--headless"} + row.args);
        EXPECT_EQ(run.exitCode, 2) << row.message;
        // The program's prefix is joined to the message, so the text must follow it directly and
        // not merely turn up somewhere in the usage help.
        EXPECT_NE(run.err.find(std::string("korvala-car: ") + row.message), std::string::npos) << run.err;
    }
}

// --car: a profile that cannot be read stops the car before it serves anything, naming the
// file, line and column, or why the file could not be read.
TEST(KorvalaCarOptions, ACarProfileThatCannotBeReadIsRefused)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath("坏车型.txt");
    {
        std::ofstream out(bad.toStdString());
        // The digits are full-width. The expected column 6 counts characters: one for the move, a
        // space, two for the keyword, a space, then the first digit. In UTF-8 bytes it would be
        // the 12th.
        out << "车型 坏\n前 速度 ５００ 毫米每秒\n";
    }
    const struct {
        QString file;
        std::string message;
    } table[] = {
        {bad, "“" + bad.toStdString() +
                  "”第 2 行第 6 列：“速度”后面应为数字，这里是“５００”（请用半角数字 0 到 9）"},
        {dir.filePath("没有.txt"), "无法读取车型文件“" + dir.filePath("没有.txt").toStdString() + "”："},
        {dir.path(), "无法读取车型文件“" + dir.path().toStdString() + "”：不是普通文件"},
    };
    for (const auto& row : table) {
        const Finished run = RunCar({"--headless", "--car", row.file});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find("korvala-car: " + row.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("KORVALA_COM1"), std::string::npos) << "served: " << run.out;
    }
}

// korvala-car --car FILE --spread --seed: drives by the file's profile, and its headless log
// says each move as the window's ruler does; the same seed gives the same moves.
TEST(KorvalaCar, DrivesAsTheGivenCarAndSaysEachMoveOnItsRuler)
{
    QTemporaryDir dir;
    const QString hidden = dir.filePath("hidden.txt");
    {
        std::ofstream out(hidden.toStdString());
        // Left and right turn at different rates, so a mix-up shows: 800 ms gives 120 × 0.75 = 90
        // degrees to the left but would give 45 at the right's rate.
        out << "车型 隐藏车\n前 速度 400 毫米每秒 延迟 100 毫秒\n后 速度 300 毫米每秒 延迟 100 毫秒\n"
               "左 转速 120 度每秒 延迟 50 毫秒\n右 转速 60 度每秒 延迟 50 毫秒\n"
               "左前 速度 200 毫米每秒 转速 45 度每秒 延迟 0 毫秒\n右前 速度 200 毫米每秒 转速 45 度每秒 "
               "延迟 0 毫秒\n"
               "左后 速度 200 毫米每秒 转速 45 度每秒 延迟 0 毫秒\n右后 速度 200 毫米每秒 转速 45 度每秒 "
               "延迟 0 毫秒\n";
    }
    {
        VirtualCar car(KORVALA_CAR_EXE);
        ASSERT_FALSE(car.Start({"--instant", "--car", hidden}).isEmpty());
        Port port(car.Device());
        // Forward: 400 mm/s for 2600 - 100 ms is 1000 mm, the 100.0 cm expected below.
        port.Write(wire::Frame({{1, 2600}, {4, 800}}));
        EXPECT_EQ(port.Read(4, kLong), wire::kReply);
        EXPECT_FALSE(car.WaitFor("上一步：向前 2600 毫秒，前进 100.0 厘米，转过 0.0 度；位置：x 0.0 厘米，y "
                                 "100.0 厘米，朝向 90.0 度")
                         .empty())
            << car.Log();
        EXPECT_FALSE(car.WaitFor("上一步：向左 800 毫秒，前进 0.0 厘米，转过 90.0 度").empty()) << car.Log();
    }
    std::string moves[2];
    // Each pass starts a new process with the same seed and keeps its first move line; the two
    // lines are compared as a whole after the loop.
    for (std::string& seen : moves) {
        VirtualCar car(KORVALA_CAR_EXE);
        ASSERT_FALSE(car.Start({"--instant", "--car", hidden, "--spread", "3", "--seed", "7"}).isEmpty());
        Port port(car.Device());
        port.Write(wire::Frame({{1, 2600}}));
        EXPECT_EQ(port.Read(4, kLong), wire::kReply);
        seen = car.WaitFor("上一步：");
        EXPECT_FALSE(seen.empty()) << car.Log();
        // Off the profile's 100.0 cm, by a few percent.
        EXPECT_EQ(seen.find("前进 100.0 厘米"), std::string::npos) << seen;
    }
    EXPECT_EQ(moves[0], moves[1]);
}

TEST(KorvalaCarOptions, AListeningAddressInUseIsRefusedInChinese)
{
    QTcpServer taken;
    // Port 0 lets the system choose a free port. The server lives until the test ends, so the
    // address is still taken when the car tries it.
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const QString at = QStringLiteral("127.0.0.1:%1").arg(taken.serverPort());
    const Finished run = RunCar({"--headless", "--listen", at});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "korvala-car: 无法在 " + at.toStdString() + " 上等待连接：地址已被占用\n");
}

// Started as a new user would, without a display: the command line is answered before Qt is up.
TEST(KorvalaCarOptions, HelpAndWrongOptionsNeedNoDisplay)
{
    const struct {
        QStringList args;
        int exitCode;
        const char* out;  // what standard output starts with
        const char* err;  // what standard error contains
    } table[] = {
        {{"--help"}, 0, "用法：korvala-car [选项] [设备]\n", ""},
        {{"-h"}, 0, "用法：korvala-car", ""},
        {{"-platform", "offscreen", "--version"}, 0, "korvala-car 1.0\n", ""},
        {{"--bogus"}, 2, "", "korvala-car: 未知选项 --bogus\n\n用法：korvala-car"},
        {{"--instant", "--route"}, 2, "", "korvala-car: 选项 --route 后面缺少值\n\n用法：korvala-car"},
    };
    for (const auto& row : table) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM goes too, since a test run may set it to a platform without a display,
        // which would hide a need for one.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        p.setProcessEnvironment(env);
        p.start(KORVALA_CAR_EXE, row.args);
        ASSERT_TRUE(p.waitForFinished(30000)) << row.args.join(' ').toStdString();
        const std::string out = p.readAllStandardOutput().toStdString();
        const std::string err = p.readAllStandardError().toStdString();
        // Qt aborts the process when it finds no usable platform, which shows up as a crash and
        // not as an ordinary exit code.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << row.args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), row.exitCode) << row.args.join(' ').toStdString() << err;
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(out.rfind(row.out, 0), 0u) << out;
        EXPECT_NE(err.find(row.err), std::string::npos) << err;
    }
}

}  // namespace
