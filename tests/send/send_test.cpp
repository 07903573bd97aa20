// korvala-send as its users run it: against the virtual car on a pseudo-terminal, with
// damaged files, a car that never answers, an interrupt mid-run, and its dry run.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "link/portlister.h"
#include "link/portmap.h"
#include "link/portsettings.h"
#include "link/porttexts.h"
#include "send_fixture.h"

namespace {

// Writes program and group files with the console's own list operations, in a fresh folder,
// and runs korvala-send there.
class SendTest : public SendFixture {
protected:
    // Three groups: a saved two-step group "pair", then two single commands.
    void WriteThreeGroups(const std::string& name)
    {
        AddCommand(1, 500);
        AddCommand(2, 300);
        group->Save("pair");
        ASSERT_NE(group->AddToProgram(), "");
        single->Compose(4, 200);
        ASSERT_NE(single->AddToProgram(), "");
        single->Compose(9, 50);
        ASSERT_NE(single->AddToProgram(), "");
        program->Save(Gbk(name));
    }
    static const std::vector<QByteArray>& ThreeFrames()
    {
        static const std::vector<QByteArray> frames = {FrameOf({{1, 500}, {2, 300}}), FrameOf({{4, 200}}),
                                                       FrameOf({{9, 50}})};
        return frames;
    }
};

TEST_F(SendTest, ThreeGroupsArriveByteExactAndEachIsAcknowledged)
{
    WriteThreeGroups("巡逻");
    const QString port = StartCar({"--instant"});
    const Outcome r = Send({"--port", port, "--log", "wire.log", QStringLiteral("巡逻.rmc")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();

    QStringList want;
    for (const QByteArray& frame : ThreeFrames())
        want << Hex(frame);
    EXPECT_TRUE(QTest::qWaitFor([&] { return CarFrames().size() >= 3; }));
    EXPECT_EQ(CarFrames(), want);

    // Standard output is no terminal here: one plain line per group.
    // Standard output is no terminal here: one plain line per group, then how the run ended.
    EXPECT_TRUE(
        r.out.startsWith(QStringLiteral("第 1/3 组：pair（800 毫秒）\n第 2/3 组：向左 200 毫秒（200 毫秒）\n"
                                        "第 3/3 组：右前 50 毫秒（50 毫秒）\n执行完毕：3 组，用时 0:0")))
        << r.out.toStdString();
    EXPECT_EQ(r.out.count('\n'), 4) << r.out.toStdString();

    QFile log(QStringLiteral("wire.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts))
        lines << line.mid(24);  // after the timestamp
    EXPECT_EQ(lines, (QStringList{"发送 " + want[0] + "  第 1 组的帧", "接收 AA 55 02 00  应答",
                                  "发送 " + want[1] + "  第 2 组的帧", "接收 AA 55 02 00  应答",
                                  "发送 " + want[2] + "  第 3 组的帧", "接收 AA 55 02 00  应答"}));
}

// On a terminal: the bar is redrawn in place and ends full, with nothing remaining, though the
// car acknowledged every group long before its time was up.
TEST_F(SendTest, OnATerminalTheBarEndsFullWithNothingRemaining)
{
    WriteThreeGroups("巡逻");
    const QString port = StartCar({"--instant"});
    PtyPeer terminal(true);
    QProcess send;
    send.setStandardOutputFile(QString::fromStdString(terminal.Path()));
    StartSend(send, {"--port", port, QStringLiteral("巡逻.rmc")});
    const Outcome r = Finish(send);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QString shown = QString::fromUtf8(terminal.TakeAll(0));

    // The last bar, then the line that says how the run ended.
    const qsizetype end = shown.lastIndexOf(QStringLiteral("\n执行完毕：3 组，用时 "));
    ASSERT_GT(end, 0) << shown.toStdString();
    const QString lastBar = shown.left(end).section(QLatin1Char('\r'), -1);
    static const QRegularExpression full(
        QStringLiteral("^\\[#{24}\\] 第 3/3 组 右前 50 毫秒  已用 \\d+:\\d\\d  剩余约 0:00\x1b\\[K$"));
    EXPECT_TRUE(full.match(lastBar).hasMatch()) << lastBar.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("\r["))) << shown.toStdString();
}

TEST_F(SendTest, AGroupGoesAsOneFrameAndQuietPrintsNothing)
{
    AddCommand(8, 700);
    AddCommand(5, 100);
    group->Save("turn");
    const QString port = StartCar({"--instant"});
    const Outcome r = Send({"--quiet", "--port", port, "turn.grp"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !CarFrames().isEmpty(); }));
    EXPECT_EQ(CarFrames(), QStringList{Hex(FrameOf({{8, 700}, {5, 100}}))});
}

TEST_F(SendTest, AProgramAsTextSendsTheFramesOfItsRmc)
{
    WriteThreeGroups("巡逻");
    // The same program written by hand, the third command in its short form; the stored
    // texts are not sent, so they may be anything.
    QFile text(QStringLiteral("巡逻.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write(
        "# 三组\n程序 巡逻\n组 pair\n  向前 500\n  向后 300 \"退\"\n组 g2\n  左 200\n组 g3\n  右前 50\n");
    text.close();

    const QString port = StartCar({"--instant"});
    int frames = 0;
    for (const char* file : {"巡逻.rmc", "巡逻.txt"}) {
        const Outcome r = Send({"--port", port, QString::fromUtf8(file)});
        EXPECT_EQ(r.status, 0) << file << r.err.toStdString();
        frames += 3;
        EXPECT_TRUE(QTest::qWaitFor([&] { return CarFrames().size() >= frames; })) << file;
    }
    QStringList want;
    for (const QByteArray& frame : ThreeFrames())
        want << Hex(frame);
    EXPECT_EQ(CarFrames(), want + want) << "the text sends what its .rmc sends";

    // A group as text goes as one frame, as a .grp does.
    QFile turn(QStringLiteral("turn.txt"));
    ASSERT_TRUE(turn.open(QIODevice::WriteOnly));
    turn.write("向右 700\n左前 100\n");
    turn.close();
    const Outcome dry = Send({"--dry-run", "turn.txt"});
    EXPECT_EQ(dry.status, 0) << dry.err.toStdString();
    EXPECT_TRUE(dry.out.contains(QStringLiteral("帧：") + Hex(FrameOf({{8, 700}, {5, 100}}))))
        << dry.out.toStdString();
}

TEST_F(SendTest, AWrongTextIsRefusedWithItsLineBeforeAnyPortIsOpened)
{
    QFile text(QStringLiteral("bad.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("程序 p\n组 g\n  向前 500\n  向上 100\n");
    text.close();
    const Outcome r = Send({"--port", "/dev/no-such-korvala-port", "bad.txt"});
    EXPECT_EQ(r.status, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("“bad.txt”第 4 行第 3 列：方向应为"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}

TEST_F(SendTest, ACarThatDoesNotAnswerGivesTheTimeoutStatus)
{
    WriteThreeGroups("p");
    const QString port = StartCar({"--instant", "--drop-ack", "1"});
    const Outcome r = Send({"--port", port, "--timeout", "1", "p.rmc"});
    EXPECT_EQ(r.status, 6) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("没有应答"))) << r.err.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return CarFrames().size() >= 2; }));
    EXPECT_EQ(CarFrames(), (QStringList{Hex(ThreeFrames()[0]), Hex(kAbort)}))
        << "nothing is resent; the car is told to stop";
}

// Refused exactly as the console's load refuses it, and before any port is opened: the port
// named here does not exist, which would give status 4 had it been tried.
struct DamagedFile {
    const char* name;
    const char* file;
    std::function<void(QByteArray&)> damage;  // applied to a good three-group program
    const char* says;
};

void PrintTo(const DamagedFile& c, std::ostream* os)
{
    *os << c.name;
}

class DamagedFiles : public SendTest, public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(DamagedFiles, AreRefusedBeforeAnyPortIsOpened)
{
    WriteThreeGroups("good");
    QFile good(QStringLiteral("good.rmc"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    QByteArray image = good.readAll();
    if (GetParam().damage) {
        GetParam().damage(image);
        QFile bad(QString::fromUtf8(GetParam().file));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write(image);
    }
    const Outcome r = Send({"--port", "/dev/no-such-korvala-port", QString::fromUtf8(GetParam().file)});
    EXPECT_EQ(r.status, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(GetParam().says))) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFiles,
    ::testing::Values(
        DamagedFile{"Missing", "absent.rmc", nullptr, "文件不存在"},
        DamagedFile{"Truncated", "short.rmc", [](QByteArray& b) { b.chop(1); }, "文件大小为"},
        DamagedFile{"TooManyGroups", "many.rmc", [](QByteArray& b) { b[32] = char(101); }, "超过 100"},
        DamagedFile{"GroupOfThirteen", "thirteen.rmc", [](QByteArray& b) { b[36 + 32] = char(13); },
                    "超过 12"},
        DamagedFile{"GroupOfWrongSize", "g.grp", [](QByteArray& b) { b.truncate(400); }, "文件大小为"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendTest, StopSignalsMidRunSendTheAbortFrameLastAndExit128PlusTheSignal)
{
    single->Compose(1, 20000);  // long enough to be interrupted while the car drives it
    ASSERT_NE(single->AddToProgram(), "");
    single->Compose(2, 500);
    ASSERT_NE(single->AddToProgram(), "");
    program->Save("long");

    for (auto [signal, status] : {std::pair{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGQUIT, 131}}) {
        SCOPED_TRACE(signal);
        // A car of its own each time: the answer to one abort must not meet the next run.
        m_car.Stop();
        const QString port = StartCar({});
        QProcess send;
        StartSend(send, {"--port", port, "long.rmc"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !CarFrames().isEmpty(); }));
        ::kill(static_cast<pid_t>(send.processId()), signal);
        const Outcome r = Finish(send);
        EXPECT_EQ(r.status, status) << r.err.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return CarFrames().size() >= 2; }));
        EXPECT_EQ(CarFrames(), (QStringList{Hex(FrameOf({{1, 20000}})), Hex(kAbort)}));
    }
}

// The car answers late; the run that gave up on it is over, and its answers wait on the line
// when the next send opens the port. They must not move the new run on.
TEST_F(SendTest, ASecondSendIsNotMovedOnByTheFirstOnesLateAnswers)
{
    single->Compose(1, 50);
    ASSERT_NE(single->AddToProgram(), "");
    single->Compose(2, 50);
    ASSERT_NE(single->AddToProgram(), "");
    program->Save("two");
    const QString port = StartCar({"--instant", "--ack-delay", "1500"});
    // Held open, never read, between the two sends: a terminal that nobody has open drops what
    // comes in, where an adapter's own buffer keeps it for the next opening.
    const int holder = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0) << std::strerror(errno);
    const auto release = qScopeGuard([holder] { ::close(holder); });

