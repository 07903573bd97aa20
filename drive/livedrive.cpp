#include "livedrive.h"

#include <algorithm>

CLiveDrive::CLiveDrive(CDriveLine& line, const CDriveClock& clock, QObject* parent)
    : QObject(parent), m_line(line), m_clock(clock)
{
    m_line.SetDriveListener(this);
}

CLiveDrive::~CLiveDrive()
{
    m_line.SetDriveListener(nullptr);
}

void CLiveDrive::KeyPress(DriveKeyId id, DriveKey key)
{
    Apply(m_input.Press(id, key));
}

void CLiveDrive::KeyRelease(DriveKeyId id)
{
    Apply(m_input.Release(id));
}

void CLiveDrive::PadDirection(std::uint16_t code)
{
    Apply(m_input.Pad(code));
}

void CLiveDrive::Stop()
{
    m_input.SpendAll();
    Follow();
}

void CLiveDrive::ReleaseAll()
{
    m_input.Clear();
    Follow();
}

void CLiveDrive::Apply(CDriveInput::Effect effect)
{
    switch (effect) {
    case CDriveInput::Effect::None:
        return;
    case CDriveInput::Effect::Stop:
        m_input.SpendAll();
        Follow();
        return;
    case CDriveInput::Effect::Changed:
        Follow();
        return;
    }
}

void CLiveDrive::Follow()
{
    if (m_following)
        return;
    m_following = true;
    // A handler run while the line steered (a key let go inside a nested event loop) may have
    // changed what is held: the line is told again until it has what is held now.
    for (int turns = 0; turns < 4; ++turns) {
        const std::uint16_t want = m_input.Direction();
        if (want != m_steered) {
            // A change begins here, unless one is still settling: keys pressed together are
            // one change, held from the first of them.
            if (m_steered == m_driving)
                m_changeAt = m_clock.NowMs();
            m_steered = want;
        }
        QString why;
        const bool taken = m_line.Steer(want, static_cast<std::uint16_t>(m_stepMs), &why);
        if (!taken && want != 0) {
            // What is held would only be refused again: it waits to be let go.
            m_input.SpendAll();
            m_steered = m_driving;
            if (!why.isEmpty())
                Q_EMIT Refused(why);
            break;
        }
        if (m_input.Direction() == want)
            break;
    }
    m_following = false;
}

void CLiveDrive::DriveChanged(std::uint16_t code)
{
    if (m_driving == code)
        return;
    // What the driver meant: a hold counts from the moment its keys were pressed, not from
    // when the line drove it after the keys settled.
    const qint64 now = code == m_steered ? m_changeAt : m_clock.NowMs();
    const bool ended = m_driving != 0;
    if (ended)
        m_recorder.HoldEnded(now);
    m_driving = code;
    if (code != 0)
        m_recorder.HoldStarted(code, now);
    Q_EMIT DrivingChanged(code);
    if (ended && m_recorder.Recording())
        Q_EMIT Recorded();
}

void CLiveDrive::DriveStepSent(std::uint16_t code, std::uint16_t ms)
{
    Q_EMIT StepSent(code, ms);
}

void CLiveDrive::DriveEnded()
{
    // The keys stay known but spent: a key still held goes on repeating, and a repeat must
    // not start the drive again. Letting go is told, so that the line drives again once a
    // direction is pressed anew.
    m_input.SpendAll();
    Follow();
}

void CLiveDrive::SetStepMs(int ms)
{
    m_stepMs = std::clamp(ms, kShortestStepMs, kLongestStepMs);
    if (m_driving != 0)
        m_line.Steer(m_input.Direction(), static_cast<std::uint16_t>(m_stepMs), nullptr);
}

void CLiveDrive::StartRecording(int firstNumber)
{
    m_recorder.Start(firstNumber);
    // Start has cleared the recorder's open hold, so one in progress is opened again from now.
    if (m_driving != 0)
        m_recorder.HoldStarted(m_driving, m_clock.NowMs());
}

void CLiveDrive::StopRecording()
{
    m_recorder.Finish(m_clock.NowMs());
}

void CLiveDrive::ResumeRecording()
{
    m_recorder.Resume();
    // Finish closed the hold, so the time between stop and resume is not recorded.
    if (m_driving != 0)
        m_recorder.HoldStarted(m_driving, m_clock.NowMs());
}

void CLiveDrive::DiscardRecording()
{
    m_recorder.Discard();
}
