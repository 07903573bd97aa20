/*
 * Runs the car from the event loop: bytes from the line are decoded into frames, movement frames
 * become queued jobs, and Run works through their steps, waiting on a timer for each unless the
 * car is instant. A finished job sends its reply through a paced output queue and then asks for a
 * throttled route write. A set m_job with an active m_stepTimer means that a step is under way,
 * which is what Abort and Live go by. Abort frames bypass the queue.
 */
#include "car/server.h"

#include <algorithm>
#include <cmath>

#include "route/routefile.h"

namespace car {

CarServer::CarServer(std::unique_ptr<Line> line, CarOptions options, QObject* parent)
    : QObject(parent), m_line(std::move(line)), m_options(options), m_planner(options.faults)
{
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setTimerType(Qt::PreciseTimer);
    // The half millisecond of slack spares a needless extra wait: for a 400 ms step, waking at
    // 399.6 counts as finished, while waking at 399.4 arms the timer once more for 1 ms.
    connect(&m_stepTimer, &QTimer::timeout, this, [this] {
        // A step longer than one timer period is waited for in several.
        if (static_cast<double>(m_stepClock.nsecsElapsed()) / 1e6 < m_stepWallMs - 0.5) {
            ArmStepTimer();
            return;
        }
        CompleteStep();
        Run();
    });
    m_routeTimer.setSingleShot(true);
    connect(&m_routeTimer, &QTimer::timeout, this, &CarServer::WriteRouteNow);
    m_clock.start();
    m_outTimer.setSingleShot(true);
    m_outTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_outTimer, &QTimer::timeout, this, &CarServer::PumpOutput);
    if (m_line) {
        m_notifier = std::make_unique<QSocketNotifier>(m_line->Fd(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &CarServer::OnReadable);
        // A hung-up line stays readable; look again a few times a second instead of spinning.
        m_retryTimer.setSingleShot(true);
        m_retryTimer.setInterval(200);
        connect(&m_retryTimer, &QTimer::timeout, this, [this] { m_notifier->setEnabled(true); });
        m_writeNotifier = std::make_unique<QSocketNotifier>(m_line->Fd(), QSocketNotifier::Write);
        // Off until bytes are left over, because a line that can take bytes would otherwise fire
        // this notifier all the time.
        m_writeNotifier->setEnabled(false);
        connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &CarServer::FlushLine);
        if (m_line->OpenWatchFd() >= 0) {
            m_openNotifier = std::make_unique<QSocketNotifier>(m_line->OpenWatchFd(), QSocketNotifier::Read);
            // OnReadable asks TakeOpened as well, since the two notifiers may fire in either order
            // and the old partial frame has to go before new bytes are decoded.
            connect(m_openNotifier.get(), &QSocketNotifier::activated, this, [this] {
                if (m_line->TakeOpened())
                    LineOpened();
            });
        }
    }
}

CarServer::~CarServer()
{
    // A route write still waiting for its pause would be lost along with the timer.
    FlushRoute();
}

void CarServer::OnReadable()
{
    // An open that came before these bytes ends whatever frame the last session left.
    if (m_line->TakeOpened())
        LineOpened();
    std::vector<std::uint8_t> bytes;
    const Line::ReadResult result = m_line->Read(&bytes);
    // Bytes are handled before the hang-up, as one read may report both. The first bytes after a
    // hang-up count as a new session, so the decoder's partial frame is dropped before they are
    // fed in.
    if (!bytes.empty()) {
        if (m_hungUp) {
            Q_EMIT Warning(QString("线路 %1：又有人使用").arg(QString::fromStdString(m_line->Path())));
            LineOpened();
        }
        m_hungUp = false;
        Receive(bytes);
    }
    // m_hungUp stays set through the retries until bytes arrive, so the warning comes once per
    // hang-up and not every 200 ms.
    if (result == Line::ReadResult::HungUp) {
        if (!m_hungUp)
            Q_EMIT Warning(
                QString("线路 %1：对方没有打开，等待中").arg(QString::fromStdString(m_line->Path())));
        m_hungUp = true;
        m_notifier->setEnabled(false);
        m_retryTimer.start();
    }
}

