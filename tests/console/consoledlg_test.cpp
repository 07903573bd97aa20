// The console window: its controls at start, the tab order, every composing and editing
// handler through real clicks, the refresh and read quirks, saving and loading through
// the file dialog seam, and the mended Enter key.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstring>
#include <functional>

#include "console/drivewindow.h"
#include "console/overview.h"
#include "console/routepreview.h"
#include "console_support.h"
#include "res/resource.h"
#include "script/gbktext.h"
#include "script/store.h"

namespace {

struct ButtonFace {
    int id;
    // Compared exactly, the two spaces inside 测  试 and 执  行 included.
    const char* text;
};

// Every push button of the window with its text, those that drive the car included.
const ButtonFace kButtons[] = {
    {IDCANCEL, "退出"},
    {IDC_DIR_FORWARD_LEFT, "左前"},
    {IDC_DIR_FORWARD, "前"},
    {IDC_DIR_FORWARD_RIGHT, "右前"},
    {IDC_DIR_LEFT, "左"},
    {IDC_DIR_RIGHT, "右"},
    {IDC_DIR_BACK_LEFT, "左后"},
    {IDC_DIR_BACK, "后"},
    {IDC_DIR_BACK_RIGHT, "右后"},
    {IDC_TEST_COMMAND, "测  试"},
    {IDC_ADD_TO_GROUP, "添加到高级命令"},
    {IDC_COMMAND_TO_PROGRAM, "添加到控制程序"},
    {IDC_GROUP_PREVIOUS, "上一项"},
    {IDC_GROUP_NEXT, "下一项"},
    {IDC_TEST_GROUP, "测  试"},
    {IDC_GROUP_TO_PROGRAM, "添加到控制程序"},
    {IDC_GROUP_DELETE, "删除此项"},
    {IDC_LOAD_GROUP, "读入高级命令"},
    {IDC_SAVE_GROUP, "保存高级命令"},
    {IDC_LOAD_PROGRAM, "读入程序"},
    {IDC_SAVE_PROGRAM, "保存程序"},
    {IDC_PROGRAM_PREVIOUS, "上一项"},
    {IDC_PROGRAM_NEXT, "下一项"},
    {IDC_PROGRAM_DELETE, "删除此项"},
    {IDC_EXECUTE, "执  行"},
    {IDC_ABORT, "中止"},
    {IDC_REPEAT, "再次执行"},
    {IDC_INTERFACE_TEST, "测试接口"},
};

// The line edits of the window. The start test expects all of them to be empty and centred and,
// apart from the two names, read-only, so a new editable field needs its own exception there.
constexpr int kFields[] = {IDC_COMMAND,      IDC_GROUP_STATUS,   IDC_GROUP_NAME,
                           IDC_PROGRAM_NAME, IDC_PROGRAM_STATUS, IDC_RUN_STATUS};

using ConsoleWindow = ConsoleTest;

TEST_F(ConsoleWindow, StartsWithEveryControlInPlaceEmptyFieldsAndNoPortChosen)
{
    EXPECT_EQ(Console().windowTitle(), U("遥控车 PC 机控制界面"));
    EXPECT_EQ(Console().parentWidget(), nullptr);
    for (const ButtonFace& b : kButtons) {
        SCOPED_TRACE(b.text);
        auto* button = qobject_cast<QPushButton*>(Item(b.id));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), U(b.text));
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(button->isEnabled());
        EXPECT_FALSE(button->isDefault());  // the window has no default button
    }
    for (const int id : kFields) {
        auto* edit = qobject_cast<QLineEdit*>(Item(id));
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_EQ(edit->isReadOnly(), id != IDC_GROUP_NAME && id != IDC_PROGRAM_NAME) << id;
        EXPECT_EQ(edit->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    }
    // -1 means that no entry is chosen, though the list is already filled. Tests that need a port
    // must pick one first, and the port tests below rely on none being picked.
    EXPECT_EQ(Console().m_portList.GetCurSel(), -1);
    EXPECT_EQ(Console().m_portList.GetCount(), 8);
    // Icon 128 in both of its sizes is the window's icon.
    const QList<QSize> sizes = Console().windowIcon().availableSizes();
    EXPECT_TRUE(sizes.contains(QSize(32, 32)));
    EXPECT_TRUE(sizes.contains(QSize(16, 16)));
    EXPECT_TRUE(m_messages->Shown().empty());
}

