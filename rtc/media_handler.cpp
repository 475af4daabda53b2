/*
 * Walks a linked chain of handlers that rewrite a batch of outgoing messages in place and react to
 * parsed RTCP. A packetizer replaces frames with RTP packets, so handlers that read RTP headers,
 * for reports, retransmission or learning the SSRC, must stand behind it in the chain. Sequence
 * number, timestamp and SSRC come from a configuration object that packetizer and reporter can
 * share.
 */
#include "rtc/media_handler.h"

#include <openssl/rand.h>

#include <algorithm>

#include "rtc/rtp.h"

namespace rtc {

void MediaHandler::addToChain(std::shared_ptr<MediaHandler> handler) {
  // The handler must not be in this chain already, or the links would form a loop and the walks
  // would not end.
  MediaHandler* h = this;
  while (h->next_) h = h->next_.get();
  h->next_ = std::move(handler);
}

void MediaHandler::runOutgoing(std::vector<binary>& messages, const MediaContext& ctx) {
  for (MediaHandler* h = this; h; h = h->next_.get()) h->outgoing(messages, ctx);
}

void MediaHandler::runIncomingRtcp(const binary& packet, const rtcp::Parsed& parsed, const MediaContext& ctx) {
  for (MediaHandler* h = this; h; h = h->next_.get()) h->incomingRtcp(packet, parsed, ctx);
}

void MediaHandler::runIncomingRtcp(const binary& packet, const MediaContext& ctx) {
  auto parsed = rtcp::parse(packet.data(), packet.size());
  if (parsed.valid) runIncomingRtcp(packet, parsed, ctx);
}

RtpPacketizationConfig::RtpPacketizationConfig(uint32_t ssrc_, std::string cname_, uint8_t pt, uint32_t rate)
    : ssrc(ssrc_), cname(std::move(cname_)), payloadType(pt), clockRate(rate) {
  uint8_t r[6];
  RAND_bytes(r, sizeof r);
  // The mask starts the sequence at 32767 or lower, so at least 32768 packets go out before the
  // 16-bit number wraps.
  sequenceNumber = uint16_t(r[0] << 8 | r[1]) & 0x7FFF;
  startTimestamp = uint32_t(r[2]) << 24 | uint32_t(r[3]) << 16 | uint32_t(r[4]) << 8 | r[5];
  timestamp = startTimestamp;
}

RtpPacketizer::RtpPacketizer(std::shared_ptr<RtpPacketizationConfig> config) : config_(std::move(config)) {}

std::vector<binary> RtpPacketizer::fragment(binary frame) { return {std::move(frame)}; }

void RtpPacketizer::outgoing(std::vector<binary>& messages, const MediaContext&) {
  std::vector<binary> out;
  for (auto& frame : messages) {
    auto parts = fragment(std::move(frame));
    for (size_t i = 0; i < parts.size(); ++i) {
      bool marker = markLastPacket() && i + 1 == parts.size();
      // Parts of one frame share the timestamp, while the sequence number advances per packet and
      // wraps from 65535 to 0.
      out.push_back(buildRtp(marker, config_->payloadType, config_->sequenceNumber++, config_->timestamp, config_->ssrc,
                             parts[i].data(), parts[i].size()));
    }
  }
  messages.swap(out);
}

AudioRtpPacketizer::AudioRtpPacketizer(std::shared_ptr<RtpPacketizationConfig> config, uint32_t clockRate)
    : RtpPacketizer(std::move(config)) {
  config_->clockRate = clockRate;
}

std::vector<binary> vp8Payloads(const binary& frame, uint16_t pictureId, size_t maxPayload) {
  const size_t size = frame.size();
  // Rounds up, with a minimum of one, so an empty frame still yields one payload that holds just
  // the descriptor.
  const size_t n = std::max<size_t>(1, (size + maxPayload - 1) / maxPayload);
  // Spreads the bytes instead of filling packets: 2300 bytes at 1100 give n = 3 and chunk = 767,
  // so the parts are 767, 767 and 766 bytes.
  const size_t chunk = (size + n - 1) / n;
  const uint8_t b2 = uint8_t(0x80 | ((pictureId >> 8) & 0x7F));  // M bit: 15-bit picture id
  const uint8_t b3 = uint8_t(pictureId & 0xFF);
  std::vector<binary> out;
  out.reserve(n);
  size_t off = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t take = std::min(chunk, size - off);
    // X, and S on the first part of partition 0; I: picture id present.
    binary part{uint8_t(i == 0 ? 0x90 : 0x80), 0x80, b2, b3};
    part.insert(part.end(), frame.begin() + std::ptrdiff_t(off), frame.begin() + std::ptrdiff_t(off + take));
    off += take;
    out.push_back(std::move(part));
  }
  return out;
}

