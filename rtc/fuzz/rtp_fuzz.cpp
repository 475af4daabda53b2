/*
 * Parses the input as RTP and traps if header plus payload exceed it.
 */
#include <cstddef>
#include <cstdint>

#include "rtc/rtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (auto h = rtc::parseRtp(data, size)) {
    if (h->headerSize + h->payloadSize > size) __builtin_trap();
  }
  rtc::isRtcp(data, size);
  return 0;
}
