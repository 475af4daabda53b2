/*
 * Parses the input as an offer and traps if the regenerated text gives another media count;
 * invalid_argument from either parse is an accepted outcome.
 */
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "rtc/description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    rtc::Description d(text, rtc::Description::Type::Offer);
    std::string again = d.generateSdp();
    rtc::Description e(again, rtc::Description::Type::Offer);
    if (e.mediaCount() != d.mediaCount()) __builtin_trap();
  } catch (const std::invalid_argument&) {}
  return 0;
}
