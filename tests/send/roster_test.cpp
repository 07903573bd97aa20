// korvala-send --roster as a class would run it: a class of virtual cars (korvala-car --cars
// N, each car on a pseudo-terminal of its own), and a bridge of the test's own on 127.0.0.1
// for the car whose link misbehaves. What each car's line carries, in order; never how fast.
#include <QFile>

#include <signal.h>

#include "send_fixture.h"
#include "tests/support/net_support.h"

namespace {

const char kProgram[] = "程序 三组\n组 一\n  向前 300\n组 二\n  向左 200\n组 三\n  向右 100\n";

class RosterSendTest : public SendFixture {
protected:
    void TearDown() override
    {
        m_class.Stop();
        SendFixture::TearDown();
    }
    static void Write(const QString& name, const QByteArray& text)
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // Cars 红队, 蓝队, 绿队 on the ports given, in r.txt.
    static void WriteRoster(const QStringList& ports)
    {
        static const char* const kNames[] = {"红队", "蓝队", "绿队"};
        QByteArray text = "车队 测试\n";
        for (qsizetype i = 0; i < ports.size(); ++i)
            text += QByteArray("车 ") + kNames[i] + "  端口 " + ports[i].toUtf8() + "\n";
        Write(QStringLiteral("r.txt"), text);
    }
    // A class of `n` virtual cars in one process; each car's device, in order.
    QStringList StartClass(int n, QStringList args)
    {
        args << "--cars" << QString::number(n);
        EXPECT_FALSE(m_class.Start(args).isEmpty()) << m_class.Log();
        QStringList devices;
        for (int car = 1; car <= n; ++car) {
            devices << m_class.DeviceOf(car);
            EXPECT_FALSE(devices.back().isEmpty()) << m_class.Log();
        }
        return devices;
    }
    // What virtual car `n` (1-based) has logged so far, one frame an item, joined for the
    // failure's message.
    std::string Frames(int n)
    {
        return m_class.Frames(QStringLiteral("%1号车：").arg(n)).join('|').toStdString();
    }
    qsizetype FrameCount(int n) { return m_class.Frames(QStringLiteral("%1号车：").arg(n)).size(); }
    static QStringList Groups(std::initializer_list<int> which)
    {
        static const QByteArray kFrames[] = {FrameOf({{1, 300}}), FrameOf({{4, 200}}), FrameOf({{8, 100}})};
        QStringList frames;
        for (int g : which)
            frames << Hex(kFrames[g - 1]);
        return frames;
    }
    static std::string Joined(const QStringList& frames) { return frames.join('|').toStdString(); }

    VirtualCar m_class{QStringLiteral(KORVALA_CAR_EXE)};
};

// Each car gets its own run and only its own: the link check's abort frame first (the start
// times every link), then its groups, 蓝队 from its own --from.
TEST_F(RosterSendTest, EveryCarReceivesExactlyItsProgramsFrames)
{
    Write(QStringLiteral("p.txt"), kProgram);
    WriteRoster(StartClass(3, {"--instant"}));
    const Outcome r = Send({"--roster", "r.txt", "--from", "蓝队=2", "p.txt"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QString check = Hex(kAbort);
    const QStringList want[] = {QStringList{check} + Groups({1, 2, 3}), QStringList{check} + Groups({2, 3}),
                                QStringList{check} + Groups({1, 2, 3})};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return FrameCount(i + 1) >= want[i].size(); }));
        EXPECT_EQ(Frames(i + 1), Joined(want[i])) << "car " << i + 1;
    }
    for (const char* line : {"红队：执行完毕：3 组", "蓝队：执行完毕：2 组", "绿队：执行完毕：3 组"})
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(line))) << r.out.toStdString();
}

