// The 驾驶 window on the offscreen platform: synthetic key events in, steps and aborts on a
// scripted line out; the keyboard going elsewhere, 录制 into the program, Escape while
// recording, the step length kept, and a virtual gamepad driving through the window.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

#include <algorithm>

#include "console/drivewindow.h"
#include "console_support.h"
#include "link/portsettings.h"
#include "res/resource.h"
#include "script/gbktext.h"
#include "tests/support/fakeclock.h"
#include "tests/support/scriptedline.h"
#include "tests/support/virtualpad.h"

namespace {

using Lines = std::vector<std::string>;

// The window runs on a scripted line and a hand-driven clock, so a key test can check exactly
// which steps and aborts went out and how long a move lasted, with no port and no real waiting.
// The program list is the real one of the test's console, so what a recording leaves in the
// program can be read back there.
class DriveWindowTest : public ConsoleTest {
protected:
    void SetUp() override
    {
        // Every test starts from the step length a new user has.
        QSettings(PortSettingsFile(), QSettings::IniFormat).remove("drive");
        // The console has to be up before OpenWindow, which builds the window on its program list.
        ConsoleTest::SetUp();
        OpenWindow();
    }
    void TearDown() override
    {
        // The window was given the console's program list and a callback that reaches Console(),
        // so it goes before the base fixture takes its own things down.
        m_window.reset();
        ConsoleTest::TearDown();
    }
    void OpenWindow()
    {
        // make_unique runs before the assignment drops the old window, so without this reset two
        // windows would be alive at once on the same line and clock.
        m_window.reset();
        m_window = std::make_unique<CDriveWindow>(
            m_line, m_clock, Console().m_programList,
            [this](const std::vector<GroupRecord>& groups) {
                // Counts the insertions, so a test can tell a recording refused or discarded
                // before this call from one that got here.
                ++m_inserts;
                return Console().m_programList.InsertGroups(groups);
            },
            nullptr);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        Activate(m_window.get());
    }
    // Also used on the console, to take the keyboard away from the drive window. A failed ASSERT
    // returns from this helper only, not from the test that called it.
    static void Activate(QWidget* w)
    {
        w->activateWindow();
        QApplication::setActiveWindow(w);
        w->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([w] { return w->isActiveWindow(); }));
    }
    // Delivers the event straight to the window, whichever window is active, and has it handled
    // before returning. That is how a test can send keys to a window without the keyboard.
    void Key(QEvent::Type type, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, bool repeat = false)
    {
        QKeyEvent e(type, key, mods, QString(), repeat);
        QApplication::sendEvent(m_window.get(), &e);
    }
    // Time passes only on the fake clock, so the recorded length is exact: Hold(Qt::Key_I, 830) is
    // recorded as 830 毫秒 however slow the machine is.
    void Hold(int key, qint64 ms)
    {
        Key(QEvent::KeyPress, key);
        m_clock.Advance(ms);
        Key(QEvent::KeyRelease, key);
    }
    // Empties the list as it reads it, so each check sees just what went out since the last one.
    Lines Sent() { return std::exchange(m_line.sent, {}); }

    // The line and the clock are declared before the window, which uses both: members are
    // destroyed in reverse order, so they outlast it.
    ScriptedLine m_line;
    FakeClock m_clock;
    int m_inserts = 0;
    std::unique_ptr<CDriveWindow> m_window;
};

TEST_F(DriveWindowTest, HeldKeysDriveAndAutoRepeatIsNoNewPress)
{
    Key(QEvent::KeyPress, Qt::Key_8, Qt::KeypadModifier);
    Key(QEvent::KeyPress, Qt::Key_8, Qt::KeypadModifier, true);
    Key(QEvent::KeyRelease, Qt::Key_8, Qt::KeypadModifier, true);
    EXPECT_EQ(m_window->GoingOut(), U("正在发送：向前 200 毫秒"));
    m_line.Answer();
    Key(QEvent::KeyRelease, Qt::Key_8, Qt::KeypadModifier);
    EXPECT_EQ(Sent(), (Lines{"step 1 200", "step 1 200", "abort"}));
    EXPECT_EQ(m_window->GoingOut(), U("正在发送：无（已停止）"));

    Key(QEvent::KeyPress, Qt::Key_Up);
    Key(QEvent::KeyPress, Qt::Key_Right);
    Key(QEvent::KeyPress, Qt::Key_Space);
    Key(QEvent::KeyRelease, Qt::Key_Up);
    Key(QEvent::KeyRelease, Qt::Key_Right);
    EXPECT_EQ(Sent(), (Lines{"step 1 200", "abort", "step 9 200", "abort"}));
}