TEST_F(ConsoleWindow, FocusStartsOnExitAndTabFollowsTheTemplateOrder)
{
    // The 36 entries are 35 different stops followed by the first one again, so the test also
    // shows that the tab order closes into a ring. A control added to the window must be put in
    // here at its place in that order.
    const std::vector<int> expected{
        IDCANCEL, 1002, 1003, 1004, 1005, 1006, 1007,          1008,           1009, 1010, 1011, 1012,
        1013,     1014, 1015, 1016, 1017, 1018, 1019,          1020,           1021, 1022, 1023, 1024,
        1025,     1026, 1027, 1028, 1029, 1030, IDC_PORT_LIST, IDC_RUN_STATUS, 1040, 1041, 1042, IDCANCEL};
    std::vector<int> visited;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Noted before the Tab is sent, so the first entry is the focus at start. The noted
        // control is the combo box when its edit field has the focus, but the key goes to the
        // widget that really has it.
        visited.push_back(IdOf(FocusedControl(&Console())));
        QTest::keyClick(Console().focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(visited, expected);
}

struct Direction {
    int id;
    std::uint16_t code;
    const char* name;
};

// The codes add up from the four plain directions: 1 forward, 2 back, 4 left and 8 right. So 左前 is
// 1 + 4 = 5 and 右后 is 2 + 8 = 10. The names are those of the composed command, which for the plain
// directions differ from the button texts: 向前, not 前.
const Direction kPad[] = {
    {IDC_DIR_FORWARD_LEFT, 5, "左前"}, {IDC_DIR_FORWARD, 1, "向前"},     {IDC_DIR_FORWARD_RIGHT, 9, "右前"},
    {IDC_DIR_LEFT, 4, "向左"},         {IDC_DIR_RIGHT, 8, "向右"},       {IDC_DIR_BACK_LEFT, 6, "左后"},
    {IDC_DIR_BACK, 2, "向后"},         {IDC_DIR_BACK_RIGHT, 10, "右后"},
};

TEST_F(ConsoleWindow, DirectionPadComposesTheCommandWithTheChosenDuration)
{
    int value = 1;
    for (const Direction& d : kPad) {
        SCOPED_TRACE(d.name);
        // Gives each direction a duration of its own, 112, 223 and so on up to 889, so a command
        // left over from the pass before cannot satisfy the checks.
        value += 111;
        Compose(d.id, QString::number(value));
        // Checks both the line shown, such as "左前 112 毫秒", and the shared store below, which holds
        // the same command as a code and a number.
        EXPECT_EQ(Text(IDC_COMMAND), U(d.name) + QStringLiteral(" %1 毫秒").arg(value));
        EXPECT_EQ(g_scriptStore.currentCommand.code, d.code);
        EXPECT_EQ(g_scriptStore.currentCommand.durationMs, value);
    }
}

TEST_F(ConsoleWindow, CancellingTheDurationComposesOneHundredMilliseconds)
{
    Type(IDC_GROUP_NAME, QStringLiteral("typed"));
    // Escape closes the dialog but does not take the press back: the command is still composed,
    // with the pressed direction and 100 ms in place of a typed value.
    OnNextModal([](QWidget* dialog) { QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape); });
    Press(IDC_DIR_BACK_RIGHT);
    EXPECT_EQ(Text(IDC_COMMAND), U("右后 100 毫秒"));
    EXPECT_EQ(g_scriptStore.currentCommand.code, 10);
    // The refresh put the member back over the name typed but never read.
    EXPECT_EQ(Text(IDC_GROUP_NAME), QString());
}

TEST_F(ConsoleWindow, AddingEmptiesTheNameFieldsEvenWhenRefused)
{
    // No command yet: both additions are refused, and the names go all the same.
    Type(IDC_GROUP_NAME, QStringLiteral("g"));
    Press(IDC_ADD_TO_GROUP);
    // An empty status line means that the list still has no entries, and that is how a refusal
    // shows here.
    EXPECT_EQ(Text(IDC_GROUP_STATUS), QString());
    EXPECT_EQ(Text(IDC_GROUP_NAME), QString());
    Type(IDC_PROGRAM_NAME, QStringLiteral("p"));
    Press(IDC_COMMAND_TO_PROGRAM);
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), QString());
    EXPECT_EQ(Text(IDC_PROGRAM_NAME), QString());
    Type(IDC_PROGRAM_NAME, QStringLiteral("p"));
    Press(IDC_GROUP_TO_PROGRAM);  // the group was never saved
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), QString());
    EXPECT_EQ(Text(IDC_PROGRAM_NAME), QString());

    // With a command composed, the same two buttons succeed. This shows that the refusals above
    // came from the missing command and not from the buttons or the names.
    Compose(IDC_DIR_FORWARD, QStringLiteral("500"));
    Press(IDC_ADD_TO_GROUP);
    EXPECT_EQ(Text(IDC_GROUP_STATUS), U("总共 1 项，第 1 项：向前 500 毫秒"));
    Press(IDC_COMMAND_TO_PROGRAM);
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), U("总共 1 项，第 1 项：向前 500 毫秒"));
}

