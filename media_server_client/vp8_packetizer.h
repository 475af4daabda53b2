// VP8 RTP packetizer of the local video track: splits one encoded frame into nearly equal parts of
// at most 1100 bytes, each behind the 4-byte VP8 payload descriptor (RFC 7741) with a 15-bit
// picture id; the base class adds the RTP headers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rtc/media_handler.h"

namespace lk {

class Vp8Packetizer : public rtc::RtpPacketizer {
 public:
  static constexpr size_t kMaxPayload = 1100;

  explicit Vp8Packetizer(std::shared_ptr<rtc::RtpPacketizationConfig> config);
  ~Vp8Packetizer() override;

  // The payloads of one frame in sending order (public for tests; the chain calls it).
  std::vector<rtc::binary> fragment(rtc::binary frame) override;

 private:
  uint16_t pictureId_ = 0;
};

}  // namespace lk
