// A scenario that fails on purpose while a thread of the program is still
// blocked when the program shuts down: the process then ends inside ShutDown,
// before RUN_ALL_TESTS gives the run's result. Its exit code must still say
// that a test failed (checked by expect_failure.cmake); a harness that
// reported this program as passed would hide every such failure.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/scenarios/scenario_support.h"

namespace {

std::atomic<bool> blocked{false};

// Held outside the toolkit for good, as in a read of a hung network share.
int BlockForGood(int)
{
    blocked = true;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace

TEST(DeliberateFailure, WithAThreadStillBlockedAtShutdown)
{
    ASSERT_NE(tk::StartThread(BlockForGood, 0), 0);
    ASSERT_TRUE(WaitUntil([] { return blocked.load(); }, 10));
    ADD_FAILURE() << "this failure is deliberate";
}
