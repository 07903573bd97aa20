// What the live drive (驾驶) sends through: single steps and the abort frame. The drive
// controller is the line in the console; tests script their own.
#pragma once

#include <QString>

#include <cstdint>

class CDriveLine {
public:
    // Sends one step of `code` lasting `ms`. Empty when it went out; otherwise why it could
    // not, for the operator (a run in flight, the port).
    virtual QString SendStep(std::uint16_t code, std::uint16_t ms) = 0;
    // Tells the car to stop at once.
    virtual void SendAbort() = 0;

protected:
    ~CDriveLine() = default;
};
