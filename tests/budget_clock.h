// A clock for budgets checked in tests. On POSIX it is the calling thread's CPU time, which does not
// grow while a busy machine runs other work; on Windows (under Wine, whose thread times are too
// coarse for budgets of milliseconds) it is the steady clock. Milliseconds.
#pragma once

#include <chrono>
#if !defined(_WIN32)
#include <time.h>
#endif

namespace test {

inline double budgetClockMs() {
#if defined(_WIN32)
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
#else
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
#endif
}

}  // namespace test
