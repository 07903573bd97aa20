// The console's drive controller over a network bridge that fails it, each bridge a server of
// the test's own on 127.0.0.1: what the operator is shown (the phase, the run line, the
// failure's words naming the port as given, the group 执行 would go on from), and that no
// connection is made behind the operator's back.
#include <QtCore/qtestsupport_core.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/drivecontroller.h"
#include "script/gbk.h"
#include "tests/support/net_support.h"
#include "tests/support/script_fixture.h"
#include "tests/support/serial_support.h"

namespace {

constexpr short kPort = 4;

struct FaultCase {
    const char* name;
    bool telnet;
    std::optional<BridgeFault> fault;  // none: a listener whose queue is full, which answers nothing
    const char* runLine;               // once the run has ended
    const char* says;                  // in the failure's message
    int resumeAt;                      // the group 执行 offers to go on from; -1: none offered
};

void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class NetworkRun : public ScriptTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    void TearDown() override
    {
        m_drive.reset();
        ::unsetenv("KORVALA_COM4");
        ScriptTest::TearDown();
    }
    // The console's controller on COM4, which names `address`.
    void Use(const QString& address)
    {
        ::setenv("KORVALA_COM4", address.toUtf8().constData(), 1);
        m_drive = std::make_unique<CDriveController>(*program, *group, *single);
        m_drive->SetPort(kPort);
        QObject::connect(
            m_drive.get(), &CDriveController::Failure,
            [this](CommError::Reason, const QString& message) { m_failures.push_back(message); });
    }
    std::string RunLine() const { return GbkToUtf8(m_drive->RunStatus()); }

    std::unique_ptr<CDriveController> m_drive;
    std::vector<QString> m_failures;
};

TEST_P(NetworkRun, EndsAsTheOperatorMustSeeIt)
{
    const FaultCase& c = GetParam();
    for (const auto& [code, ms] : Steps{{1, 100}, {2, 100}}) {
        single->Compose(code, ms);
        ASSERT_NE(single->AddToProgram(), "");
    }
    const QByteArray first = FrameOf({{1, 100}});
    std::optional<FaultyBridge> bridge;
    std::optional<FullBacklog> nobody;
    if (c.fault) {
        bridge.emplace(c.telnet, *c.fault, first.size(), 4 << 20);
        Use(bridge->Address());
    } else {
        nobody.emplace();
        Use(nobody->Address());
    }
    const QString address = bridge ? bridge->Address() : nobody->Address();

    ASSERT_EQ(m_drive->Execute(), DriveResult::Sent);
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Running);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (bridge)
                bridge->Serve();
            return m_drive->Snapshot().phase == DrivePhase::Idle && !m_failures.empty();
        },
        15000))
        << "still " << RunLine();
    QTest::qWait(100);  // a second report would come within this

    EXPECT_EQ(RunLine(), c.runLine);
    ASSERT_EQ(m_failures.size(), 1u);
    const QString& said = m_failures[0];
    EXPECT_TRUE(said.contains(QStringLiteral("COM4（网络串口 %1）").arg(address))) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << said.toStdString();
    EXPECT_FALSE(m_drive->PortOpen());
    EXPECT_TRUE(m_drive->ExecuteEnabled());
    EXPECT_EQ(m_drive->ResumePoint().value_or(-1), c.resumeAt);
    if (bridge) {
        EXPECT_EQ(bridge->Connections(), 1) << "nothing reconnects behind the operator's back";
        if (c.fault == BridgeFault::RefuseComPort || c.fault == BridgeFault::Confirm9600) {
            EXPECT_TRUE(bridge->Received().isEmpty()) << "the line was never set: no frame went out";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetworkRun,
    ::testing::Values(
        FaultCase{"NoiseThenClose", false, BridgeFault::NoiseThenClose, "已断开，运行已停止",
                  "已断开：对方关闭了连接", 0},
        FaultCase{"HalfAnswerThenClose", true, BridgeFault::HalfAnswerThenClose, "已断开，运行已停止",
                  "已断开", 0},
        FaultCase{"HalfAnswerThenReset", false, BridgeFault::HalfAnswerThenReset, "已断开，运行已停止",
                  "已断开", 0},
        FaultCase{"ResetMidFrame", true, BridgeFault::ResetMidFrame, "已断开，运行已停止", "已断开", 0},
        FaultCase{"OptionTogglingFlood", true, BridgeFault::TogglingNeverReading, "已断开，运行已停止",
                  "没有接收", 0},
        FaultCase{"RefuseComPort", true, BridgeFault::RefuseComPort, "串口出错，运行已停止", "不接受串口选项",
                  0},
        FaultCase{"Confirm9600", true, BridgeFault::Confirm9600, "串口出错，运行已停止",
                  "对方确认的是 9600 波特", 0},
        FaultCase{"FullBacklog", false, std::nullopt, "串口出错，运行已停止", "超时：3 秒内没有应答", 0}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A telnet bridge that floods options it was refused once, and never reads: nothing more is
// owed to it, so the run waits for its answer as on any line, the window's loop keeps turning
// through the flood, and 中止 ends the run at once.
TEST_F(NetworkRun, OptionFloodFromAPeerThatNeverReadsLeavesTheRunToItsAbort)
{
    single->Compose(1, 100);
    ASSERT_NE(single->AddToProgram(), "");
    BridgePeer bridge(true);
    Use(bridge.Address());
    ASSERT_EQ(m_drive->Execute(), DriveResult::Sent);
    const QByteArray first = FrameOf({{1, 100}});
    ASSERT_EQ(bridge.Take(first.size()), first);
    bridge.StopReading();

    int ticks = 0;
    QTimer tick;
    tick.setInterval(50);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start();
    QElapsedTimer flooding;
    flooding.start();
    (void)QTest::qWaitFor(
        [&] {
            bridge.Flood(OptionRequests(), 4 << 20);
            return flooding.elapsed() > 1500;
        },
        5000);
    EXPECT_GT(ticks, 5) << "the loop stood still under the flood";
    EXPECT_EQ(m_drive->Snapshot().phase, DrivePhase::Running);
    EXPECT_TRUE(m_failures.empty()) << m_failures.front().toStdString();

    m_drive->Abort();
    EXPECT_EQ(RunLine(), "已中止");
    EXPECT_TRUE(m_drive->ExecuteEnabled());
    EXPECT_EQ(bridge.Connections(), 1);
}

}  // namespace