TEST_F(DriveWindowTest, KeyboardGoingElsewhereOrClosingAborts)
{
    Key(QEvent::KeyPress, Qt::Key_L);
    // L is still held here: losing the keyboard alone must send the abort, since the release may
    // go to another window.
    Activate(&Console());
    EXPECT_EQ(Sent(), (Lines{"step 8 200", "abort"}));
    // Keys that reach it while another window has the keyboard drive nothing.
    Key(QEvent::KeyPress, Qt::Key_J);
    EXPECT_EQ(Sent(), Lines{});

    Activate(m_window.get());
    // The late release of L finds nothing under way and must add no second abort.
    Key(QEvent::KeyRelease, Qt::Key_L);
    Key(QEvent::KeyPress, Qt::Key_M);
    m_window->close();
    EXPECT_EQ(Sent(), (Lines{"step 6 200", "abort"}));
}

TEST_F(DriveWindowTest, StepLengthIsKeptForTheNextWindow)
{
    EXPECT_EQ(m_window->StepBox()->value(), 200);
    m_window->StepBox()->setValue(650);
    Key(QEvent::KeyPress, Qt::Key_Comma);
    EXPECT_EQ(Sent(), (Lines{"step 2 650"}));
    Key(QEvent::KeyRelease, Qt::Key_Comma);
    OpenWindow();
    EXPECT_EQ(m_window->StepMs(), 650);
    // The open window still holds 650. It is destroyed in OpenWindow before the next one reads the
    // file, so 1000 also shows that its end does not write 650 over the 5000.
    QSettings(PortSettingsFile(), QSettings::IniFormat).setValue("drive/stepMs", 5000);
    OpenWindow();
    EXPECT_EQ(m_window->StepMs(), 1000) << "a saved length out of range is brought into it";
}

TEST_F(DriveWindowTest, RecordedMovesJoinTheProgramInOneStepOnStop)
{
    Console().m_singleCommand.Compose(1, 500);
    Press(IDC_COMMAND_TO_PROGRAM);
    Press(IDC_COMMAND_TO_PROGRAM);
    Press(IDC_PROGRAM_PREVIOUS);

    Click(m_window->RecordButton());
    EXPECT_EQ(m_window->RecordButton()->text(), U("停止录制 (F9)"));
    Hold(Qt::Key_I, 830);
    Hold(Qt::Key_J, 420);
    EXPECT_EQ(m_window->RecordText(), U("正在录制：2 条命令，1 组"));
    EXPECT_EQ(Console().m_programList.Record().header.count, 2u)
        << "the program is untouched while recording";

    Click(m_window->RecordButton());
    EXPECT_EQ(m_inserts, 1);
    const ProgramRecord& p = Console().m_programList.Record();
    ASSERT_EQ(p.header.count, 3u);
    EXPECT_EQ(Gbk(FieldText(p.slots[1].header.name)), U("录制 1")) << "after the program's position";
    ASSERT_EQ(p.slots[1].header.count, 2u);
    EXPECT_EQ(Gbk(FieldText(p.slots[1].slots[0].text)), U("向前 830 毫秒"));
    EXPECT_EQ(Gbk(FieldText(p.slots[1].slots[1].text)), U("向左 420 毫秒"));
    EXPECT_FALSE(m_window->Recording());
    EXPECT_EQ(m_window->RecordButton()->text(), U("录制 (F9)"));

    // The next recording counts on from the last.
    Click(m_window->RecordButton());
    Hold(Qt::Key_O, 100);
    Click(m_window->RecordButton());
    EXPECT_EQ(Gbk(FieldText(Console().m_programList.Record().slots[2].header.name)), U("录制 2"));
}