// The position is kept within the list at both ends. Deleting entry 2 of 3 stays at position 2,
// which now shows the former third. Deleting entry 2 of 2 falls back to position 1, and deleting
// the only entry empties the line, after which stepping changes nothing.
TEST_F(ConsoleWindow, GroupPaneStepsThroughAndDeletesEntries)
{
    Compose(IDC_DIR_FORWARD, QStringLiteral("100"));
    Press(IDC_ADD_TO_GROUP);
    Compose(IDC_DIR_BACK, QStringLiteral("200"));
    Press(IDC_ADD_TO_GROUP);
    Compose(IDC_DIR_LEFT, QStringLiteral("300"));
    Press(IDC_ADD_TO_GROUP);
    EXPECT_EQ(Text(IDC_GROUP_STATUS), U("总共 3 项，第 3 项：向左 300 毫秒"));

    Type(IDC_GROUP_NAME, QStringLiteral("kept"));
    Press(IDC_GROUP_PREVIOUS);
    EXPECT_EQ(Text(IDC_GROUP_STATUS), U("总共 3 项，第 2 项：向后 200 毫秒"));
    Press(IDC_GROUP_PREVIOUS);
    Press(IDC_GROUP_PREVIOUS);  // stays on the first
    EXPECT_EQ(Text(IDC_GROUP_STATUS), U("总共 3 项，第 1 项：向前 100 毫秒"));
    Press(IDC_GROUP_NEXT);
    EXPECT_EQ(Text(IDC_GROUP_STATUS), U("总共 3 项，第 2 项：向后 200 毫秒"));
    Press(IDC_GROUP_DELETE);
    EXPECT_EQ(Text(IDC_GROUP_STATUS), U("总共 2 项，第 2 项：向左 300 毫秒"));
    Press(IDC_GROUP_NEXT);  // stays on the last
    EXPECT_EQ(Text(IDC_GROUP_STATUS), U("总共 2 项，第 2 项：向左 300 毫秒"));
    Press(IDC_GROUP_DELETE);
    EXPECT_EQ(Text(IDC_GROUP_STATUS), U("总共 1 项，第 1 项：向前 100 毫秒"));
    Press(IDC_GROUP_DELETE);
    EXPECT_EQ(Text(IDC_GROUP_STATUS), QString());
    Press(IDC_GROUP_NEXT);
    EXPECT_EQ(Text(IDC_GROUP_STATUS), QString());
    EXPECT_EQ(Text(IDC_GROUP_NAME), QString());  // deleting empties the name
    EXPECT_TRUE(m_messages->Shown().empty());
}

TEST_F(ConsoleWindow, ProgramPaneStepsThroughAndDeletesEntries)
{
    // The commands differ only in their duration, so the number in the status line tells which
    // entry is shown.
    for (const char* ms : {"100", "200", "300"}) {
        Compose(IDC_DIR_FORWARD, QString::fromLatin1(ms));
        Press(IDC_COMMAND_TO_PROGRAM);
    }
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), U("总共 3 项，第 3 项：向前 300 毫秒"));
    Press(IDC_PROGRAM_PREVIOUS);
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), U("总共 3 项，第 2 项：向前 200 毫秒"));
    Press(IDC_PROGRAM_PREVIOUS);
    Press(IDC_PROGRAM_PREVIOUS);
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), U("总共 3 项，第 1 项：向前 100 毫秒"));
    Press(IDC_PROGRAM_NEXT);
    Press(IDC_PROGRAM_NEXT);
    // One step more than the list has: from the first entry the three presses give 2, 3 and 3
    // again.
    Press(IDC_PROGRAM_NEXT);
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), U("总共 3 项，第 3 项：向前 300 毫秒"));
    Type(IDC_PROGRAM_NAME, QStringLiteral("p"));
    // Deleting the last of three entries moves the position back to the new last one, so the line
    // reads 2 of 2.
    Press(IDC_PROGRAM_DELETE);
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), U("总共 2 项，第 2 项：向前 200 毫秒"));
    EXPECT_EQ(Text(IDC_PROGRAM_NAME), QString());
}

// Each name field has a member behind it, and text moves between the two only at certain moments:
// some handlers read the fields into the members, and a refresh writes the members back. Typed
// text lasts only if a read comes before the next refresh. The next-entry button of the group pane
// serves as a plain refresh, which reaches the program pane's name as well.
TEST_F(ConsoleWindow, ARefreshPutsTheMembersOlderValueOverTypedText)
{
    Compose(IDC_DIR_FORWARD, QStringLiteral("500"));
    Press(IDC_COMMAND_TO_PROGRAM);

    Type(IDC_PROGRAM_NAME, QStringLiteral("typed"));
    Press(IDC_GROUP_NEXT);
    EXPECT_EQ(Text(IDC_PROGRAM_NAME), QString());  // never read: the member is still empty
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("typed.rmc")));

    // Saving reads the fields first, so it saves under the typed name ...
    Type(IDC_PROGRAM_NAME, QStringLiteral("typed"));
    Press(IDC_SAVE_PROGRAM);
    // The file is the whole fixed-size record, however few entries the program has.
    EXPECT_EQ(ReadFile(QStringLiteral("typed.rmc")).size(), qsizetype(sizeof(ProgramRecord)));
    EXPECT_TRUE(m_messages->Shown().empty());  // a successful save shows nothing
    // ... and from then on that is the value a refresh puts back.
    Type(IDC_PROGRAM_NAME, QStringLiteral("other"));
    Press(IDC_GROUP_NEXT);
    EXPECT_EQ(Text(IDC_PROGRAM_NAME), QStringLiteral("typed"));
}