// The counter has 16 bits but the descriptor takes the low 15, so on the wire 32767 is followed by
// 0.
std::vector<binary> Vp8RtpPacketizer::fragment(binary frame) { return vp8Payloads(frame, pictureId_++); }

RtcpSrReporter::RtcpSrReporter(std::shared_ptr<RtpPacketizationConfig> config) : config_(std::move(config)) {}

void RtcpSrReporter::outgoing(std::vector<binary>& messages, const MediaContext& ctx) {
  bool sentRtp = false;
  for (auto& m : messages) {
    if (isRtcp(m.data(), m.size())) continue;
    auto h = parseRtp(m.data(), m.size());
    if (!h) continue;
    packets_++;
    octets_ += uint32_t(h->payloadSize);
    lastTimestamp_ = h->timestamp;
    sentRtp = true;
  }
  if (!sentRtp) return;
  if (firstSend_ < 0) firstSend_ = ctx.nowMs;
  // lastReport_ starts at -1, so the first RTP batch is reported at once. After a report at 5000
  // ms, a batch at 5999 is skipped and one at 6000 reports again.
  if (lastReport_ >= 0 && ctx.nowMs - lastReport_ < 1000) return;
  lastReport_ = ctx.nowMs;
  rtcp::SenderInfo info{ctx.ntpNow, lastTimestamp_, packets_, octets_};
  binary sr = rtcp::buildSenderReport(config_->ssrc, info, {});
  binary sdes = rtcp::buildSdesCname(config_->ssrc, config_->cname);
  sr.insert(sr.end(), sdes.begin(), sdes.end());
  messages.push_back(std::move(sr));
}

RtcpNackResponder::RtcpNackResponder(size_t maxPackets) : max_(std::max<size_t>(1, maxPackets)) {}

void RtcpNackResponder::outgoing(std::vector<binary>& messages, const MediaContext&) {
  for (auto& m : messages) {
    if (isRtcp(m.data(), m.size())) continue;
    auto h = parseRtp(m.data(), m.size());
    if (!h) continue;
    ssrc_ = h->ssrc;
    // order_ is a ring of the sequence numbers held in packets_. Once it is full, head_ marks the
    // oldest, which is evicted and overwritten. A sequence number that is still stored keeps its
    // slot and has its bytes replaced, so ring and map stay the same size.
    if (packets_.count(h->sequence) == 0) {
      if (order_.size() < max_) {
        order_.push_back(h->sequence);
      } else {
        packets_.erase(order_[head_]);
        order_[head_] = h->sequence;
        head_ = (head_ + 1) % max_;
      }
    }
    packets_[h->sequence] = m;
  }
}

void RtcpNackResponder::incomingRtcp(const binary&, const rtcp::Parsed& parsed, const MediaContext& ctx) {
  for (auto& [media, seq] : parsed.nacks) {
    if (media != ssrc_) continue;
    auto it = packets_.find(seq);
    if (it == packets_.end()) continue;
    retransmitted_++;
    // Resent with its original sequence number and past the chain, so the reporter does not count
    // it again.
    ctx.sendRaw(it->second);
  }
}

PliHandler::PliHandler(std::function<void()> onPli) : onPli_(std::move(onPli)) {}

void PliHandler::outgoing(std::vector<binary>& messages, const MediaContext&) {
  for (auto& m : messages)
    if (!isRtcp(m.data(), m.size()))
      if (auto h = parseRtp(m.data(), m.size())) ssrc_ = h->ssrc;
}

void PliHandler::incomingRtcp(const binary&, const rtcp::Parsed& parsed, const MediaContext& ctx) {
  uint32_t mine = ssrc_ ? ssrc_ : ctx.localSsrc;
  bool hit = false;
  for (uint32_t s : parsed.plis) hit = hit || s == mine;
  for (uint32_t s : parsed.firs) hit = hit || s == mine;
  // However many matching requests the packet holds, the callback is queued once.
  if (hit && onPli_) ctx.defer(onPli_);
}

}  // namespace rtc
