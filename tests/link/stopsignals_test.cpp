// Stop signals reach the event loop: the handler only notes the signal, the loop reports it,
// the interrupted code's errno survives, and the default comes back when the watcher goes.
#include <signal.h>

#include <cerrno>
#include <vector>

#include "link/stopsignals.h"
#include "tests/support/serial_support.h"

namespace {

TEST(StopSignals, ReachTheLoopInOrderAndLeaveErrnoAlone)
{
    std::vector<int> caught;
    {
        CStopSignals stop({SIGHUP, SIGTERM, SIGQUIT});
        ASSERT_TRUE(stop.IsValid());
        QObject::connect(&stop, &CStopSignals::Caught, [&](int s) { caught.push_back(s); });
        errno = EAGAIN;
        ASSERT_EQ(::raise(SIGHUP), 0);
        EXPECT_EQ(errno, EAGAIN) << "the handler must restore errno";
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(caught.empty()) << "nothing is done inside the handler";
        EXPECT_TRUE(QTest::qWaitFor([&] { return caught.size() == 2; }));
        EXPECT_EQ(caught, (std::vector<int>{SIGHUP, SIGTERM}));
    }
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "the watcher gone, the signal ends the process again";
}

}  // namespace