// A refresh sets only the fields whose text differs: a field already showing its member's
// text keeps the operator's cursor and undo in it.
TEST_F(ConsoleWindow, ARefreshLeavesAFieldThatAlreadyShowsItsTextAlone)
{
    Type(IDC_PROGRAM_NAME, QStringLiteral("typed"));
    // The program is empty here, so the save itself is refused, but the fields are read before
    // that is decided, and the read is what this test needs.
    Press(IDC_SAVE_PROGRAM);  // reads the fields: the member is now "typed"
    auto* name = qobject_cast<QLineEdit*>(Item(IDC_PROGRAM_NAME));
    ASSERT_NE(name, nullptr);
    // Setting a line edit's text moves its cursor to the end and clears its undo history, even
    // when the text is the same. A cursor still at 2 of 5 and an undo still on offer therefore
    // show that the field was not written to.
    name->setCursorPosition(2);
    ASSERT_TRUE(name->isUndoAvailable());
    Type(IDC_GROUP_NAME, QStringLiteral("g"));
    Press(IDC_GROUP_NEXT);
    EXPECT_EQ(Text(IDC_GROUP_NAME), QString());  // differed: put back
    EXPECT_EQ(name->text(), QStringLiteral("typed"));
    EXPECT_EQ(name->cursorPosition(), 2);
    EXPECT_TRUE(name->isUndoAvailable());
}

// A saved group enters the program as one entry shown by the group's name, not as its separate
// commands. The group must be saved first: the same button is refused for an unsaved one in the
// test of refused additions.
TEST_F(ConsoleWindow, SavedGroupGoesIntoTheProgramUnderItsName)
{
    Compose(IDC_DIR_FORWARD, QStringLiteral("500"));
    Press(IDC_ADD_TO_GROUP);
    Type(IDC_GROUP_NAME, QStringLiteral("turns"));
    Press(IDC_SAVE_GROUP);
    EXPECT_TRUE(m_messages->Shown().empty());
    EXPECT_EQ(ReadFile(QStringLiteral("turns.grp")).size(), qsizetype(sizeof(GroupRecord)));
    // Because the field keeps its text, no second typing is needed before the group is added.
    EXPECT_EQ(Text(IDC_GROUP_NAME), QStringLiteral("turns"));  // saving does not refresh
    Press(IDC_GROUP_TO_PROGRAM);
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), U("总共 1 项，第 1 项：turns"));
}

// A Chinese name is the file's visible name in the folder, and the file dialog's choice of
// that file loads it back.
TEST_F(ConsoleWindow, ChineseNamesRoundTripThroughTheFolder)
{
    Compose(IDC_DIR_FORWARD, QStringLiteral("500"));
    Press(IDC_ADD_TO_GROUP);
    Type(IDC_GROUP_NAME, U("巡逻"));
    Press(IDC_SAVE_GROUP);
    ASSERT_TRUE(m_messages->Shown().empty());
    EXPECT_EQ(ReadFile(U("巡逻.grp")).size(), qsizetype(sizeof(GroupRecord)));

    // Empties the pane, so that the name and the command checked at the end can only have come
    // from the file.
    Press(IDC_GROUP_DELETE);
    m_files->Choose(m_folder->Path(U("巡逻.grp")));
    Press(IDC_LOAD_GROUP);
    EXPECT_TRUE(m_messages->Shown().empty());
    EXPECT_EQ(Text(IDC_GROUP_NAME), U("巡逻"));
    EXPECT_EQ(Text(IDC_GROUP_STATUS), U("总共 1 项，第 1 项：向前 500 毫秒"));
}

// One save that must not succeed. `withContent` says whether a command is first put into both the
// group and the program, and `typed` goes into the name field just before the save button is
// pressed.
struct SaveCase {
    const char* name;
    int saveButton;
    int nameField;
    bool withContent;
    const char* typed;
    const char* message;  // part of the message shown
};

// The content is checked before the name, so the cases about names need content to reach their own
// message. The long name is 26 letters and 4 digits, 30 bytes and one over the limit. For "a😀bŁ"
// the message lists just the characters that GBK lacks, with a space between them.
const SaveCase kRefusedSaves[] = {
    {"empty group", IDC_SAVE_GROUP, IDC_GROUP_NAME, false, "g", "高级命令中没有命令，不能保存"},
    {"empty program", IDC_SAVE_PROGRAM, IDC_PROGRAM_NAME, false, "p", "控制程序中没有内容，不能保存"},
    {"group without name", IDC_SAVE_GROUP, IDC_GROUP_NAME, true, "", "请先输入文件名"},
    {"program without name", IDC_SAVE_PROGRAM, IDC_PROGRAM_NAME, true, "", "请先输入文件名"},
    {"30-byte group name", IDC_SAVE_GROUP, IDC_GROUP_NAME, true, "abcdefghijklmnopqrstuvwxyz0123",
     "最多 29 个字节"},
    {"group in a missing folder", IDC_SAVE_GROUP, IDC_GROUP_NAME, true, "nodir/x", "nodir/x.grp"},
    {"program in a missing folder", IDC_SAVE_PROGRAM, IDC_PROGRAM_NAME, true, "nodir/y", "nodir/y.rmc"},
    {"group name GBK cannot hold", IDC_SAVE_GROUP, IDC_GROUP_NAME, true, "路线😀", "😀"},
    {"program name GBK cannot hold", IDC_SAVE_PROGRAM, IDC_PROGRAM_NAME, true, "a😀bŁ", "😀 Ł"},
};

