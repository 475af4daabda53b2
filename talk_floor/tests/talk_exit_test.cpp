// The exit drain: with a teardown thread still running the process ends without static
// destruction (the thread may be using those objects); with none it ends normally.
#include <gtest/gtest.h>

#include <cstdio>

#include "talk_floor/talk_engines.h"
#include "talk_floor/talk_floor.h"

namespace {

struct Sentinel {
  ~Sentinel() { std::fputs("static objects destroyed\n", stderr); }
};

[[noreturn]] void exitWith(bool stuckTeardown) {
  static Sentinel sentinel;
  (void)sentinel;
  if (stuckTeardown) app::pendingVoiceTeardowns().fetch_add(1);
  app::exitAfterMediaDrain(7, 3, 1);
}

TEST(TalkExitDeathTest, AStuckTeardownEndsTheProcessWithoutStaticDestruction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exitWith(true), ::testing::ExitedWithCode(7), "^$");
}

TEST(TalkExitDeathTest, FinishedTeardownsEndTheProcessNormally) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exitWith(false), ::testing::ExitedWithCode(7), "static objects destroyed");
}

}  // namespace
