// The stop key on a real X server: with a program running on the car (the test plays it on the
// pseudo-terminal COM1 names), the key pressed through XTEST in each kind of window the console
// opens, modal ones inside their own event loop, sends the abort frame as 中止 does and ends
// the run, and leaves the window it was pressed in as it was.
#include <QApplication>
#include <QDialog>
#include <QTest>

#include <functional>
#include <optional>
#include <string>

#include "console/drivewindow.h"
#include "console/planwindow.h"
#include "console/seams.h"
#include "console_support.h"
#include "onxserver.h"
#include "res/resource.h"
#include "tests/support/serial_support.h"

namespace {

struct StopCase {
    const char* name;
    const char* key;  // X's keysym name
    bool modal;       // the window runs its own event loop
    // Opens the window; a modal one has closed when it returns, another is returned.
    std::function<QWidget*(class StopKeyTest&)> open;
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << c.name;
}

class StopKeyTest : public OnXServer<ConsoleCarTest>, public ::testing::WithParamInterface<StopCase> {
public:
    // For the cases' openers.
    using ConsoleCarTest::Console;
    using ConsoleCarTest::Item;
    using OnXServer::m_keys;

    void SetUp() override
    {
        OnXServer::SetUp();
        if (!Ready())
            return;
        ConsoleCarTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Activate(&Console()));
        ChoosePort1();
        // A program of one long step, sent and not answered: the car is driving.
        Console().m_singleCommand.Compose(1, 60000);
        Press(IDC_COMMAND_TO_PROGRAM);
        Press(IDC_EXECUTE);
        ASSERT_EQ(m_car->Take(10), FrameOf({{1, 60000}}));
        ASSERT_EQ(Console().m_drive.Snapshot().phase, DrivePhase::Running);
    }

    // The real dialogs, not the tests' stand-ins, for as long as the case runs.
    void UseRealDialogs()
    {
        m_realFiles.emplace(SetFileDialogHandler({}));
        m_realMessages.emplace(SetMessageBoxHandler({}));
        m_realQuestions.emplace(SetQuestionHandler({}));
    }
    void TearDown() override
    {
        if (m_realFiles)
            SetFileDialogHandler(*m_realFiles);
        if (m_realMessages)
            SetMessageBoxHandler(*m_realMessages);
        if (m_realQuestions)
            SetQuestionHandler(*m_realQuestions);
        ConsoleCarTest::TearDown();
    }

    // Asks the window system to activate `w`; whether it became the active window.
    static bool Activate(QWidget* w)
    {
        return QTest::qWaitFor([w] {
            if (!w->isActiveWindow())
                w->activateWindow();
            return w->isActiveWindow();
        });
    }
    // Presses and lets go of the key of the keysym `name`, as a keyboard does.
    void Stroke(const char* name)
    {
        m_keys.Key(name, true);
        m_keys.Key(name, false);
    }
    // The key with Ctrl held, as a window menu shortcut is pressed.
    void CtrlStroke(const char* name)
    {
        m_keys.Key("Control_L", true);
        Stroke(name);
        m_keys.Key("Control_L", false);
    }
    // In `window`, made the active one: the stop key, what reached the car, and whether the run
    // went on.
    void StopFrom(QWidget* window, const char* key)
    {
        ASSERT_TRUE(Activate(window));
        Stroke(key);
        m_wire = m_car->Take(kAbort.size());
        m_stillRunning = Console().m_drive.Snapshot().phase == DrivePhase::Running;
        m_windowStayed = window->isVisible();
    }

    std::optional<FileDialogHandler> m_realFiles;
    std::optional<MessageBoxHandler> m_realMessages;
    std::optional<QuestionHandler> m_realQuestions;
    QByteArray m_wire;
    bool m_stillRunning = true;
    bool m_windowStayed = false;
};

TEST_P(StopKeyTest, StopsTheCarFromTheWindowAsAbortDoes)
{
    const StopCase& c = GetParam();
    UseRealDialogs();
    if (c.modal) {
        OnNextModal(
            [&](QWidget* window) {
                StopFrom(window, c.key);
                static_cast<QDialog*>(window)->reject();
            },
            &Console());
        c.open(*this);
    } else {
        QWidget* window = c.open(*this);
        ASSERT_NE(window, nullptr);
        StopFrom(window, c.key);
    }
    EXPECT_EQ(m_wire, kAbort);
    EXPECT_FALSE(m_stillRunning);
    EXPECT_TRUE(m_windowStayed) << "the stop key does nothing else in the window";
    EXPECT_TRUE(Console().isVisible());
    EXPECT_TRUE(Item(IDC_EXECUTE)->isEnabled());
    // One key stroke, one abort frame: nothing more follows it.
    EXPECT_EQ(m_car->TakeAll(200), QByteArray());
}

// Held past the server's repeat delay (its auto-repeat on, as on every desktop), the key stops
// once: its repeats send no abort frame after the first.
TEST_F(StopKeyTest, AHeldStopKeyStopsOnce)
{
    ASSERT_TRUE(Activate(&Console()));
    m_keys.Key("F12", true);
    EXPECT_EQ(m_car->Take(kAbort.size()), kAbort);
    QTest::qWait(1200);  // the server repeats the key from 660 ms on
    m_keys.Key("F12", false);
    EXPECT_EQ(m_car->TakeAll(200), QByteArray());
    EXPECT_NE(Console().m_drive.Snapshot().phase, DrivePhase::Running);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, StopKeyTest,
    ::testing::Values(StopCase{"DurationDialog", "F12", true,
                               [](StopKeyTest& t) -> QWidget* {
                                   Click(t.Item(IDC_DIR_FORWARD));
                                   return nullptr;
                               }},
                      StopCase{"FileDialog", "F12", true,
                               [](StopKeyTest& t) -> QWidget* {
                                   Click(t.Item(IDC_LOAD_PROGRAM));
                                   return nullptr;
                               }},
                      // The working group is empty and unsaved: adding it is refused in a message box.
                      StopCase{"MessageBox", "F12", true,
                               [](StopKeyTest& t) -> QWidget* {
                                   Click(t.Item(IDC_GROUP_TO_PROGRAM));
                                   return nullptr;
                               }},
                      // Escape during a run asks before leaving; the car must not drive on meanwhile.
                      StopCase{"ExitQuestion", "Pause", true,
                               [](StopKeyTest& t) -> QWidget* {
                                   QTest::keyClick(t.Item(IDCANCEL), Qt::Key_Escape);
                                   return nullptr;
                               }},
                      StopCase{"DriveWindow", "F12", false,
                               [](StopKeyTest& t) -> QWidget* {
                                   t.CtrlStroke("d");
                                   (void)QTest::qWaitFor(
                                       [&t] { return t.Console().DriveWindow() != nullptr; });
                                   return t.Console().DriveWindow();
                               }},
                      // 路线规划, the focus on its floor.
                      StopCase{"PlanWindow", "F12", false,
                               [](StopKeyTest& t) -> QWidget* {
                                   t.CtrlStroke("p");
                                   (void)QTest::qWaitFor(
                                       [&t] { return t.Console().PlanWindow() != nullptr; });
                                   if (CPlanWindow* w = t.Console().PlanWindow())
                                       w->Canvas()->setFocus();
                                   return t.Console().PlanWindow();
                               }},
                      // The console itself, the focus on a name field: the field keeps nothing of the key.
                      StopCase{"ConsoleNameField", "F12", false,
                               [](StopKeyTest& t) -> QWidget* {
                                   t.Item(IDC_PROGRAM_NAME)->setFocus();
                                   return &t.Console();
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