    const Outcome first = Send({"--port", port, "--timeout", "1", "two.rmc"});
    ASSERT_EQ(first.status, 6) << first.err.toStdString();
    // Group 1's answer and the abort's, both after the first send gave up.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return CarFrames().size() >= 2 &&
                   QString::fromStdString(m_car.Log()).count(QStringLiteral("应答 ")) >= 2;
        },
        10000));

    const Outcome second = Send({"--port", port, "--log", "wire.log", "two.rmc"});
    EXPECT_EQ(second.status, 0) << second.err.toStdString();
    QFile log(QStringLiteral("wire.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    auto lineWith = [&](const QString& text) {
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].contains(text))
                return i;
        return qsizetype(-1);
    };
    const qsizetype group1 = lineWith(QStringLiteral("第 1 组的帧"));
    const qsizetype answer = lineWith(QStringLiteral(" 接收 "));
    const qsizetype group2 = lineWith(QStringLiteral("第 2 组的帧"));
    EXPECT_GE(group1, 0) << lines.join('\n').toStdString();
    EXPECT_GT(answer, group1) << "nothing from before counts" << lines.join('\n').toStdString();
    EXPECT_GT(group2, answer) << "group 2 waits for group 1's own answer" << lines.join('\n').toStdString();
    // The car answers 1.5 s after a frame (its timer may fire a little early, never a second
    // early): group 2 going out within a second of group 1 took an old answer for group 1's.
    const auto at = [&](qsizetype line) {
        return QDateTime::fromString(lines.value(line).left(23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    };
    ASSERT_TRUE(at(group1).isValid() && at(group2).isValid()) << lines.join('\n').toStdString();
    EXPECT_GE(at(group1).msecsTo(at(group2)), 1000) << lines.join('\n').toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return CarFrames().size() >= 4; }));
    EXPECT_EQ(CarFrames(), (QStringList{Hex(FrameOf({{1, 50}})), Hex(kAbort), Hex(FrameOf({{1, 50}})),
                                        Hex(FrameOf({{2, 50}}))}));
}