// F9 starts and stops 录制 from the keyboard, which stays on the drive; a held F9's repeats
// (presses without a release between them) toggle nothing.
TEST_F(DriveWindowTest, F9StartsAndStopsRecordingAndTheKeyHelpSaysSo)
{
    EXPECT_EQ(m_window->RecordButton()->text(), U("录制 (F9)"));
    const QList<QLabel*> labels = m_window->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                            [](const QLabel* l) { return l->text().contains(U("F9 录制")); }));

    Key(QEvent::KeyPress, Qt::Key_F9);
    EXPECT_TRUE(m_window->Recording());
    Key(QEvent::KeyPress, Qt::Key_F9);
    Key(QEvent::KeyPress, Qt::Key_F9, Qt::NoModifier, true);
    Key(QEvent::KeyRelease, Qt::Key_F9);
    EXPECT_TRUE(m_window->Recording()) << "a held F9 toggles once";
    EXPECT_EQ(m_window->RecordButton()->text(), U("停止录制 (F9)"));
    Hold(Qt::Key_I, 600);
    EXPECT_EQ(Sent(), (Lines{"step 1 200", "abort"})) << "the keys still drive";
    Key(QEvent::KeyPress, Qt::Key_F9);
    Key(QEvent::KeyRelease, Qt::Key_F9);
    EXPECT_FALSE(m_window->Recording());
    EXPECT_EQ(m_inserts, 1);
    const ProgramRecord& p = Console().m_programList.Record();
    ASSERT_EQ(p.header.count, 1u);
    EXPECT_EQ(Gbk(FieldText(p.slots[0].slots[0].text)), U("向前 600 毫秒"));
}

// Escape acts once it is let go: held, its repeats (presses, marked or not) ask nothing more
// and close nothing, so none of them goes on to the console.
TEST_F(DriveWindowTest, EscapeWhileRecordingAsksWhetherToDiscard)
{
    Click(m_window->RecordButton());
    Hold(Qt::Key_I, 300);
    m_questions->Answer(U("继续录制"));
    Key(QEvent::KeyPress, Qt::Key_Escape);
    Key(QEvent::KeyPress, Qt::Key_Escape);
    Key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, true);
    Key(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, true);
    EXPECT_TRUE(m_questions->Asked().empty()) << "asked while Escape is still held";
    Key(QEvent::KeyRelease, Qt::Key_Escape);
    ASSERT_EQ(m_questions->Asked().size(), 1u);
    EXPECT_EQ(m_questions->Asked()[0].text, U("丢弃本次录制的 1 条命令吗？控制程序不会改变。"));
    EXPECT_TRUE(m_window->Recording());
    EXPECT_TRUE(m_window->isVisible());

    m_questions->Answer(U("丢弃"));
    Key(QEvent::KeyPress, Qt::Key_Escape);
    Key(QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_FALSE(m_window->Recording());
    EXPECT_EQ(Console().m_programList.Record().header.count, 0u);
    EXPECT_EQ(m_inserts, 0);
    // Not recording, Escape closes the window; a release without its press here does nothing.
    Key(QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_TRUE(m_window->isVisible());
    Key(QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_TRUE(m_window->isVisible()) << "closed while Escape is still held";
    Key(QEvent::KeyRelease, Qt::Key_Escape);
    EXPECT_FALSE(m_window->isVisible());
}

TEST_F(DriveWindowTest, RecordingThatWouldPassAHundredGroupsIsRefusedAndKept)
{
    Console().m_singleCommand.Compose(1, 500);
    for (int i = 0; i < 99; ++i)
        ASSERT_NE(Console().m_singleCommand.AddToProgram(), "");
    Click(m_window->RecordButton());
    // Thirteen moves are too many for one group and make two: 99 + 2 = 101 groups, one over the
    // limit of 100.
    for (int i = 0; i < 13; ++i)
        Hold(Qt::Key_U, 100);
    Click(m_window->RecordButton());
    ASSERT_EQ(m_messages->Texts().size(), 1);
    EXPECT_TRUE(m_messages->Texts()[0].contains(U("录制的 2 组放不进控制程序")))
        << m_messages->Texts()[0].toStdString();
    EXPECT_TRUE(m_messages->Texts()[0].contains(U("只能再放 1 组")));
    EXPECT_TRUE(m_window->Recording());
    // The room is checked before the insert callback is called, so a refusal leaves no part of the
    // recording in the program.
    EXPECT_EQ(m_inserts, 0);

    // With room made, the same recording goes in.
    Console().m_programList.Delete();
    // Delete took out one group, so 98 + 2 = 100 just fits.
    Click(m_window->RecordButton());
    EXPECT_EQ(Console().m_programList.Record().header.count, 100u);
    EXPECT_FALSE(m_window->Recording());
}

TEST_F(DriveWindowTest, RefusedStepIsShown)
{
    // The line turns the step down with this text, which must reach the user once and unchanged.
    m_line.refusal = U("正在执行控制程序，不能驾驶。");
    Key(QEvent::KeyPress, Qt::Key_I);
    EXPECT_EQ(m_messages->Texts(), QStringList{U("正在执行控制程序，不能驾驶。")});
}

TEST_F(DriveWindowTest, VirtualGamepadDrivesThroughTheWindow)
{
    ASSERT_TRUE(m_window->Gamepad().Available());
    EXPECT_EQ(m_window->PadText(), U("手柄：未连接"));
    auto pad = std::make_unique<VirtualPad>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->PadText() == U("手柄：Korvala test pad"); }));

    // Full up, as SDL's Y axis is negative upwards. The pad is read in real time, not on the fake
    // clock, hence the waits.
    pad->Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_line.sent.empty(); }));
    // A stops the drive as Space does: with the stick still up, no step follows the abort.
    pad->Button(SDL_CONTROLLER_BUTTON_A, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_line.sent.size() >= 2; }));
    EXPECT_EQ(Sent(), (Lines{"step 1 200", "abort"}));

    // A and the stick are let go first, so the direction that follows comes from the D-pad alone.
    pad->Button(SDL_CONTROLLER_BUTTON_A, false);
    pad->Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    pad->Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_line.sent.empty(); }));
    // Unplugged while held: the abort goes out at once.
    pad->Unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_line.sent.size() >= 2; }));
    EXPECT_EQ(Sent(), (Lines{"step 8 200", "abort"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_window->PadText() == U("手柄：未连接"); }));
}

