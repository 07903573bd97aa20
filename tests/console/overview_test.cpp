// Undo and redo in the console, and 程序总览 beside it: opened from the window menu or
// Ctrl+E, following the console both ways, keyboard moves and edits as undoable steps,
// the clipboard between two overviews, and a file that differs by exactly what was kept.
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>

#include "console/overview.h"
#include "console/routepreview.h"
#include "console_support.h"
#include "edit/scriptmime.h"
#include "res/resource.h"
#include "script/gbktext.h"
#include "script/refusalwords.h"
#include "text/scripttext.h"

namespace {

// Group `name` with commands of the given durations, forward, texts as the composer writes them.
GroupRecord Timed(const QString& name, std::initializer_list<std::uint16_t> durations)
{
    GroupRecord g = GroupImage(name, {});
    for (const std::uint16_t ms : durations) {
        CommandRecord& c = g.slots[g.header.count++];
        c.code = 1;
        c.durationMs = ms;
        SetFieldText(c.text, CommandText(1, ms));
    }
    return g;
}

const std::vector<GroupRecord>& Demo()
{
    static const std::vector<GroupRecord> groups = {Timed(U("起步"), {100, 200}), Timed(U("左转"), {300}),
                                                    Timed(U("直行"), {400, 500, 600}),
                                                    Timed(U("倒车"), {700})};
    return groups;
}

class OverviewTest : public ConsoleTest {
protected:
    // Loads Demo() from p.rmc through 读入程序.
    void LoadDemo()
    {
        WriteFile("p.rmc", ProgramBytes("p", Demo()));
        m_files->Choose("p.rmc");
        Press(IDC_LOAD_PROGRAM);
        ASSERT_EQ(Console().m_programList.Record().header.count, 4u);
    }

    COverview* OpenOverview()
    {
        QTest::keyClick(Console().focusWidget() ? Console().focusWidget() : &Console(), Qt::Key_E,
                        Qt::ControlModifier);
        COverview* overview = Console().Overview();
        EXPECT_NE(overview, nullptr);
        if (!overview)
            return nullptr;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(overview));
        overview->activateWindow();
        QApplication::setActiveWindow(overview);
        return overview;
    }

    // Makes `index` the one current and selected entry of `tree`, as a click does.
    static void Choose(COverviewTree* tree, const QModelIndex& index)
    {
        tree->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // A key on `tree`, as the operator presses it in the overview.
    static void Key(QWidget* tree, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        tree->setFocus();
        QTest::keyClick(tree, key, mods);
    }

    // Ctrl+Z (or with Shift, Ctrl+Y) on a button of the console: a name field keeps them for its text.
    void ConsoleKey(Qt::Key key, Qt::KeyboardModifiers mods = Qt::ControlModifier)
    {
        // The offscreen platform gives the activation back to no window after a modal dialog.
        QApplication::setActiveWindow(&Console());
        QWidget* button = Console().Control(IDC_EXECUTE);
        button->setFocus();
        QTest::keyClick(button, key, mods);
    }

    QString GroupName(int slot) const
    {
        return FromGbk(FieldText(Console().m_programList.Record().slots[slot].header.name));
    }
    // Chooses `item` from the window menu, opened with Alt+Space as the operator opens it.
    void WindowMenu(const QString& item)
    {
        OnNextPopup([item](QWidget* popup) { ChooseMenuItem(popup, item); });
        QApplication::setActiveWindow(&Console());
        QTest::keyClick(Console().focusWidget() ? Console().focusWidget() : &Console(), Qt::Key_Space,
                        Qt::AltModifier);
    }
    QStringList MenuItems()
    {
        QStringList texts;
        for (const QAction* item : Console().WindowMenu()->actions())
            texts << MenuItemText(item) + (item->isEnabled() ? QString() : QStringLiteral(" (off)"));
        return texts;
    }

    const CConsoleDlg& Console() const { return *m_console; }
    using ConsoleTest::Console;
};

TEST_F(OverviewTest, TheWindowMenuNamesTheStepThatCtrlZUndoesAndCtrlShiftZRedoes)
{
    EXPECT_TRUE(MenuItems().contains(U("撤销\tCtrl+Z (off)")));
    LoadDemo();
    Press(IDC_PROGRAM_NEXT);
    Press(IDC_PROGRAM_NEXT);
    Press(IDC_PROGRAM_DELETE);
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), U("总共 3 项，第 3 项：倒车"));
    EXPECT_TRUE(MenuItems().contains(U("撤销 删除第 3 项\tCtrl+Z"))) << MenuItems().join(u'|').toStdString();

    ConsoleKey(Qt::Key_Z);
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), U("总共 4 项，第 3 项：直行"));
    EXPECT_EQ(ReadFile("p.rmc"), QByteArray(reinterpret_cast<const char*>(&Console().m_programList.Record()),
                                            sizeof(ProgramRecord)))
        << "the deleted group came back byte for byte at its place";
    EXPECT_TRUE(MenuItems().contains(U("重做 删除第 3 项\tCtrl+Shift+Z")));
    EXPECT_TRUE(MenuItems().contains(U("撤销 读入程序 p\tCtrl+Z")));

    ConsoleKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Console().m_programList.Record().header.count, 3u);
    ConsoleKey(Qt::Key_Z);
    ConsoleKey(Qt::Key_Y);
    EXPECT_EQ(Console().m_programList.Record().header.count, 3u);

    // From the window menu as well.
    OnNextPopup([](QWidget* popup) { ChooseMenuItem(popup, U("撤销 删除第 3 项\tCtrl+Z")); });
    QTest::keyClick(Console().focusWidget(), Qt::Key_Space, Qt::AltModifier);
    EXPECT_EQ(Console().m_programList.Record().header.count, 4u);
}

