// A peer of this library for the interop scripts (the probe protocol of probe_peer.h): sends a real
// Opus tone and a VP8 test pattern through the library's packetizer, reassembles and decodes what it
// receives, and with --recv-drop-every drops received packets and NACKs them itself.
#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

#include "rtc/tools/probe_peer.h"

using namespace rtc;

namespace {

// Draws a moving test picture and encodes it as VP8, one call per frame. Context, image and pts_
// carry over between calls, so one instance serves one stream.
class Vp8Encoder : public probe::VideoSource {
 public:
  Vp8Encoder() {
    vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &cfg_, 0);
    cfg_.g_w = 320;
    cfg_.g_h = 240;
    cfg_.g_timebase = {1, 90000};
    cfg_.rc_target_bitrate = 400;
    cfg_.g_error_resilient = VPX_ERROR_RESILIENT_DEFAULT;
    // No lookahead: the encoder holds no frames back, so the packet for a picture comes out of the
    // same encode() call.
    cfg_.g_lag_in_frames = 0;
    // Key frames by interval are up to 3000 frames apart, so in a short run those after the first
    // come from forceKey.
    cfg_.kf_max_dist = 3000;
    cfg_.rc_end_usage = VPX_CBR;
    vpx_codec_enc_init(&ctx_, vpx_codec_vp8_cx(), &cfg_, 0);
    vpx_codec_control(&ctx_, VP8E_SET_CPUUSED, 8);
    vpx_img_alloc(&img_, VPX_IMG_FMT_I420, 320, 240, 16);
  }
  ~Vp8Encoder() override {
    vpx_img_free(&img_);
    vpx_codec_destroy(&ctx_);
  }
  binary encode(int n, bool forceKey, bool* key) override {
    // Brightness shifts by 4 per frame, so there is motion to encode. Rows are addressed through
    // the stride, which may be wider than the picture.
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) img_.planes[0][y * img_.stride[0] + x] = uint8_t((x + y + n * 4) & 0xFF);
    // I420 colour planes have half the width and height. The values stay within 65 to 191 and
    // cannot wrap.
    for (int y = 0; y < 120; ++y)
      for (int x = 0; x < 160; ++x) {
        img_.planes[1][y * img_.stride[1] + x] = uint8_t(128 + ((x + n) & 63));
        img_.planes[2][y * img_.stride[2] + x] = uint8_t(128 - ((y + n) & 63));
      }
    vpx_codec_encode(&ctx_, &img_, pts_, 3000, forceKey ? VPX_EFLAG_FORCE_KF : 0, VPX_DL_REALTIME);
    // libvpx needs a rising pts. With the timebase of 1/90000, 3000 ticks are 1/30 s.
    pts_ += 3000;
    binary out;
    vpx_codec_iter_t it = nullptr;
    // If no frame packet comes out, the result is empty and *key keeps the caller's value.
    while (const vpx_codec_cx_pkt_t* p = vpx_codec_get_cx_data(&ctx_, &it)) {
      if (p->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      auto* d = static_cast<const uint8_t*>(p->data.frame.buf);
      out.insert(out.end(), d, d + p->data.frame.sz);
      *key = (p->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
    }
    return out;
  }

 private:
  vpx_codec_enc_cfg_t cfg_{};
  vpx_codec_ctx_t ctx_{};
  vpx_image_t img_{};
  int64_t pts_ = 0;
};

// Reassembles VP8 frames from RTP packets (descriptor of RFC 7741) and decodes them.
class Vp8Receiver {
 public:
  Vp8Receiver() { vpx_codec_dec_init(&dec_, vpx_codec_vp8_dx(), nullptr, 0); }
  ~Vp8Receiver() { vpx_codec_destroy(&dec_); }
  // Atomic because stats() reads them from the sender thread and from the stdin loop.
  std::atomic<int> decoded{0}, errors{0};
  // Set when a frame could not be decoded (a lost or incomplete key frame before it), cleared by the
  // next key frame that decodes: until then the receiver keeps asking for one.
  std::atomic<bool> wantKeyframe{false};

