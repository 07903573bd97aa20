// What the live drive (驾驶) sends through: single steps and the abort frame. The drive
// controller is the line in the console; tests script their own.
#pragma once

#include <QString>

#include <cstdint>

class CDriveLine {
public:
    // Sends one step of `code` lasting `ms`; true when it went out. Otherwise `why` says why
    // not, for the operator (a run in flight), or stays empty when the line has reported the
    // failure itself (the port).
    virtual bool SendStep(std::uint16_t code, std::uint16_t ms, QString* why) = 0;
    // Tells the car to stop at once.
    virtual void SendAbort() = 0;

protected:
    ~CDriveLine() = default;
};
