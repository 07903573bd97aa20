// The car itself: takes bytes from the line, decodes frames, carries out their steps in
// simulated real time, keeps its pose and route, and answers each frame it carried out
// (or an abort) with a reply, faults applied. Frames that arrive while it is busy wait
// their turn; an abort stops the step in progress at once and drops what was waiting.
// In simulated real time, a single step that reaches an idle car right after a single step
// of the same direction (a live drive from the console) drives on as the same leg.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <optional>
#include <random>

#include "car/decoder.h"
#include "car/faults.h"
#include "car/line.h"
#include "car/ruler.h"
#include "profile/carprofile.h"
#include "route/route.h"

namespace car {

struct CarOptions {
    double speed = 1.0;    // simulated milliseconds per wall millisecond
    bool instant = false;  // carry frames out at once, reply at once
    FaultOptions faults;
    std::string routeFile;  // .svg or .png (file system bytes); empty: none
    // The car it is: how each direction drives, its start lag included.
    profile::CarProfile car = profile::BuiltIn();
    // Each move's speed and turn rate are off their profile's by a random share, drawn anew for
    // every step: normally distributed with this standard deviation, in percent (0: exact),
    // from a generator seeded with `seed`, so that a run can be repeated.
    double spreadPercent = 0.0;
    std::uint32_t seed = 0;
};

// What the car made of a frame, for the log and the window.
enum class FrameAction { Rejected, Movement, Abort, Repeat, NothingToRepeat };

class CarServer : public QObject {
    Q_OBJECT
public:
    // `line` may be null: bytes then come only through Receive().
    CarServer(std::unique_ptr<Line> line, CarOptions options, QObject* parent = nullptr);
    ~CarServer() override;

    // Bytes as they came off the line, now.
    void Receive(const std::vector<std::uint8_t>& bytes);
    // Bytes that came off the line at `nowMs` of a steady clock (tests pass their own).
    void Receive(const std::vector<std::uint8_t>& bytes, std::int64_t nowMs);
    // The other side opened the line afresh: a frame it left unfinished is dropped.
    void LineOpened();

    // Writes the route file now if it is behind; false when writing it failed, now or
    // at any time before.
    bool FlushRoute();
    // Why the route file could not be written the last time it failed (names the file).
    const std::string& RouteError() const { return m_routeError; }
    // Route file writes so far (see RouteWritePauseMs for their spacing).
    int RouteWrites() const { return m_routeWrites; }
    static constexpr int kRouteIntervalMs = 250;
    // The pause after a route write that took `writeMs` before the next may start, counted
    // from the end of that write: at least kRouteIntervalMs, and three times as long as the
    // write, so drawing a long route never takes more than a quarter of the car's time.
    static std::int64_t RouteWritePauseMs(std::int64_t writeMs);

    const route::Route& GetRoute() const { return m_route; }
    // The pose now, the part of the current step driven so far, the lit outputs.
    route::LiveState Live() const;
    bool Busy() const { return m_job.has_value(); }
    // The car it is (its profile).
    const profile::CarProfile& Car() const { return m_options.car; }
    // The last step carried out, whole or cut short; nothing before the first.
    const std::optional<Move>& LastMove() const { return m_lastMove; }
    const Line* GetLine() const { return m_line.get(); }
    int FramesReceived() const { return m_frames; }

Q_SIGNALS:
    void NoiseSkipped(const std::vector<std::uint8_t>& bytes);
    // `repeats` is the number of the frame a repeat carries out again.
    void FrameReceived(int number, const car::DecodedFrame& frame, car::FrameAction action, int repeats);
    void StepStarted(int frame, int index, int count, route::Step step);
    // `doneMs` is less than the step's duration when an abort cut it short.
    void StepFinished(int frame, int index, int count, route::Step step, const route::Pose& pose,
                      double doneMs, bool interrupted);
    void OutputsChanged(std::uint8_t outputs);
    // A reply written in full, or dropped (empty bytes); `note` tells what a fault did.
    void ReplySent(int number, const std::vector<std::uint8_t>& bytes, const QString& note);
    void Warning(const QString& text);

private:
    struct Job {
        int frame = 0;
        std::vector<route::Step> steps;
        bool drivesOn = false;  // continues the leg of the step before
    };
    struct Pending {
        Chunk chunk;
        int reply = 0;
        bool last = false;
        bool waited = false;
        std::vector<std::uint8_t> replyBytes;
        QString note;
    };

    void OnReadable();
    // Reports the bytes the decoder skipped since it was last asked, if any.
    void ReportNoise();
    void HandleFrame(DecodedFrame frame);
    void Run();
    void CompleteStep();
    void Abort();
    void FinishJob();
    void SendReply();
    void PumpOutput();
    void SetOutputs(std::uint8_t outputs);
    void WriteRoute();
    void WriteRouteNow();
    void ArmStepTimer();
    void FlushLine();
    double StepElapsedMs() const;
    // Carries out `ms` of the current step on the route and notes it as the last move.
    void DriveStep(const route::Step& step, double ms);

    std::unique_ptr<Line> m_line;
    CarOptions m_options;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;  // on while replies wait for the line
    std::unique_ptr<QSocketNotifier> m_openNotifier;
    QTimer m_retryTimer;  // re-arms reading after the line hung up
    bool m_hungUp = false;
    QElapsedTimer m_clock;  // when bytes arrived, for the pause inside a frame

    FrameDecoder m_decoder;
    int m_frames = 0;
    std::optional<Job> m_lastMovement;
    std::optional<std::uint16_t> m_driveOn;  // the code of the single step that just ran to its end
    // Queues `job`, noting whether it drives on from the step before.
    void Enqueue(Job job);
    std::deque<Job> m_queue;
    std::optional<Job> m_job;
    std::size_t m_stepIndex = 0;
    route::Pose m_stepStart;
    profile::CarProfile m_stepCar;  // the profile as this step drives it, its error drawn
    std::mt19937 m_random;
    std::optional<Move> m_lastMove;
    route::RouteGroup m_driven;  // every step carried out, for as long as it ran
    QElapsedTimer m_stepClock;
    double m_stepWallMs = 0.0;  // wall time the current step takes at the chosen speed
    QTimer m_stepTimer;
    std::uint8_t m_outputs = 0;
    route::Route m_route;
    QTimer m_routeTimer;
    QElapsedTimer m_sinceRouteWrite;  // since the end of the last write
    std::int64_t m_routePauseMs = 0;  // how long after it the next may start
    std::string m_routeError;
    bool m_routeBehind = false;
    bool m_routeFailed = false;
    int m_routeWrites = 0;

    ReplyPlanner m_planner;
    std::deque<Pending> m_out;
    QTimer m_outTimer;
    bool m_writeFailed = false;
};

}  // namespace car