// Opened beside the console, each column is as wide as its header and its widest entry (a
// group's longest name, a command's direction), without covering the console.
TEST_F(OverviewTest, OpensWideEnoughForItsHeadersAndLongestLine)
{
    std::vector<GroupRecord> groups = Demo();
    groups.push_back(Timed(U("很长的组名字"), {65535, 65535, 65535}));
    WriteFile("p.rmc", ProgramBytes("p", groups));
    m_files->Choose("p.rmc");
    Press(IDC_LOAD_PROGRAM);
    COverview* overview = OpenOverview();
    ASSERT_NE(overview, nullptr);

    for (COverviewTree* tree : {overview->ProgramTree(), overview->GroupTree()}) {
        SCOPED_TRACE(tree->objectName().toStdString());
        QHeaderView* header = tree->header();
        for (int c = 0; c < header->count(); ++c) {
            EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << "the header of column " << c;
            EXPECT_GE(header->sectionSize(c), tree->ContentWidth(c)) << "the entries of column " << c;
        }
        EXPECT_FALSE(tree->horizontalScrollBar()->isVisible());
    }
    EXPECT_FALSE(overview->frameGeometry().intersects(Console().frameGeometry()));
    EXPECT_TRUE(Console().screen()->availableGeometry().contains(overview->frameGeometry()));
}

// The context menu names each entry and its key in Chinese: Qt's own name of the Delete key is
// "Del" in every language.
TEST_F(OverviewTest, TheContextMenuNamesItsKeysInChinese)
{
    COverview* overview = OpenOverview();
    ASSERT_NE(overview, nullptr);
    QStringList shown;
    for (const QAction* a : overview->actions()) {
        // What a menu shows: the text, and after a tab the text's own key name or the shortcut's.
        const QString text = a->text();
        shown << (text.contains(u'\t') ? text
                                       : text + u'\t' + a->shortcut().toString(QKeySequence::NativeText));
    }
    EXPECT_TRUE(shown.contains(U("删除\tDel 键"))) << shown.join(u'|').toStdString();
    for (const QString& entry : shown)
        EXPECT_FALSE(entry.endsWith(QStringLiteral("\tDel"))) << entry.toStdString();
}

TEST_F(OverviewTest, UndoingBackToWhatWasLoadedOrSavedClosesWithoutAsking)
{
    LoadDemo();
    Press(IDC_PROGRAM_DELETE);
    EXPECT_TRUE(Console().m_programList.Unsaved());
    ConsoleKey(Qt::Key_Z);
    EXPECT_FALSE(Console().m_programList.Unsaved());

    Compose(IDC_DIR_FORWARD, "500");
    Press(IDC_ADD_TO_GROUP);
    Type(IDC_GROUP_NAME, "g");
    Press(IDC_SAVE_GROUP);
    Press(IDC_GROUP_DELETE);  // the only entry: the group is empty, nothing to lose
    Compose(IDC_DIR_BACK, "300");
    Press(IDC_ADD_TO_GROUP);
    EXPECT_TRUE(Console().m_groupList.Unsaved());
    ConsoleKey(Qt::Key_Z);
    ConsoleKey(Qt::Key_Z);
    EXPECT_EQ(Console().m_groupList.Record().header.count, 1u);
    EXPECT_FALSE(Console().m_groupList.Unsaved());
    EXPECT_EQ(Console().m_groupList.AddToProgramRefusal(), Refusal::None) << "counts as saved again";
    Click(Console().Control(IDCANCEL));
    EXPECT_TRUE(m_questions->Asked().empty());
    EXPECT_FALSE(Console().isVisible());
}

