// Driving live from the console's 驾驶 window: opened with Ctrl+D, held keys become steps on
// the line, one per answer, the abort frame on release; the drive and a run refuse each
// other; and the virtual car end to end, driven, recorded and saved as a program.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QtTest/QTest>

#include <cstdlib>
#include <cstring>

#include "console/drivewindow.h"
#include "console_support.h"
#include "link/portsettings.h"
#include "res/resource.h"
#include "tests/support/serial_support.h"
#include "tests/support/virtualcar.h"

namespace {

class DriveFromConsoleTest : public ConsoleCarTest {
protected:
    void TearDown() override
    {
        ConsoleCarTest::TearDown();
        // The step length a test chose is no user's.
        QSettings(PortSettingsFile(), QSettings::IniFormat).remove("drive");
    }
    // Ctrl+D in the console, and the 驾驶 window gets the keyboard.
    CDriveWindow* OpenDrive()
    {
        Console().activateWindow();
        QApplication::setActiveWindow(&Console());
        QTest::keyClick(Console().focusWidget(), Qt::Key_D, Qt::ControlModifier);
        CDriveWindow* w = Console().DriveWindow();
        if (!w)
            return nullptr;
        QApplication::setActiveWindow(w);
        w->setFocus();
        (void)QTest::qWaitFor([w] { return w->isActiveWindow(); });
        return w;
    }
    void Key(QWidget* w, QEvent::Type type, int key)
    {
        QKeyEvent e(type, key, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
};

const QByteArray kForward200 = FrameOf({{1, 200}});

TEST_F(DriveFromConsoleTest, HeldKeyStepsOnEachAnswerAndReleaseAborts)
{
    ChoosePort1();
    CDriveWindow* w = OpenDrive();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->windowTitle(), U("驾驶"));

    Key(w, QEvent::KeyPress, Qt::Key_I);
    EXPECT_EQ(m_car->Take(10), kForward200);
    EXPECT_EQ(m_car->TakeAll(100), QByteArray()) << "the next step waits for the answer";
    m_car->Send(kAck);
    EXPECT_EQ(m_car->Take(10), kForward200);
    Key(w, QEvent::KeyPress, Qt::Key_L);  // another direction: abort, then its step
    EXPECT_EQ(m_car->Take(20), kAbort + FrameOf({{8, 200}}));
    // The car drops the step it was on and answers the abort once: that answer moves nothing on.
    m_car->Send(kAck);
    EXPECT_EQ(m_car->TakeAll(100), QByteArray());
    m_car->Send(kAck);
    EXPECT_EQ(m_car->Take(10), FrameOf({{8, 200}}));
    // Letting go of the newer key drives the older one held still.
    Key(w, QEvent::KeyRelease, Qt::Key_L);
    EXPECT_EQ(m_car->Take(20), kAbort + kForward200);
    Key(w, QEvent::KeyPress, Qt::Key_Space);
    EXPECT_EQ(m_car->Take(10), kAbort);
    Key(w, QEvent::KeyRelease, Qt::Key_I);
    EXPECT_EQ(m_car->TakeAll(100), QByteArray()) << "a key let go after a stop sends nothing";
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join('\n').toStdString();
}

// 中止 ends a drive and the drive knows it: the key still held drives nothing more, its
// answers move nothing on, and letting it go sends nothing.
TEST_F(DriveFromConsoleTest, AbortEndsTheDriveForTheKeyStillHeld)
{
    ChoosePort1();
    CDriveWindow* w = OpenDrive();
    ASSERT_NE(w, nullptr);
    Key(w, QEvent::KeyPress, Qt::Key_I);
    ASSERT_EQ(m_car->Take(10), kForward200);

    Press(IDC_ABORT);
    EXPECT_EQ(m_car->Take(10), kAbort);
    m_car->Send(kAck);  // the step's answer, or the abort's
    m_car->Send(kAck);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_I, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(w, &repeat);  // the key is still held: its auto-repeat is no new press
    Key(w, QEvent::KeyRelease, Qt::Key_I);
    EXPECT_EQ(m_car->TakeAll(300), QByteArray()) << "nothing after 中止 until a new press";

    Key(w, QEvent::KeyPress, Qt::Key_I);  // pressed afresh: a new drive
    EXPECT_EQ(m_car->Take(10), kForward200);
    Key(w, QEvent::KeyRelease, Qt::Key_I);
    EXPECT_EQ(m_car->Take(10), kAbort);
}

TEST_F(DriveFromConsoleTest, DriveAndRunRefuseEachOther)
{
    ChoosePort1();
    Compose(IDC_DIR_FORWARD, "500");
    Press(IDC_COMMAND_TO_PROGRAM);
    CDriveWindow* w = OpenDrive();
    ASSERT_NE(w, nullptr);
    // The window system's word on who is active settles first: a direction the keyboard's
    // leaving lets go of within the moment it waits for its keys drives nothing.
    QTest::qWait(50);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->isActiveWindow(); }));
    QTest::qWait(50);

    Key(w, QEvent::KeyPress, Qt::Key_I);
    ASSERT_EQ(m_car->Take(10), kForward200);
    // 执行, both 测试, 测试接口 and 再次执行, each refused with why.
    const int refused[] = {IDC_EXECUTE, IDC_TEST_COMMAND, IDC_TEST_GROUP, IDC_INTERFACE_TEST, IDC_REPEAT};
    for (int id : refused)
        Press(id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_messages->Texts().size() == qsizetype(std::size(refused)); }));
    for (const QString& text : m_messages->Texts())
        EXPECT_TRUE(text.contains(U("正在驾驶"))) << text.toStdString();
    // Whether the console's buttons took the keyboard or the key is let go, the drive ends
    // with one abort frame, and nothing of the run or the test went out.
    Key(w, QEvent::KeyRelease, Qt::Key_I);
    EXPECT_EQ(m_car->TakeAll(200), kAbort);

    m_messages->Clear();
    Press(IDC_EXECUTE);
    ASSERT_EQ(m_car->Take(10), FrameOf({{1, 500}}));
    QApplication::setActiveWindow(w);
    w->setFocus();
    Key(w, QEvent::KeyPress, Qt::Key_I);
    ASSERT_EQ(m_messages->Texts().size(), 1);
    EXPECT_TRUE(m_messages->Texts()[0].contains(U("正在执行"))) << m_messages->Texts()[0].toStdString();
    EXPECT_EQ(m_car->TakeAll(100), QByteArray());
}

