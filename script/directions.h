// The eight directions of the console's pad, in one table in the pad's order, row by row
// (左前 前 右前 / 左 右 / 左后 后 右后): each direction's code, the word on its button (前) and
// the step's name (向前), in UTF-8. Everything that names, lists or checks a direction reads it
// from here: the composer's GBK names, the text form, the overview and the drive keys.
#pragma once

#include <cstdint>

// The code's bits; a diagonal is two of them (左前 = forward | left).
namespace direction {
inline constexpr std::uint16_t kForward = 1;
inline constexpr std::uint16_t kBackward = 2;
inline constexpr std::uint16_t kLeft = 4;
inline constexpr std::uint16_t kRight = 8;
}  // namespace direction

struct PadButton {
    std::uint16_t code;
    const char* padWord;   // on the pad's button: 前
    const char* stepWord;  // the step's name, as a command's text says it: 向前
};

inline constexpr PadButton kPadDirections[8] = {
    {direction::kForward | direction::kLeft, "左前", "左前"},
    {direction::kForward, "前", "向前"},
    {direction::kForward | direction::kRight, "右前", "右前"},
    {direction::kLeft, "左", "向左"},
    {direction::kRight, "右", "向右"},
    {direction::kBackward | direction::kLeft, "左后", "左后"},
    {direction::kBackward, "后", "向后"},
    {direction::kBackward | direction::kRight, "右后", "右后"},
};

// The pad's direction of `code`, null when it is none of the eight.
constexpr const PadButton* FindPadDirection(std::uint16_t code)
{
    for (const PadButton& d : kPadDirections)
        if (d.code == code)
            return &d;
    return nullptr;
}
