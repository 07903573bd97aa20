// The 驾驶 window on a real X server: a private Xvfb whose own auto-repeat is on, as on every
// desktop (660 ms, then 25 repeats a second), and keys pressed and released through XTEST, as
// a keyboard makes them. A key held for seconds drives one stream of steps and one abort at
// its release, 录制 keeps it as one command of its time, and two keys overlapping drive the
// newest, then the one still held. Each case runs with the server's detectable auto-repeat
// and without it (a server that sends a release and a press for each repeat). Holding a key
// past the repeat delay takes real time: these tests take seconds.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/drivewindow.h"
#include "console/gbktext.h"
#include "console/keyrepeat.h"
#include "tests/support/scriptedline.h"
#include "tests/support/xkeys.h"
#include "tests/support/xserver.h"

namespace {

using Lines = std::vector<std::string>;

std::string g_display;  // the private server, empty when it did not start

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

class HeldKeysTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (g_display.empty())
            GTEST_SKIP() << "no private X server (Xvfb, package xvfb)";
        ASSERT_TRUE(m_keys.Open(g_display));
        ASSERT_TRUE(m_keys.SetAutoRepeat(660, 40));
        keyrepeat::PretendNoDetectable(!GetParam());
        m_window = std::make_unique<CDriveWindow>(
            m_line, m_clock, m_program,
            [this](const std::vector<GroupRecord>& groups) {
                m_inserted = groups;
                return GbkString("inserted");
            },
            nullptr);
        // The car answers each step once its time is up.
        QObject::connect(
            &m_window->Drive(), &CLiveDrive::StepSent, m_window.get(), [this](auto, std::uint16_t ms) {
                QTimer::singleShot(ms, m_window.get(), [this] { m_window->Drive().StepAnswered(); });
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

    CXKeys m_keys;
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

}  // namespace

int main(int argc, char* argv[])
{
    // Listing the tests needs no server.
    const bool listing = std::any_of(
        argv, argv + argc, [](const char* a) { return std::string(a).rfind("--gtest_list_tests", 0) == 0; });
    std::string display;
    const pid_t xvfb = listing ? -1 : StartXvfb(display);
    if (xvfb > 0) {
        g_display = display;
        qputenv("DISPLAY", display.c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        // Without a server the tests skip; Qt still needs a platform.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        // No user's saved step length.
        QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (xvfb > 0) {
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
    }
    return status;
}
