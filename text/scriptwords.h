// What the text form's reader and writer share: its keywords, the directions in the pad's
// words, and which bytes are control characters. Internal to korvala_text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace scripttext {

inline constexpr char kProgramWord[] = "程序";
inline constexpr char kGroupWord[] = "组";
inline constexpr char kMillisecondsWord[] = "毫秒";
inline constexpr char kIndent[] = "  ";

// The words a command may start with, each with its code: every step's name as the console
// writes it (DirectionWords), and the pad's button words (前 for 向前).
const std::unordered_map<std::string, std::uint16_t>& Directions();
// "方向应为 前、后、左、右、左前、右前、左后、右后 之一": the pad's directions in its words.
std::string ExpectedDirections();
bool IsControl(unsigned char c);

}  // namespace scripttext
