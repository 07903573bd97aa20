// The car's behaviour in-process, bytes handed straight to the server (no line).
#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>

#include "car/log.h"
#include "car/server.h"
#include "car/view.h"
#include "car_testing.h"

namespace {

using cartest::Bytes;

// Records what the server reports.
struct Recorder {
    explicit Recorder(car::CarServer& server)
    {
        QObject::connect(&server, &car::CarServer::FrameReceived,
                         [this](int, const car::DecodedFrame&, car::FrameAction action, int) {
                             actions.push_back(action);
                         });
        QObject::connect(
            &server, &car::CarServer::StepFinished,
            [this](int frame, int, int, car::Step step, const car::Pose&, double doneMs, bool interrupted) {
                steps.push_back({frame, step, doneMs, interrupted});
            });
        QObject::connect(&server, &car::CarServer::OutputsChanged,
                         [this](std::uint8_t o) { outputs.push_back(o); });
        QObject::connect(&server, &car::CarServer::ReplySent,
                         [this](int, const std::vector<std::uint8_t>&, const QString&) { ++replies; });
    }
    struct Done {
        int frame;
        car::Step step;
        double doneMs;
        bool interrupted;
    };
    std::vector<car::FrameAction> actions;
    std::vector<Done> steps;
    std::vector<std::uint8_t> outputs;
    int replies = 0;
};

car::CarOptions Instant()
{
    car::CarOptions o;
    o.instant = true;
    return o;
}

TEST(CarServer, FrameSplitAtEveryOffsetIsCarriedOutOnce)
{
    for (std::size_t cut = 0; cut <= cartest::kForward500.size(); ++cut) {
        car::CarServer server(nullptr, Instant());
        Recorder rec(server);
        server.Receive(Bytes(cartest::kForward500.begin(), cartest::kForward500.begin() + cut));
        server.Receive(Bytes(cartest::kForward500.begin() + cut, cartest::kForward500.end()));
        EXPECT_EQ(rec.actions, std::vector<car::FrameAction>{car::FrameAction::Movement}) << "cut " << cut;
        EXPECT_EQ(rec.replies, 1) << "cut " << cut;
        EXPECT_NEAR(server.GetRoute().GetPose().y, 250, 1e-9) << "cut " << cut;
    }
}

TEST(CarServer, DamagedFrameIsNotCarriedOutNorAnswered)
{
    car::CarServer server(nullptr, Instant());
    Recorder rec(server);
    Bytes bad = cartest::kForward500;
    bad[8] ^= 1;
    server.Receive(bad);
    EXPECT_EQ(rec.actions, std::vector<car::FrameAction>{car::FrameAction::Rejected});
    EXPECT_TRUE(rec.steps.empty());
    EXPECT_EQ(rec.replies, 0);
    EXPECT_EQ(server.FramesReceived(), 1);
}

TEST(CarServer, InterfaceTestMovesOnLowBitsAndLightsEachOutput)
{
    car::CarServer server(nullptr, Instant());
    Recorder rec(server);
    std::vector<car::Step> steps;
    for (int k = 0; k < 8; ++k)
        steps.push_back({static_cast<std::uint16_t>(1 << k), 1000});
    server.Receive(cartest::Frame(steps));
    EXPECT_EQ(rec.steps.size(), 8u);
    EXPECT_EQ(rec.replies, 1);
    // Forward, back, a left and a right turn: home again, facing north.
    EXPECT_NEAR(server.GetRoute().GetPose().x, 0, 1e-9);
    EXPECT_NEAR(server.GetRoute().GetPose().y, 0, 1e-9);
    EXPECT_NEAR(server.GetRoute().GetPose().heading, 90, 1e-9);
    EXPECT_EQ(rec.outputs, (std::vector<std::uint8_t>{1, 2, 4, 8, 0}));
}

TEST(CarServer, RepeatCarriesOutTheLastMovementFrameAgain)
{
    car::CarServer server(nullptr, Instant());
    Recorder rec(server);
    server.Receive(cartest::Frame({{1, 1000}, {4, 1000}}));
    server.Receive(cartest::kRepeat);
    server.Receive(cartest::kRepeat);
    EXPECT_EQ(rec.actions,
              (std::vector<car::FrameAction>{car::FrameAction::Movement, car::FrameAction::Repeat,
                                             car::FrameAction::Repeat}));
    EXPECT_EQ(rec.replies, 3);
    ASSERT_EQ(rec.steps.size(), 6u);
    // Forward then left, three times: a U and a bit.
    EXPECT_NEAR(server.GetRoute().GetPose().x, -500, 1e-6);
    EXPECT_NEAR(server.GetRoute().GetPose().y, 0, 1e-6);
    EXPECT_NEAR(server.GetRoute().GetPose().heading, 0, 1e-6);
    EXPECT_EQ(server.GetRoute().Legs().size(), 3u);
}

TEST(CarServer, RepeatBeforeAnyMovementIsAnsweredAndDoesNothing)
{
    car::CarServer server(nullptr, Instant());
    Recorder rec(server);
    server.Receive(cartest::kAbort);
    server.Receive(cartest::kRepeat);
    EXPECT_EQ(rec.actions,
              (std::vector<car::FrameAction>{car::FrameAction::Abort, car::FrameAction::NothingToRepeat}));
    EXPECT_EQ(rec.replies, 2);
    EXPECT_TRUE(rec.steps.empty());
}

TEST(CarServer, AbortStopsTheStepAtOnceAndDropsWaitingFrames)
{
    car::CarOptions o;
    o.speed = 100;  // a 60 s step would last 600 ms of wall time
    car::CarServer server(nullptr, o);
    Recorder rec(server);
    server.Receive(cartest::Frame({{1, 60000}}));
    server.Receive(cartest::Frame({{2, 1000}}));  // waits its turn
    ASSERT_TRUE(server.Busy());
    EXPECT_EQ(rec.replies, 0);
    server.Receive(cartest::kAbort);
    EXPECT_FALSE(server.Busy());
    EXPECT_EQ(rec.replies, 1);
    ASSERT_EQ(rec.steps.size(), 1u);
    EXPECT_TRUE(rec.steps[0].interrupted);
    EXPECT_LT(rec.steps[0].doneMs, 60000);
    EXPECT_NEAR(server.GetRoute().GetPose().y, rec.steps[0].doneMs / 2, 1e-6);
    // Nothing more happens: the waiting frame was dropped with the aborted one.
    QTest::qWait(150);
    EXPECT_EQ(rec.steps.size(), 1u);
    EXPECT_EQ(rec.replies, 1);
}

TEST(CarServer, FramesWaitingTheirTurnRunInOrderInSimulatedTime)
{
    car::CarOptions o;
    o.speed = 20;
    car::CarServer server(nullptr, o);
    Recorder rec(server);
    server.Receive(cartest::Frame({{1, 1000}}));
    server.Receive(cartest::Frame({{4, 1000}, {1, 1000}}));
    EXPECT_EQ(rec.replies, 0);  // nothing is done before its time
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.replies == 2; }));
    ASSERT_EQ(rec.steps.size(), 3u);
    EXPECT_EQ(rec.steps[0].frame, 1);
    EXPECT_EQ(rec.steps[2].frame, 2);
    EXPECT_NEAR(server.GetRoute().GetPose().x, -500, 1e-6);
    EXPECT_NEAR(server.GetRoute().GetPose().y, 500, 1e-6);
}

