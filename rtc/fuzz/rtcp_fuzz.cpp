/*
 * Parses the input as RTCP, rebuilds a NACK from the sequence numbers found and traps if that
 * fails to parse.
 */
#include <cstddef>
#include <cstdint>

#include "rtc/rtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto p = rtc::rtcp::parse(data, size);
  if (p.valid && !p.nacks.empty()) {
    std::vector<uint16_t> seqs;
    for (auto& n : p.nacks) seqs.push_back(n.second);
    auto again = rtc::rtcp::buildNack(1, 2, seqs);
    auto q = rtc::rtcp::parse(again.data(), again.size());
    if (!q.valid) __builtin_trap();
  }
  return 0;
}
