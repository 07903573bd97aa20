// 录制: held time becomes commands composed as the console composes them, in groups of 12
// named "录制 N", and the groups are the ones the duration dialog's path builds.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstring>

#include "drive/livedrive.h"
#include "script/gbk.h"
#include "tests/support/fakeclock.h"
#include "tests/support/script_fixture.h"
#include "tests/support/scriptedline.h"

namespace {

struct Hold {
    int key;
    qint64 ms;
};

// Drives the holds one after another, each pressed and released after `ms`, with a pause
// between them that must not count.
class RecorderTest : public ScriptTest {
protected:
    void Drive(const std::vector<Hold>& holds)
    {
        for (const Hold& h : holds) {
            drive.KeyPress(h.key, DriveKeyFor(h.key, Qt::NoModifier));
            clock.Advance(h.ms);
            drive.KeyRelease(h.key);
            clock.Advance(777);
        }
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const CommandRecord& c : drive.Recorder().Commands())
            out.push_back(GbkToUtf8(FieldText(c.text)) + " / " + std::to_string(c.code));
        return out;
    }

    FakeClock clock;
    ScriptedLine line;
    CLiveDrive drive{line, clock};
};

TEST_F(RecorderTest, EachHoldBecomesACommandOfItsTime)
{
    drive.StartRecording(1);
    Drive({{Qt::Key_I, 830}, {Qt::Key_Period, 65535}, {Qt::Key_J, 1}});
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"向前 830 毫秒 / 1", "右后 65535 毫秒 / 10", "向左 1 毫秒 / 4"}));
}

TEST_F(RecorderTest, LongHoldsSplitAndEmptyOnesVanish)
{
    drive.StartRecording(1);
    Drive({{Qt::Key_I, 65536}, {Qt::Key_L, 0}, {Qt::Key_M, 140000}});
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"向前 65535 毫秒 / 1", "向前 1 毫秒 / 1", "左后 65535 毫秒 / 6",
                                        "左后 65535 毫秒 / 6", "左后 8930 毫秒 / 6"}));
}

TEST_F(RecorderTest, ChangeOfDirectionEndsOneCommandAndStartsTheNext)
{
    drive.StartRecording(1);
    drive.KeyPress(1, DriveKeyFor(Qt::Key_Up, Qt::NoModifier));
    clock.Advance(300);
    drive.KeyPress(2, DriveKeyFor(Qt::Key_Left, Qt::NoModifier));
    clock.Advance(450);
    drive.KeyPress(3, DriveKeyFor(Qt::Key_Space, Qt::NoModifier));
    clock.Advance(1000);
    drive.KeyRelease(1);
    drive.KeyRelease(2);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"向前 300 毫秒 / 1", "左前 450 毫秒 / 5"}));
}

TEST_F(RecorderTest, HoldInProgressCountsFromStartAndUpToStop)
{
    drive.KeyPress(1, DriveKeyFor(Qt::Key_I, Qt::NoModifier));
    clock.Advance(500);
    drive.StartRecording(1);
    clock.Advance(250);
    drive.KeyRelease(1);
    drive.KeyPress(1, DriveKeyFor(Qt::Key_L, Qt::NoModifier));
    clock.Advance(120);
    drive.StopRecording();
    clock.Advance(5000);
    drive.KeyRelease(1);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"向前 250 毫秒 / 1", "向右 120 毫秒 / 8"}));
    EXPECT_FALSE(drive.Recorder().Recording());
    drive.DiscardRecording();
    EXPECT_TRUE(drive.Recorder().Commands().empty());
}

TEST_F(RecorderTest, NothingIsRecordedWhileRecordingIsOff)
{
    Drive({{Qt::Key_I, 500}});
    EXPECT_TRUE(drive.Recorder().Commands().empty());
}

TEST_F(RecorderTest, CommandsFillGroupsOfTwelveNamedInTurn)
{
    drive.StartRecording(3);
    std::vector<Hold> holds(25, {Qt::Key_O, 100});
    Drive(holds);
    const std::vector<GroupRecord> groups = drive.Recorder().Groups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(FieldText(groups[0].header.name), Gbk("录制 3"));
    EXPECT_EQ(FieldText(groups[1].header.name), Gbk("录制 4"));
    EXPECT_EQ(FieldText(groups[2].header.name), Gbk("录制 5"));
    EXPECT_EQ(groups[0].header.count, 12u);
    EXPECT_EQ(groups[1].header.count, 12u);
    EXPECT_EQ(groups[2].header.count, 1u);
}

// The same moves composed through the composer (what the duration dialog hands it), added
// to the working group and saved under the recorded group's name in a fresh store: the same
// 468 bytes, the tails that shorter texts leave behind their NUL included.
TEST_F(RecorderTest, GroupsAreByteIdenticalToTheComposedOnes)
{
    const std::vector<Hold> holds = {
        {Qt::Key_I, 65535}, {Qt::Key_U, 7},   {Qt::Key_Comma, 1200},   {Qt::Key_J, 40}, {Qt::Key_L, 10000},
        {Qt::Key_O, 3},     {Qt::Key_M, 999}, {Qt::Key_Period, 12345}, {Qt::Key_I, 5},  {Qt::Key_I, 60000},
        {Qt::Key_U, 61},    {Qt::Key_J, 2},   {Qt::Key_L, 800}};
    drive.StartRecording(1);
    Drive(holds);
    const std::vector<GroupRecord> recorded = drive.Recorder().Groups();
    ASSERT_EQ(recorded.size(), 2u);

    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    for (std::size_t i = 0; i < 12; ++i) {
        const std::uint16_t code = DriveKeyFor(holds[i].key, Qt::NoModifier).code;
        single->Compose(code, static_cast<std::uint16_t>(holds[i].ms));
        ASSERT_NE(single->AddToGroup(), "");
    }
    group->Save(Gbk("录制 1"));
    QDir::setCurrent(previous);
    EXPECT_EQ(std::memcmp(&recorded[0], &store().workGroup, sizeof(GroupRecord)), 0);

    // The thirteenth move, composed after the twelfth, carries that one's tail.
    single->Compose(8, 800);
    EXPECT_EQ(std::memcmp(&recorded[1].slots[0], &store().currentCommand, sizeof(CommandRecord)), 0);
}

TEST(RecordingNumber, CountsOnFromTheHighestRecordedGroup)
{
    auto program = std::make_unique<ProgramRecord>();
    EXPECT_EQ(NextRecordingNumber(*program), 1);
    const char* names[] = {"录制 2", "巡逻", "录制 10", "录制 x", "录制 ", "录制 7"};
    for (const char* name : names)
        SetFieldText(program->slots[program->header.count++].header.name, Gbk(name));
    EXPECT_EQ(NextRecordingNumber(*program), 11);
    program->header.count = 2;
    EXPECT_EQ(NextRecordingNumber(*program), 3);
}

}  // namespace
