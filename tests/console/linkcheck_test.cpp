// 连接检查 from the console's window menu, by its key, with the test playing the car on a
// pseudo-terminal and the run's time on a fake clock: the abort frame on the wire, its answer
// timed on the run line, the wait for none, the refusal during a run, and how late a run's
// answer came in the run line's tooltip and, past a second, on the run line itself.
#include <QAction>
#include <QApplication>
#include <QtTest/QTest>

#include "console_support.h"
#include "link/drivewords.h"
#include "res/resource.h"

namespace {

class LinkCheckTest : public OnFakeClock<ConsoleCarTest> {
protected:
    // Ctrl+L on the console, as the operator types it.
    void CheckByKey()
    {
        Console().activateWindow();
        QApplication::setActiveWindow(&Console());
        QTest::keyClick(Console().focusWidget(), Qt::Key_L, Qt::ControlModifier);
    }
    bool RunLineBecomes(const QString& line)
    {
        return QTest::qWaitFor([&] { return Text(IDC_RUN_STATUS) == line; });
    }
    QString RunLineTip() const { return Item(IDC_RUN_STATUS)->toolTip(); }
};

TEST_F(LinkCheckTest, TheAbortFrameIsSentAndItsAnswerTimedOnTheRunLine)
{
    ChoosePort1();
    ASSERT_NE(Console().WindowMenuAction("linkCheck"), nullptr);
    CheckByKey();
    EXPECT_EQ(m_car->Take(10), kAbort);
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("连接检查：等待小车应答…"));
    m_clock->Advance(18);
    m_car->Send(kAck);
    EXPECT_TRUE(RunLineBecomes(QStringLiteral("小车应答：18 毫秒"))) << Text(IDC_RUN_STATUS).toStdString();
    EXPECT_FALSE(Console().m_drive.PortOpen());

    // A car that does not answer: said once the 3 s a side frame is waited for are over.
    CheckByKey();
    EXPECT_EQ(m_car->Take(10), kAbort);
    m_clock->Advance(8 + 2999);
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("连接检查：等待小车应答…"));
    m_clock->Advance(1);
    EXPECT_EQ(Text(IDC_RUN_STATUS), QStringLiteral("小车没有应答（3 秒）"));
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join('\n').toStdString();
}

TEST_F(LinkCheckTest, DuringARunItIsRefusedAndTheRunShowsHowLateItsAnswersCome)
{
    ChoosePort1();
    for (int i = 0; i < 3; ++i) {
        Compose(IDC_DIR_FORWARD, "500");
        Press(IDC_COMMAND_TO_PROGRAM);
    }
    Press(IDC_EXECUTE);
    EXPECT_EQ(m_car->Take(10), FrameOf({{1, 500}}));
    EXPECT_TRUE(RunLineTip().isEmpty()) << "no answer yet";

    CheckByKey();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_messages->Texts().isEmpty(); }));
    EXPECT_EQ(m_messages->Texts(), QStringList{drivewords::kCheckRefusedInRun});
    EXPECT_TRUE(m_car->TakeAll().isEmpty()) << "nothing that would stop the car";

    m_clock->Advance(508 + 40);  // the group is due after 508 ms
    m_car->Send(kAck);
    EXPECT_EQ(m_car->Take(10), FrameOf({{1, 500}}));
    EXPECT_TRUE(RunLineBecomes(QStringLiteral("正在执行第 2 项：向前 500 毫秒")));
    EXPECT_EQ(RunLineTip(), QStringLiteral("小车上次应答比预计晚 40 毫秒"));

    m_clock->Advance(508 + 1400);
    m_car->Send(kAck);
    EXPECT_EQ(m_car->Take(10), FrameOf({{1, 500}}));
    EXPECT_TRUE(RunLineBecomes(QStringLiteral("第 3 项：连接较慢，应答比预计晚 1.4 秒")))
        << Text(IDC_RUN_STATUS).toStdString();
    EXPECT_EQ(RunLineTip(), QStringLiteral("小车上次应答比预计晚 1400 毫秒"));
    Press(IDC_ABORT);
    EXPECT_EQ(m_car->Take(10), kAbort);
}

}  // namespace