TEST_F(ConsoleWindow, RefusedAndFailedSavesAreShownAndWriteNothing)
{
    for (const SaveCase& c : kRefusedSaves) {
        SCOPED_TRACE(c.name);
        OpenConsole();
        // The old log must go before the new one is made. In a plain assignment the new log would
        // install its handler first, and the old one's destructor would then put the earlier
        // handler back over it, so nothing more would be recorded.
        m_messages.reset();
        m_messages = std::make_unique<MessageLog>();
        if (c.withContent) {
            Compose(IDC_DIR_FORWARD, QStringLiteral("500"));
            Press(IDC_ADD_TO_GROUP);
            Press(IDC_COMMAND_TO_PROGRAM);
        }
        Type(c.nameField, U(c.typed));
        Press(c.saveButton);
        ASSERT_EQ(m_messages->Shown().size(), 1u);
        EXPECT_TRUE(m_messages->Shown()[0].text.contains(U(c.message)))
            << m_messages->Shown()[0].text.toStdString();
        EXPECT_EQ(m_messages->Shown()[0].owner, &Console());
        // Hidden files are listed too, so a leftover under a dotted name would also show. The
        // folder is shared by all the cases, so anything written by an earlier one fails here as
        // well.
        QDir here(QDir::currentPath());
        EXPECT_EQ(here.entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("car.bmp")});
    }
}

// What differs between the two load buttons, so that the load tests can run the same steps on the
// group pane and on the program pane.
struct LoadPane {
    const char* name;
    int loadButton;
    int nameField;
    int statusField;
    const char* extension;
    const char* filter;
};

const LoadPane kPanes[] = {
    {"group", IDC_LOAD_GROUP, IDC_GROUP_NAME, IDC_GROUP_STATUS, "grp",
     "Group files(*.grp)|*.grp|All files(*.*)|*.*||"},
    {"program", IDC_LOAD_PROGRAM, IDC_PROGRAM_NAME, IDC_PROGRAM_STATUS, "rmc",
     "Group files(*.rmc)|*.rmc|All files(*.*)|*.*||"},
};

QByteArray PaneFile(const LoadPane& pane, const char* name)
{
    const GroupRecord g = GroupImage(U(name), {"向前 100 毫秒", "向后 200 毫秒"});
    // Compared as a string_view because comparing the two pointers would not compare the text. The
    // group file holds two commands and the program file the same group three times, so the panes
    // show different totals.
    return pane.extension == std::string_view("grp") ? GroupBytes(g) : ProgramBytes(U(name), {g, g, g});
}

QString LoadedLine(const LoadPane& pane, const char* name)
{
    // The group pane shows the text of its first command, while the program pane shows the name of
    // its first group. That name comes from inside the record and not from the name of the file.
    return pane.extension == std::string_view("grp") ? U("总共 2 项，第 1 项：向前 100 毫秒")
                                                     : U("总共 3 项，第 1 项：") + U(name);
}

// The name inside the record is 路线 and the file is called route, so the checks can tell which of
// them ends up in the name field and which in the status line.
TEST_F(ConsoleWindow, LoadAsksTheFileDialogAndMovesTheCurrentFolder)
{
    for (const LoadPane& pane : kPanes) {
        SCOPED_TRACE(pane.name);
        const QString ext = QString::fromLatin1(pane.extension);
        ASSERT_TRUE(QDir(m_folder->Path()).mkpath(QStringLiteral("sub")));
        WriteFile(m_folder->Path(QStringLiteral("sub/route.") + ext), PaneFile(pane, "路线"));
        // The pass before left the current folder inside sub, because a load moves it to the
        // folder of the chosen file. Each pane must start from the top for the check of that move
        // to mean anything.
        QDir::setCurrent(m_folder->Path());

        m_files->Choose(m_folder->Path(QStringLiteral("sub/route.") + ext));
        Press(pane.loadButton);
        ASSERT_EQ(m_files->Requests().size(), 1u);
        const FileDialogRequest& r = m_files->Requests().back();
        EXPECT_TRUE(r.open);
        EXPECT_EQ(r.defaultExt, ext);
        EXPECT_EQ(r.initialName, QStringLiteral("*.") + ext);
        EXPECT_EQ(r.filter, QString::fromLatin1(pane.filter));
        EXPECT_EQ(r.flags, 0x1004u);
        EXPECT_EQ(r.owner, &Console());

        EXPECT_EQ(Text(pane.nameField), QStringLiteral("route"));
        EXPECT_EQ(Text(pane.statusField), LoadedLine(pane, "路线"));
        // The current folder is reported with symbolic links resolved, so the expected path is
        // resolved too. Otherwise a temporary folder reached through a link would fail the
        // comparison.
        EXPECT_EQ(QDir::currentPath(), QDir(m_folder->Path(QStringLiteral("sub"))).canonicalPath());
        EXPECT_TRUE(m_messages->Shown().empty());
        // A fresh script starts with no requests, which the check for exactly one relies on. The
        // old one must be destroyed first, or its destructor would put the earlier handler back
        // over the new one's.
        m_files.reset();
        m_files = std::make_unique<FileDialogScript>();
    }
}

