#include <gtest/gtest.h>

#include "opctk/SpinPolicy.h"

using opctk::SpinPolicy;
using std::chrono::microseconds;

namespace {

constexpr microseconds kBound{50};

// Sleeps through the waits that do not spin, up to and including the next probe.
int waitsUntilProbe(SpinPolicy& policy)
{
    for (int waits = 1; waits <= 100; ++waits) {
        if (policy.budget() == kBound)
            return waits;
        policy.slept();
    }
    return -1;
}

}  // namespace

TEST(SpinPolicy, SpinsWhileDataComesWithinTheBoundAndSleepsOnceHalfTheSpinsEndEmpty)
{
    SpinPolicy policy(kBound);
    ASSERT_EQ(policy.budget(), kBound) << "the first wait finds out whether spinning pays";
    policy.spun(true);

    // Seven empty spins of the last sixteen: spinning still pays.
    for (int i = 0; i < 16; ++i) {
        ASSERT_EQ(policy.budget(), kBound) << i;
        policy.spun(i < 9);
    }
    EXPECT_EQ(policy.budget(), kBound);
    // The eighth empty one among the last sixteen turns the receiver to sleeping.
    policy.spun(false);
    EXPECT_EQ(policy.budget(), microseconds(0));
}

TEST(SpinPolicy, SleepingProbesEverySixteenthWaitAndSpinsAgainWhenTheProbePays)
{
    SpinPolicy policy(kBound);
    policy.spun(false);  // the first probe finds nothing: sleeping
    EXPECT_EQ(policy.budget(), microseconds(0));

    EXPECT_EQ(waitsUntilProbe(policy), 16);
    policy.spun(false);
    EXPECT_EQ(waitsUntilProbe(policy), 16) << "an empty probe keeps it sleeping";
    policy.spun(true);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(policy.budget(), kBound) << i;
        policy.spun(true);
    }
}
