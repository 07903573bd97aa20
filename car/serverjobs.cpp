// The car's jobs: each frame decoded becomes a job of steps, queued behind the one in progress,
// each step timed in simulated real time; an abort cuts the step short and drops the queue.
#include "car/server.h"

#include <algorithm>
#include <cmath>

namespace car {

void CarServer::HandleFrame(DecodedFrame frame)
{
    const int number = ++m_frames;
    if (!frame.Ok()) {
        Q_EMIT FrameReceived(number, frame, FrameAction::Rejected, 0);
        return;
    }
    const bool control = frame.steps.size() == 1;
    if (control && frame.steps[0].code == kAbortCode) {
        Q_EMIT FrameReceived(number, frame, FrameAction::Abort, 0);
        Abort();
        return;
    }
    if (control && frame.steps[0].code == kRepeatCode) {
        if (!m_lastMovement) {
            // Nothing to do again: done at once.
            Q_EMIT FrameReceived(number, frame, FrameAction::NothingToRepeat, 0);
            SendReply();
            return;
        }
        Q_EMIT FrameReceived(number, frame, FrameAction::Repeat, m_lastMovement->frame);
        Enqueue({number, m_lastMovement->steps});
    } else {
        Q_EMIT FrameReceived(number, frame, FrameAction::Movement, 0);
        m_lastMovement = Job{number, frame.steps};
        Enqueue(*m_lastMovement);
    }
    Run();
}

void CarServer::Enqueue(Job job)
{
    // A burst that waits its turn keeps a leg per frame; so does a car that answers at once.
    job.drivesOn = !m_options.instant && !m_job && m_queue.empty() && job.steps.size() == 1 &&
                   m_driveOn == job.steps[0].code;
    m_queue.push_back(std::move(job));
}

void CarServer::Run()
{
    while (!m_stepTimer.isActive()) {
        if (!m_job) {
            if (m_queue.empty()) {
                SetOutputs(0);
                return;
            }
            m_job = std::move(m_queue.front());
            m_queue.pop_front();
            m_stepIndex = 0;
            if (!m_job->drivesOn)
                m_route.BeginLeg(m_job->frame);
        }
        if (m_stepIndex >= m_job->steps.size()) {
            FinishJob();
            continue;
        }
        const route::Step step = m_job->steps[m_stepIndex];
        m_stepStart = m_route.GetPose();
        m_stepCar = m_options.car;
        if (m_options.spreadPercent > 0) {
            // Within three standard deviations, and never backwards.
            std::normal_distribution<double> share(0.0, m_options.spreadPercent / 100.0);
            const auto factor = [&] {
                const double limit = 3 * m_options.spreadPercent / 100.0;
                return std::max(0.05, 1.0 + std::clamp(share(m_random), -limit, limit));
            };
            const double speedFactor = factor();
            m_stepCar = profile::WithMoveError(m_options.car, step.code, speedFactor, factor());
        }
        SetOutputs(route::MotionOf(step.code).outputs);
        Q_EMIT StepStarted(m_job->frame, static_cast<int>(m_stepIndex) + 1,
                           static_cast<int>(m_job->steps.size()), step);
        if (m_options.instant) {
            CompleteStep();
            continue;
        }
        m_stepClock.start();
        m_stepWallMs = step.durationMs / m_options.speed;
        ArmStepTimer();
    }
}

void CarServer::ArmStepTimer()
{
    // At a very slow speed a step outlasts what one timer can wait.
    constexpr double kLongestWaitMs = 3600.0 * 1000.0;
    const double left = m_stepWallMs - static_cast<double>(m_stepClock.nsecsElapsed()) / 1e6;
    m_stepTimer.start(static_cast<int>(std::ceil(std::clamp(left, 0.0, kLongestWaitMs))));
}

double CarServer::StepElapsedMs() const
{
    return static_cast<double>(m_stepClock.nsecsElapsed()) / 1e6 * m_options.speed;
}

void CarServer::DriveStep(const route::Step& step, double ms)
{
    const route::Pose from = m_route.GetPose();
    const double mm = profile::DistanceOf(m_stepCar, step.code, ms);
    m_route.AddMoved(profile::PathOf(m_stepCar, from, step.code, ms),
                     profile::Advance(m_stepCar, from, step.code, ms), ms, mm);
    m_lastMove = Move{step, ms, mm, profile::TurnOf(m_stepCar, step.code, ms)};
    // How far off a car of the profile may be after the steps driven so far, as the console's
    // route preview draws it for a program of them: the error drawn into this move is one such.
    m_driven.steps.push_back({step.code, static_cast<std::uint16_t>(std::lround(ms))});
    m_route.SetErrorBand(profile::ErrorBandOf(m_options.car, {m_driven}));
}

void CarServer::CompleteStep()
{
    const route::Step step = m_job->steps[m_stepIndex];
    DriveStep(step, step.durationMs);
    ++m_stepIndex;
    Q_EMIT StepFinished(m_job->frame, static_cast<int>(m_stepIndex), static_cast<int>(m_job->steps.size()),
                        step, m_route.GetPose(), step.durationMs, false);
}

void CarServer::Abort()
{
    if (m_job && m_stepTimer.isActive()) {
        m_stepTimer.stop();
        const route::Step step = m_job->steps[m_stepIndex];
        const double done = std::min<double>(StepElapsedMs(), step.durationMs);
        DriveStep(step, done);
        Q_EMIT StepFinished(m_job->frame, static_cast<int>(m_stepIndex) + 1,
                            static_cast<int>(m_job->steps.size()), step, m_route.GetPose(), done, true);
    }
    const bool stopped = m_job.has_value() || !m_queue.empty();
    m_driveOn.reset();
    m_job.reset();
    m_queue.clear();
    SetOutputs(0);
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

void CarServer::SetOutputs(std::uint8_t outputs)
{
    if (outputs == m_outputs)
        return;
    m_outputs = outputs;
    Q_EMIT OutputsChanged(outputs);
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
        for (const route::Pose& p : profile::PathOf(m_stepCar, m_stepStart, step.code, done))
            live.tail.push_back({p.x, p.y});
        live.pose = profile::Advance(m_stepCar, m_stepStart, step.code, done);
    }
    return live;
}

}  // namespace car
