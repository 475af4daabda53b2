/*
 * Parses the input as a STUN message and, if that succeeds, runs the checks and attribute readers,
 * which thus also meet absent or odd attributes.
 */
#include <cstddef>
#include <cstdint>

#include "rtc/stun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto m = rtc::stun::parse(data, size);
  if (!m) return 0;
  rtc::stun::checkFingerprint(*m);
  rtc::stun::checkIntegrity(*m, "key");
  for (uint16_t t : {rtc::stun::kXorMappedAddress, rtc::stun::kXorRelayedAddress, rtc::stun::kMappedAddress}) {
    m->xorAddress(t);
    m->plainAddress(t);
  }
  m->string(rtc::stun::kUsername);
  m->u32(rtc::stun::kPriority);
  m->u64(rtc::stun::kIceControlling);
  m->errorCode();
  return 0;
}
