/*
 * Adds the kernel and user times that Windows reports separately; a failed query gives 0.
 */
#include <windows.h>

#include <cstdint>

#include "webcam/cpu_time.h"

namespace cam {

namespace {

// The high half is widened to 64 bits before the shift, which a 32-bit value could not hold.
double fileTimeMs(const FILETIME& f) {
  return double((uint64_t{f.dwHighDateTime} << 32) | f.dwLowDateTime) / 1e4;  // 100 ns units
}

}  // namespace

double threadCpuMs() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  return fileTimeMs(kernel) + fileTimeMs(user);
}

double processCpuMs() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return fileTimeMs(kernel) + fileTimeMs(user);
}

}  // namespace cam
