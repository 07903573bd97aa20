// The 驾驶 window on a real X server: a private Xvfb whose own auto-repeat is on, as on every
// desktop (660 ms, then 25 repeats a second), and keys pressed and released through XTEST, as
// a keyboard makes them. A key held for seconds drives one stream of steps and one abort at
// its release, 录制 keeps it as one command of its time, and two keys overlapping drive the
// newest, then the one still held. Each case runs with the server's detectable auto-repeat
// and without it (a server that sends a release and a press for each repeat). The console
// itself on the server: a gamepad (SDL's virtual joystick) drives only while its 驾驶 window
// is the active one, a held Escape closes that window and nothing else, and the window shows
// on the screen what it drew also where it covers the console. Holding a key past the repeat
// delay takes real time: these tests take seconds.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/consoledlg.h"
#include "console/drivewindow.h"
#include "console/keyrepeat.h"
#include "console/seams.h"
#include "onxserver.h"
#include "res/resource.h"
#include "script/gbktext.h"
#include "tests/support/scriptedline.h"
#include "tests/support/serial_support.h"
#include "tests/support/virtualpad.h"

namespace {

using Lines = std::vector<std::string>;

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Counts the presses of driving keys that reach the window: with the server's auto-repeat at
// work, a key held past the delay arrives many times.
class PressCounter : public QObject {
public:
    int presses = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() != Qt::Key_F9)
            ++presses;
        return QObject::eventFilter(watched, event);
    }
};

class HeldKeysTest : public OnXServer<::testing::TestWithParam<bool>> {
protected:
    void SetUp() override
    {
        OnXServer::SetUp();
        if (!Ready())
            return;
        keyrepeat::PretendNoDetectable(!GetParam());
        m_window = std::make_unique<CDriveWindow>(
            m_line, m_clock, m_program,
            [this](const std::vector<GroupRecord>& groups) {
                m_inserted = groups;
                return GbkString("inserted");
            },
            nullptr);
        // The car answers each step once its time is up.
        QObject::connect(&m_window->Drive(), &CLiveDrive::StepSent, m_window.get(),
                         [this](auto, std::uint16_t ms) {
                             QTimer::singleShot(ms, m_window.get(), [this] { m_line.Answer(); });
                         });
        m_window->installEventFilter(&m_counter);
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([this] {
            m_window->activateWindow();
            return m_window->isActiveWindow() && QApplication::focusWidget() == m_window.get();
        }));
        EXPECT_EQ(m_window->RepeatsDetectable(), GetParam());
    }
    void TearDown() override
    {
        m_window.reset();
        keyrepeat::PretendNoDetectable(false);
    }

    // Holds the key of keysym `name` for `ms` of real time; how long it was held, between the
    // press and the release sent to the server.
    qint64 Hold(const char* name, int ms)
    {
        QElapsedTimer held;
        m_keys.Key(name, true);
        held.start();
        QTest::qWait(ms);
        const qint64 heldMs = held.elapsed();
        m_keys.Key(name, false);
        return heldMs;
    }
    void Tap(const char* name)
    {
        m_keys.Key(name, true);
        m_keys.Key(name, false);
    }
    // What the line saw, runs of the same step made one: the stream's shape.
    static Lines Shape(const Lines& sent)
    {
        Lines shape;
        for (const std::string& frame : sent)
            if (shape.empty() || frame != shape.back() || frame == "abort")
                shape.push_back(frame);
        return shape;
    }
    bool SawAborts(std::size_t n)
    {
        return QTest::qWaitFor(
            [&] { return std::size_t(std::count(m_line.sent.begin(), m_line.sent.end(), "abort")) >= n; });
    }

    ScriptedLine m_line;
    CSteadyClock m_clock;
    CProgramList m_program;
    std::vector<GroupRecord> m_inserted;
    PressCounter m_counter;
    std::unique_ptr<CDriveWindow> m_window;
};

TEST_P(HeldKeysTest, AKeyHeldForSecondsDrivesOneStreamAndOneAbortAtItsRelease)
{
    m_keys.Key("Up", true);
    QTest::qWait(2500);
    const Lines whileHeld = m_line.sent;
    m_keys.Key("Up", false);
    ASSERT_TRUE(SawAborts(1)) << testing::PrintToString(m_line.sent);
    QTest::qWait(300);  // bounds the look for anything after the abort: a step's answer and more

    EXPECT_GT(m_counter.presses, 5) << "the server repeated the held key";
    EXPECT_EQ(std::count(whileHeld.begin(), whileHeld.end(), "abort"), 0)
        << testing::PrintToString(whileHeld);
    EXPECT_GE(whileHeld.size(), 5u) << "a step every 200 ms for 2.5 s";
    EXPECT_EQ(Shape(m_line.sent), (Lines{"step 1 200", "abort"})) << testing::PrintToString(m_line.sent);
}

