// A line for the live drive's windows and recorder: the drive controller's side of the seam as
// a script (one step frame per answer, the abort frame on a change of direction and when let
// go), recording what goes out as one line of text per frame. It refuses directions while told
// to, and can lose its port: then the frame is refused, the drive ends, and what is held waits
// to be let go, as the controller does. The controller itself is tested against the live drive
// in tests/drive/livedrive_test.cpp.
#pragma once

#include <string>
#include <vector>

#include "link/driveline.h"

class ScriptedLine : public CDriveLine {
public:
    bool Steer(std::uint16_t code, std::uint16_t ms, QString* why) override
    {
        m_ms = ms;
        if (code == m_driving)
            return true;
        if (code == 0) {
            m_ended = false;
            Change(0, "abort");
            return true;
        }
        if (m_ended)
            return false;
        if (!refusal.isEmpty() && m_driving == 0) {
            sent.push_back("refused " + std::to_string(code));
            if (why)
                *why = refusal;
            return false;
        }
        if (m_driving != 0)
            Change(0, "abort");
        if (gone) {
            End("refused " + std::to_string(code));
            return false;
        }
        Change(code, "step " + std::to_string(code) + " " + std::to_string(ms));
        return true;
    }
    void SetDriveListener(CDriveListener* listener) override { m_listener = listener; }

    // The car answered the step on the line: the next one goes while a direction is driven.
    void Answer()
    {
        if (m_driving == 0)
            return;
        if (gone) {
            End("refused " + std::to_string(m_driving));
            return;
        }
        sent.push_back("step " + std::to_string(m_driving) + " " + std::to_string(m_ms));
        if (m_listener)
            m_listener->DriveStepSent(m_driving, m_ms);
    }
    // 中止 or a lost port ended the drive from outside.
    void EndFromOutside()
    {
        if (m_driving == 0)
            return;
        m_driving = 0;
        m_ended = true;
        if (m_listener) {
            m_listener->DriveChanged(0);
            m_listener->DriveEnded();
        }
    }
    std::uint16_t Driving() const { return m_driving; }

    QString refusal;
    bool gone = false;  // the port is gone: every frame is refused
    std::vector<std::string> sent;

private:
    void Change(std::uint16_t code, const std::string& frame)
    {
        if (gone && code == 0) {
            End("abort refused");
            return;
        }
        sent.push_back(frame);
        m_driving = code;
        if (m_listener) {
            m_listener->DriveChanged(code);
            if (code != 0)
                m_listener->DriveStepSent(code, m_ms);
        }
    }
    void End(const std::string& frame)
    {
        sent.push_back(frame);
        const bool was = m_driving != 0;
        m_driving = 0;
        m_ended = true;
        if (m_listener) {
            if (was)
                m_listener->DriveChanged(0);
            m_listener->DriveEnded();
        }
    }

    CDriveListener* m_listener = nullptr;
    std::uint16_t m_driving = 0;
    std::uint16_t m_ms = 200;
    bool m_ended = false;
};
