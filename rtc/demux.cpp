/*
 * Sorts incoming datagrams by their first byte, so that several protocols can share one socket,
 * and offers closer checks for DTLS. classify() looks only at the start of a packet, while
 * isWellFormedDtls() walks every record header.
 */
#include "rtc/demux.h"

#include "rtc/byte_io.h"
#include "rtc/rtp.h"

namespace rtc {

PacketKind classify(const uint8_t* data, size_t size) {
  if (size == 0) return PacketKind::Unknown;
  uint8_t b = data[0];
  if (b <= 3) return size >= 20 ? PacketKind::Stun : PacketKind::Unknown;
  if (b >= 20 && b <= 63) return PacketKind::Dtls;
  if (b >= 64 && b <= 79) return size >= 4 ? PacketKind::TurnChannel : PacketKind::Unknown;
  if (b >= 128 && b <= 191) {
    // RTP needs its 12-byte header, but RTCP may be as short as 8 bytes.
    if (size < 12 && !(size >= 8 && isRtcp(data, size))) return PacketKind::Unknown;
    return isRtcp(data, size) ? PacketKind::Rtcp : PacketKind::Rtp;
  }
  return PacketKind::Unknown;
}

bool isWellFormedDtls(const uint8_t* data, size_t size) {
  size_t pos = 0;
  if (size == 0) return false;
  while (pos < size) {
    if (size - pos < 13) return false;
    const uint8_t* r = data + pos;
    if (r[0] < 20 || r[0] > 63) return false;
    // Accepts the version bytes of DTLS 1.0 (FE FF) and 1.2 (FE FD).
    if (r[1] != 0xFE || (r[2] != 0xFF && r[2] != 0xFD)) return false;
    size_t len = rd16(r + 11);
    // A record may not run past the datagram, so the walk ends exactly at its last byte.
    if (len > 16384 + 2048 || len > size - pos - 13) return false;
    pos += 13 + len;
  }
  return true;
}

uint8_t dtlsContentType(const uint8_t* data, size_t size) {
  if (size < 13 || data[0] < 20 || data[0] > 63) return 0;
  return data[0];
}

}  // namespace rtc
