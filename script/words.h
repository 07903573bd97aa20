// A step in the words of the console's pad, for every program that shows one (UTF-8).
#pragma once

#include <cstdint>
#include <string>

// The step's name: "向前", "左后", ... for codes 1..10 as on the console's pad,
// "停止" for 0, "输出 1+3" for output codes, "中止"/"再次执行" for the control codes,
// "代码 0x0003" for anything else (UTF-8).
std::string DirectionWords(std::uint16_t code);

// "向前 500 毫秒".
std::string StepWords(std::uint16_t code, std::uint16_t durationMs);
