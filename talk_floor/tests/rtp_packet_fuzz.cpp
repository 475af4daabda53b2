// Received audio packets come straight off the network.
#include <cstddef>
#include <cstdint>

#include "talk_floor/rtp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  app::RtpPacketView rtp;
  if (app::parseRtpPacket(data, size, rtp)) {
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < rtp.payloadLength; ++i) sink = sink + data[rtp.payloadOffset + i];
  }
  return 0;
}
