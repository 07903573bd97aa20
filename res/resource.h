// Resource and control ids of the console's dialogs, strings and icon.
#pragma once

// Dialog templates
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDD_CONSOLE = 102;
constexpr int IDD_DURATION = 132;

// String table
constexpr int IDS_ABOUTBOX = 101;

// Icons
constexpr int IDR_MAINFRAME = 128;

// How the window menu opens, the one list the reference, --help, the manual pages and the user
// guide give as well (tests/support/window_menu_ways.sh holds them to it).
constexpr char kWindowMenuWays[] =
    "菜单键、Shift+F10、Alt+空格（桌面没有占用它时），或在窗口的空白处、串口列表上单击右键";

// Standard command ids every dialog understands.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
// Controls that nothing refers to (labels, group boxes).
constexpr int IDC_STATIC = -1;

// Console window (template 102)
constexpr int IDC_DIR_FORWARD_LEFT = 1002;
constexpr int IDC_DIR_FORWARD = 1003;
constexpr int IDC_DIR_FORWARD_RIGHT = 1004;
constexpr int IDC_DIR_LEFT = 1005;
constexpr int IDC_DIR_RIGHT = 1006;
constexpr int IDC_DIR_BACK_LEFT = 1007;
constexpr int IDC_DIR_BACK = 1008;
constexpr int IDC_DIR_BACK_RIGHT = 1009;
constexpr int IDC_COMMAND = 1010;
constexpr int IDC_TEST_COMMAND = 1011;
constexpr int IDC_ADD_TO_GROUP = 1012;
constexpr int IDC_COMMAND_TO_PROGRAM = 1013;
constexpr int IDC_GROUP_STATUS = 1014;
constexpr int IDC_GROUP_PREVIOUS = 1015;
constexpr int IDC_GROUP_NEXT = 1016;
constexpr int IDC_TEST_GROUP = 1017;
constexpr int IDC_GROUP_TO_PROGRAM = 1018;
constexpr int IDC_GROUP_DELETE = 1019;
constexpr int IDC_GROUP_NAME = 1020;
constexpr int IDC_LOAD_GROUP = 1021;
constexpr int IDC_SAVE_GROUP = 1022;
constexpr int IDC_PROGRAM_NAME = 1023;
constexpr int IDC_LOAD_PROGRAM = 1024;
constexpr int IDC_SAVE_PROGRAM = 1025;
constexpr int IDC_PROGRAM_STATUS = 1026;
constexpr int IDC_PROGRAM_PREVIOUS = 1027;
constexpr int IDC_PROGRAM_NEXT = 1028;
constexpr int IDC_PROGRAM_DELETE = 1029;
constexpr int IDC_EXECUTE = 1030;
constexpr int IDC_COMM = 1032;
constexpr int IDC_PORT_LIST = 1033;
constexpr int IDC_RUN_STATUS = 1034;
constexpr int IDC_PICTURE = 1039;
constexpr int IDC_ABORT = 1040;
constexpr int IDC_REPEAT = 1041;
constexpr int IDC_INTERFACE_TEST = 1042;

// Duration dialog (template 132)
constexpr int IDC_MILLISECONDS = 1031;
constexpr int IDC_PLUS_100 = 1036;
constexpr int IDC_PLUS_10 = 1037;
constexpr int IDC_PLUS_1 = 1038;
constexpr int IDC_CLEAR = 1039;
constexpr int IDC_MINUS_100 = 1040;
constexpr int IDC_MINUS_10 = 1041;
constexpr int IDC_MINUS_1 = 1042;
