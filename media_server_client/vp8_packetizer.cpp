/*
 * Turns a frame into payloads through rtc::vp8Payloads, spending one picture id per call, even for
 * an empty frame.
 */
#include "media_server_client/vp8_packetizer.h"

namespace lk {

Vp8Packetizer::Vp8Packetizer(std::shared_ptr<rtc::RtpPacketizationConfig> config)
    : rtc::RtpPacketizer(std::move(config)) {}

Vp8Packetizer::~Vp8Packetizer() = default;

std::vector<rtc::binary> Vp8Packetizer::fragment(rtc::binary frame) {
  return rtc::vp8Payloads(frame, pictureId_++, kMaxPayload);
}

}  // namespace lk