  // Strips the payload descriptor, files the rest under timestamp and sequence number, and decodes
  // once the run from start to marker has no gap. Packets may come in any order, and a duplicate
  // just replaces its part.
  void push(uint16_t seq, uint32_t ts, bool marker, const uint8_t* payload, size_t size) {
    if (size < 1) return;
    size_t d = 1;
    if (payload[0] & 0x80) {
      if (size < 2) return;
      uint8_t x = payload[1];
      d = 2;
      // The picture id takes two bytes if its top bit is set, else one. For 90 80 81 02 (hex), X
      // is set, then I, then the long id, so d = 2 + 2 = 4 and VP8 data begins at the fifth byte.
      if (x & 0x80) d += (size > 2 && (payload[2] & 0x80)) ? 2 : 1;
      if (x & 0x40) d += 1;
      if (x & 0x30) d += 1;
    }
    if (d > size) return;
    // A frame starts where the S bit is set and the partition index is 0; S alone also marks the
    // start of later partitions.
    bool start = (payload[0] & 0x10) && (payload[0] & 0x07) == 0;
    Frame& f = frames_[ts];
    f.parts[seq] = binary(payload + d, payload + size);
    if (start) {
      f.haveStart = true;
      f.start = seq;
    }
    if (marker) {
      f.haveEnd = true;
      f.end = seq;
    }
    if (f.haveStart && f.haveEnd) {
      // 16-bit arithmetic keeps the count right across the wrap: start 65534 and end 1 give 4
      // packets.
      uint16_t n = uint16_t(f.end - f.start + 1);
      if (f.parts.size() >= n) {
        binary frame;
        bool complete = true;
        // Walks by sequence number and not in map order, which would put 0 and 1 before 65534
        // after a wrap.
        for (uint16_t i = 0; i < n; ++i) {
          auto it = f.parts.find(uint16_t(f.start + i));
          if (it == f.parts.end()) {
            complete = false;
            break;
          }
          frame.insert(frame.end(), it->second.begin(), it->second.end());
        }
        if (complete) {
          // In the VP8 frame header a cleared lowest bit means key frame.
          const bool keyframe = !frame.empty() && (frame[0] & 0x01) == 0;
          if (vpx_codec_decode(&dec_, frame.data(), unsigned(frame.size()), nullptr, 0) == VPX_CODEC_OK) {
            vpx_codec_iter_t it = nullptr;
            while (vpx_codec_get_frame(&dec_, &it)) decoded++;
            if (keyframe) wantKeyframe = false;
          } else {
            errors++;
            wantKeyframe = true;
          }
          // Frames before this one can no longer complete.
          frames_.erase(frames_.begin(), frames_.find(ts));
          frames_.erase(ts);
        }
      }
    }
    while (frames_.size() > 64) frames_.erase(frames_.begin());
  }

 private:
  struct Frame {
    std::map<uint16_t, binary> parts;
    bool haveStart = false, haveEnd = false;
    uint16_t start = 0, end = 0;
  };
  // Unfinished frames by RTP timestamp. push() caps them at 64, so lost packets cannot make the
  // map grow for ever.
  std::map<uint32_t, Frame> frames_;
  vpx_codec_ctx_t dec_{};
};

// Fills in the video side of probe::Peer: VP8 packetizer and source for sending, and the receive
// path with its own loss simulation.
class RtcProbe : public probe::Peer {
 protected:
  std::shared_ptr<RtpPacketizer> makeVideoPacketizer(std::shared_ptr<RtpPacketizationConfig> cfg) override {
    return std::make_shared<Vp8RtpPacketizer>(cfg);
  }
  std::unique_ptr<probe::VideoSource> makeVideoSource() override { return std::make_unique<Vp8Encoder>(); }
  VideoCounters videoCounters() override { return {vp8.decoded, vp8.errors, nacksSent}; }

  void receiveVideo(const binary& p, const RtpHeader& h, const std::weak_ptr<Track>& wt) override {
    const uint8_t* payload = p.data() + h.headerSize;
    size_t size = h.payloadSize;
    uint16_t seq = h.sequence;
    if (int(h.payloadType) == rtxPt) {
      if (size < 2) return;
      rtxReceived++;
      // An RTX payload begins with the original sequence number in two bytes: 0x12 0x34 restores
      // 4660. After this the packet is handled as the one it replaces.
      seq = uint16_t(payload[0] << 8 | payload[1]);
      payload += 2;
      size -= 2;
    }
    videoRecv++;
    {
      std::lock_guard<std::mutex> l(m);
      // A number in missing was dropped here earlier, so its arrival is a recovery. It is tested
      // first, so that a resent packet is neither counted for dropping nor dropped again.
      if (missing.erase(seq))
        nackRecovered++;
      else if (opt.recvDropEvery > 0 && int(h.payloadType) != rtxPt && ++recvCount % opt.recvDropEvery == 0) {
        missing.insert(seq);
        if (auto tr = wt.lock()) {
          // h.ssrc is the media stream here, since RTX packets, which have their own SSRC, do not
          // reach this branch.
          tr->sendRtcp(rtcp::buildNack(0x5eed, h.ssrc, {seq}));
          nacksSent++;
        }
        return;
      }
    }
    // RTX packets keep the original timestamp, so a recovered part joins the frame it was missing
    // from.
    vp8.push(seq, h.timestamp, h.marker, payload, size);
    // A receiver that cannot decode asks again for a key frame, at most twice a second.
    const auto now = std::chrono::steady_clock::now();
    if (vp8.wantKeyframe && now - lastKeyframeRequest >= std::chrono::milliseconds(500)) {
      lastKeyframeRequest = now;
      if (auto track = wt.lock()) track->requestKeyframe();
    }
  }

 private:
  Vp8Receiver vp8;
  std::atomic<int> nacksSent{0};
  std::chrono::steady_clock::time_point lastKeyframeRequest{};
};

}  // namespace

int main(int argc, char** argv) {
  RtcProbe probe;
  return probe.run(argc, argv);
}
