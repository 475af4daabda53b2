/*
 * Finds the payload of one RTP packet by stepping over the fixed header, the CSRC list and the
 * extension, then cutting the padding off the end, and builds a text key for its sender. The
 * output is written only after the checks have passed, so a refused packet leaves it untouched.
 */
#include "talk_floor/rtp_packet.h"

#include <cstdio>

namespace app {

bool parseRtpPacket(const uint8_t* bytes, size_t length, RtpPacketView& out) {
  if (bytes == nullptr || length < 12) return false;
  if ((bytes[0] & 0xC0) != 0x80) return false;
  const int payloadType = bytes[1] & 0x7F;
  // RTCP packet types 200 to 204 turn into 72 to 76 once the top bit is masked off.
  if (payloadType >= 72 && payloadType <= 76) return false;
  size_t header = 12 + 4 * static_cast<size_t>(bytes[0] & 0x0F);
  if (length < header) return false;
  if (bytes[0] & 0x10) {
    if (length - header < 4) return false;
    // The field counts 32-bit words after the 4-byte extension header, so 2 words move the payload
    // by 12 bytes.
    const size_t words = (static_cast<size_t>(bytes[header + 2]) << 8) | bytes[header + 3];
    header += 4 + 4 * words;
    if (length < header) return false;
  }
  size_t end = length;
  if (bytes[0] & 0x20) {
    const size_t padding = bytes[length - 1];
    if (padding > length - header) return false;
    end -= padding;
  }
  if (end <= header) return false;
  out.sequence = static_cast<uint16_t>((bytes[2] << 8) | bytes[3]);
  out.ssrc = (static_cast<uint32_t>(bytes[8]) << 24) | (static_cast<uint32_t>(bytes[9]) << 16) |
             (static_cast<uint32_t>(bytes[10]) << 8) | bytes[11];
  out.payloadOffset = header;
  out.payloadLength = end - header;
  return true;
}

std::string rtpSenderKey(std::string_view mediaId, uint32_t ssrc) {
  // The slash, eight digits and the terminator fill the ten bytes exactly.
  char hex[10];
  std::snprintf(hex, sizeof hex, "/%08x", static_cast<unsigned>(ssrc));
  std::string key(mediaId.substr(0, 16));
  key += hex;
  return key;
}

}  // namespace app
