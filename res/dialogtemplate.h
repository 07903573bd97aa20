// Dialog templates, the string table and the icons, kept as data: the dialog layer in
// console/ builds windows from them. Positions and sizes are in dialog units; texts are UTF-8.
#pragma once

#include <cstdint>
#include <span>

namespace res {

enum class ControlKind {
    PushButton,
    GroupBox,
    Label,
    Frame,  // a static frame drawn around an empty area
    Edit,
    ComboBox,
    Icon,           // a static showing the icon whose id is its text
    SerialControl,  // the serial line's control: takes a place in the order, never seen
};

// Style bits of dialogs and controls.
namespace style {
// windows
constexpr std::uint32_t kVisible = 1u << 0;
constexpr std::uint32_t kPopup = 1u << 1;
constexpr std::uint32_t kCaption = 1u << 2;
constexpr std::uint32_t kSysMenu = 1u << 3;
constexpr std::uint32_t kModalFrame = 1u << 4;
constexpr std::uint32_t kMinimizeBox = 1u << 5;
constexpr std::uint32_t kMaximizeBox = 1u << 6;
constexpr std::uint32_t kAppWindow = 1u << 7;  // shown in the task bar
// controls
constexpr std::uint32_t kTabStop = 1u << 8;
constexpr std::uint32_t kGroup = 1u << 9;
constexpr std::uint32_t kBorder = 1u << 10;
constexpr std::uint32_t kVScroll = 1u << 11;
constexpr std::uint32_t kDisabled = 1u << 12;
// push buttons
constexpr std::uint32_t kDefault = 1u << 13;
// edits
constexpr std::uint32_t kReadOnly = 1u << 14;
constexpr std::uint32_t kCentre = 1u << 15;
constexpr std::uint32_t kAutoHScroll = 1u << 16;
// statics
constexpr std::uint32_t kBlackFrame = 1u << 17;
constexpr std::uint32_t kSunken = 1u << 18;
constexpr std::uint32_t kNoPrefix = 1u << 19;
// combo boxes
constexpr std::uint32_t kDropDown = 1u << 20;  // a list that drops down below an edit field
constexpr std::uint32_t kSorted = 1u << 21;
}  // namespace style

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;
    int x, y, cx, cy;
    std::uint32_t style;
};

// Strings a control is filled with when the dialog is created (the items of a list).
struct InitStrings {
    int controlId;
    std::span<const char* const> items;
};

struct DialogTemplate {
    int id;
    const char* caption;
    int x, y, cx, cy;
    const char* fontName;
    int fontPoints;
    std::uint32_t style;
    std::span<const ControlTemplate> controls;  // creation and tab order
    std::span<const InitStrings> init;
};

// Null when there is no such template.
const DialogTemplate* FindDialog(int id);
// The string's UTF-8 text; null when there is no such string.
const char* FindString(int id);

// An icon image as XPM text (16 colours).
struct IconImage {
    int size;
    std::span<const char* const> xpm;
};
// The images of an icon, largest first; empty when there is no such icon.
std::span<const IconImage> FindIcon(int id);

}  // namespace res