// korvala-send prog.rmc | head -1: the progress has nowhere to go, the run goes on to its end.
TEST_F(SendTest, AClosedOutputPipeStillEndsWithEveryFrameSent)
{
    WriteThreeGroups("p");
    const QString port = StartCar({"--instant", "--ack-delay", "300"});
    QProcess send;
    StartSend(send, {"--port", port, "p.rmc"});
    ASSERT_TRUE(send.waitForReadyRead(10000));
    send.closeReadChannel(QProcess::StandardOutput);
    const Outcome r = Finish(send);
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return CarFrames().size() >= 3; }));
    EXPECT_EQ(CarFrames(),
              (QStringList{Hex(ThreeFrames()[0]), Hex(ThreeFrames()[1]), Hex(ThreeFrames()[2])}));
}

TEST_F(SendTest, TheCarGoingAwayMidRunHasItsOwnStatus)
{
    single->Compose(1, 20000);
    ASSERT_NE(single->AddToProgram(), "");
    program->Save("long");
    const QString port = StartCar({});
    QProcess send;
    StartSend(send, {"--port", port, "long.rmc"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !CarFrames().isEmpty(); }));
    m_car.Stop();  // its end of the pseudo-terminal closes with it
    const Outcome r = Finish(send);
    EXPECT_EQ(r.status, 5) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("已断开"))) << r.err.toStdString();
}

