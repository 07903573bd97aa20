// What the live drive (驾驶) drives through: it says which direction the operator holds, and
// the line does the rest (one step frame per answer, the abort frame on a change or when let
// go) and tells it what it drives. The drive controller is the line in the console.
#pragma once

#include <QString>

#include <cstdint>

// What the line tells the live drive; called once the line's own step is done.
class CDriveListener {
public:
    // The direction driven now (0: none): a drive began, changed direction or ended.
    virtual void DriveChanged(std::uint16_t code) = 0;
    // A step frame went out.
    virtual void DriveStepSent(std::uint16_t code, std::uint16_t ms) = 0;
    // The drive was ended by something other than letting go (中止, the port lost or failing,
    // the console closing): what is held now must be let go before it drives again.
    virtual void DriveEnded() = 0;

protected:
    ~CDriveListener() = default;
};

class CDriveLine {
public:
    // The direction held now (0: let go) and the length of the steps to drive it with. False
    // when refused; then `why` says why, for the operator (a run in flight), or stays empty
    // when the line reports the failure itself or waits for what is held to be let go.
    virtual bool Steer(std::uint16_t code, std::uint16_t ms, QString* why) = 0;
    virtual void SetDriveListener(CDriveListener* listener) = 0;

protected:
    ~CDriveLine() = default;
};