void CarServer::Receive(const std::vector<std::uint8_t>& bytes)
{
    Receive(bytes, m_clock.elapsed());
}

void CarServer::LineOpened()
{
    // The cut-off frame goes through HandleFrame like a complete one, so it gets a number and
    // shows up in the log.
    std::optional<DecodedFrame> cut = m_decoder.DropPartial();
    ReportNoise();
    if (cut)
        HandleFrame(std::move(*cut));
}

void CarServer::Receive(const std::vector<std::uint8_t>& bytes, std::int64_t nowMs)
{
    for (std::uint8_t b : bytes) {
        std::optional<DecodedFrame> frame = m_decoder.Feed(b, nowMs);
        if (!frame)
            continue;
        // Skipped bytes are reported ahead of the frame that followed them; the call after the
        // loop covers those with no complete frame behind them.
        ReportNoise();
        HandleFrame(std::move(*frame));
    }
    ReportNoise();
}

void CarServer::ReportNoise()
{
    std::vector<std::uint8_t> noise = m_decoder.TakeNoise();
    if (!noise.empty())
        Q_EMIT NoiseSkipped(noise);
}

void CarServer::HandleFrame(DecodedFrame frame)
{
    // Rejected and control frames use up numbers too. A rejected frame gets no reply and leaves
    // the last movement alone.
    const int number = ++m_frames;
    if (!frame.Ok()) {
        Q_EMIT FrameReceived(number, frame, FrameAction::Rejected, 0);
        return;
    }
    // Abort and repeat codes count as control only when they are the frame's sole step; within a
    // longer frame they are queued as part of a movement.
    const bool control = frame.steps.size() == 1;
    if (control && frame.steps[0].code == kAbortCode) {
        Q_EMIT FrameReceived(number, frame, FrameAction::Abort, 0);
        Abort();
        return;
    }
    if (control && frame.steps[0].code == kRepeatCode) {
        // Without an earlier movement no job can be queued or running, so this immediate reply
        // overtakes nothing.
        if (!m_lastMovement) {
            // Nothing to do again: done at once.
            Q_EMIT FrameReceived(number, frame, FrameAction::NothingToRepeat, 0);
            SendReply();
            return;
        }
        Q_EMIT FrameReceived(number, frame, FrameAction::Repeat, m_lastMovement->frame);
        // The job runs under the repeat's own number, and m_lastMovement stays as it is: if frames
        // 4 and 5 both repeat frame 3, both report 3.
        Enqueue({number, m_lastMovement->steps});
    } else {
        Q_EMIT FrameReceived(number, frame, FrameAction::Movement, 0);
        m_lastMovement = Job{number, frame.steps};
        Enqueue(*m_lastMovement);
    }
    Run();
}

// Whether the job drives on is settled here, on arrival, and not when it starts. m_driveOn is
// empty after an abort or a job of several steps, and an empty optional equals no code, so such a
// job begins a new leg.
void CarServer::Enqueue(Job job)
{
    // A burst that waits its turn keeps a leg per frame; so does a car that answers at once.
    job.drivesOn = !m_options.instant && !m_job && m_queue.empty() && job.steps.size() == 1 &&
                   m_driveOn == job.steps[0].code;
    m_queue.push_back(std::move(job));
}

// Loops until a step is waiting on the timer or no work is left. Calling it while a step runs does
// nothing, so HandleFrame can call it after each job it queues.
void CarServer::Run()
{
    while (!m_stepTimer.isActive()) {
        if (!m_job) {
            if (m_queue.empty()) {
                // Outputs go off only once the queue is empty, so jobs that follow one another
                // directly don't make them blink.
                SetOutputs(0);
                return;
            }
            m_job = std::move(m_queue.front());
            m_queue.pop_front();
            m_stepIndex = 0;
            if (!m_job->drivesOn)
                m_route.BeginLeg(m_job->frame);
        }
        // A job without steps ends here at once and still gets its reply.
        if (m_stepIndex >= m_job->steps.size()) {
            FinishJob();
            continue;
        }
        const route::Step step = m_job->steps[m_stepIndex];
        // The route takes in a step only when it ends, so Live needs the starting pose to work out
        // the part driven so far.
        m_stepStart = m_route.GetPose();
        SetOutputs(route::MotionOf(step.code).outputs);
        Q_EMIT StepStarted(m_job->frame, static_cast<int>(m_stepIndex) + 1,
                           static_cast<int>(m_job->steps.size()), step);
        if (m_options.instant) {
            CompleteStep();
            continue;
        }
        m_stepClock.start();
        // A 1000 ms step at speed 2 takes 500 ms of wall time.
        m_stepWallMs = step.durationMs / m_options.speed;
        ArmStepTimer();
    }
}

