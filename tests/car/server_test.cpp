// The car's behaviour in-process, bytes handed straight to the server (no line).
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QtCore/qtestsupport_core.h>
#include <QtWidgets/qtestsupport_widgets.h>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include "car/log.h"
#include "car/server.h"
#include "car/view.h"
#include "desktop/placement.h"
#include "tests/support/wire.h"

namespace {

using wire::Bytes;

// Records what the server reports.
struct Recorder {
    explicit Recorder(car::CarServer& server)
    {
        QObject::connect(&server, &car::CarServer::FrameReceived,
                         [this](int, const car::DecodedFrame&, car::FrameAction action, int) {
                             actions.push_back(action);
                         });
        QObject::connect(&server, &car::CarServer::StepFinished,
                         [this](int frame, int, int, route::Step step, const route::Pose&, double doneMs,
                                bool interrupted) {
                             steps.push_back({frame, step, doneMs, interrupted});
                         });
        QObject::connect(&server, &car::CarServer::OutputsChanged,
                         [this](std::uint8_t o) { outputs.push_back(o); });
        QObject::connect(&server, &car::CarServer::ReplySent,
                         [this](int, const std::vector<std::uint8_t>&, const QString&) { ++replies; });
    }
    struct Done {
        int frame;
        route::Step step;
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
    for (std::size_t cut = 0; cut <= wire::kForward500.size(); ++cut) {
        car::CarServer server(nullptr, Instant());
        Recorder rec(server);
        server.Receive(Bytes(wire::kForward500.begin(), wire::kForward500.begin() + cut));
        server.Receive(Bytes(wire::kForward500.begin() + cut, wire::kForward500.end()));
        EXPECT_EQ(rec.actions, std::vector<car::FrameAction>{car::FrameAction::Movement}) << "cut " << cut;
        EXPECT_EQ(rec.replies, 1) << "cut " << cut;
        EXPECT_NEAR(server.GetRoute().GetPose().y, 250, 1e-9) << "cut " << cut;
    }
}

TEST(CarServer, DamagedFrameIsNotCarriedOutNorAnswered)
{
    car::CarServer server(nullptr, Instant());
    Recorder rec(server);
    Bytes bad = wire::kForward500;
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
    std::vector<route::Step> steps;
    for (int k = 0; k < 8; ++k)
        steps.push_back({static_cast<std::uint16_t>(1 << k), 1000});
    server.Receive(wire::Frame(steps));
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
    server.Receive(wire::Frame({{1, 1000}, {4, 1000}}));
    server.Receive(wire::kRepeat);
    server.Receive(wire::kRepeat);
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
    server.Receive(wire::kAbort);
    server.Receive(wire::kRepeat);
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
    server.Receive(wire::Frame({{1, 60000}}));
    server.Receive(wire::Frame({{2, 1000}}));  // waits its turn
    ASSERT_TRUE(server.Busy());
    EXPECT_EQ(rec.replies, 0);
    server.Receive(wire::kAbort);
    EXPECT_FALSE(server.Busy());
    EXPECT_EQ(rec.replies, 1);
    ASSERT_EQ(rec.steps.size(), 1u);
    EXPECT_TRUE(rec.steps[0].interrupted);
    EXPECT_LT(rec.steps[0].doneMs, 60000);
    EXPECT_NEAR(server.GetRoute().GetPose().y, rec.steps[0].doneMs / 2, 1e-6);
    // Nothing more happens: the waiting frame was dropped with the aborted one, so the next
    // thing carried out is a frame sent after the abort (frames run in the order they came).
    server.Receive(wire::Frame({{4, 100}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.replies == 2; }));
    ASSERT_EQ(rec.steps.size(), 2u);
    EXPECT_EQ(rec.steps[1].step.code, 4);
    EXPECT_EQ(rec.steps[1].frame, 4) << "frames 1 and 2 dropped, 3 the abort";
}

TEST(CarServer, FramesWaitingTheirTurnRunInOrderInSimulatedTime)
{
    car::CarOptions o;
    o.speed = 20;
    car::CarServer server(nullptr, o);
    Recorder rec(server);
    server.Receive(wire::Frame({{1, 1000}}));
    server.Receive(wire::Frame({{4, 1000}, {1, 1000}}));
    EXPECT_EQ(rec.replies, 0);  // nothing is done before its time
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.replies == 2; }));
    ASSERT_EQ(rec.steps.size(), 3u);
    EXPECT_EQ(rec.steps[0].frame, 1);
    EXPECT_EQ(rec.steps[2].frame, 2);
    EXPECT_NEAR(server.GetRoute().GetPose().x, -500, 1e-6);
    EXPECT_NEAR(server.GetRoute().GetPose().y, 500, 1e-6);
}

