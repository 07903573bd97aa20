// Command frames: 55 AA <len> 00, four-byte steps (code, duration; little-endian),
// then the 16-bit two's-complement checksum of all codes and durations.
// CCommandList::BuildFrame (declared with the list classes) is defined here.
#pragma once

#include "script/records.h"

constexpr std::uint16_t kAbortCode = 0x8001;
constexpr std::uint16_t kRepeatCode = 0x8002;

// 55 AA 04 00 01 80 00 00 FF 7F
ByteArray AbortFrame();
// 55 AA 04 00 02 80 00 00 FE 7F
ByteArray RepeatFrame();
