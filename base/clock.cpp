/*
 * Reads the steady clock in whole milliseconds, and blocks the calling thread only for a positive
 * duration.
 */
#include "base/clock.h"

#include <chrono>
#include <thread>

namespace ivra {

int64_t steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleepMs(int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace ivra
