// A line for the live drive that records what goes out, one line of text per frame, refuses
// steps while told to, and can lose its port: then every frame is refused, and the failure
// is reported from inside the send, as a serial control reports it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "link/driveline.h"

class ScriptedLine : public CDriveLine {
public:
    bool SendStep(std::uint16_t code, std::uint16_t ms, QString* why) override
    {
        if (gone) {
            sent.push_back("refused " + std::to_string(code));
            Report();
            return false;
        }
        if (!refusal.isEmpty()) {
            sent.push_back("refused " + std::to_string(code));
            *why = refusal;
            return false;
        }
        sent.push_back("step " + std::to_string(code) + " " + std::to_string(ms));
        return true;
    }
    void SendAbort() override
    {
        if (gone) {
            sent.push_back("abort refused");
            Report();
            return;
        }
        sent.push_back("abort");
    }

    QString refusal;
    bool gone = false;                // the port is gone: every frame is refused
    std::function<void()> onFailure;  // runs inside a refused send while `gone`
    std::vector<std::string> sent;

private:
    void Report()
    {
        if (onFailure)
            onFailure();
    }
};