TEST(CarWindow, ShowsTheStepInWordsItsOutputsAndTheFrames)
{
    car::CarOptions o;
    o.speed = 1;
    car::CarServer server(nullptr, o);
    car::CarWindow window(&server);
    window.show();
    server.Receive({0x01, 0x02});  // noise is not a frame
    server.Receive(cartest::Frame({{0x20, 60000}}));
    EXPECT_EQ(window.StepShown(), "输出 2 60000 毫秒");
    EXPECT_EQ(window.OutputsShown(), 0x2);
    server.Receive(cartest::kAbort);
    EXPECT_EQ(window.OutputsShown(), 0x0);
    EXPECT_EQ(window.StepShown(), "停车等待");
    server.Receive(cartest::Frame({{1, 60000}}));
    EXPECT_EQ(window.StepShown(), "向前 60000 毫秒");
    const QStringList frames = window.FramesShown();
    ASSERT_EQ(frames.size(), 3);
    EXPECT_TRUE(frames[0].startsWith("帧 1：55 AA 04 00 20 00 60 EA")) << frames[0].toStdString();
    EXPECT_TRUE(frames[1].contains("校验和正确 · 中止"));
    EXPECT_TRUE(frames[2].contains("1 步：向前 60000 毫秒"));
    // The car moves in the window while the step runs.
    const QString before = window.PoseShown();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.PoseShown() != before; }, 3000));
    EXPECT_FALSE(window.grab().isNull());
}

}  // namespace