TEST(CarServer, PauseInsideAFrameDropsWhatCameBeforeIt)
{
    const Bytes header = {0x55, 0xAA, 0x30, 0x00};  // promises 12 steps that never come
    const struct {
        const char* name;
        std::int64_t gapMs;  // between the header and a good frame
        std::vector<car::FrameAction> actions;
        int replies;
    } table[] = {
        // Within a frame's pace the good frame's bytes are taken as the promised steps.
        {"close behind", car::FrameDecoder::kMaxPauseMs, {}, 0},
        {"after a pause",
         car::FrameDecoder::kMaxPauseMs + 1,
         {car::FrameAction::Rejected, car::FrameAction::Movement},
         1},
    };
    for (const auto& row : table) {
        car::CarServer server(nullptr, Instant());
        Recorder rec(server);
        server.Receive(header, 1000);
        server.Receive(wire::kForward500, 1000 + row.gapMs);
        EXPECT_EQ(rec.actions, row.actions) << row.name;
        EXPECT_EQ(rec.replies, row.replies) << row.name;
    }
}

TEST(CarServer, LineOpenedAfreshDropsAPartialFrame)
{
    car::CarServer server(nullptr, Instant());
    Recorder rec(server);
    server.Receive({0x55, 0xAA, 0x30, 0x00, 0x01}, 0);
    server.LineOpened();
    server.Receive(wire::kForward500, 1);
    EXPECT_EQ(rec.actions,
              (std::vector<car::FrameAction>{car::FrameAction::Rejected, car::FrameAction::Movement}));
    EXPECT_EQ(rec.replies, 1);
}

TEST(CarServer, ConsoleReopeningThePortStartsAfresh)
{
    std::string error;
    std::unique_ptr<car::Line> line = car::Line::OpenPty(&error);
    ASSERT_TRUE(line) << error;
    const std::string path = line->Path();
    const int carFd = line->Fd();
    car::CarServer server(std::move(line), Instant());
    Recorder rec(server);
    auto open = [&] { return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); };
    auto write = [](int fd, const Bytes& b) {
        return ::write(fd, b.data(), b.size()) == static_cast<ssize_t>(b.size());
    };
    // Everything written has been read by the car.
    auto taken = [carFd] {
        pollfd p{carFd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    };

    int fd = open();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(write(fd, {0x55, 0xAA, 0x30, 0x00, 0x01}));  // promises 12 steps; the console closes
    ASSERT_TRUE(QTest::qWaitFor(taken));
    ::close(fd);
    fd = open();
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(write(fd, wire::kForward500));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.replies == 1; })) << rec.actions.size() << " frames";
    ::close(fd);
    EXPECT_EQ(rec.actions,
              (std::vector<car::FrameAction>{car::FrameAction::Rejected, car::FrameAction::Movement}));
}

TEST(CarServer, RouteFileOfABurstIsWrittenOnceNowAndOnceLater)
{
    QTemporaryDir dir;
    car::CarOptions o = Instant();
    o.routeFile = dir.filePath("route.svg").toStdString();
    car::CarServer server(nullptr, o);
    server.Receive(wire::Repeated(wire::kForward500, 300));
    // The first frame is drawn at once; the other 299 wait for the next turn together.
    EXPECT_EQ(server.RouteWrites(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.RouteWrites() == 2; }));
    QFile file(dir.filePath("route.svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("data-group=\"300\""));
    EXPECT_TRUE(server.FlushRoute());
    EXPECT_EQ(server.RouteWrites(), 2) << "nothing new to draw";
}

TEST(CarServer, RouteWritesPauseAtLeastThreeTimesAsLongAsTheyTake)
{
    const struct {
        std::int64_t writeMs, pauseMs;
    } table[] = {{0, 250}, {83, 250}, {84, 252}, {400, 1200}, {20000, 60000}};
    for (const auto& row : table)
        EXPECT_EQ(car::CarServer::RouteWritePauseMs(row.writeMs), row.pauseMs) << row.writeMs;
}