TEST_F(RosterSendTest, ASignalDuringAClassRunPutsTheAbortFrameLastOnEveryCar)
{
    Write(QStringLiteral("long.txt"), "程序 长\n组 一\n  向前 20000\n组 二\n  向后 500\n");
    WriteRoster(StartClass(3, {}));
    QProcess send;
    StartSend(send, {"--roster", "r.txt", "long.txt"});
    // Every car is driving its first group (after the link check's frame).
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(QTest::qWaitFor([&] { return FrameCount(n) >= 2; })) << "car " << n;
    ::kill(static_cast<pid_t>(send.processId()), SIGTERM);
    const Outcome r = Finish(send);
    EXPECT_EQ(r.status, 143) << r.err.toStdString();
    const QStringList want = {Hex(kAbort), Hex(FrameOf({{1, 20000}})), Hex(kAbort)};
    for (int n = 1; n <= 3; ++n) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return FrameCount(n) >= want.size(); }));
        EXPECT_EQ(Frames(n), Joined(want)) << "car " << n;
    }
}

// One car's link stalls (its bridge takes every frame and never answers) or floods (its
// bridge sends noise without end and never answers): the other two cars run their whole
// programs, and are done before the stalled car is given up.
struct FaultCase {
    const char* name;
    bool flood;
};

class OneBadBridge : public RosterSendTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(OneBadBridge, LeavesTheOtherCarsToTheirOwnPace)
{
    Write(QStringLiteral("p.txt"), kProgram);
    BridgePeer bridge(false);
    WriteRoster(QStringList{bridge.Address()} + StartClass(2, {"--instant"}));
    QByteArray received;
    bool flooding = false;
    const Outcome r = Send({"--roster", "r.txt", "--timeout", "1", "p.txt"}, [&] {
        received += bridge.TakeAll(0);
        if (GetParam().flood && !flooding && bridge.Connected()) {
            bridge.Flood(QByteArray("\x13\x55\xAA", 3));
            flooding = true;
        }
    });
    EXPECT_EQ(r.status, 6) << "the worst car's: no answer\n" << r.err.toStdString();
    const QStringList want = QStringList{Hex(kAbort)} + Groups({1, 2, 3});
    for (int n = 1; n <= 2; ++n) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return FrameCount(n) >= want.size(); }));
        EXPECT_EQ(Frames(n), Joined(want)) << "virtual car " << n;
    }
    // The stalled car: its check, its first group, the abort frame when it was given up, and
    // once more at the exit (the first one was never answered).
    EXPECT_EQ(Hex(received).toStdString(), Hex(kAbort + FrameOf({{1, 300}}) + kAbort + kAbort).toStdString());
    const qsizetype blue = r.out.indexOf(QStringLiteral("蓝队：执行完毕：3 组"));
    const qsizetype green = r.out.indexOf(QStringLiteral("绿队：执行完毕：3 组"));
    const qsizetype red = r.out.indexOf(QStringLiteral("红队：小车没有应答，已中止"));
    ASSERT_GE(blue, 0) << r.out.toStdString();
    ASSERT_GE(green, 0) << r.out.toStdString();
    ASSERT_GE(red, 0) << r.out.toStdString();
    EXPECT_LT(blue, red);
    EXPECT_LT(green, red);
}

INSTANTIATE_TEST_SUITE_P(Faults, OneBadBridge,
                         ::testing::Values(FaultCase{"Stall", false}, FaultCase{"Flood", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A car that cannot be opened is named before anything moves (the link check's abort frame
// moves nothing): no car starts, or with --start-others the others do; the exit status is
// the worst car's.
TEST_F(RosterSendTest, ACarThatCannotBeOpenedIsNamedBeforeAnythingMoves)
{
    Write(QStringLiteral("p.txt"), kProgram);
    // A class of two, the first in the roster (a class of one logs as a single car does).
    const QStringList ports = {StartClass(2, {"--instant"}).front(),
                               QStringLiteral("/dev/korvala-no-such-car")};
    WriteRoster(ports);
    Outcome r = Send({"--roster", "r.txt", "p.txt"});
    EXPECT_EQ(r.status, 4);
    EXPECT_TRUE(r.err.contains(QStringLiteral("蓝队：")) && r.err.contains(ports[1])) << r.err.toStdString();
    EXPECT_EQ(Frames(1), Hex(kAbort).toStdString()) << "nothing moved";

    r = Send({"--roster", "r.txt", "--start-others", "p.txt"});
    EXPECT_EQ(r.status, 4) << r.err.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return FrameCount(1) >= 5; }));
    EXPECT_EQ(Frames(1), Joined(QStringList{Hex(kAbort), Hex(kAbort)} + Groups({1, 2, 3})));
}

}  // namespace
