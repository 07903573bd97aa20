// The live drive over a scripted line and the fake clock: key presses, releases, the pad,
// stops, answers and the keyboard going elsewhere in; the steps and aborts on the line out.
#include <gtest/gtest.h>

#include <QStringList>

#include <map>
#include <string>
#include <vector>

#include "drive/livedrive.h"
#include "tests/support/fakeclock.h"
#include "tests/support/scriptedline.h"

namespace {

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
    // One action a line: "press K", "release K", "answer", "wait MS", "pad CODE", "padstop",
    // "stop", "lost" (the keyboard went elsewhere), "step MS", "refuse", "accept", "ended"
    // (the line ended the drive), "gone end" / "gone release" (the port is gone; the failure,
    // reported from inside the refused send, ends the drive or lets everything go, as the
    // console's handlers do), "back" (the port is there again).
    std::vector<std::string> script;
    std::vector<std::string> line;  // what the line saw, in order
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
    {"NoStepWithoutAnAnswer", {"press i", "wait 5000"}, {"step 1 200"}, 1},
    {"AnswerAfterReleaseSendsNothing",
     {"press i", "release i", "answer", "answer"},
     {"step 1 200", "abort"},
     0},
    {"ChangeOfDirectionAbortsThenSteps",
     {"press i", "press l", "answer", "release l", "release i"},
     {"step 1 200", "abort", "step 8 200", "step 8 200", "abort", "step 1 200", "abort"},
     0},
    {"TwoArrowsMakeADiagonal",
     {"press up", "press left", "answer", "release up", "release left"},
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
    {"RefusedStepLeavesTheKeyToBeLetGo",
     {"refuse", "press i", "answer", "accept", "press l", "release l", "release i", "press i"},
     {"refused 1", "step 8 200", "abort", "step 1 200"},
     1},
    {"RefusalMidDriveEndsTheHold",
     {"press i", "refuse", "answer", "accept", "answer", "release i"},
     {"step 1 200", "refused 1"},
     0},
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
    // A change of direction whose abort is refused: the new direction's step never goes, and
    // nothing is held afterwards, whatever the answers and the keys still held do.
    {"DirectionChangeWhoseAbortIsRefusedEndsTheDrive",
     {"press i", "gone end", "press l", "back", "answer", "answer", "press l", "release l", "release i",
      "press i"},
     {"step 1 200", "abort refused", "step 1 200"},
     1},
    {"DirectionChangeWhoseAbortIsRefusedAndEverythingLetGo",
     {"press i", "gone release", "press l", "back", "answer", "release l", "release i"},
     {"step 1 200", "abort refused"},
     0},
    {"PortGoneBetweenStepsEndsTheHold",
     {"press i", "gone end", "answer", "back", "answer", "press i", "release i"},
     {"step 1 200", "refused 1"},
     0},
    {"PortGoneWhileLettingGoEverythingSendsNothingMore",
     {"pad 1", "gone release", "pad 9", "back", "answer", "pad 0"},
     {"step 1 200", "abort refused"},
     0},
    // 中止 or a lost port ended the drive: nothing goes out, a key still held (repeating)
    // drives nothing, pressed again it drives.
    {"LineEndedSendsNothingAndHeldKeysWaitToBeLetGo",
     {"press i", "ended", "answer", "press i", "release i", "press i"},
     {"step 1 200", "step 1 200"},
     1},
    {"LineEndedPadWaitsForAChange",
     {"pad 1", "ended", "answer", "pad 1", "pad 9"},
     {"step 1 200", "step 9 200"},
     9},
};

void PrintTo(const DriveCase& c, std::ostream* os)
{
    *os << c.name;
}

class LiveDriveTable : public ::testing::TestWithParam<DriveCase> {};

TEST_P(LiveDriveTable, FramesFollowTheHeldKeys)
{
    FakeClock clock;
    ScriptedLine line;
    CLiveDrive drive(line, clock);
    for (const std::string& action : GetParam().script) {
        const auto space = action.find(' ');
        const std::string verb = action.substr(0, space);
        const std::string arg = space == std::string::npos ? "" : action.substr(space + 1);
        if (verb == "press" || verb == "release") {
            const NamedKey& k = kKeys.at(arg);
            const DriveKeyId id =
                static_cast<DriveKeyId>(k.key) ^ (static_cast<DriveKeyId>(k.modifiers.toInt()) << 32);
            if (verb == "press")
                drive.KeyPress(id, DriveKeyFor(k.key, k.modifiers));
            else
                drive.KeyRelease(id);
        } else if (verb == "answer") {
            drive.StepAnswered();
        } else if (verb == "wait") {
            clock.Advance(std::stoi(arg));
        } else if (verb == "pad") {
            drive.PadDirection(static_cast<std::uint16_t>(std::stoi(arg)));
        } else if (verb == "padstop" || verb == "stop") {
            drive.Stop();
        } else if (verb == "lost") {
            drive.ReleaseAll();
        } else if (verb == "step") {
            drive.SetStepMs(std::stoi(arg));
        } else if (verb == "refuse") {
            line.refusal = QStringLiteral("正在执行控制程序");
        } else if (verb == "accept") {
            line.refusal.clear();
        } else if (verb == "ended") {
            drive.OnLineEnded();
        } else if (verb == "gone") {
            line.gone = true;
            if (arg == "end")
                line.onFailure = [&drive] { drive.OnLineEnded(); };
            else
                line.onFailure = [&drive] { drive.ReleaseAll(); };
        } else if (verb == "back") {
            line.gone = false;
        } else {
            FAIL() << "unknown action " << action;
        }
    }
    EXPECT_EQ(line.sent, GetParam().line);
    EXPECT_EQ(drive.Driving(), GetParam().drivingAtEnd);
}

INSTANTIATE_TEST_SUITE_P(Scripts, LiveDriveTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LiveDrive, ReportsWhatItDrivesAndWhyAStepWasRefused)
{
    FakeClock clock;
    ScriptedLine line;
    CLiveDrive drive(line, clock);
    std::vector<int> driving;
    QStringList refusals;
    QObject::connect(&drive, &CLiveDrive::DrivingChanged,
                     [&](std::uint16_t code) { driving.push_back(code); });
    QObject::connect(&drive, &CLiveDrive::Refused, [&](const QString& why) { refusals << why; });
    drive.PadDirection(2);
    drive.PadDirection(4);
    drive.PadDirection(0);
    line.refusal = QStringLiteral("正在执行控制程序");
    drive.PadDirection(1);
    EXPECT_EQ(driving, (std::vector<int>{2, 0, 4, 0}));
    EXPECT_EQ(refusals, QStringList{QStringLiteral("正在执行控制程序")});
    EXPECT_FALSE(drive.AwaitingAnswer());
}

}  // namespace