void CarServer::ArmStepTimer()
{
    // At a very slow speed a step outlasts what one timer can wait.
    constexpr double kLongestWaitMs = 3600.0 * 1000.0;
    // Worked out afresh from the clock on each call, so late wake-ups don't add up. A step of
    // 10,000,000 ms wall time is waited for in pieces of 3,600,000, 3,600,000 and 2,800,000 ms.
    const double left = m_stepWallMs - static_cast<double>(m_stepClock.nsecsElapsed()) / 1e6;
    m_stepTimer.start(static_cast<int>(std::ceil(std::clamp(left, 0.0, kLongestWaitMs))));
}

// Simulated time, not capped: a late timer can push it past the step's duration, so callers take
// the smaller of the two.
double CarServer::StepElapsedMs() const
{
    return static_cast<double>(m_stepClock.nsecsElapsed()) / 1e6 * m_options.speed;
}

void CarServer::CompleteStep()
{
    const route::Step step = m_job->steps[m_stepIndex];
    m_route.AddStep(step);
    // Moved on before the signal, so the index sent is already counted from 1; Abort leaves it in
    // place and adds 1 instead.
    ++m_stepIndex;
    Q_EMIT StepFinished(m_job->frame, static_cast<int>(m_stepIndex), static_cast<int>(m_job->steps.size()),
                        step, m_route.GetPose(), step.durationMs, false);
}

void CarServer::Abort()
{
    if (m_job && m_stepTimer.isActive()) {
        // Stopped before the signal below: with the timer active, Live would add the driven part
        // again to a route that already holds it.
        m_stepTimer.stop();
        const route::Step step = m_job->steps[m_stepIndex];
        // An abort 200 ms into a 1000 ms step at speed 2 records 400 ms as driven.
        const double done = std::min<double>(StepElapsedMs(), step.durationMs);
        m_route.AddPartialStep(step.code, done);
        Q_EMIT StepFinished(m_job->frame, static_cast<int>(m_stepIndex) + 1,
                            static_cast<int>(m_job->steps.size()), step, m_route.GetPose(), done, true);
    }
    // Has to be read before the job and queue are cleared. An idle car still answers the abort but
    // has no new route to write.
    const bool stopped = m_job.has_value() || !m_queue.empty();
    m_driveOn.reset();
    m_job.reset();
    m_queue.clear();
    SetOutputs(0);
    // One reply answers the abort itself; the jobs it dropped get none.
    SendReply();
    if (stopped)
        WriteRoute();
}

void CarServer::FinishJob()
{
    if (m_job->steps.size() == 1)
        m_driveOn = m_job->steps[0].code;
    else
        m_driveOn.reset();
    m_job.reset();
    // The reply goes to the line first: drawing a long route must not hold it back.
    SendReply();
    WriteRoute();
}

void CarServer::SendReply()
{
    ReplyPlan plan = m_planner.Next();
    if (plan.dropped) {
        Q_EMIT ReplySent(plan.number, {}, QString::fromStdString(plan.note));
        return;
    }
    std::vector<std::uint8_t> all;
    for (const Chunk& c : plan.chunks)
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    for (std::size_t i = 0; i < plan.chunks.size(); ++i) {
        Pending p;
        p.chunk = plan.chunks[i];
        p.reply = plan.number;
        // The last chunk carries the whole reply and its note, so ReplySent is emitted once per
        // reply, after its final piece.
        p.last = i + 1 == plan.chunks.size();
        if (p.last) {
            p.replyBytes = all;
            p.note = QString::fromStdString(plan.note);
        }
        m_out.push_back(std::move(p));
    }
    PumpOutput();
}