// Under "All files" only a file of the pane's kind loads: any other would load the file
// named like it with the pane's extension, not the one chosen.
TEST_F(ConsoleWindow, AllFilesLoadsOnlyAFileOfThePanesKind)
{
    // Goes by position with kPanes: the group's wording first, then the program's. A change to the
    // order there must be made here too.
    const char* kinds[] = {"高级命令文件", "控制程序文件"};
    for (std::size_t k = 0; k < std::size(kPanes); ++k) {
        const LoadPane& pane = kPanes[k];
        SCOPED_TRACE(pane.name);
        const QString ext = QString::fromLatin1(pane.extension);
        OpenConsole();
        m_messages->Clear();
        WriteFile(QStringLiteral("notes.txt"), "not a script");
        // A loadable file that differs from the refused choices only in its extension. Were one of
        // them wrongly turned into this name, the status line would show its entries instead of
        // staying empty.
        WriteFile(QStringLiteral("notes.") + ext, PaneFile(pane, "beside it"));
        // Three ways to miss the kind: another extension, the right one in capitals such as
        // notes.GRP, and none at all. Each gives one message that names the kind and the extension
        // expected.
        for (const QString& chosen : {QStringLiteral("notes.txt"), QStringLiteral("notes.") + ext.toUpper(),
                                      QStringLiteral("abcd")}) {
            m_files->Choose(chosen);
            Press(pane.loadButton);
        }
        ASSERT_EQ(m_messages->Shown().size(), 3u);
        for (const MessageBoxRequest& m : m_messages->Shown()) {
            EXPECT_TRUE(m.text.contains(U(kinds[k]))) << m.text.toStdString();
            EXPECT_TRUE(m.text.contains(QStringLiteral(" .") + ext)) << m.text.toStdString();
        }
        EXPECT_TRUE(m_messages->Shown()[0].text.contains(QStringLiteral("“notes.txt”")));
        EXPECT_EQ(Text(pane.statusField), QString());
        EXPECT_EQ(Text(pane.nameField), QString());

        // A file called just ".<ext>" is of the kind: the name is empty and it loads.
        WriteFile(QStringLiteral(".") + ext, PaneFile(pane, "nameless"));
        m_files->Choose(QStringLiteral(".") + ext);
        Press(pane.loadButton);
        EXPECT_EQ(Text(pane.nameField), QString());
        EXPECT_EQ(Text(pane.statusField), LoadedLine(pane, "nameless"));
        // Still the three messages from before, so the file without a name loaded without
        // complaint.
        EXPECT_EQ(m_messages->Shown().size(), 3u);
    }
}

// A cancelled dialog refreshes the fields; a refused load changes nothing on screen: the
// name field keeps what it showed, typed or loaded.
TEST_F(ConsoleWindow, CancelledLoadRefreshesAndARefusedLoadLeavesTheScreenAlone)
{
    for (const LoadPane& pane : kPanes) {
        SCOPED_TRACE(pane.name);
        const QString ext = QString::fromLatin1(pane.extension);
        OpenConsole();
        m_messages->Clear();

        // Typed but never read into the member, so the refresh after the cancel has something to
        // replace.
        Type(pane.nameField, QStringLiteral("typed"));
        m_files->Cancel();
        Press(pane.loadButton);
        EXPECT_EQ(Text(pane.nameField), QString());  // the typed name gave way to the member
        EXPECT_EQ(Text(pane.statusField), QString());
        EXPECT_TRUE(m_messages->Shown().empty());

        // Loads a good file first, so that the member, the field and the status line each have a
        // value that a refused load could wrongly change.
        WriteFile(QStringLiteral("good.") + ext, PaneFile(pane, "good"));
        m_files->Choose(QStringLiteral("good.") + ext);
        Press(pane.loadButton);
        ASSERT_EQ(Text(pane.nameField), QStringLiteral("good"));

        struct Refused {
            // Without the extension, which is added when the choice is queued, so one table serves
            // both panes. The messages end in a full stop for the same reason: "gone." fits both
            // gone.grp and gone.rmc.
            const char* chosen;
            const char* message;  // part of the message shown
        };
        WriteFile(QStringLiteral("short.") + ext, "too short");
        const Refused refused[] = {{"gone", "gone."},    // vanished after it was chosen
                                   {"short", "short."},  // the wrong size
                                   {"路线😀", "😀"}};      // a name the list cannot hold
        for (const Refused& r : refused) {
            SCOPED_TRACE(r.chosen);
            // Typed anew in each pass, because the refresh that ends a pass puts "good" back in
            // the field.
            Type(pane.nameField, QStringLiteral("typed"));
            m_messages->Clear();
            m_files->Choose(U(r.chosen) + QLatin1Char('.') + ext);
            Press(pane.loadButton);
            ASSERT_EQ(m_messages->Shown().size(), 1u);
            EXPECT_TRUE(m_messages->Shown()[0].text.contains(U(r.message)))
                << m_messages->Shown()[0].text.toStdString();
            EXPECT_EQ(Text(pane.nameField), QStringLiteral("typed"));
            EXPECT_EQ(Text(pane.statusField), LoadedLine(pane, "good"));
            // The member still holds the loaded name: the next refresh (by the other pane's
            // 下一项, which leaves this pane's line alone) shows it.
            Press(pane.loadButton == IDC_LOAD_GROUP ? IDC_PROGRAM_NEXT : IDC_GROUP_NEXT);
            EXPECT_EQ(Text(pane.nameField), QStringLiteral("good"));
        }
    }
}

