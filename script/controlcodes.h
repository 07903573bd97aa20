// The codes of the one-step control frames, shared by the console and the car: stop at once
// (中止), and carry out the last movement frame again (再次执行).
#pragma once

#include <cstdint>

constexpr std::uint16_t kAbortCode = 0x8001;
constexpr std::uint16_t kRepeatCode = 0x8002;