TEST_F(OverviewTest, ALoadIsAStepThatKeepsItsOwnStatusLine)
{
    // A file of no groups whose first slot still names one: the load's line names it.
    QByteArray empty = ProgramBytes("e", {Timed(U("旧"), {100})});
    empty[32] = 0;  // the count
    WriteFile("e.rmc", empty);
    LoadDemo();
    m_files->Choose("e.rmc");
    Press(IDC_LOAD_PROGRAM);
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), U("总共 0 项，第 1 项：旧"));
    ConsoleKey(Qt::Key_Z);
    EXPECT_EQ(Console().m_programList.Record().header.count, 4u);
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), U("总共 4 项，第 1 项：起步"));
    // The file last loaded is e.rmc: the program it replaced counts as unsaved, so closing asks.
    EXPECT_TRUE(Console().m_programList.Unsaved());
}

TEST_F(OverviewTest, SelectionFollowsTheConsoleBothWaysAndThePreviewStandsItOut)
{
    LoadDemo();
    QTest::keyClick(Console().focusWidget(), Qt::Key_R, Qt::ControlModifier);
    CRoutePreview* preview = Console().RoutePreview();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->Highlighted(), 0);
    COverview* overview = OpenOverview();
    ASSERT_NE(overview, nullptr);
    COverviewTree* tree = overview->ProgramTree();
    EXPECT_EQ(tree->currentIndex().row(), 0);
    EXPECT_EQ(preview->Highlighted(), 1);

    // The tree moves the console: a group, or a command within one.
    Choose(tree, tree->Model()->GroupIndex(2));
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), U("总共 4 项，第 3 项：直行"));
    EXPECT_EQ(preview->Highlighted(), 3);
    Choose(tree, tree->Model()->CommandIndex(ScriptPlace::InProgram(1), 0));
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), U("总共 4 项，第 2 项：左转"));

    // The console moves the tree.
    Press(IDC_PROGRAM_NEXT);
    EXPECT_EQ(tree->currentIndex(), tree->Model()->GroupIndex(2));
    EXPECT_EQ(preview->Highlighted(), 3);
    Press(IDC_PROGRAM_PREVIOUS);
    Press(IDC_PROGRAM_PREVIOUS);
    EXPECT_EQ(tree->currentIndex(), tree->Model()->GroupIndex(0));

    // The working group apart, with its own position.
    Compose(IDC_DIR_FORWARD, "500");
    Press(IDC_ADD_TO_GROUP);
    Compose(IDC_DIR_RIGHT, "250");
    Press(IDC_ADD_TO_GROUP);
    COverviewTree* group = overview->GroupTree();
    EXPECT_EQ(group->model()->rowCount(), 2);
    EXPECT_EQ(group->currentIndex().row(), 1);
    EXPECT_EQ(group->model()->index(1, COverviewModel::NameColumn).data().toString(), U("向右"));
    EXPECT_EQ(group->model()->index(1, COverviewModel::CountColumn).data().toInt(), 250);
    Choose(group, group->model()->index(0, 0));
    EXPECT_EQ(Text(IDC_GROUP_STATUS), U("总共 2 项，第 1 项：向前 500 毫秒"));

    // Closed, the preview no longer stands a group out.
    overview->close();
    EXPECT_EQ(preview->Highlighted(), 0);
}

