// The live drive: while a direction is held, single-step frames of that direction and the
// step length go out, the next one on each answer, so the car keeps going. Letting go, a
// stop key, the keyboard going elsewhere or the gamepad going away send the abort frame at
// once; a change of direction sends the abort frame and then the new direction's step.
// Below any window: keys and pad directions in, frames out through a CDriveLine.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

#include "driveinput.h"
#include "link/driveclock.h"
#include "link/driveline.h"
#include "recorder.h"

class CLiveDrive : public QObject {
    Q_OBJECT
public:
    static constexpr int kShortestStepMs = 50;
    static constexpr int kLongestStepMs = 1000;
    static constexpr int kDefaultStepMs = 200;

    // `line` and `clock` must outlive the drive.
    CLiveDrive(CDriveLine& line, const CDriveClock& clock, QObject* parent = nullptr);

    void KeyPress(DriveKeyId id, DriveKey key);
    void KeyRelease(DriveKeyId id);
    // The gamepad's direction now, 0 for neutral.
    void PadDirection(std::uint16_t code);
    // A stop key or the pad's stop button: the abort frame at once; what is held drives
    // nothing until it is let go.
    void Stop();
    // Everything let go at once: the keyboard went elsewhere, the window closed. The abort
    // frame goes out when a direction was driven.
    void ReleaseAll();
    // The line ended the drive itself (中止, the port lost or failing, the console closing):
    // nothing is sent, and what is held now drives nothing until it is let go and pressed
    // again (a pad: until it moves).
    void OnLineEnded();
    // The car answered the step that went out last; the next one follows while it is held.
    void StepAnswered();

    // Clamped to 50..1000 ms; the step after the one on the line has the new length.
    void SetStepMs(int ms);
    int StepMs() const { return m_stepMs; }

    // The direction being driven now, 0 for none.
    std::uint16_t Driving() const { return m_driving; }
    // Whether a step is out and its answer awaited.
    bool AwaitingAnswer() const { return m_awaiting; }

    // 录制 on (groups numbered from `firstNumber`) or off. A hold in progress counts from
    // the moment recording starts, or up to the moment it stops.
    void StartRecording(int firstNumber);
    // Recording off; the recorded commands stay in Recorder() until the next start.
    void StopRecording();
    // Recording on again after StopRecording, keeping what was recorded.
    void ResumeRecording();
    void DiscardRecording();
    const CDriveRecorder& Recorder() const { return m_recorder; }

Q_SIGNALS:
    // The direction driven changed (0: stopped).
    void DrivingChanged(std::uint16_t code);
    // A step went out.
    void StepSent(std::uint16_t code, std::uint16_t ms);
    // A step could not go out; `message` says why.
    void Refused(const QString& message);
    // A command was recorded.
    void Recorded();

private:
    void Apply(CDriveInput::Effect effect);
    // Drives what the input asks for now. What is held is read again after every frame: a
    // handler the line ran while sending may have let everything go or ended the drive.
    void Follow();
    bool SendStep(std::uint16_t code);
    void StopDriving();
    void SetDriving(std::uint16_t code);
    // The hold being driven is over at this moment: recorded, and nothing driven.
    void EndHold();

    CDriveLine& m_line;
    const CDriveClock& m_clock;
    CDriveInput m_input;
    CDriveRecorder m_recorder;
    int m_stepMs = kDefaultStepMs;
    std::uint16_t m_driving = 0;
    bool m_awaiting = false;
    bool m_sending = false;  // inside the line's SendStep or SendAbort
    quint64 m_ends = 0;      // how often the line ended the drive: a send sees whether it did
};
