// The drive controller as its tests start it: over the caller's list objects, a scripted
// device and the fake clock, both handed back to be driven.
#pragma once

#include <memory>

#include "link/drivecontroller.h"
#include "tests/support/fakeclock.h"
#include "tests/support/scripteddevice.h"

inline std::unique_ptr<CDriveController> ScriptedController(CProgramList& program, CGroupList& group,
                                                            CSingleCommand& single, ScriptedDevice*& device,
                                                            FakeClock*& clock)
{
    auto ownedDevice = std::make_unique<ScriptedDevice>();
    auto ownedClock = std::make_unique<FakeClock>();
    device = ownedDevice.get();
    clock = ownedClock.get();
    return std::make_unique<CDriveController>(program, group, single, std::move(ownedDevice),
                                              std::move(ownedClock));
}
