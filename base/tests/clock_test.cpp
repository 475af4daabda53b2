/*
 * Checks that a sleep lasts at least its time on the steady clock, and that zero or negative times
 * return promptly.
 */
#include <gtest/gtest.h>

#include "base/clock.h"

namespace {

TEST(SteadyClock, SleepWaitsAtLeastItsTimeAndNothingForNoTime) {
  int64_t before = ivra::steadyMs();
  ivra::sleepMs(30);
  int64_t slept = ivra::steadyMs();
  EXPECT_GE(slept - before, 30);
  ivra::sleepMs(0);
  ivra::sleepMs(-5);
  int64_t after = ivra::steadyMs();
  EXPECT_GE(after, slept);
  EXPECT_LT(after - slept, 100);
}

}  // namespace