// A long drive: the route file grows large, yet each frame's reply goes out before the
// drawing of that frame starts, so the car answers within the frame's due time however
// long a drawing takes; and the file still ends up holding every frame.
TEST(CarServer, LongRouteDrawingNeverHoldsARepliesBack)
{
    QTemporaryDir dir;
    car::CarOptions o = Instant();
    o.routeFile = dir.filePath("route.svg").toStdString();
    car::CarServer server(nullptr, o);
    std::vector<route::Step> arcs;
    for (int i = 0; i < 12; ++i)
        arcs.push_back({static_cast<std::uint16_t>(i % 2 ? 0x0005 : 0x000A), 4000});
    const Bytes frame = wire::Frame(arcs);
    server.Receive(wire::Repeated(frame, 120));

    std::vector<int> writesAtReply;
    QObject::connect(&server, &car::CarServer::ReplySent,
                     [&](int, const std::vector<std::uint8_t>&, const QString&) {
                         writesAtReply.push_back(server.RouteWrites());
                     });
    // Each frame comes right after the drawing of the one before, as a console's would once
    // drawing takes longer than the car's steps.
    const int frames = 3;
    for (int n = 0; n < frames; ++n) {
        const int writesBefore = server.RouteWrites();
        server.Receive(frame);
        ASSERT_EQ(writesAtReply.size(), static_cast<std::size_t>(n + 1))
            << "answered within the frame's pass";
        EXPECT_EQ(writesAtReply.back(), writesBefore) << "frame " << n << " waited for a drawing";
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.RouteWrites() > writesBefore; }, 60000));
    }
    ASSERT_TRUE(server.FlushRoute()) << server.RouteError();
    QFile file(dir.filePath("route.svg"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("data-group=\"123\""));
}

TEST(CarServer, RouteFileThatCannotBeWrittenIsReported)
{
    QTemporaryDir dir;
    car::CarOptions o = Instant();
    o.routeFile = dir.filePath("gone/route.svg").toStdString();
    car::CarServer server(nullptr, o);
    QStringList warnings;
    QObject::connect(&server, &car::CarServer::Warning, [&](const QString& w) { warnings << w; });
    server.Receive(wire::kForward500);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].toStdString(), "无法写入“" + o.routeFile + "”：文件不存在");
    EXPECT_FALSE(server.FlushRoute());
    EXPECT_EQ(server.RouteError(), warnings[0].toStdString());
}

TEST(CarServer, RepliesNobodyReadsAreQueuedUpToABoundWithoutWaiting)
{
    std::string error;
    std::unique_ptr<car::Line> line = car::Line::OpenPty(&error);
    ASSERT_TRUE(line) << error;
    const std::string path = line->Path();
    const car::Line* held = line.get();
    car::CarServer server(std::move(line), Instant());
    QStringList warnings;
    QObject::connect(&server, &car::CarServer::Warning, [&](const QString& w) { warnings << w; });

    // Far more replies than the terminal and the queue hold together; nobody reads them.
    const int frames = 30000;
    server.Receive(wire::Repeated(wire::kForward500,
                                  frames));  // a line that waited for a reader would take minutes here
    EXPECT_EQ(server.FramesReceived(), frames);
    EXPECT_LE(held->Queued(), car::Line::kMaxQueuedBytes);
    EXPECT_GT(held->Queued(), car::Line::kMaxQueuedBytes - 4);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains("应答丢失")) << warnings[0].toStdString();

    // The console comes back: what was queued arrives, whole replies only.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Bytes got;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::uint8_t buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            got.insert(got.end(), buffer, buffer + n);
        return held->Queued() == 0 && got.size() % 4 == 0 && got.size() > car::Line::kMaxQueuedBytes;
    }));
    ::close(fd);
    EXPECT_LT(got.size(), 4u * frames) << "the bound dropped some";
    for (std::size_t at = 0; at < got.size(); at += 4)
        ASSERT_EQ(Bytes(got.begin() + at, got.begin() + at + 4), wire::kReply) << "at " << at;
}

TEST(CarWindow, KeepsTheNewestFramesOnly)
{
    car::CarServer server(nullptr, Instant());
    car::CarWindow window(&server);
    const int frames = car::CarWindow::kFramesShown + 50;
    for (int i = 0; i < frames; ++i)
        server.Receive(wire::kForward500);
    const QStringList shown = window.FramesShown();
    ASSERT_EQ(shown.size(), car::CarWindow::kFramesShown);
    EXPECT_TRUE(shown.front().startsWith(QString("帧 %1：").arg(frames - car::CarWindow::kFramesShown + 1)));
    EXPECT_TRUE(shown.back().startsWith(QString("帧 %1：").arg(frames)));
}

