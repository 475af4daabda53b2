// The parts of a received RTP packet that the speaker needs: the sequence number, the sender's SSRC
// and where the payload lies, read defensively from bytes that came off the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

struct RtpPacketView {
  uint16_t sequence = 0;
  uint32_t ssrc = 0;
  size_t payloadOffset = 0;
  size_t payloadLength = 0;
};

// False for anything that is not a version-2 RTP packet with at least one payload byte: too short,
// RTCP sharing the port (payload types 72..76), CSRC list, extension or padding beyond the packet.
bool parseRtpPacket(const uint8_t* bytes, size_t length, RtpPacketView& out);

// The playback's key of one sender: at most the first 16 characters of the media id, "/", the SSRC
// as eight lower-case hex digits.
std::string rtpSenderKey(std::string_view mediaId, uint32_t ssrc);

}  // namespace app