// The car goes away while it drives group 2: korvala-send says where to go on, and --from
// that group sends it and the rest to the car back on a new line, nothing before it.
TEST_F(SendTest, ARunCutShortSaysWhereToGoOnAndFromGoesOnThere)
{
    single->Compose(1, 50);
    ASSERT_NE(single->AddToProgram(), "");
    single->Compose(2, 20000);
    ASSERT_NE(single->AddToProgram(), "");
    single->Compose(4, 50);
    ASSERT_NE(single->AddToProgram(), "");
    program->Save("cut");
    const QString first = StartCar({});
    QProcess send;
    StartSend(send, {"--port", first, "cut.rmc"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return CarFrames().size() >= 2; }));
    m_car.Stop();
    const Outcome cut = Finish(send);
    EXPECT_EQ(cut.status, 5) << cut.err.toStdString();
    EXPECT_TRUE(cut.err.contains(QStringLiteral("运行在第 2 组中断")) && cut.err.contains("--from 2"))
        << cut.err.toStdString();

    const QString second = StartCar({"--instant"});
    const Outcome resumed = Send({"--port", second, "--from", "2", "cut.rmc"});
    EXPECT_EQ(resumed.status, 0) << resumed.err.toStdString();
    EXPECT_TRUE(
        resumed.out.startsWith(QStringLiteral("第 2/3 组：向后 20000 毫秒（20000 毫秒）\n第 3/3 组：向左 50 "
                                              "毫秒（50 毫秒）\n执行完毕：2 组，用时 0:")))
        << resumed.out.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return CarFrames().size() >= 2; }));
    EXPECT_EQ(CarFrames(), (QStringList{Hex(FrameOf({{2, 20000}})), Hex(FrameOf({{4, 50}}))}));

    const Outcome beyond = Send({"--port", second, "--from", "4", "cut.rmc"});
    EXPECT_EQ(beyond.status, 2);
    EXPECT_TRUE(beyond.err.contains(QStringLiteral("只有 3 组"))) << beyond.err.toStdString();
}