TEST_P(HeldKeysTest, RecordingKeepsAHoldAsOneCommandOfItsTime)
{
    Tap("F9");
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_window->Recording(); }));
    EXPECT_EQ(m_window->RecordButton()->text(), U("停止录制 (F9)"));
    const qint64 heldMs = Hold("Up", 2500);
    ASSERT_TRUE(SawAborts(1));
    Tap("F9");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_window->Recording(); }));

    ASSERT_EQ(m_inserted.size(), 1u);
    const GroupRecord& group = m_inserted[0];
    EXPECT_EQ(FromGbk(FieldText(group.header.name)), U("录制 1"));
    ASSERT_EQ(group.header.count, 1u) << "one command for one hold";
    EXPECT_EQ(group.slots[0].code, 1);
    EXPECT_NEAR(group.slots[0].durationMs, heldMs, 100);
    EXPECT_NEAR(group.slots[0].durationMs, 2500, 100);
    EXPECT_EQ(m_window->RecordButton()->text(), U("录制 (F9)"));
}

TEST_P(HeldKeysTest, OverlappingKeysDriveTheNewestThenTheOneStillHeld)
{
    m_keys.Key("i", true);
    QTest::qWait(1000);
    m_keys.Key("l", true);
    QTest::qWait(1000);
    m_keys.Key("l", false);
    QTest::qWait(1000);
    m_keys.Key("i", false);
    ASSERT_TRUE(SawAborts(3)) << testing::PrintToString(m_line.sent);
    QTest::qWait(300);

    EXPECT_EQ(Shape(m_line.sent),
              (Lines{"step 1 200", "abort", "step 8 200", "abort", "step 1 200", "abort"}))
        << testing::PrintToString(m_line.sent);
}

INSTANTIATE_TEST_SUITE_P(Repeats, HeldKeysTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "Detectable" : "ReleaseAndPress");
});

// Without detectable auto-repeat, a repeat whose press Qt's look-ahead does not find in time
// reaches the window as a release of its own, not marked as a repeat, then a press: the X
// server still has the key down, and that tells it from a key let go.
using ReleaseAndPressTest = HeldKeysTest;

TEST_P(ReleaseAndPressTest, AReleaseWhileTheServerHasTheKeyDownIsNoRelease)
{
    m_keys.Key("Up", true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_line.sent.empty(); }));
    const quint32 keycode = m_keys.Keycode("Up");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, keycode, 0, 0);
    QApplication::sendEvent(m_window.get(), &release);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, keycode, 0, 0);
    QApplication::sendEvent(m_window.get(), &press);
    EXPECT_EQ(m_line.sent, Lines{"step 1 200"}) << "the key is still down";

    m_keys.Key("Up", false);
    ASSERT_TRUE(SawAborts(1)) << testing::PrintToString(m_line.sent);
    QTest::qWait(300);  // bounds the look for anything after the abort
    EXPECT_EQ(Shape(m_line.sent), (Lines{"step 1 200", "abort"})) << testing::PrintToString(m_line.sent);
}

INSTANTIATE_TEST_SUITE_P(Repeats, ReleaseAndPressTest, ::testing::Values(false),
                         [](const auto&) { return std::string("ReleaseAndPress"); });

