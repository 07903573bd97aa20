#include "livedrive.h"

#include <algorithm>

CLiveDrive::CLiveDrive(CDriveLine& line, const CDriveClock& clock, QObject* parent)
    : QObject(parent), m_line(line), m_clock(clock)
{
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
    Apply(CDriveInput::Effect::Stop);
}

void CLiveDrive::ReleaseAll()
{
    m_input.Clear();
    Follow();
}

void CLiveDrive::OnLineEnded()
{
    // The keys stay known but spent: a key still held goes on repeating, and a repeat must
    // not start the drive again.
    m_input.SpendAll();
    ++m_ends;
    m_awaiting = false;
    EndHold();
}

void CLiveDrive::Apply(CDriveInput::Effect effect)
{
    switch (effect) {
    case CDriveInput::Effect::None:
        return;
    case CDriveInput::Effect::Changed:
        Follow();
        return;
    case CDriveInput::Effect::Stop:
        StopDriving();
        Follow();
        return;
    }
}

void CLiveDrive::Follow()
{
    // Called back from inside a send: the send's caller reads what is held once it returns.
    if (m_sending)
        return;
    for (;;) {
        const std::uint16_t want = m_input.Direction();
        if (want == m_driving)
            return;
        if (m_driving != 0) {
            StopDriving();
            continue;
        }
        if (!SendStep(want))
            return;
        m_recorder.HoldStarted(want, m_clock.NowMs());
        SetDriving(want);
    }
}

bool CLiveDrive::SendStep(std::uint16_t code)
{
    QString refused;
    const quint64 ends = m_ends;
    m_sending = true;
    const bool sent = m_line.SendStep(code, static_cast<std::uint16_t>(m_stepMs), &refused);
    m_sending = false;
    if (m_ends != ends) {
        // The line ended the drive while sending: nothing more goes out for it.
        m_awaiting = false;
        return false;
    }
    if (!sent) {
        // What is held would only be refused again: it waits to be let go.
        m_input.SpendAll();
        m_awaiting = false;
        if (!refused.isEmpty())
            Q_EMIT Refused(refused);
        return false;
    }
    m_awaiting = true;
    Q_EMIT StepSent(code, static_cast<std::uint16_t>(m_stepMs));
    return true;
}

void CLiveDrive::StopDriving()
{
    if (m_driving == 0)
        return;
    // Stopped before the frame goes: whatever the line calls back meanwhile sees no drive.
    m_awaiting = false;
    EndHold();
    m_sending = true;
    m_line.SendAbort();
    m_sending = false;
}

void CLiveDrive::EndHold()
{
    if (m_driving == 0)
        return;
    m_recorder.HoldEnded(m_clock.NowMs());
    SetDriving(0);
    if (m_recorder.Recording())
        Q_EMIT Recorded();
}

void CLiveDrive::StepAnswered()
{
    if (!m_awaiting)
        return;
    m_awaiting = false;
    // Only a direction still held gets its next step; anything else is followed afresh.
    if (m_driving == 0 || m_input.Direction() != m_driving) {
        Follow();
        return;
    }
    if (!SendStep(m_driving)) {
        // The line is gone from under the drive: the hold ends here.
        EndHold();
        return;
    }
    Follow();
}

void CLiveDrive::SetStepMs(int ms)
{
    m_stepMs = std::clamp(ms, kShortestStepMs, kLongestStepMs);
}

void CLiveDrive::SetDriving(std::uint16_t code)
{
    if (m_driving == code)
        return;
    m_driving = code;
    Q_EMIT DrivingChanged(code);
}

void CLiveDrive::StartRecording(int firstNumber)
{
    m_recorder.Start(firstNumber);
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
    if (m_driving != 0)
        m_recorder.HoldStarted(m_driving, m_clock.NowMs());
}

void CLiveDrive::DiscardRecording()
{
    m_recorder.Discard();
}
