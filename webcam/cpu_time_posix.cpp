/*
 * Reads the POSIX per-thread and per-process CPU clocks through one helper, which turns a failed
 * read into 0.
 */
#include <time.h>

#include "webcam/cpu_time.h"

namespace cam {

namespace {

double clockMs(clockid_t id) {
  timespec ts{};
  if (clock_gettime(id, &ts) != 0) return 0;
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

}  // namespace

double threadCpuMs() { return clockMs(CLOCK_THREAD_CPUTIME_ID); }
double processCpuMs() { return clockMs(CLOCK_PROCESS_CPUTIME_ID); }

}  // namespace cam
