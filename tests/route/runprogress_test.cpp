// Following a run by a fake clock: each group's clock starts when it is sent, an
// acknowledgement puts the car at the group's end, and the end of a run freezes the estimate.
#include <gtest/gtest.h>

#include "route/runprogress.h"

namespace {

using route::RunProgress;

// Group 1 drives 1 s north; group 2 turns left 1 s, then drives 2 s west.
const std::vector<route::RouteGroup> kGroups = {{"north", {{1, 1000}}}, {"west", {{4, 1000}, {1, 2000}}}};

class RunProgressTest : public ::testing::Test {
protected:
    std::int64_t m_now = 10000;
    RunProgress m_run{[this] { return m_now; }};

    void ExpectAt(double x, double y, double heading, const char* when)
    {
        const route::Pose p = m_run.EstimatedPose(kGroups);
        EXPECT_NEAR(p.x, x, 0.01) << when;
        EXPECT_NEAR(p.y, y, 0.01) << when;
        EXPECT_NEAR(p.heading, heading, 0.01) << when;
    }
};

TEST_F(RunProgressTest, ClockRestartsWithEachGroupSent)
{
    ExpectAt(0, 0, 90, "idle");
    EXPECT_EQ(m_run.Group(), -1);
    m_run.Started();
    m_run.GroupSent(0);
    m_now += 400;
    ExpectAt(0, 200, 90, "0.4 s into group 1");
    EXPECT_DOUBLE_EQ(m_run.ElapsedMs(kGroups), 400);
    m_now += 5000;  // a slow answer: the car waits at the group's end
    ExpectAt(0, 500, 90, "group 1 overdue");
    EXPECT_DOUBLE_EQ(m_run.ElapsedMs(kGroups), 1000);

    m_run.Acknowledged(0);
    m_run.GroupSent(1);
    EXPECT_EQ(m_run.Group(), 1);
    ExpectAt(0, 500, 90, "group 2 just sent");
    m_now += 500;
    ExpectAt(0, 500, 135, "halfway through the turn");
    m_now += 1500;
    ExpectAt(-500, 500, 180, "halfway west");
    EXPECT_DOUBLE_EQ(m_run.ElapsedMs(kGroups), 3000);
}

TEST_F(RunProgressTest, AcknowledgementPutsTheCarAtTheGroupsEnd)
{
    m_run.Started();
    m_run.GroupSent(1);
    m_now += 100;  // an early answer
    m_run.Acknowledged(0);
    ExpectAt(0, 500, 99, "an answer for another group");
    m_run.Acknowledged(1);
    ExpectAt(-1000, 500, 180, "acknowledged");
    m_run.Ended(RunProgress::State::Finished);
    EXPECT_EQ(m_run.GetState(), RunProgress::State::Finished);
    EXPECT_DOUBLE_EQ(m_run.ElapsedMs(kGroups), 4000);
}

TEST_F(RunProgressTest, EndStopsTheEstimateWhereItWas)
{
    for (const auto how :
         {RunProgress::State::Aborted, RunProgress::State::DeviceLost, RunProgress::State::Failed}) {
        m_run.Started();
        m_run.GroupSent(1);
        m_now += 2000;
        m_run.Ended(how);
        m_now += 60000;
        EXPECT_EQ(m_run.GetState(), how);
        EXPECT_EQ(m_run.Group(), 1);
        ExpectAt(-500, 500, 180, "stopped");
        EXPECT_DOUBLE_EQ(m_run.ElapsedMs(kGroups), 3000);
        // Only a run in progress ends; later reports change nothing.
        m_run.Acknowledged(1);
        m_run.Ended(RunProgress::State::Finished);
        EXPECT_EQ(m_run.GetState(), how);
        ExpectAt(-500, 500, 180, "still stopped");
    }
}

TEST_F(RunProgressTest, ProgramThatShrankBelowTheGroupKeepsToItsEnd)
{
    m_run.Started();
    m_run.GroupSent(1);
    m_now += 500;
    const std::vector<route::RouteGroup> shorter = {kGroups[0]};
    EXPECT_DOUBLE_EQ(m_run.MsIntoGroup(shorter), 0);
    const route::Pose p = m_run.EstimatedPose(shorter);
    EXPECT_NEAR(p.y, 500, 0.01);
    EXPECT_DOUBLE_EQ(m_run.ElapsedMs(shorter), 1000);
}

}  // namespace
