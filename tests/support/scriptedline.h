// A line for the live drive that records what goes out, one line of text per frame, and
// refuses steps while told to.
#pragma once

#include <string>
#include <vector>

#include "link/driveline.h"

class ScriptedLine : public CDriveLine {
public:
    bool SendStep(std::uint16_t code, std::uint16_t ms, QString* why) override
    {
        if (!refusal.isEmpty()) {
            sent.push_back("refused " + std::to_string(code));
            *why = refusal;
            return false;
        }
        sent.push_back("step " + std::to_string(code) + " " + std::to_string(ms));
        return true;
    }
    void SendAbort() override { sent.push_back("abort"); }

    QString refusal;
    std::vector<std::string> sent;
};