TEST_F(OverviewTest, KeyboardMovesAndEditsAreStepsThatUndo)
{
    LoadDemo();
    COverview* overview = OpenOverview();
    ASSERT_NE(overview, nullptr);
    COverviewTree* tree = overview->ProgramTree();
    const QByteArray loaded = ReadFile("p.rmc");

    Choose(tree, tree->Model()->GroupIndex(2));
    Key(tree, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(GroupName(1), U("直行"));
    EXPECT_EQ(GroupName(2), U("左转"));
    EXPECT_EQ(tree->currentIndex(), tree->Model()->GroupIndex(1));
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), U("总共 4 项，第 2 项：直行"));
    Key(tree, Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(GroupName(2), U("直行"));

    // F2 on a command edits its duration in a spin box of 1 to 65535; 0 is refused out loud.
    // Qt warns when an edit's change deletes the editor while the view is closing it.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { warnings << m; });
    const auto restore = qScopeGuard([before] { qInstallMessageHandler(before); });
    const CommandRecord& edited = Console().m_programList.Record().slots[2].slots[1];
    Choose(tree, tree->Model()->CommandIndex(ScriptPlace::InProgram(2), 1));
    Key(tree, Qt::Key_F2);
    auto* spin = tree->findChild<QSpinBox*>();
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->maximum(), 65535);
    EXPECT_EQ(spin->value(), 500);
    spin->selectAll();
    QTest::keyClicks(spin, "0");
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_messages->Texts().isEmpty(); }))
        << "0 ms is said to be refused";
    EXPECT_TRUE(m_messages->Texts().value(0).contains(U("1 到 65535 毫秒")))
        << m_messages->Texts().join(u'|').toStdString();
    EXPECT_EQ(edited.durationMs, 500);
    m_messages->Clear();

    Choose(tree, tree->Model()->CommandIndex(ScriptPlace::InProgram(2), 1));
    Key(tree, Qt::Key_F2);
    spin = tree->findChild<QSpinBox*>();
    ASSERT_NE(spin, nullptr);
    spin->selectAll();
    QTest::keyClicks(spin, "750");
    QTest::keyClick(spin, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return edited.durationMs == 750; }));  // the view commits it queued
    for (const QString& w : warnings)
        EXPECT_FALSE(w.contains(QStringLiteral("closeEditor"))) << w.toStdString();
    EXPECT_EQ(tree->currentIndex().siblingAtColumn(0),
              tree->Model()->CommandIndex(ScriptPlace::InProgram(2), 1))
        << "the edited command";
    EXPECT_EQ(FromGbk(FieldText(edited.text)), U("向前 750 毫秒"));

    // A direction from the pad's eight.
    const QModelIndex direction =
        tree->Model()->CommandIndex(ScriptPlace::InProgram(2), 1).siblingAtColumn(COverviewModel::NameColumn);
    EXPECT_TRUE(tree->Model()->setData(direction, 8));
    EXPECT_EQ(direction.data().toString(), U("向右"));
    EXPECT_EQ(FromGbk(FieldText(edited.text)), U("向右 750 毫秒"));
    EXPECT_FALSE(tree->Model()->setData(direction, 3)) << "no direction of the pad";

    // Duplicate and delete a group, and a command within one.
    Choose(tree, tree->Model()->GroupIndex(0));
    Key(tree, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Console().m_programList.Record().header.count, 5u);
    EXPECT_EQ(GroupName(1), U("起步"));
    Key(tree, Qt::Key_Delete);
    EXPECT_EQ(Console().m_programList.Record().header.count, 4u);
    Choose(tree, tree->Model()->CommandIndex(ScriptPlace::InProgram(3), 0));
    Key(tree, Qt::Key_Delete);
    EXPECT_EQ(Console().m_programList.Record().slots[3].header.count, 0u);

    // Every one of them undoes, back to the file as loaded.
    for (int i = 0; i < 7; ++i)
        Key(tree, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(
        QByteArray(reinterpret_cast<const char*>(&Console().m_programList.Record()), sizeof(ProgramRecord)),
        loaded);
    EXPECT_FALSE(Console().m_programList.Unsaved());
    Key(tree, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(GroupName(1), U("直行"));
}

TEST_F(OverviewTest, LimitsAreRefusedWithAMessage)
{
    std::vector<GroupRecord> hundred(
        100, Timed(U("满"), {100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}));
    WriteFile("full.rmc", ProgramBytes("full", hundred));
    m_files->Choose("full.rmc");
    Press(IDC_LOAD_PROGRAM);
    COverview* overview = OpenOverview();
    ASSERT_NE(overview, nullptr);
    COverviewTree* tree = overview->ProgramTree();
    Choose(tree, tree->Model()->GroupIndex(4));
    m_messages->Clear();
    Key(tree, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    Choose(tree, tree->Model()->CommandIndex(ScriptPlace::InProgram(4), 3));
    Key(tree, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(m_messages->Texts(), (QStringList{QString::fromStdString(RefusalWords(Refusal::ProgramFull)),
                                                QString::fromStdString(RefusalWords(Refusal::GroupFull))}));
    EXPECT_EQ(Console().m_editor.Stack().count(), 1) << "only the load";
}

TEST_F(OverviewTest, CutCopyAndPasteCarryTheRecordsBetweenTwoOverviews)
{
    LoadDemo();
    COverview* first = OpenOverview();
    ASSERT_NE(first, nullptr);
    // A second overview, as another console's would be, over a model of its own.
    COverview second(Console().m_editor, nullptr);
    COverviewTree* from = first->ProgramTree();
    COverviewTree* to = second.ProgramTree();

    Choose(from, from->Model()->GroupIndex(1));
    Key(from, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->data(QLatin1String(kGroupsMimeType)),
              QByteArray(reinterpret_cast<const char*>(&Demo()[1]), sizeof(GroupRecord)));
    EXPECT_EQ(clip->text(), U("左转"));

    Choose(to, to->Model()->GroupIndex(3));
    second.Paste();
    ASSERT_EQ(Console().m_programList.Record().header.count, 5u);
    EXPECT_EQ(std::memcmp(&Console().m_programList.Record().slots[4], &Demo()[1], sizeof(GroupRecord)), 0);
    EXPECT_EQ(Console().m_editor.Stack().undoText(), U("粘贴 1 项"));

    // Commands: cut from the program, pasted into the working group.
    Choose(from, from->Model()->CommandIndex(ScriptPlace::InProgram(2), 0));
    from->selectionModel()->select(from->Model()->CommandIndex(ScriptPlace::InProgram(2), 2),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Key(from, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Console().m_programList.Record().slots[2].header.count, 1u);
    second.GroupTree()->setFocus();
    second.GroupTree()->clearFocus();
    COverviewTree* group = first->GroupTree();
    group->setFocus();
    Key(group, Qt::Key_V, Qt::ControlModifier);
    const GroupRecord& work = Console().m_groupList.Record();
    ASSERT_EQ(work.header.count, 2u);
    EXPECT_EQ(std::memcmp(&work.slots[0], &Demo()[2].slots[0], sizeof(CommandRecord)), 0);
    EXPECT_EQ(std::memcmp(&work.slots[1], &Demo()[2].slots[2], sizeof(CommandRecord)), 0);

    // Groups do not go into the working group.
    Choose(from, from->Model()->GroupIndex(0));
    Key(from, Qt::Key_C, Qt::ControlModifier);
    m_messages->Clear();
    Key(group, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(m_messages->Shown().size(), 1u);
    EXPECT_EQ(work.header.count, 2u);
}

const char kPatrolText[] =
    "# 巡逻：绕桌子一圈\n"
    "程序 巡逻\n"
    "组 出发\n"
    "  前 1500\n"
    "  右前 800      # 转过桌角\n"
    "组 返回\n"
    "  向后 1500\n";
const char kPatrolCanonical[] = "程序 巡逻\n组 出发\n  向前 1500\n  右前 800\n组 返回\n  向后 1500\n";

TEST_F(OverviewTest, TheWindowMenuImportsATextAsOneStepAndExportsIt)
{
    const QStringList items = MenuItems();
    const auto overview = items.indexOf(U("程序总览…\tCtrl+E"));
    ASSERT_GE(overview, 0) << items.join(u'|').toStdString();
    EXPECT_EQ(items.mid(overview + 1, 2), (QStringList{U("导入文本…\tCtrl+I"), U("导出文本…\tCtrl+T")}));

    LoadDemo();
    WriteFile("patrol.txt", kPatrolText);
    m_files->Choose("patrol.txt");
    WindowMenu(U("导入文本…\tCtrl+I"));
    ASSERT_EQ(m_files->Requests().size(), 2u);
    EXPECT_TRUE(m_files->Requests()[1].open);
    // The dialog's filters are in Chinese, as every text around them.
    EXPECT_EQ(QtNameFilters(m_files->Requests()[1].filter),
              (QStringList{U("文本文件(*.txt)"), U("所有文件(*.*) (*)")}));
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join(u'|').toStdString();

    const ProgramRecord& p = Console().m_programList.Record();
    ASSERT_EQ(p.header.count, 2u);
    EXPECT_EQ(GroupName(1), U("返回"));
    EXPECT_EQ(p.slots[0].slots[1].code, 9);
    EXPECT_EQ(p.slots[0].slots[1].durationMs, 800);
    EXPECT_EQ(Text(IDC_PROGRAM_NAME), U("巡逻"));
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), U("总共 2 项，第 1 项：出发"));
    EXPECT_EQ(Console().m_editor.Stack().undoText(), U("导入文本 patrol.txt"));
    EXPECT_TRUE(Console().m_programList.Unsaved()) << "imported, not saved: closing asks";

    // One step: Ctrl+Z gives back the program loaded before, as it was on disk.
    ConsoleKey(Qt::Key_Z);
    EXPECT_EQ(ReadFile("p.rmc"), QByteArray(reinterpret_cast<const char*>(&Console().m_programList.Record()),
                                            sizeof(ProgramRecord)));
    EXPECT_FALSE(Console().m_programList.Unsaved());
    ConsoleKey(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(Console().m_programList.Record().header.count, 2u);

    m_files->Choose("out.txt");
    WindowMenu(U("导出文本…\tCtrl+T"));
    ASSERT_EQ(m_files->Requests().size(), 3u);
    EXPECT_FALSE(m_files->Requests()[2].open);
    EXPECT_EQ(m_files->Requests()[2].initialName, U("巡逻.txt"));
    EXPECT_EQ(ReadFile("out.txt"), QByteArray(kPatrolCanonical));
    EXPECT_EQ(Console().m_editor.Stack().undoText(), U("导入文本 patrol.txt")) << "an export is no step";
}

TEST_F(OverviewTest, WithAnEmptyProgramTheWorkingGroupIsExportedAndCommandsImportIntoIt)
{
    WriteFile("turn.txt", "左前 300\n右后 200 \"回正\"\n");
    m_files->Choose("turn.txt");
    WindowMenu(U("导入文本…\tCtrl+I"));
    const GroupRecord& g = Console().m_groupList.Record();
    ASSERT_EQ(g.header.count, 2u);
    EXPECT_EQ(g.slots[1].code, 10);
    EXPECT_EQ(FromGbk(FieldText(g.slots[1].text)), U("回正"));
    EXPECT_EQ(Text(IDC_GROUP_STATUS), U("总共 2 项，第 1 项：左前 300 毫秒"));
    EXPECT_EQ(Console().m_groupList.AddToProgramRefusal(), Refusal::GroupNotSaved) << "imported, not saved";
    EXPECT_EQ(Console().m_programList.Record().header.count, 0u);

    m_files->Choose("g.txt");
    WindowMenu(U("导出文本…\tCtrl+T"));
    EXPECT_EQ(ReadFile("g.txt"), QByteArray("组 \"\"\n  左前 300\n  右后 200 \"回正\"\n"));

    ConsoleKey(Qt::Key_Z);
    EXPECT_EQ(Console().m_groupList.Record().header.count, 0u);
    m_messages->Clear();
    WindowMenu(U("导出文本…\tCtrl+T"));  // nothing to write: no dialog is opened
    EXPECT_EQ(m_messages->Shown().size(), 1u);
    EXPECT_EQ(m_files->Requests().size(), 2u);
}

TEST_F(OverviewTest, ARefusedTextIsShownWithItsLineAndChangesNothing)
{
    LoadDemo();
    const int steps = Console().m_editor.Stack().count();
    struct {
        const char* file;
        const char* text;
        const char* says;
    } cases[] = {
        {"bad.txt", "程序 p\n组 g\n  向上 100\n",
         "“bad.txt”第 3 行第 3 列：方向应为 前、后、左、右、左前、右前、左后、右后 之一"},
        {"zero.txt", "组 g\n  前 0\n", "“zero.txt”第 2 行第 5 列：毫秒数应为 1 到 65535"},
        {"name.txt", "程序 巡逻🚗\n", "名称中有无法保存的字符：🚗"},
        {"empty.txt", "", "没有程序、组或命令"},
        {"gbk.txt", "\xC7\xB0 500\r\n\xBA\xF3 300\r\n",
         "“gbk.txt”第 2 行第 1 列：不是有效的 UTF-8 文本：这个文件看来以 GBK 保存"},
        {"other.rmc", "\xB6\xCC", "“other.rmc”是控制程序文件，不是文本：请用“读入程序”读入。"},
        {"other.grp", "g", "“other.grp”是高级命令文件，不是文本：请用“读入高级命令”读入。"},
    };
    for (const auto& c : cases) {
        WriteFile(c.file, c.text);
        m_files->Choose(c.file);
        m_messages->Clear();
        WindowMenu(U("导入文本…\tCtrl+I"));
        ASSERT_EQ(m_messages->Texts().size(), 1) << c.file;
        EXPECT_TRUE(m_messages->Texts()[0].contains(U(c.says))) << m_messages->Texts()[0].toStdString();
        EXPECT_TRUE(m_messages->Texts()[0].endsWith(U("未导入。")));
        EXPECT_EQ(ReadFile("p.rmc"),
                  QByteArray(reinterpret_cast<const char*>(&Console().m_programList.Record()),
                             sizeof(ProgramRecord)))
            << c.file;
        EXPECT_EQ(Console().m_editor.Stack().count(), steps) << c.file;
    }
}

TEST_F(OverviewTest, CopyAsTextAndPastingPlainTextFollowTheTextRules)
{
    LoadDemo();
    COverview* overview = OpenOverview();
    ASSERT_NE(overview, nullptr);
    COverviewTree* tree = overview->ProgramTree();
    Choose(tree, tree->Model()->GroupIndex(1));
    tree->selectionModel()->select(tree->Model()->GroupIndex(2),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Key(tree, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              U("组 左转\n  向前 300\n组 直行\n  向前 400\n  向前 500\n  向前 600\n"));
    EXPECT_EQ(Console().m_editor.Stack().count(), 1) << "copying is no step";

    // That text, pasted as plain text: the same groups, one step, after the current one.
    Choose(tree, tree->Model()->GroupIndex(3));
    Key(tree, Qt::Key_V, Qt::ControlModifier);
    ASSERT_EQ(Console().m_programList.Record().header.count, 6u);
    EXPECT_TRUE(scripttext::SameFields(Console().m_programList.Record().slots[4], Demo()[1]));
    EXPECT_TRUE(scripttext::SameFields(Console().m_programList.Record().slots[5], Demo()[2]));
    EXPECT_EQ(Console().m_editor.Stack().undoText(), U("粘贴 2 项"));

    // Commands from another program's text go into the working group.
    QGuiApplication::clipboard()->setText(U("右后 120\n向前 80 毫秒 \"自己的\"   # 注释\n"));
    COverviewTree* group = overview->GroupTree();
    Key(group, Qt::Key_V, Qt::ControlModifier);
    const GroupRecord& work = Console().m_groupList.Record();
    ASSERT_EQ(work.header.count, 2u);
    EXPECT_EQ(work.slots[0].code, 10);
    EXPECT_EQ(FromGbk(FieldText(work.slots[0].text)), U("右后 120 毫秒"));
    EXPECT_EQ(FromGbk(FieldText(work.slots[1].text)), U("自己的"));

    // Refused as the command line refuses: the message names the line; nothing changes.
    const int steps = Console().m_editor.Stack().count();
    for (const char* text :
         {"前 1\n向上 2\n",
          "前 1\n前 1\n前 1\n前 1\n前 1\n前 1\n前 1\n前 1\n前 1\n前 1\n前 1\n前 1\n前 1\n"}) {
        QGuiApplication::clipboard()->setText(U(text));
        m_messages->Clear();
        Key(group, Qt::Key_V, Qt::ControlModifier);
        ASSERT_EQ(m_messages->Texts().size(), 1) << text;
        EXPECT_TRUE(m_messages->Texts()[0].startsWith(U("“剪贴板中的文本”第 ")))
            << m_messages->Texts()[0].toStdString();
        EXPECT_EQ(Console().m_editor.Stack().count(), steps);
        EXPECT_EQ(work.header.count, 2u);
    }
    EXPECT_TRUE(m_messages->Texts()[0].contains(U("第 13 行第 1 列：一个组最多 12 条命令")));
}

TEST_F(OverviewTest, ADropOfAnotherConsolesGroupsInsertsThemAsOneStep)
{
    LoadDemo();
    COverview* overview = OpenOverview();
    ASSERT_NE(overview, nullptr);
    COverviewTree* tree = overview->ProgramTree();
    std::unique_ptr<QMimeData> mime(MimeFromGroups({Demo()[3], Demo()[0]}));
    // Below the last entry: at the end of the program.
    // Dropped on the list itself (not on a group): at the end of the program. Groups do not
    // drop on a group, nor into the working group.
    EXPECT_FALSE(
        tree->Model()->canDropMimeData(mime.get(), Qt::CopyAction, -1, 0, tree->Model()->GroupIndex(1)));
    EXPECT_FALSE(overview->GroupTree()->Model()->canDropMimeData(mime.get(), Qt::CopyAction, -1, 0, {}));
    EXPECT_TRUE(tree->Model()->dropMimeData(mime.get(), Qt::CopyAction, -1, 0, {}));
    ASSERT_EQ(Console().m_programList.Record().header.count, 6u);
    EXPECT_EQ(std::memcmp(&Console().m_programList.Record().slots[4], &Demo()[3], sizeof(GroupRecord)), 0);
    EXPECT_EQ(std::memcmp(&Console().m_programList.Record().slots[5], &Demo()[0], sizeof(GroupRecord)), 0);
    EXPECT_EQ(Text(IDC_PROGRAM_STATUS), U("总共 6 项，第 6 项：起步"));
    Key(tree, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Console().m_programList.Record().header.count, 4u);
}

TEST_F(OverviewTest, TheSavedFileDiffersFromTheLoadedOneByExactlyTheMove)
{
    LoadDemo();
    const QByteArray loaded = ReadFile("p.rmc");
    COverview* overview = OpenOverview();
    ASSERT_NE(overview, nullptr);
    COverviewTree* tree = overview->ProgramTree();

    Choose(tree, tree->Model()->GroupIndex(2));
    Key(tree, Qt::Key_Up, Qt::AltModifier);
    ASSERT_TRUE(tree->Model()->setData(tree->Model()
                                           ->CommandIndex(ScriptPlace::InProgram(0), 1)
                                           .siblingAtColumn(COverviewModel::CountColumn),
                                       999));
    Key(tree, Qt::Key_Z, Qt::ControlModifier);
    Type(IDC_PROGRAM_NAME, "p");
    Press(IDC_SAVE_PROGRAM);

    QByteArray expected = loaded;
    const qsizetype slot = offsetof(ProgramRecord, slots);
    const qsizetype size = sizeof(GroupRecord);
    expected.replace(slot + 1 * size, size, loaded.mid(slot + 2 * size, size));
    expected.replace(slot + 2 * size, size, loaded.mid(slot + 1 * size, size));
    EXPECT_EQ(ReadFile("p.rmc"), expected);
    EXPECT_FALSE(Console().m_programList.Unsaved());
}

}  // namespace

namespace {

// The records change under the trees (an edit there, a deletion at the console, an undo): each
// time the program's tree is read again, the groups the operator folded stay folded, the others
// open, and the edited command stays current.
TEST_F(OverviewTest, FoldedGroupsStayFoldedWhenTheRecordsChange)
{
    LoadDemo();
    COverview* overview = OpenOverview();
    ASSERT_NE(overview, nullptr);
    COverviewTree* tree = overview->ProgramTree();
    COverviewModel* model = tree->Model();
    tree->collapse(model->GroupIndex(1));
    tree->collapse(model->GroupIndex(3));
    const auto folded = [&] {
        QList<int> rows;
        for (int r = 0; r < model->rowCount(); ++r)
            if (!tree->isExpanded(model->GroupIndex(r)))
                rows << r;
        return rows;
    };

    Choose(tree, tree->Model()->CommandIndex(ScriptPlace::InProgram(2), 1));
    ASSERT_EQ(Console().m_editor.SetDuration(ScriptPlace::InProgram(2), 1, 750), EditResult::Done);
    EXPECT_EQ(model->index(1, COverviewModel::CountColumn, model->GroupIndex(2)).data().toInt(), 750);
    EXPECT_EQ(folded(), (QList<int>{1, 3}));
    EXPECT_EQ(tree->currentIndex().siblingAtColumn(0), model->CommandIndex(ScriptPlace::InProgram(2), 1));

    Press(IDC_PROGRAM_NEXT);  // the console's position: the fourth group
    Press(IDC_PROGRAM_DELETE);
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(folded(), QList<int>{1});

    ConsoleKey(Qt::Key_Z);
    EXPECT_EQ(model->rowCount(), 4);
    EXPECT_EQ(folded(), QList<int>{1}) << "the group brought back opens";
}

}  // namespace