// Enter where it would once have closed the window, losing the unsaved group and program.
TEST_F(ConsoleWindow, EnterOnAFieldOrThePortListDoesNothing)
{
    Compose(IDC_DIR_FORWARD, QStringLiteral("500"));
    Press(IDC_ADD_TO_GROUP);
    Type(IDC_GROUP_NAME, QStringLiteral("typed"));
    for (const int id : {IDC_GROUP_NAME, IDC_PROGRAM_NAME, IDC_COMMAND, IDC_GROUP_STATUS, IDC_PROGRAM_STATUS,
                         IDC_RUN_STATUS, IDC_PORT_LIST}) {
        SCOPED_TRACE(id);
        Item(id)->setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            // For an editable combo box this is the edit field inside it and not the box itself,
            // so the key arrives where an operator's would.
            QWidget* target = Console().focusWidget();
            // Return and the keypad's Enter are different key codes, and the keypad one also
            // carries a modifier, so both are tried on each control.
            QTest::keyClick(target, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_TRUE(Console().isVisible());
        }
    }
    EXPECT_EQ(Text(IDC_GROUP_NAME), QStringLiteral("typed"));
    EXPECT_EQ(Text(IDC_GROUP_STATUS), U("总共 1 项，第 1 项：向前 500 毫秒"));
    EXPECT_EQ(Console().m_portList.GetCount(), 8);  // nothing typed was added to the list
    EXPECT_EQ(Console().m_portList.GetCurSel(), -1);
}

TEST_F(ConsoleWindow, EnterOnAPushButtonPressesIt)
{
    Compose(IDC_DIR_FORWARD, QStringLiteral("500"));
    Item(IDC_ADD_TO_GROUP)->setFocus();
    QTest::keyClick(Console().focusWidget(), Qt::Key_Return);
    EXPECT_EQ(Text(IDC_GROUP_STATUS), U("总共 1 项，第 1 项：向前 500 毫秒"));
    // Sent without setting the focus again: the press before must have left it on the button for
    // this one to add a second entry.
    QTest::keyClick(Console().focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Text(IDC_GROUP_STATUS), U("总共 2 项，第 2 项：向前 500 毫秒"));
    EXPECT_TRUE(Console().isVisible());
}

// One way of closing the console. Each is tried on a newly opened window, since the one before has
// closed it.
struct CloseCase {
    const char* name;
    std::function<void(CConsoleDlg&)> act;
};

TEST_F(ConsoleWindow, ExitEscapeAndTheCloseBoxCloseTheConsole)
{
    const CloseCase cases[] = {
        {"Space on 退出 at start", [](CConsoleDlg& c) { QTest::keyClick(c.focusWidget(), Qt::Key_Space); }},
        {"Enter on 退出 at start", [](CConsoleDlg& c) { QTest::keyClick(c.focusWidget(), Qt::Key_Return); }},
        {"click on 退出", [](CConsoleDlg& c) { Click(c.Control(IDCANCEL)); }},
        {"Escape while typing a name",
         [](CConsoleDlg& c) {
             // Escape closes the window even from a text field, where Enter does nothing.
             c.Control(IDC_GROUP_NAME)->setFocus();
             QTest::keyClick(c.focusWidget(), Qt::Key_Escape);
         }},
        {"close box", [](CConsoleDlg& c) { c.close(); }},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        OpenConsole();
        // The first two cases press a key without choosing a control, so they mean 退出 only if the
        // focus starts there.
        ASSERT_EQ(IdOf(Console().focusWidget()), IDCANCEL);
        c.act(Console());
        EXPECT_FALSE(Console().isVisible());
        // The close box ends with the same result as the 退出 button, so the code that opened the
        // console cannot tell them apart.
        EXPECT_EQ(Console().result(), IDCANCEL);
    }
}

// The buttons that open the port read the fields first, so a typed name survives the next
// refresh; with no port chosen the serial control refuses port 0 and says so.
TEST_F(ConsoleWindow, PortButtonsReadTheFieldsEvenWhenThePortIsRefused)
{
    for (const int id : {IDC_TEST_COMMAND, IDC_TEST_GROUP, IDC_EXECUTE, IDC_REPEAT, IDC_INTERFACE_TEST}) {
        SCOPED_TRACE(id);
        // Destroys the old log before the next is made, so that its destructor does not put the
        // earlier handler back over the new one's. The new log also starts empty, which the wait
        // for exactly one message needs.
        m_messages = nullptr;
        m_messages = std::make_unique<MessageLog>();
        // A different name for each button, so a value read by the button before cannot pass for
        // one read by this one.
        const QString typed = QStringLiteral("typed%1").arg(id);
        Type(IDC_PROGRAM_NAME, typed);
        Press(id);
        // The refusal is told once the action has returned.
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_messages->Shown().size() == 1u; }));
        Press(IDC_GROUP_NEXT);  // a refresh
        EXPECT_EQ(Text(IDC_PROGRAM_NAME), typed);
    }
    // 中止 reads nothing: the refresh puts the member's value back.
    Type(IDC_PROGRAM_NAME, QStringLiteral("lost"));
    Press(IDC_ABORT);
    Press(IDC_GROUP_NEXT);
    // The expected name is the one typed for the last button of the loop above. Changing the order
    // there changes the value expected here.
    EXPECT_EQ(Text(IDC_PROGRAM_NAME), QStringLiteral("typed%1").arg(IDC_INTERFACE_TEST));
    EXPECT_TRUE(Item(IDC_EXECUTE)->isEnabled());
    EXPECT_TRUE(Console().isVisible());
}

