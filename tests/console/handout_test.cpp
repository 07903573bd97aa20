// 导出讲义: the console's program, on the car of the chosen port, written as a handout (a PDF) to
// the file the operator names; refused with a reason while there is nothing to draw, or when the
// file cannot be written.
#include <QDate>
#include <QDir>
#include <QTest>

#include "console/planwindow.h"
#include "console_support.h"
#include "handout/handout.h"
#include "plan/plan.h"
#include "res/resource.h"
#include "tests/support/pdftools.h"

namespace {

class ExportHandoutTest : public ConsoleTest {
protected:
    void Keys(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        Console().activateWindow();
        QApplication::setActiveWindow(&Console());
        QTest::keyClick(Console().focusWidget() ? Console().focusWidget() : &Console(), key, modifiers);
    }
    void LoadPatrol()
    {
        WriteFile("巡逻.rmc",
                  ProgramBytes("巡逻", {GroupImage("出发", {"a", "b"}), GroupImage("返回", {"c"})}));
        m_files->Choose("巡逻.rmc");
        Press(IDC_LOAD_PROGRAM);
        ASSERT_EQ(Console().m_programList.Record().header.count, 2u);
    }
};

TEST_F(ExportHandoutTest, ItsKeyWritesTheProgramOnThePortsCarToTheFileChosen)
{
    LoadPatrol();
    // COM1's car drives 前 at 200 mm/s: the image's 100 ms steps drive 20 mm each.
    ChoosePort1();
    QByteArray car = "车型 慢车\n前 速度 200 毫米每秒 延迟 0 毫秒\n后 速度 200 毫米每秒 延迟 0 毫秒\n";
    for (const char* turn : {"左", "右"})
        car += QByteArray(turn) + " 转速 90 度每秒 延迟 0 毫秒\n";
    for (const char* diagonal : {"左前", "右前", "左后", "右后"})
        car += QByteArray(diagonal) + " 速度 300 毫米每秒 转速 40 度每秒 延迟 0 毫秒\n";
    WriteFile("慢车.txt", car);
    m_files->Choose("慢车.txt");
    Keys(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(Console().Car().name, "慢车");

    // Written elsewhere: the folder of the programs stays the current one.
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir().mkdir("讲义"));
    const int steps = Console().m_editor.Stack().count();
    const QDate before = QDate::currentDate();
    m_files->Choose(m_folder->Path("讲义/第一课.pdf"));
    Keys(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    const QDate after = QDate::currentDate();
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join(u'|').toStdString();
    ASSERT_EQ(m_files->Requests().size(), 3u);
    const FileDialogRequest& asked = m_files->Requests().back();
    EXPECT_FALSE(asked.open);
    EXPECT_EQ(asked.initialName, U("巡逻.pdf"));
    EXPECT_EQ(QtNameFilters(asked.filter), (QStringList{U("PDF 文件(*.pdf)"), U("所有文件(*.*) (*)")}));
    EXPECT_EQ(QDir::currentPath(), here);

    const QString text = pdftest::Text(m_folder->Path("讲义/第一课.pdf"));
    for (const char* shown : {"巡逻", "向前 100 毫秒", "1 出发：0.2 秒，0.04 米", "2 返回：0.1 秒，0.02 米",
                              "慢车", "总时间 0.3 秒，距离 0.06 米"})
        EXPECT_TRUE(text.contains(U(shown))) << shown << "\nin:\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromStdString(handout::DateText(before))) ||
                text.contains(QString::fromStdString(handout::DateText(after))))
        << text.toStdString();
    EXPECT_EQ(Console().m_editor.Stack().count(), steps) << "a handout is no step to undo";
}

// A program that 路线规划 made is handed out on its plan's floor, its waypoints named; once
// edited, it is a program like any other and the plan's names are not drawn.
TEST_F(ExportHandoutTest, AProgramThePlannerMadeIsDrawnWithItsPlansWaypoints)
{
    Console().WindowMenuAction("planWindow")->trigger();
    CPlanWindow* planner = Console().PlanWindow();
    ASSERT_NE(planner, nullptr);
    plan::Plan lesson;
    lesson.name = "第一课";
    lesson.waypoints = {{500, 1500, plan::LegMark::Straight, "门口"},
                        {1500, 1500, plan::LegMark::Straight, "讲台"}};
    planner->Change(lesson, U("第一课"));
    ASSERT_TRUE(planner->GenerateProgram()) << planner->Refusal().toStdString();

    m_files->Choose(m_folder->Path("计划.pdf"));
    Keys(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join(u'|').toStdString();
    const QString planned = pdftest::Text(m_folder->Path("计划.pdf"));
    for (const char* shown : {"门口", "讲台"})
        EXPECT_GE(planned.count(U(shown)), 2) << shown << ": the waypoint and its group\nin:\n"
                                              << planned.toStdString();

    // Edited in the overview's way: one duration changed.
    ASSERT_EQ(Console().m_editor.SetDuration(ScriptPlace::InProgram(0), 0, 1234), EditResult::Done);
    m_files->Choose(m_folder->Path("改过.pdf"));
    Keys(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    const QString edited = pdftest::Text(m_folder->Path("改过.pdf"));
    EXPECT_TRUE(edited.contains(U("1234 毫秒"))) << edited.toStdString();
    EXPECT_EQ(edited.count(U("门口")), 1) << "the group's name alone, no waypoint's:\n"
                                          << edited.toStdString();
}

TEST_F(ExportHandoutTest, IsRefusedWithAReasonWhenThereIsNoProgramOrTheFileCannotBeWritten)
{
    // Nothing to draw: said, and no file asked for.
    Keys(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(m_messages->Texts().size(), 1);
    EXPECT_TRUE(m_messages->Texts()[0].contains(U("控制程序是空的"))) << m_messages->Texts()[0].toStdString();
    EXPECT_TRUE(m_files->Requests().empty());

    LoadPatrol();
    m_messages->Clear();
    m_files->Choose(m_folder->Path("没有的文件夹/讲义.pdf"));
    Keys(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(m_messages->Texts().size(), 1);
    EXPECT_TRUE(m_messages->Texts()[0].contains(U("讲义.pdf"))) << m_messages->Texts()[0].toStdString();

    // Cancelled: nothing written, nothing said.
    m_messages->Clear();
    m_files->Cancel();
    Keys(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(m_messages->Texts().isEmpty());
    EXPECT_EQ(QDir(m_folder->Path()).entryList({"*.pdf"}, QDir::Files), QStringList());
}

}  // namespace