// The console on the X server, COM1 a pseudo-terminal the test reads as the car, its 驾驶
// window opened with Ctrl+D through XTEST. Activation is the X server's: the focus moves
// between the console's windows as the window system moves it.
class ConsoleOnXTest : public OnXServer<::testing::Test> {
protected:
    void SetUp() override
    {
        OnXServer::SetUp();
        if (!Ready())
            return;
        ::setenv("KORVALA_COM1", m_car.Path().c_str(), 1);
        m_previous = SetMessageBoxHandler([this](const MessageBoxRequest& r) { m_messages << r.text; });
        m_console = std::make_unique<CConsoleDlg>();
        ASSERT_TRUE(m_console->Create());
        m_console->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_console.get()));
        ASSERT_TRUE(Activate(m_console.get()));
        auto* ports = qobject_cast<QComboBox*>(m_console->Control(IDC_PORT_LIST));
        ASSERT_NE(ports, nullptr);
        ports->setFocus();
        QTest::keyClick(ports, Qt::Key_Down);
        ASSERT_EQ(ports->currentText(), QStringLiteral(" COM1"));

        m_keys.Key("Control_L", true);
        m_keys.Key("d", true);
        m_keys.Key("d", false);
        m_keys.Key("Control_L", false);
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_console->DriveWindow() != nullptr; }));
        m_drive = m_console->DriveWindow();
        ASSERT_TRUE(QTest::qWaitFor([this] { return m_drive->isActiveWindow(); }));
    }
    void TearDown() override
    {
        m_console.reset();
        SetMessageBoxHandler(m_previous);
        ::unsetenv("KORVALA_COM1");
        EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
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

    PtyPeer m_car{true};
    MessageBoxHandler m_previous;
    QStringList m_messages;
    std::unique_ptr<CConsoleDlg> m_console;
    CDriveWindow* m_drive = nullptr;
};

TEST_F(ConsoleOnXTest, ThePadDrivesOnlyWhileTheDriveWindowIsTheActiveOne)
{
    ASSERT_TRUE(m_drive->Gamepad().Available());
    VirtualPad pad;
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_drive->PadText() == U("手柄：Korvala test pad"); }));

    ASSERT_TRUE(Activate(m_console.get()));
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    EXPECT_EQ(m_car.TakeAll(200), QByteArray()) << "the console is the active window";
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    EXPECT_EQ(m_car.TakeAll(200), QByteArray()) << "the console is the active window";

    ASSERT_TRUE(Activate(m_drive));
    EXPECT_EQ(m_car.TakeAll(200), QByteArray()) << "held before the 驾驶 window was active";
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    EXPECT_EQ(m_car.Take(10), FrameOf({{1, 200}})) << "the stick moved while the 驾驶 window is active";

    // The console taking the keyboard stops the car, and the pad drives nothing there.
    ASSERT_TRUE(Activate(m_console.get()));
    EXPECT_EQ(m_car.Take(10), kAbort);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, 32767);
    EXPECT_EQ(m_car.TakeAll(200), QByteArray()) << "the console is the active window";
}

// Escape held for longer than the repeat delay: the 驾驶 window closes when it is let go, and
// none of its repeats reaches the console, whose Escape would close it too.
TEST_F(ConsoleOnXTest, AHeldEscapeClosesTheDriveWindowAndNotTheConsole)
{
    m_keys.Key("Escape", true);
    QTest::qWait(1500);
    m_keys.Key("Escape", false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_drive->isVisible(); }));
    QTest::qWait(300);  // bounds the look for a repeat reaching the console
    EXPECT_TRUE(m_console->isVisible());
}

// The 驾驶 window wholly over the console, its keypad over the console's direction pad, as the
// placement rule puts it on a 1366 x 768 screen: the screen shows there what the window drew.
// A screenshot taken with `xwd -root` shows the window black wherever it lies wholly over the
// console, though the screen is right: Qt gives its windows a colormap of their own, which sends
// xwd down its path for several colormaps; it reads the area of the windows sharing one through
// the lowest of them, the console, and the X server hands back the parts of a window that others
// cover as black. Grab the screen with QScreen::grabWindow (tests/console/screengrab.cpp).
TEST_F(ConsoleOnXTest, TheDriveWindowOverTheConsoleShowsWhatItDrew)
{
    const QPoint over = m_console->geometry().topLeft();
    m_drive->move(over);
    ASSERT_TRUE(QTest::qWaitFor([this, over] { return m_drive->geometry().topLeft() == over; }));
    ASSERT_TRUE(m_console->geometry().contains(m_drive->geometry()));
    const QRect padFrame = m_console->Control(IDC_DIR_FORWARD_LEFT)->geometry().translated(over);
    ASSERT_TRUE(m_drive->geometry().intersects(padFrame));

    const QImage drawn = m_drive->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect place(m_drive->mapToGlobal(QPoint(0, 0)), m_drive->size());
    QImage shown;
    const bool same = QTest::qWaitFor([&] {
        shown = m_drive->screen()
                    ->grabWindow(0, place.x(), place.y(), place.width(), place.height())
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
        return shown == drawn;
    });
    QImage black(shown.size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_TRUE(same) << "the screen at the 驾驶 window is not what it drew"
                      << (shown == black ? ": it is black" : "");
}

}  // namespace