// Leaving with a direction held: the exit question stops the car before it is asked, and
// closing the console stops it through a controller that is still there.
TEST_F(DriveFromConsoleTest, TheExitQuestionAndClosingStopTheDriveFirst)
{
    ChoosePort1();
    Compose(IDC_DIR_FORWARD, "500");
    Press(IDC_COMMAND_TO_PROGRAM);  // unsaved: leaving asks
    CDriveWindow* w = OpenDrive();
    ASSERT_NE(w, nullptr);
    // The window system's word on who is active settles first: nothing it still has queued
    // takes the keyboard from the 驾驶 window later.
    QTest::qWait(50);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([w] { return w->isActiveWindow(); }));
    QTest::qWait(50);
    Key(w, QEvent::KeyPress, Qt::Key_I);
    ASSERT_EQ(m_car->Take(10), kForward200);

    // The close box, which leaves the keyboard where it is.
    m_questions->Answer(U("取消"));
    ASSERT_TRUE(w->isActiveWindow());
    Console().close();
    ASSERT_EQ(m_questions->Asked().size(), 1u);
    EXPECT_EQ(m_car->Take(10), kAbort);
    EXPECT_EQ(w->Drive().Driving(), 0);
    m_car->Send(kAck);
    EXPECT_EQ(m_car->TakeAll(100), QByteArray()) << "the key still held drives nothing";

    QApplication::setActiveWindow(w);
    w->setFocus();
    Key(w, QEvent::KeyRelease, Qt::Key_I);
    Key(w, QEvent::KeyPress, Qt::Key_L);
    ASSERT_EQ(m_car->Take(10), FrameOf({{8, 200}}));
    m_console.reset();
    EXPECT_EQ(m_car->Take(10), kAbort);
}

