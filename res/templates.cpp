// The console's resources: dialog templates 100, 102 and 132, string 101 and icon 128.
#include <array>

#include "dialogtemplate.h"
#include "resource.h"

namespace res {
namespace {

using K = ControlKind;
using namespace style;

// Carried by every push button below. A dialog's default button adds kDefault to it, which no
// button of the console window does.
constexpr std::uint32_t kButton = kTabStop;
constexpr std::uint32_t kField = kBorder | kTabStop | kCentre | kAutoHScroll;
// Read-only yet still a tab stop, so these fields keep their place in the tab order although
// nothing can be typed into them.
constexpr std::uint32_t kShowField = kField | kReadOnly;

// The console window. The order is the creation and tab order.
constexpr ControlTemplate kConsoleControls[] = {
    {IDCANCEL, K::PushButton, "退出", 281, 217, 50, 14, kButton},
    {IDC_STATIC, K::GroupBox, "输入操作命令", 13, 13, 164, 80, 0},
    {IDC_PICTURE, K::Frame, "", 41, 43, 26, 26, kBlackFrame | kSunken},
    {IDC_DIR_FORWARD_LEFT, K::PushButton, "左前", 24, 26, 14, 14, kButton},
    {IDC_DIR_FORWARD, K::PushButton, "前", 47, 26, 14, 14, kButton},
    {IDC_DIR_FORWARD_RIGHT, K::PushButton, "右前", 70, 26, 14, 14, kButton},
    {IDC_DIR_LEFT, K::PushButton, "左", 24, 50, 14, 14, kButton},
    {IDC_DIR_RIGHT, K::PushButton, "右", 70, 50, 14, 14, kButton},
    {IDC_DIR_BACK_LEFT, K::PushButton, "左后", 24, 73, 14, 14, kButton},
    {IDC_DIR_BACK, K::PushButton, "后", 47, 73, 14, 14, kButton},
    {IDC_DIR_BACK_RIGHT, K::PushButton, "右后", 70, 73, 14, 14, kButton},
    {IDC_COMMAND, K::Edit, "", 98, 24, 66, 12, kShowField},
    {IDC_TEST_COMMAND, K::PushButton, "测  试", 98, 38, 66, 14, kButton},
    {IDC_ADD_TO_GROUP, K::PushButton, "添加到高级命令", 98, 55, 66, 14, kButton},
    {IDC_COMMAND_TO_PROGRAM, K::PushButton, "添加到控制程序", 98, 72, 66, 14, kButton},
    {IDC_STATIC, K::GroupBox, "高级命令", 13, 106, 164, 125, 0},
    {IDC_GROUP_STATUS, K::Edit, "", 32, 115, 121, 12, kShowField},
    {IDC_GROUP_PREVIOUS, K::PushButton, "上一项", 31, 134, 34, 14, kButton},
    {IDC_GROUP_NEXT, K::PushButton, "下一项", 121, 134, 33, 14, kButton},
    {IDC_TEST_GROUP, K::PushButton, "测  试", 31, 157, 54, 14, kButton},
    {IDC_GROUP_TO_PROGRAM, K::PushButton, "添加到控制程序", 96, 157, 58, 14, kButton},
    {IDC_GROUP_DELETE, K::PushButton, "删除此项", 77, 134, 34, 14, kButton},
    {IDC_GROUP_NAME, K::Edit, "", 56, 182, 97, 12, kField},
    {IDC_STATIC, K::Label, "文件名", 29, 183, 23, 8, 0},
    {IDC_LOAD_GROUP, K::PushButton, "读入高级命令", 30, 199, 56, 14, kButton},
    {IDC_SAVE_GROUP, K::PushButton, "保存高级命令", 97, 198, 56, 14, kButton},
    {IDC_STATIC, K::GroupBox, "控制程序", 182, 13, 153, 161, 0},
    {IDC_PROGRAM_NAME, K::Edit, "", 223, 28, 104, 12, kField},
    {IDC_STATIC, K::Label, "名称：", 192, 30, 23, 8, 0},
    {IDC_LOAD_PROGRAM, K::PushButton, "读入程序", 223, 48, 50, 14, kButton},
    {IDC_SAVE_PROGRAM, K::PushButton, "保存程序", 278, 48, 50, 14, kButton},
    {IDC_STATIC, K::Label, "程序中控制命令：", 190, 82, 59, 8, 0},
    {IDC_PROGRAM_STATUS, K::Edit, "", 191, 93, 139, 12, kShowField},
    {IDC_PROGRAM_PREVIOUS, K::PushButton, "上一项", 191, 110, 30, 14, kButton},
    {IDC_PROGRAM_NEXT, K::PushButton, "下一项", 296, 110, 29, 14, kButton},
    {IDC_PROGRAM_DELETE, K::PushButton, "删除此项", 242, 110, 34, 14, kButton},
    {IDC_EXECUTE, K::PushButton, "执  行", 234, 130, 50, 14, kButton},
    {IDC_COMM, K::SerialControl, "", 322, 174, 13, 14, 0},
    {IDC_STATIC, K::Label, "控制串口选择：", 185, 187, 48, 8, 0},
    {IDC_PORT_LIST, K::ComboBox, "", 236, 186, 36, 76, kDropDown | kSorted | kVScroll | kTabStop},
    {IDC_RUN_STATUS, K::Edit, "", 191, 150, 139, 12, kShowField},
    {IDC_ABORT, K::PushButton, "中止", 189, 210, 34, 10, kButton},
    {IDC_REPEAT, K::PushButton, "再次执行", 233, 210, 34, 10, kButton},
    {IDC_INTERFACE_TEST, K::PushButton, "测试接口", 278, 186, 34, 10, kButton},
};

// Each item begins with a space, which is part of the text: code that turns a chosen item into a
// port name has to allow for it. The list is kSorted, and with one-digit numbers text order equals
// number order; a " COM10" would sort before " COM2".
constexpr const char* kPorts[] = {" COM1", " COM2", " COM3", " COM4", " COM5", " COM6", " COM7", " COM8"};
// The id has to be that of a control in the same template. The entry holds a span over kPorts, not
// a copy, so the array must live as long as the template.
constexpr InitStrings kConsoleInit[] = {{IDC_PORT_LIST, kPorts}};

// Ids are unique only within one dialog: IDC_CLEAR is 1039, the same number as IDC_PICTURE in the
// console window, and the three minus buttons share 1040 to 1042 with its abort, repeat and
// interface test buttons. The two closing buttons stand first, so they come before the edit in tab
// order.
constexpr ControlTemplate kDurationControls[] = {
    {IDOK, K::PushButton, "确认", 24, 67, 50, 14, kButton | kDefault},
    {IDCANCEL, K::PushButton, "取消", 116, 67, 50, 14, kButton},
    {IDC_MILLISECONDS, K::Edit, "", 25, 16, 72, 12, kField},
    {IDC_STATIC, K::Label, "毫秒(0.001秒)", 118, 18, 47, 8, 0},
    {IDC_PLUS_100, K::PushButton, " +100 ", 25, 33, 21, 14, kButton},
    {IDC_PLUS_10, K::PushButton, " +10 ", 65, 33, 21, 14, kButton},
    {IDC_PLUS_1, K::PushButton, "  +1", 104, 33, 21, 14, kButton},
    {IDC_CLEAR, K::PushButton, "清除", 143, 41, 21, 14, kButton},
    {IDC_MINUS_100, K::PushButton, " -100 ", 25, 48, 21, 14, kButton},
    {IDC_MINUS_10, K::PushButton, " -10 ", 65, 48, 21, 14, kButton},
    {IDC_MINUS_1, K::PushButton, "  -1", 104, 48, 21, 14, kButton},
};

// The icon control names its picture by the text "128", which has to follow IDR_MAINFRAME if that
// number changes.
constexpr ControlTemplate kAboutControls[] = {
    {IDC_STATIC, K::Icon, "128", 11, 17, 20, 20, 0},
    {IDC_STATIC, K::Label, "Korvala 1.0 版", 40, 10, 119, 8, kNoPrefix},
    {IDC_STATIC, K::Label, "版权所有 (C) Korvala 开发组", 40, 25, 119, 8, kNoPrefix},
    {IDOK, K::PushButton, "确定", 178, 7, 50, 14, kButton | kDefault},
};

// Leaves out kVisible; of the three dialogs only the console window adds it, along with
// kAppWindow.
constexpr std::uint32_t kDialogFrame = kPopup | kCaption | kSysMenu | kModalFrame;

// The spans take their lengths from the arrays, so a control added to a table above needs no count
// changed here. An empty last field means no control is filled on creation.
constexpr DialogTemplate kDialogs[] = {
    {IDD_ABOUTBOX, "关于 Korvala", 0, 0, 235, 55, "宋体", 9, kDialogFrame, kAboutControls, {}},
    {IDD_CONSOLE, "遥控车 PC 机控制界面", 0, 0, 342, 238, "华文细黑", 15,
     kDialogFrame | kVisible | kAppWindow, kConsoleControls, kConsoleInit},
    {IDD_DURATION, "操作时间", 0, 0, 187, 94, "System", 10, kDialogFrame, kDurationControls, {}},
};

// The text is a pointer to a literal, so what FindString hands out stays valid for the whole run
// and must not be freed.
struct StringEntry {
    int id;
    const char* text;
};
// The & marks the letter after it as the access key in menu text.
constexpr StringEntry kStrings[] = {
    {IDS_ABOUTBOX, "关于 Korvala(&A)..."},
};

// A top view of the car, nose up, as on the direction pad.
constexpr const char* kCar32[] = {
    "32 32 7 1",
    ". c None",
    "k c #000000",
    "r c #800000",
    "R c #FF0000",
    "b c #000080",
    "y c #FFFF00",
    "w c #FFFFFF",
    "................................",
    ".........rrrrrrrrrrrrrr.........",
    "........rRyyyRRRRRRyyyRr........",
    "........rRyyyRRRRRRyyyRr........",
    "........rRRRRRRRRRRRRRRr........",
    "......kkrRRRRRRRRRRRRRRrkk......",
    "......kkrRRRRRRRRRRRRRRrkk......",
    "......kkrRRRRRRRRRRRRRRrkk......",
    "......kkrRRRRRRRRRRRRRRrkk......",
    "......kkrRbbbbbbbbbbbbRrkk......",
    "......kkrRbbbbbbbbbbbbRrkk......",
    "........rRbbbbbbbbbbbbRr........",
    "........rRbbbbbbbbbbbbRr........",
    "........rRRRRRRRRRRRRRRr........",
    "........rRRRwwRRRRRRRRRr........",
    "........rRRRwwRRRRRRRRRr........",
    "........rRRRwwRRRRRRRRRr........",
    "........rRRRwwRRRRRRRRRr........",
    "........rRRRwwRRRRRRRRRr........",
    "........rRRRwwRRRRRRRRRr........",
    "......kkrRRRRRRRRRRRRRRrkk......",
    "......kkrRRbbbbbbbbbbRRrkk......",
    "......kkrRRbbbbbbbbbbRRrkk......",
    "......kkrRRbbbbbbbbbbRRrkk......",
    "......kkrRRRRRRRRRRRRRRrkk......",
    "......kkrRRRRRRRRRRRRRRrkk......",
    "........rRRRRRRRRRRRRRRr........",
    "........rRRRRRRRRRRRRRRr........",
    "........rRrrrRRRRRRrrrRr........",
    "........rRrrrRRRRRRrrrRr........",
    ".........rrrrrrrrrrrrrr.........",
    "................................",
};

// XPM text: width, height, colours and characters per pixel, then 7 colour lines, then 16 rows, 24
// strings in all. They are packed five to a source line, so a picture row is not a source row. A
// row or colour added or removed must be matched in the first string.
constexpr const char* kCar16[] = {
    "16 16 7 1",        ". c None",         "k c #000000",      "r c #800000",      "R c #FF0000",
    "b c #000080",      "y c #FFFF00",      "w c #FFFFFF",      "................", "....rrrrrrrr....",
    "...kryRRRRyrk...", "...krRRRRRRrk...", "...krbbbbbbrk...", "....rbbbbbbr....", "....rRRRRRRr....",
    "....rRwRRRRr....", "....rRwRRRRr....", "....rRRRRRRr....", "...krbbbbbbrk...", "...krRRRRRRrk...",
    "...krRRRRRRrk...", "....rRRRRRRr....", "....rrRRRRrr....", "................",
};

// The order matters to the icon writer, which takes the first image whose size divides the wanted
// one: 64 doubles the 32 image, while 48 is no multiple of 32 and triples the 16 one. For 22 or 24
// neither divides, and the front image is scaled smoothly.
constexpr IconImage kMainIcon[] = {{32, kCar32}, {16, kCar16}};

}  // namespace

const DialogTemplate* FindDialog(int id)
{
    // By reference, since the address returned must be that of the table's entry; a copy's would
    // dangle. The first match wins, so a repeated id would hide the later template.
    for (const auto& d : kDialogs)
        if (d.id == id)
            return &d;
    return nullptr;
}

const char* FindString(int id)
{
    for (const auto& s : kStrings)
        if (s.id == id)
            return s.text;
    return nullptr;
}

std::span<const IconImage> FindIcon(int id)
{
    // A span over the static table, so callers may keep it.
    if (id == IDR_MAINFRAME)
        return kMainIcon;
    // Callers must test for empty before calling front(), as the icon writer does in main.
    return {};
}

}  // namespace res
