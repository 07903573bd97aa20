/*
 * Keeps a held direction going as a chain of steps, each sent when the one before is answered.
 * Key, pad and stop events go through m_input, whose effect leads to Follow or StopDriving; Follow
 * compares the wanted direction with m_driving. The recorder is told of a hold's start and end
 * where m_driving changes, so recorded times follow what was driven rather than what was pressed.
 */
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
    // Without this, the next change of input would find the key still held and start driving
    // again.
    m_input.SpendAll();
    Apply(CDriveInput::Effect::Stop);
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
    case CDriveInput::Effect::Changed:
        Follow();
        return;
    case CDriveInput::Effect::Stop:
        StopDriving();
        return;
    }
}

void CLiveDrive::Follow()
{
    const std::uint16_t want = m_input.Direction();
    if (want == m_driving)
        return;
    // Going from 1 to 9 first aborts and closes the recorded hold of 1, then sends 9. From
    // standstill this does nothing.
    StopDriving();
    if (want != 0 && SendStep(want)) {
        // Reached only when the step went out, so a refused one leaves no hold behind.
        m_recorder.HoldStarted(want, m_clock.NowMs());
        SetDriving(want);
    }
}

bool CLiveDrive::SendStep(std::uint16_t code)
{
    QString refused;
    if (!m_line.SendStep(code, static_cast<std::uint16_t>(m_stepMs), &refused)) {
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
    m_line.SendAbort();
    m_awaiting = false;
    m_recorder.HoldEnded(m_clock.NowMs());
    SetDriving(0);
    if (m_recorder.Recording())
        Q_EMIT Recorded();
}

void CLiveDrive::StepAnswered()
{
    // An abort clears the flag, so an answer that comes in after it sends no further step.
    if (!m_awaiting)
        return;
    m_awaiting = false;
    if (m_driving == 0)
        return;
    if (!SendStep(m_driving)) {
        // The line is gone from under the drive: the hold ends here.
        m_recorder.HoldEnded(m_clock.NowMs());
        SetDriving(0);
    }
}

void CLiveDrive::SetStepMs(int ms)
{
    // The bounds also keep the casts to 16 bits in SendStep lossless.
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