// The virtual car end to end: about a second of 向前, then two recorded moves saved as a
// program whose file is the one the console composes from the same moves.
TEST_F(DriveFromConsoleTest, VirtualCarIsDrivenAndARecordedDriveIsSaved)
{
#ifndef KORVALA_CAR_EXE
    GTEST_SKIP() << "the virtual car is not part of this build";
#else
    VirtualCar car(QStringLiteral(KORVALA_CAR_EXE));
    const QString path = car.Start({});
    ASSERT_FALSE(path.isEmpty());
    ::setenv("KORVALA_COM1", path.toLocal8Bit().constData(), 1);
    ChoosePort1();
    CDriveWindow* w = OpenDrive();
    ASSERT_NE(w, nullptr);

    QElapsedTimer held;
    held.start();
    Key(w, QEvent::KeyPress, Qt::Key_I);
    QTest::qWait(1000);
    Key(w, QEvent::KeyRelease, Qt::Key_I);
    const qint64 heldMs = held.elapsed();

    w->SetStepMs(100);
    Click(w->RecordButton());
    Key(w, QEvent::KeyPress, Qt::Key_J);
    QTest::qWait(300);
    Key(w, QEvent::KeyRelease, Qt::Key_J);
    Key(w, QEvent::KeyPress, Qt::Key_Period);
    QTest::qWait(200);
    Key(w, QEvent::KeyRelease, Qt::Key_Period);
    Click(w->RecordButton());
    Type(IDC_PROGRAM_NAME, "drive");
    Press(IDC_SAVE_PROGRAM);
    EXPECT_TRUE(m_messages->Texts().isEmpty()) << m_messages->Texts().join('\n').toStdString();

    // The car has had what is still on its way: the abort that ends the last move comes last.
    const QString forward = QString::fromLatin1(kForward200.toHex(' '));
    const QString abort = QString::fromLatin1(kAbort.toHex(' '));
    const QString last = QString::fromLatin1(FrameOf({{10, 100}}).toHex(' '));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        const QString log = QString::fromStdString(car.Log());
        const qsizetype at = log.lastIndexOf(last, -1, Qt::CaseInsensitive);
        return at >= 0 && log.indexOf(abort, at, Qt::CaseInsensitive) > at;
    })) << car.Log();
    car.Stop();
    const QString log = QString::fromStdString(car.Log());
    // A step of 200 ms for each answer while the key was held: about five in a second.
    const qsizetype steps = log.count(forward, Qt::CaseInsensitive);
    EXPECT_GE(steps, 3) << log.toStdString();
    EXPECT_LE(steps, heldMs / 200 + 1) << log.toStdString();
    const qsizetype lastStep = log.lastIndexOf(forward, -1, Qt::CaseInsensitive);
    EXPECT_GT(log.indexOf(abort, lastStep, Qt::CaseInsensitive), lastStep) << "the abort follows the steps";
    EXPECT_TRUE(log.contains(QString::fromLatin1(FrameOf({{4, 100}}).toHex(' ')), Qt::CaseInsensitive));
    EXPECT_TRUE(log.contains(QString::fromLatin1(FrameOf({{10, 100}}).toHex(' ')), Qt::CaseInsensitive));

    const QByteArray file = ReadFile(m_folder->Path(QStringLiteral("drive.rmc")));
    ASSERT_EQ(file.size(), static_cast<qsizetype>(sizeof(ProgramRecord)));
    auto saved = std::make_unique<ProgramRecord>();
    std::memcpy(saved.get(), file.constData(), sizeof(ProgramRecord));
    ASSERT_EQ(saved->header.count, 1u);
    const GroupRecord& recorded = saved->slots[0];
    ASSERT_EQ(recorded.header.count, 2u);
    EXPECT_EQ(recorded.slots[0].code, 4);
    EXPECT_EQ(recorded.slots[1].code, 10);
    EXPECT_GE(recorded.slots[0].durationMs, 300);
    EXPECT_GE(recorded.slots[1].durationMs, 200);

    // The same moves composed as the console composes them, in a group saved as 录制 1 and
    // added to a program saved as drive: the same bytes.
    Console().m_programList.Delete();
    for (int i = 0; i < 2; ++i) {
        Console().m_singleCommand.Compose(recorded.slots[i].code, recorded.slots[i].durationMs);
        ASSERT_NE(Console().m_singleCommand.AddToGroup(), "");
    }
    Console().m_groupList.Save(FieldText(recorded.header.name));
    ASSERT_NE(Console().m_groupList.AddToProgram(), "");
    Console().m_programList.Save("composed");
    auto composed = std::make_unique<ProgramRecord>();
    const QByteArray other = ReadFile(m_folder->Path(QStringLiteral("composed.rmc")));
    ASSERT_EQ(other.size(), file.size());
    std::memcpy(composed.get(), other.constData(), sizeof(ProgramRecord));
    EXPECT_EQ(Gbk(FieldText(recorded.header.name)), U("录制 1"));
    EXPECT_EQ(std::memcmp(&composed->slots[0], &saved->slots[0], sizeof(GroupRecord)), 0);
    EXPECT_EQ(std::memcmp(composed->slots + 1, saved->slots + 1, sizeof(GroupRecord) * 99), 0);
#endif
}

TEST_F(DriveFromConsoleTest, StopRecordingIsOneStepThatUndoTakesBack)
{
    ChoosePort1();
    CDriveWindow* w = OpenDrive();
    ASSERT_NE(w, nullptr);
    Click(w->RecordButton());
    // Each held past the moment a change waits for its keys to settle: a tap shorter than
    // that drives and records nothing.
    for (int key : {Qt::Key_I, Qt::Key_L}) {
        Key(w, QEvent::KeyPress, key);
        QTest::qWait(CDriveController::kSteerSettleMs + 40);
        Key(w, QEvent::KeyRelease, key);
    }
    Click(w->RecordButton());
    ASSERT_EQ(Console().m_programList.Record().header.count, 1u);
    EXPECT_EQ(Console().m_programList.Record().slots[0].header.count, 2u);
    QApplication::setActiveWindow(&Console());
    QWidget* button = Item(IDC_EXECUTE);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Console().m_programList.Record().header.count, 0u) << "撤销 takes the whole recording back out";
}

}  // namespace
