// The live drive: the keys and the gamepad in, the direction they hold out to its line, which
// drives it (one step frame per answer of the car, the abort frame on a change of direction
// and when let go) and tells it what it drives. Letting go, a stop key, the keyboard going
// elsewhere or the gamepad going away let go at once. Below any window; it keeps no state of
// the drive itself, only what is held and what is recorded.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

#include "driveinput.h"
#include "link/driveclock.h"
#include "link/driveline.h"
#include "recorder.h"

class CLiveDrive : public QObject, private CDriveListener {
    Q_OBJECT
public:
    static constexpr int kShortestStepMs = 50;
    static constexpr int kLongestStepMs = 1000;
    static constexpr int kDefaultStepMs = 200;

    // `line` and `clock` must outlive the drive; the drive listens to the line until destroyed.
    CLiveDrive(CDriveLine& line, const CDriveClock& clock, QObject* parent = nullptr);
    ~CLiveDrive() override;

    void KeyPress(DriveKeyId id, DriveKey key);
    void KeyRelease(DriveKeyId id);
    // The gamepad's direction now, 0 for neutral.
    void PadDirection(std::uint16_t code);
    // A stop key or the pad's stop button: let go at once; what is held drives nothing until
    // it is let go.
    void Stop();
    // Everything let go at once: the keyboard went elsewhere, the window closed.
    void ReleaseAll();

    // Clamped to 50..1000 ms; the step after the one on the line has the new length.
    void SetStepMs(int ms);
    int StepMs() const { return m_stepMs; }

    // The direction the line drives now, 0 for none.
    std::uint16_t Driving() const { return m_driving; }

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
    // A direction was refused; `message` says why.
    void Refused(const QString& message);
    // A command was recorded.
    void Recorded();

private:
    void Apply(CDriveInput::Effect effect);
    // Tells the line what is held now; again should a handler the line ran while steering
    // have changed it.
    void Follow();

    // What the line tells.
    void DriveChanged(std::uint16_t code) override;
    void DriveStepSent(std::uint16_t code, std::uint16_t ms) override;
    void DriveEnded() override;

    CDriveLine& m_line;
    const CDriveClock& m_clock;
    CDriveInput m_input;
    CDriveRecorder m_recorder;
    int m_stepMs = kDefaultStepMs;
    std::uint16_t m_driving = 0;  // as the line last told it
    std::uint16_t m_steered = 0;  // the direction last told to the line
    qint64 m_changeAt = 0;        // when the change to it began
    bool m_following = false;     // inside Follow: a handler's change is followed once it returns
};