// The pad drives only while the window has the keyboard: another window in front stops the
// car and forgets the pad's direction, moving the stick then sends nothing, and taken back,
// a direction held all along waits for a change.
TEST_F(DriveWindowTest, ThePadDrivesOnlyWhileTheWindowHasTheKeyboard)
{
    ASSERT_TRUE(m_window->Gamepad().Available());
    auto pad = std::make_unique<VirtualPad>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->PadText() == U("手柄：Korvala test pad"); }));
    pad->Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_line.sent.empty(); }));

    Activate(&Console());
    EXPECT_EQ(Sent(), (Lines{"step 1 200", "abort"}));
    pad->Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    pad->Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    pad->Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    QTest::qWait(100);  // bounds a check that nothing happens: a dozen polls
    EXPECT_EQ(Sent(), Lines{}) << "the console has the keyboard";

    Activate(m_window.get());
    QTest::qWait(100);
    EXPECT_EQ(Sent(), Lines{}) << "the pad was held before the window had the keyboard";
    pad->Button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_line.sent.empty(); }));
    EXPECT_EQ(Sent(), Lines{"step 8 200"});
}

// The window closed, a pad someone knocks drives nothing; opened again, a direction held all
// along waits for a change, as a key held down before the window had the keyboard does.
TEST_F(DriveWindowTest, AClosedWindowsPadDrivesNothingAndAHeldStickWaitsForAChange)
{
    ASSERT_TRUE(m_window->Gamepad().Available());
    auto pad = std::make_unique<VirtualPad>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->PadText() == U("手柄：Korvala test pad"); }));

    m_window->close();
    pad->Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    pad->Button(SDL_CONTROLLER_BUTTON_A, true);
    QTest::qWait(100);  // bounds a check that nothing happens: a dozen polls
    EXPECT_EQ(Sent(), Lines{});

    m_window->show();
    Activate(m_window.get());
    QTest::qWait(100);
    EXPECT_EQ(Sent(), Lines{}) << "the stick was held before the window opened";
    pad->Button(SDL_CONTROLLER_BUTTON_A, false);
    pad->Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    pad->Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    // The stick went from full up to full right, a change, so it drives again. No abort comes
    // first, because the held stick had sent no step.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_line.sent.empty(); }));
    EXPECT_EQ(Sent(), Lines{"step 8 200"});
}

}  // namespace
