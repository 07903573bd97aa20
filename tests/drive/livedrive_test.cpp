// The live drive over the console's drive controller, a scripted device and the fake clock:
// key presses, releases, the pad, stops, answers, the keyboard going elsewhere and a line that
// refuses or vanishes in; the steps and aborts on the car's wire out.
#include <gtest/gtest.h>

#include <QStringList>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <QCoreApplication>

#include <algorithm>
#include <memory>

#include "drive/livedrive.h"
#include "link/drivecontroller.h"
#include "tests/support/driverig.h"
#include "tests/support/fakeclock.h"
#include "tests/support/script_fixture.h"
#include "tests/support/scripteddevice.h"
#include "tests/support/serial_support.h"

namespace {

// The modifiers are part of what the key means: Key_8 drives only with KeypadModifier, so "pad8"
// needs both fields.
struct NamedKey {
    int key;
    Qt::KeyboardModifiers modifiers;
};

// The keys the scripts press, by the names they use.
const std::map<std::string, NamedKey> kKeys = {
    {"i", {Qt::Key_I, Qt::NoModifier}},         {"l", {Qt::Key_L, Qt::NoModifier}},
    {"k", {Qt::Key_K, Qt::NoModifier}},         {"m", {Qt::Key_M, Qt::NoModifier}},
    {"space", {Qt::Key_Space, Qt::NoModifier}}, {"up", {Qt::Key_Up, Qt::NoModifier}},
    {"down", {Qt::Key_Down, Qt::NoModifier}},   {"left", {Qt::Key_Left, Qt::NoModifier}},
    {"right", {Qt::Key_Right, Qt::NoModifier}}, {"pad8", {Qt::Key_8, Qt::KeypadModifier}},
    {"pad5", {Qt::Key_5, Qt::KeypadModifier}},  {"pad3", {Qt::Key_3, Qt::KeypadModifier}},
    {"x", {Qt::Key_X, Qt::NoModifier}},
};

struct DriveCase {
    const char* name;
    // One action a line: "press K", "release K" (each followed by the moment a change of
    // direction waits to be driven, or by MS given as "press K MS"), "answer" (the car acknowledges the
    // oldest frame it owes an answer), "wait MS", "pad CODE", "padstop", "stop", "lost" (the keyboard went
    // elsewhere), "step MS", "run" (执行 of a 60 s program), "abort" (中止), "gone" (the line refuses every
    // frame from now on), "back" (it takes them again), "unplug" (the device vanishes).
    std::vector<std::string> script;
    std::vector<std::string> wire;  // the frames on the car's wire, in order
    // The direction still driven once the script ends, 0 for none; it is nonzero where a script
    // leaves a key or the pad held.
    std::uint16_t drivingAtEnd;
};

const DriveCase kCases[] = {
    {"HeldKeyStepsOnEachAnswerAndReleaseAborts",
     {"press i", "answer", "answer", "release i"},
     {"step 1 200", "step 1 200", "step 1 200", "abort"},
     0},
    {"AutoRepeatIsNoNewPress",
     {"press i", "press i", "press i", "answer", "release i"},
     {"step 1 200", "step 1 200", "abort"},
     0},
    {"NoStepWithoutAnAnswer", {"press i", "wait 3000"}, {"step 1 200"}, 1},
    // Due 208 ms after it went out, written off 3 s later: the next step goes.
    {"AStepTheCarIgnoredHoldsNothingUpForEver", {"press i", "wait 3208"}, {"step 1 200", "step 1 200"}, 1},
    {"AnswerAfterReleaseSendsNothing",
     {"press i", "release i", "answer", "answer"},
     {"step 1 200", "abort"},
     0},
    // The abort's answer first, then the new step's.
    {"ChangeOfDirectionAbortsThenSteps",
     {"press i", "press l", "answer", "answer", "release l", "release i"},
     {"step 1 200", "abort", "step 8 200", "step 8 200", "abort", "step 1 200", "abort"},
     0},
    {"TwoArrowsMakeADiagonal",
     {"press up", "press left", "answer", "answer", "release up", "release left"},
     {"step 1 200", "abort", "step 5 200", "step 5 200", "abort", "step 4 200", "abort"},
     0},
    {"OppositeArrowsCancel",
     {"press up", "press down", "release up"},
     {"step 1 200", "abort", "step 2 200"},
     2},
    {"SpaceStopsAtOnceAndTheHeldKeyWaitsToBeLetGo",
     {"press i", "press space", "answer", "release space", "release i", "press i"},
     {"step 1 200", "abort", "step 1 200"},
     1},
    {"KeypadFiveStops", {"press pad8", "press pad5", "answer"}, {"step 1 200", "abort"}, 0},
    {"LetterKStops", {"press m", "press k", "release m"}, {"step 6 200", "abort"}, 0},
    {"StopWhileIdleSendsNothing", {"press space", "press k"}, {}, 0},
    {"KeyboardGoingElsewhereAborts",
     {"press pad3", "lost", "release pad3", "answer"},
     {"step 10 200", "abort"},
     0},
    {"OtherKeysDriveNothing", {"press x", "release x"}, {}, 0},
    {"NewStepLengthFromTheNextStep",
     {"press i", "step 500", "answer", "step 20", "answer", "step 4000", "answer"},
     {"step 1 200", "step 1 500", "step 1 50", "step 1 1000"},
     1},
    // A direction refused during a run waits to be let go; another one pressed after 中止
    // drives.
    {"RefusedDuringARunTheKeyWaitsToBeLetGo",
     {"run", "press i", "answer", "abort", "answer", "press i", "press l", "release l", "release i",
      "press i"},
     {"group", "abort", "step 8 200", "abort", "step 1 200"},
     1},
    // Two keys pressed 20 ms apart and let go 20 ms apart are one diagonal: no step or abort
    // of either key alone goes out.
    {"ADiagonalTakenWithTwoKeysIsOneChange",
     {"press up 20", "press right", "answer", "release up 20", "release right"},
     {"step 9 200", "step 9 200", "abort"},
     0},
    {"AChangeBackWithinTheMomentDrivesOn",
     {"press up", "press right 20", "release right", "answer"},
     {"step 1 200", "step 1 200"},
     1},
    {"PadDrivesAndNeutralAborts",
     {"pad 1", "answer", "pad 9", "pad 0"},
     {"step 1 200", "step 1 200", "abort", "step 9 200", "abort"},
     0},
    {"PadStopHoldsUntilThePadMoves",
     {"pad 1", "padstop", "pad 1", "answer", "pad 9", "padstop", "pad 0", "pad 5"},
     {"step 1 200", "abort", "step 9 200", "abort", "step 5 200"},
     5},
    {"NewestOfKeyAndPadWins",
     {"press i", "pad 8", "pad 0", "release i"},
     {"step 1 200", "abort", "step 8 200", "abort", "step 1 200", "abort"},
     0},
    // A change of direction whose abort the line refuses: the new direction's step never
    // goes, the port is not opened again for it, and nothing is held afterwards, whatever the
    // answers and the keys still held do; let go and pressed anew, a key drives.
    {"DirectionChangeWhoseAbortIsRefusedEndsTheDrive",
     {"press i", "gone", "press l", "back", "answer", "answer", "press l", "press i", "release l",
      "release i", "press i"},
     {"step 1 200", "step 1 200"},
     1},
    {"DirectionChangeWhoseAbortIsRefusedAndEverythingLetGo",
     {"press i", "gone", "press l", "back", "answer", "release l", "release i"},
     {"step 1 200"},
     0},
    {"PortRefusingTheNextStepEndsTheHold",
     {"press i", "gone", "answer", "back", "answer", "press i", "release i"},
     {"step 1 200"},
     0},
    {"PortGoneMidDriveHeldKeysWaitToBeLetGo",
     {"press i", "unplug", "press i", "release i", "press i"},
     {"step 1 200", "step 1 200"},
     1},
    // 中止 ended the drive: nothing more goes out for it, a key still held (repeating) drives
    // nothing, pressed again it drives.
    {"AbortSendsNothingMoreAndHeldKeysWaitToBeLetGo",
     {"press i", "abort", "answer", "press i", "release i", "press i"},
     {"step 1 200", "abort", "step 1 200"},
     1},
    {"AbortPadWaitsForAChange",
     {"pad 1", "abort", "answer", "pad 1", "pad 9"},
     {"step 1 200", "abort", "step 9 200"},
     9},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DriveCase; failures then show the case's name.
void PrintTo(const DriveCase& c, std::ostream* os)
{
    *os << c.name;
}

// The car's wire as one line a frame: "step CODE MS", "abort", "group" (a program's group).
std::vector<std::string> Frames(QByteArray wire)
{
    std::vector<std::string> out;
    while (wire.size() >= 6) {
        const int steps = static_cast<unsigned char>(wire[2]) / 4;
        const qsizetype size = 6 + 4 * steps;
        const auto u16 = [&](qsizetype at) {
            return static_cast<int>(static_cast<unsigned char>(wire[at])) |
                   static_cast<int>(static_cast<unsigned char>(wire[at + 1])) << 8;
        };
        const int code = u16(4);
        if (code == 0x8001)
            out.push_back("abort");
        else if (steps == 1 && u16(6) <= 1000)
            out.push_back("step " + std::to_string(code) + " " + std::to_string(u16(6)));
        else
            out.push_back("group");
        wire.remove(0, size);
    }
    if (!wire.isEmpty())
        out.push_back("bytes " + wire.toHex(' ').toStdString());
    return out;
}

// The live drive over the console's own drive controller, a scripted device and the fake clock.
class LiveDriveTable : public ScriptTest, public ::testing::WithParamInterface<DriveCase> {
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        m_line = ScriptedController(*program, *group, *single, m_device, m_clock);
        m_line->SetPort(1);
        QObject::connect(m_line.get(), &CDriveController::Failure, [this] { ++m_failures; });
        m_drive = std::make_unique<CLiveDrive>(*m_line, m_line->Clock());
        QObject::connect(m_drive.get(), &CLiveDrive::Refused,
                         [this](const QString& why) { m_refusals << why; });
    }
    void TearDown() override
    {
        m_drive.reset();
        m_line.reset();
    }
    static void Deliver()
    {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    ScriptedDevice* m_device = nullptr;
    FakeClock* m_clock = nullptr;
    std::unique_ptr<CDriveController> m_line;
    std::unique_ptr<CLiveDrive> m_drive;
    int m_failures = 0;
    QStringList m_refusals;
};

TEST_P(LiveDriveTable, FramesFollowTheHeldKeys)
{
    single->Compose(1, 60000);
    ASSERT_NE(single->AddToProgram(), "");
    bool refusedOnce = false;
    for (const std::string& action : GetParam().script) {
        std::istringstream words(action);
        std::string verb;
        std::string arg;
        int settle = CDriveController::kSteerSettleMs;
        words >> verb >> arg >> settle;
        if (verb == "press" || verb == "release") {
            const NamedKey& k = kKeys.at(arg);
            const DriveKeyId id =
                static_cast<DriveKeyId>(k.key) ^ (static_cast<DriveKeyId>(k.modifiers.toInt()) << 32);
            if (verb == "press")
                m_drive->KeyPress(id, DriveKeyFor(k.key, k.modifiers));
            else
                m_drive->KeyRelease(id);
            m_clock->Advance(settle);
        } else if (verb == "answer") {
            m_device->Arrive(kAck);
        } else if (verb == "wait") {
            m_clock->Advance(std::stoi(arg));
        } else if (verb == "pad") {
            m_drive->PadDirection(static_cast<std::uint16_t>(std::stoi(arg)));
            m_clock->Advance(settle);
        } else if (verb == "padstop" || verb == "stop") {
            m_drive->Stop();
        } else if (verb == "lost") {
            m_drive->ReleaseAll();
        } else if (verb == "step") {
            m_drive->SetStepMs(std::stoi(arg));
        } else if (verb == "run") {
            ASSERT_EQ(m_line->Execute(), DriveResult::Sent);
            refusedOnce = true;
        } else if (verb == "abort") {
            m_line->Abort();
        } else if (verb == "gone") {
            m_device->writeResult = {SerialFault::Other, "I/O error"};
        } else if (verb == "back") {
            m_device->writeResult = {};
        } else if (verb == "unplug") {
            m_device->Vanish();
        } else {
            FAIL() << "unknown action " << action;
        }
        Deliver();
        EXPECT_EQ(m_line->UnlistedEvents(), 0) << action;
        EXPECT_EQ(m_line->PhaseWrites(), 0) << action;
    }
    EXPECT_EQ(Frames(m_device->sent), GetParam().wire);
    EXPECT_EQ(m_drive->Driving(), GetParam().drivingAtEnd);
    EXPECT_EQ(m_line->Snapshot().driving, GetParam().drivingAtEnd) << "the drive and its line agree";
    const auto has = [&](const char* verb) {
        return std::find(GetParam().script.begin(), GetParam().script.end(), verb) != GetParam().script.end();
    };
    EXPECT_EQ(m_failures, has("gone") || has("unplug") ? 1 : 0)
        << "a refused frame or a lost line is told once";
    EXPECT_EQ(m_refusals.size(), refusedOnce ? 1 : 0);
}

// The case name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Scripts, LiveDriveTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiveDriveTable, ReportsWhatItDrivesAndWhyAStepWasRefused)
{
    std::vector<int> driving;
    QObject::connect(m_drive.get(), &CLiveDrive::DrivingChanged,
                     [&](std::uint16_t code) { driving.push_back(code); });
    for (std::uint16_t code : {2, 4, 0}) {
        m_drive->PadDirection(code);
        m_clock->Advance(CDriveController::kSteerSettleMs);
    }
    single->Compose(1, 60000);
    ASSERT_NE(single->AddToProgram(), "");
    ASSERT_EQ(m_line->Execute(), DriveResult::Sent);
    m_drive->PadDirection(1);
    EXPECT_EQ(driving, (std::vector<int>{2, 4, 0}));
    ASSERT_EQ(m_refusals.size(), 1);
    EXPECT_TRUE(m_refusals[0].contains(QStringLiteral("正在执行控制程序"))) << m_refusals[0].toStdString();
}

}  // namespace

namespace {

// A diagonal taken with two keys 20 ms apart and let go 20 ms apart is recorded as the driver
// meant it: one 右前 command from the first press to the first release, and nothing of 向前 or
// 向右 alone, on the wire or in the recording.
TEST_F(LiveDriveTable, ADiagonalOfTwoKeysIsRecordedAsOneCommand)
{
    const auto key = [](int k) {
        return std::pair{static_cast<DriveKeyId>(k), DriveKeyFor(k, Qt::NoModifier)};
    };
    const auto [up, upKey] = key(Qt::Key_Up);
    const auto [right, rightKey] = key(Qt::Key_Right);
    m_drive->StartRecording(1);
    m_drive->KeyPress(up, upKey);
    m_clock->Advance(20);
    m_drive->KeyPress(right, rightKey);
    for (int answered = 0; answered < 4; ++answered) {
        m_clock->Advance(200);
        m_device->Arrive(kAck);
        Deliver();
    }
    m_drive->KeyRelease(up);
    m_clock->Advance(20);
    m_drive->KeyRelease(right);
    Deliver();
    m_drive->StopRecording();
    EXPECT_EQ(Frames(m_device->sent), (std::vector<std::string>{"step 9 200", "step 9 200", "step 9 200",
                                                                "step 9 200", "step 9 200", "abort"}));
    const std::vector<CommandRecord>& recorded = m_drive->Recorder().Commands();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].code, 9);
    EXPECT_EQ(recorded[0].durationMs, 820) << "from the first press to the first release";
}

}  // namespace
