// The program's one monotonic clock: milliseconds that never go back (not the time of day), for
// deadlines, time-outs and timers, and a plain sleep.
#pragma once

#include <cstdint>

namespace ivra {

// Milliseconds of a steady clock from an arbitrary origin; never decreases.
int64_t steadyMs();

// Sleeps at least ms milliseconds; returns at once when ms <= 0.
void sleepMs(int64_t ms);

}  // namespace ivra