// Each row of the frame list is as high as its own entry: after a frame of twelve steps, which
// wraps to several lines, an abort's row is not as high as that one. Narrow, as beside the
// console on a small screen, the route goes above the list.
TEST(CarWindow, EachFrameRowIsAsHighAsItsEntry)
{
    car::CarServer server(nullptr, Instant());
    car::CarWindow window(&server);
    window.FitWidth(desktop::kCarLeast.width());
    window.resize(desktop::kCarLeast.width(), 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    server.Receive(wire::kAbort);
    const wire::Steps twelve(12, {1, 100});
    server.Receive(wire::Frame(twelve));
    server.Receive(wire::kAbort);
    auto* list = window.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    const auto height = [&](int row) { return list->visualItemRect(list->item(row)).height(); };
    EXPECT_GT(height(1), height(0)) << "the long frame wraps";
    EXPECT_EQ(height(2), height(0)) << "the abort after it keeps its own height";
    EXPECT_LE(window.width(), desktop::kCarLeast.width());
}

TEST(CarWindow, ShowsTheStepInWordsItsOutputsAndTheFrames)
{
    car::CarOptions o;
    o.speed = 1;
    car::CarServer server(nullptr, o);
    car::CarWindow window(&server);
    window.show();
    server.Receive({0x01, 0x02});  // noise is not a frame
    server.Receive(wire::Frame({{0x20, 60000}}));
    EXPECT_EQ(window.StepShown(), "输出 2 60000 毫秒");
    EXPECT_EQ(window.OutputsShown(), 0x2);
    server.Receive(wire::kAbort);
    EXPECT_EQ(window.OutputsShown(), 0x0);
    EXPECT_EQ(window.StepShown(), "停车等待");
    server.Receive(wire::Frame({{1, 60000}}));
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

// A live drive from the console: one single-step frame after another, each sent when the one
// before was answered. They drive on as one leg; anything else starts a new one.
TEST(CarServer, SingleStepsOfOneDirectionDriveOnAsOneLeg)
{
    car::CarOptions fast;
    fast.speed = 1000;
    car::CarServer server(nullptr, fast);
    Recorder seen(server);
    const struct {
        std::vector<route::Step> steps;  // empty: the abort frame
        std::size_t legs;
    } script[] = {
        {{{1, 200}}, 1},
        {{{1, 200}}, 1},
        {{{1, 200}}, 1},  // driving on
        {{{8, 200}}, 2},
        {{{8, 200}}, 2},  // another direction
        {{}, 2},
        {{{8, 200}}, 3},  // after an abort
        {{{8, 100}, {8, 100}}, 4},
        {{{8, 200}}, 5},  // a frame of two steps is a leg of its own
    };
    int i = 0;
    for (const auto& s : script) {
        // Each frame goes out once the one before is answered, as the console sends them.
        server.Receive(s.steps.empty() ? wire::kAbort : wire::Frame(s.steps));
        ++i;
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.replies == i; }));
        EXPECT_EQ(server.GetRoute().Legs().size(), s.legs) << "after frame " << i;
    }
    // The first of a burst reaches an idle car and drives on; those that wait their turn
    // while it is busy are legs of their own.
    server.Receive(wire::Repeated(wire::Frame({{8, 200}}), 3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.replies == i + 3; }));
    EXPECT_EQ(server.GetRoute().Legs().size(), 7u);
    EXPECT_EQ(server.GetRoute().Steps(), 12);
    EXPECT_DOUBLE_EQ(server.GetRoute().TotalMs(), 2200.0);
}

TEST(CarWindow, LiveDriveShowsNoStopBetweenSteps)
{
    car::CarServer server(nullptr, Instant());
    car::CarWindow window(&server);
    server.Receive(wire::Frame({{1, 200}}));
    EXPECT_EQ(window.StepShown(), "向前 200 毫秒") << "answered, and the next step may come at once";
    server.Receive(wire::Frame({{1, 200}}));
    EXPECT_EQ(window.StepShown(), "向前 200 毫秒");
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.StepShown() == "停车等待"; }, 3000))
        << "no next step: the car is shown waiting";
}

}  // namespace