TEST_F(SendTest, DryRunOpensNoPortAndMatchesTheGoldenText)
{
    WriteThreeGroups("巡逻");
    const Outcome r = Send({"--dry-run", "--port", "/dev/no-such-korvala-port", QStringLiteral("巡逻.rmc")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    QFile golden(QStringLiteral(KORVALA_SEND_GOLDEN "/dryrun.txt"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(r.out, QString::fromUtf8(golden.readAll()));

    // From a later group, as --from would run it: said, and the groups before it left out.
    const Outcome from = Send({"--dry-run", "--from", "3", QStringLiteral("巡逻.rmc")});
    EXPECT_EQ(from.status, 0) << from.err.toStdString();
    EXPECT_TRUE(
        from.out.startsWith(QStringLiteral("从第 3 组开始（--from 3）：前 2 组不发送。\n第 3/3 组：")))
        << from.out.toStdString();
    EXPECT_FALSE(from.out.contains(QStringLiteral("第 1/3 组"))) << from.out.toStdString();
    EXPECT_TRUE(from.out.contains(QStringLiteral("（1 组）"))) << from.out.toStdString();
}

// A car that is not the built-in one: 400 mm/s forward and 300 mm/s back after 100 ms, the
// diagonals at 200 mm/s without lag.
const char kGivenCar[] =
    "车型 红色小车\n"
    "前 速度 400 毫米每秒 延迟 100 毫秒\n后 速度 300 毫米每秒 延迟 100 毫秒\n"
    "左 转速 120 度每秒 延迟 50 毫秒\n右 转速 60 度每秒 延迟 50 毫秒\n"
    "左前 速度 200 毫米每秒 转速 45 度每秒 延迟 0 毫秒\n右前 速度 200 毫米每秒 转速 45 度每秒 延迟 0 毫秒\n"
    "左后 速度 200 毫米每秒 转速 45 度每秒 延迟 0 毫秒\n右后 速度 200 毫米每秒 转速 45 度每秒 延迟 0 毫秒\n";

// --dry-run --car: the listing ends with the totals on that car, of what it lists; a profile
// that cannot be read is refused as a file is, before anything is listed.
TEST_F(SendTest, DryRunGivesTheTotalsOnAGivenCar)
{
    WriteThreeGroups("巡逻");
    {
        QFile car(QStringLiteral("红色小车.txt"));
        ASSERT_TRUE(car.open(QIODevice::WriteOnly));
        car.write(kGivenCar);
    }
    // 前 500 ms: 160 mm; 后 300 ms: 60 mm; 左 200 ms turns in place; 右前 50 ms: 10 mm.
    const Outcome all =
        Send({"--dry-run", "--car", QStringLiteral("红色小车.txt"), QStringLiteral("巡逻.rmc")});
    EXPECT_EQ(all.status, 0) << all.err.toStdString();
    EXPECT_TRUE(all.out.endsWith(QStringLiteral("）\n按车型“红色小车”：总时间 1.1 秒，距离 0.23 米\n")))
        << all.out.toStdString();
    const Outcome from = Send(
        {"--dry-run", "--from", "2", "--car", QStringLiteral("红色小车.txt"), QStringLiteral("巡逻.rmc")});
    EXPECT_TRUE(from.out.endsWith(QStringLiteral("按车型“红色小车”：总时间 0.2 秒，距离 0.01 米\n")))
        << from.out.toStdString();

    {
        QFile bad(QStringLiteral("坏.txt"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("车型 坏\n前 速度 -5 毫米每秒\n");
    }
    for (const QString& file : {QStringLiteral("坏.txt"), QStringLiteral("没有.txt")}) {
        const Outcome refused = Send({"--dry-run", "--car", file, QStringLiteral("巡逻.rmc")});
        EXPECT_EQ(refused.status, 3) << refused.err.toStdString();
        EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
        EXPECT_TRUE(refused.err.contains(file)) << refused.err.toStdString();
    }
    EXPECT_TRUE(Send({"--dry-run", "--car", QStringLiteral("坏.txt"), QStringLiteral("巡逻.rmc")})
                    .err.contains(QStringLiteral("第 2 行第 6 列：“速度”后面应为数字")));
}

struct BadCall {
    const char* name;
    QStringList args;
    const char* says;
};

void PrintTo(const BadCall& c, std::ostream* os)
{
    *os << c.name;
}

class BadCalls : public SendTest, public ::testing::WithParamInterface<BadCall> {};

TEST_P(BadCalls, GiveTheUsageStatus)
{
    WriteThreeGroups("p");
    const Outcome r = Send(GetParam().args);
    EXPECT_EQ(r.status, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(GetParam().says))) << r.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, BadCalls,
    ::testing::Values(
        BadCall{"NoFile", {}, "没有给出文件"}, BadCall{"TwoFiles", {"p.rmc", "q.rmc"}, "只能给出一个文件"},
        BadCall{"UnknownOption", {"--fast", "p.rmc"}, "korvala-send: 未知选项 --fast。"},
        BadCall{"UnknownOptionWithValue", {"--fast=2", "p.rmc"}, "korvala-send: 未知选项 --fast。"},
        BadCall{"PortBeyond8", {"--port", "COM9", "p.rmc"}, "COM9"},
        BadCall{"FromZero", {"--from", "0", "p.rmc"}, "--from 0"},
        BadCall{"TimeoutZero", {"--timeout", "0", "p.rmc"}, "--timeout 0"},
        BadCall{"TimeoutMissing", {"p.rmc", "--timeout"}, "选项 --timeout 后面缺少值"},
        BadCall{"NotAProgram", {"p.bin"}, "不是 .rmc、.grp 或 .txt 文件"},
        BadCall{"CarWithoutDryRun", {"--car", "c.txt", "p.rmc"}, "--car 只与 --dry-run 或路线文件一起使用"},
        BadCall{"CarMissingItsFile", {"--dry-run", "p.rmc", "--car"}, "选项 --car 后面缺少值"},
        BadCall{"LogUnwritable", {"--log", "no/such/folder/wire.log", "p.rmc"}, "无法写入日志"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendTest, PortRefusedHasItsOwnStatus)
{
    WriteThreeGroups("p");
    const Outcome r = Send({"--port", "/dev/no-such-korvala-port", "p.rmc"});
    EXPECT_EQ(r.status, 4) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("设备不存在"))) << r.err.toStdString();
    // The device given is what the message names; no COM number, no window menu.
    EXPECT_TRUE(r.err.contains(QStringLiteral("/dev/no-such-korvala-port"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("COM"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("串口设置"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("No such"))) << r.err.toStdString();
}

// A COM number with no device: the message says how a terminal gives it one, or mends the
// variable that gave it this one, never the console's window menu.
TEST_F(SendTest, AComNumberWithoutADeviceSaysHowToGiveItOne)
{
    WriteThreeGroups("p");
    struct Case {
        const char* how;    // where COM5's device comes from
        const char* says;   // what the message asks for
        const char* never;  // and does not
    };
    for (const Case c :
         {Case{"saved", "也可以设置环境变量 KORVALA_COM5 为设备名，或用 --port 直接指定设备", "改正"},
          Case{"environment", "这个设备由环境变量 KORVALA_COM5 指定：请改正它，或用 --port",
               "也可以设置环境变量"}}) {
        if (std::strcmp(c.how, "saved") == 0)
            ASSERT_TRUE(SavePortAssignments({{5, "/dev/no-such-korvala-port"}}));
        else
            ::setenv("KORVALA_COM5", "/dev/no-such-korvala-port", 1);
        const Outcome r = Send({"--port", "COM5", "p.rmc"});
        ::unsetenv("KORVALA_COM5");
        ASSERT_TRUE(SavePortAssignments({}));
        EXPECT_EQ(r.status, 4) << c.how << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("COM5（设备 /dev/no-such-korvala-port）")))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << c.how << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QString::fromUtf8(c.never))) << c.how << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("窗口菜单"))) << r.err.toStdString();
    }
}

// Nothing would be sent, so no port is opened and no device need be there.
TEST_F(SendTest, AnEmptyProgramOpensNoPortAndSucceeds)
{
    QFile empty(QStringLiteral("empty.rmc"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.write(QByteArray(sizeof(ProgramRecord), '\0'));
    empty.close();
    const Outcome r = Send({"--port", "/dev/no-such-korvala-port", "empty.rmc"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("没有发送任何内容"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("no-such-korvala-port"))) << r.err.toStdString();
}

// The golden text is this listing on a machine where Qt finds no serial port; elsewhere the
// lines of the environment and of the saved assignment are still exactly these.
TEST_F(SendTest, ListPortsSaysWhatEachComNumberMeansAndWhy)
{
    ASSERT_TRUE(SavePortAssignments({{5, "/dev/serial/by-id/usb-Gone_Adapter-if00-port0"}}));
    ::setenv("KORVALA_COM3", "/dev/pts/7", 1);
    const Outcome r = Send({"--list-ports"});
    const QString console = PortListing(CurrentPortMap()).join('\n') + '\n';
    ::unsetenv("KORVALA_COM3");
    ASSERT_TRUE(SavePortAssignments({}));

    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, console) << "the mapping the console uses, under the same settings";
    QFile file(QStringLiteral(KORVALA_SEND_GOLDEN "/listports.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString golden = QString::fromUtf8(file.readAll());
    if (CSystemPortLister().Ports().empty()) {
        EXPECT_EQ(r.out, golden);
    } else {
        const QStringList lines = r.out.split('\n');
        const QStringList expected = golden.split('\n');
        ASSERT_EQ(lines.size(), expected.size()) << r.out.toStdString();
        EXPECT_EQ(lines[2], expected[2]);
        EXPECT_EQ(lines[4], expected[4]);
    }
}

// --check, the link check: the abort frame alone, its answer timed, and a status for each way
// it can end. The virtual car holds its answer back by --ack-delay, or never gives one.
struct LinkCheckCase {
    const char* name;
    QStringList car;   // the virtual car's options; empty: no car
    QStringList args;  // after --check --port PORT
    int status;
    const char* says;  // on standard output for a result, else on standard error; null: nothing said
};

void PrintTo(const LinkCheckCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinkCheck : public SendTest, public ::testing::WithParamInterface<LinkCheckCase> {};

TEST_P(LinkCheck, SendsTheAbortFrameAloneAndEndsInItsStatus)
{
    const LinkCheckCase& c = GetParam();
    const QString port = c.car.isEmpty() ? QStringLiteral("/dev/no-such-korvala-port") : StartCar(c.car);
    const Outcome r = Send(QStringList{"--check", "--port", port} + c.args);
    EXPECT_EQ(r.status, c.status) << r.out.toStdString() << r.err.toStdString();
    const QString said = c.status == 0 || c.status == 6 ? r.out : r.err;
    if (c.says)
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << said.toStdString();
    else
        EXPECT_TRUE(r.out.isEmpty() && r.err.isEmpty()) << r.out.toStdString() << r.err.toStdString();
    if (c.car.isEmpty() || c.status == 2)
        return;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !CarFrames().isEmpty(); }));
    EXPECT_EQ(CarFrames(), QStringList{Hex(kAbort)}) << "the abort frame, once, and nothing else";
    if (c.status == 0 && c.says) {
        // The car held its answer back 400 ms: the time shown is at least that.
        const QRegularExpressionMatch m =
            QRegularExpression(
                QStringLiteral("^%1：小车应答：(\\d+) 毫秒\n$").arg(QRegularExpression::escape(port)))
                .match(r.out);
        ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
        EXPECT_GE(m.captured(1).toInt(), 400);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkCheck,
    ::testing::Values(LinkCheckCase{"Answered", {"--ack-delay", "400"}, {}, 0, "小车应答："},
                      LinkCheckCase{"NoAnswer", {"--drop-ack", "1"}, {}, 6, "小车没有应答（3 秒）"},
                      LinkCheckCase{"QuietSaysNothing", {"--instant"}, {"--quiet"}, 0, nullptr},
                      LinkCheckCase{"NoSuchPort", {}, {}, 4, "设备不存在"},
                      LinkCheckCase{"TakesNoFile", {"--instant"}, {"p.rmc"}, 2, "--check 只检查连接"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendTest, HelpListsEveryExitStatus)
{
    const Outcome r = Send({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* status : {"\n  0 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  5 ", "\n  6 ", "\n  129 ",
                               "\n  130 ", "\n  131 ", "\n  143 "})
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(status))) << status << r.out.toStdString();
    for (const char* option : {"--version", "-v"}) {
        const Outcome v = Send({option});
        EXPECT_EQ(v.status, 0) << option;
        EXPECT_TRUE(v.out.startsWith(QStringLiteral("korvala-send "))) << v.out.toStdString();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The user's saved serial settings reach neither the tests nor the programs they start.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