// The window's shortcuts work whatever has the focus: a text field does not keep Ctrl+E,
// Ctrl+D, Ctrl+Z and the others for itself (moving to the end of the line, deleting a
// character, undoing its typing), and what is typed in it stays as it was.
TEST_F(ConsoleWindow, ShortcutsWorkWithTheFocusInEveryKindOfField)
{
    Compose(IDC_DIR_FORWARD, "500");
    Press(IDC_COMMAND_TO_PROGRAM);
    ASSERT_EQ(Console().m_programList.Record().header.count, 1u);
    // The program holds one entry or none throughout, so its count tells whether the last step was
    // undone (0) or redone (1).
    const auto programCount = [this] { return Console().m_programList.Record().header.count; };
    // The windows beside the console may not have been made yet, so a null pointer counts as not
    // shown.
    const auto shown = [](QWidget* w) { return w && w->isVisible(); };

    const struct {
        const char* field;
        int id;
    } fields[] = {
        {"the name being typed (名称)", IDC_PROGRAM_NAME},
        {"a read-only line (the run line)", IDC_RUN_STATUS},
        {"the port list", IDC_PORT_LIST},
        {"a button (执行)", IDC_EXECUTE},
    };
    const struct {
        const char* keys;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        // Brings about the state that the shortcut needs. The two redo shortcuts have nothing to
        // redo until a step is undone, so they undo one first.
        std::function<void()> before;
        // Tells whether the shortcut had its effect. It is asked straight after the key, with no
        // waiting.
        std::function<bool()> done;
    } shortcuts[] = {
        {"Ctrl+D", Qt::Key_D, Qt::ControlModifier, [] {}, [&] { return shown(Console().DriveWindow()); }},
        {"Ctrl+E", Qt::Key_E, Qt::ControlModifier, [] {}, [&] { return shown(Console().Overview()); }},
        {"Ctrl+R", Qt::Key_R, Qt::ControlModifier, [] {}, [&] { return shown(Console().RoutePreview()); }},
        {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, [] {}, [&] { return programCount() == 0; }},
        {"Ctrl+Shift+Z", Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier,
         [this] { Console().m_editor.Stack().undo(); }, [&] { return programCount() == 1; }},
        {"Ctrl+Y", Qt::Key_Y, Qt::ControlModifier, [this] { Console().m_editor.Stack().undo(); },
         [&] { return programCount() == 1; }},
    };
    Type(IDC_PROGRAM_NAME, QStringLiteral("abc"));
    for (const auto& field : fields) {
        for (const auto& shortcut : shortcuts) {
            SCOPED_TRACE(std::string(shortcut.keys) + " in " + field.field);
            // Every case from the same place: the windows beside closed, the program of one
            // entry, the console active with the focus in the field.
            for (QWidget* w : std::initializer_list<QWidget*>{Console().DriveWindow(), Console().Overview(),
                                                              Console().RoutePreview()})
                if (w)
                    w->close();
            // The pass for Ctrl+Z leaves the program empty, so its entry is brought back before
            // the next case.
            if (programCount() == 0)
                Console().m_editor.Stack().redo();
            // Comes after the entry is restored. The redo cases then start from a count of 0, and
            // finding 1 afterwards proves that the key did the redo.
            shortcut.before();
            Console().activateWindow();
            QApplication::setActiveWindow(&Console());
            QWidget* target = Item(field.id);
            // Keys sent to an editable combo box must go to its edit field, since that is where an
            // operator's typing lands and where a shortcut could be swallowed.
            if (auto* combo = qobject_cast<QComboBox*>(target); combo && combo->lineEdit())
                target = combo->lineEdit();
            target->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([target] { return target->hasFocus(); }));
            auto* edit = qobject_cast<QLineEdit*>(target);
            const QString text = edit ? edit->text() : QString();
            if (edit)
                edit->setCursorPosition(1);
            // Read back and not taken to be 1, because in an empty line the cursor stays at 0. In
            // "abc" it stands after the a, where moving to the end or deleting a character would
            // both show.
            const int cursor = edit ? edit->cursorPosition() : 0;

            QTest::keyClick(target, shortcut.key, shortcut.mods);
            EXPECT_TRUE(shortcut.done());
            if (edit) {
                EXPECT_EQ(edit->text(), text) << "the field kept the keys";
                EXPECT_EQ(edit->cursorPosition(), cursor) << "the field kept the keys";
            }
        }
    }
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join('\n').toStdString();
}

}  // namespace