// Sends chunks strictly in order. While one chunk's pause runs, those behind it wait too,
// including those of later replies.
void CarServer::PumpOutput()
{
    while (!m_out.empty() && !m_outTimer.isActive()) {
        Pending& p = m_out.front();
        // `waited` lets the same chunk through when the timer calls back; without it the pause
        // would start over each time.
        if (p.chunk.pauseMs > 0 && !p.waited) {
            p.waited = true;
            m_outTimer.start(p.chunk.pauseMs);
            return;
        }
        const bool written = !m_line || m_line->Send(p.chunk.bytes);
        if (m_line && m_line->Queued() > 0)
            m_writeNotifier->setEnabled(true);
        // Warns at the first failure of a row; a successful send re-arms the warning.
        if (!written && !m_writeFailed)
            Q_EMIT Warning("线路不再接收字节（对方在读吗？），应答丢失");
        m_writeFailed = !written;
        // Moved out first because pop_front destroys the element `p` refers to.
        Pending done = std::move(p);
        m_out.pop_front();
        if (done.last)
            Q_EMIT ReplySent(done.reply, done.replyBytes, done.note);
    }
}

void CarServer::FlushLine()
{
    m_line->Flush();
    m_writeNotifier->setEnabled(m_line->Queued() > 0);
}

void CarServer::SetOutputs(std::uint8_t outputs)
{
    if (outputs == m_outputs)
        return;
    m_outputs = outputs;
    Q_EMIT OutputsChanged(outputs);
}

std::int64_t CarServer::RouteWritePauseMs(std::int64_t writeMs)
{
    // A 40 ms write gives 250 ms; a 200 ms write gives 600 ms.
    return std::max<std::int64_t>(kRouteIntervalMs, 3 * writeMs);
}

void CarServer::WriteRoute()
{
    if (m_options.routeFile.empty())
        return;
    // Set before the timer check, so a write already scheduled, or FlushRoute, picks up the newest
    // route.
    m_routeBehind = true;
    if (m_routeTimer.isActive())
        return;
    // A long route takes a while to draw: a few times a second is enough to follow it.
    const std::int64_t since = m_sinceRouteWrite.isValid() ? m_sinceRouteWrite.elapsed() : m_routePauseMs;
    // The first write goes ahead at once, as `since` then equals the pause. Later, 150 ms into a
    // pause of 600 ms, the timer is set for the remaining 450 ms.
    if (since >= m_routePauseMs)
        WriteRouteNow();
    else
        m_routeTimer.start(static_cast<int>(m_routePauseMs - since));
}

void CarServer::WriteRouteNow()
{
    if (!m_routeBehind)
        return;
    m_routeBehind = false;
    ++m_routeWrites;
    QElapsedTimer writing;
    writing.start();
    std::string error;
    if (!route::WriteRouteFile(m_route, "korvala-car", m_options.routeFile, &error)) {
        m_routeFailed = true;
        m_routeError = error;
        Q_EMIT Warning(QString::fromStdString(error));
    }
    m_routePauseMs = RouteWritePauseMs(writing.elapsed());
    m_sinceRouteWrite.start();
}

// Skips the pause, and stops the timer because nothing is left for it to write.
bool CarServer::FlushRoute()
{
    m_routeTimer.stop();
    WriteRouteNow();
    return !m_routeFailed;
}

route::LiveState CarServer::Live() const
{
    route::LiveState live;
    live.pose = m_route.GetPose();
    live.outputs = m_outputs;
    if (m_job && m_stepTimer.isActive()) {
        const route::Step step = m_job->steps[m_stepIndex];
        const double done = std::min<double>(StepElapsedMs(), step.durationMs);
        live.group = m_job->frame;
        live.tail.push_back({m_stepStart.x, m_stepStart.y});
        // The tail is rebuilt from the step's start on each call and m_route stays untouched, so
        // this may be called as often as a redraw needs.
        for (const route::Pose& p : route::PathOf(m_stepStart, step.code, done))
            live.tail.push_back({p.x, p.y});
        live.pose = route::Advance(m_stepStart, step.code, done);
    }
    return live;
}

}  // namespace car
