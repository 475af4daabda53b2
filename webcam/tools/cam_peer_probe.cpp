// The camera path as a peer for the Chromium interop script (the probe protocol of
// rtc/tools/probe_peer.h, the same counters): VP8 from the camera encoder goes out through the
// media-server client's packetizer, received VP8 goes through the camera depacketizer, whose NACKs
// and key-frame requests are sent back, and the camera decoder. The harness drops received packets
// after decryption, so a same-sequence retransmission would be a replay: here RTX is negotiated and
// unwrapped into the original packet before the depacketizer.
#include <atomic>
#include <mutex>

#include "base/clock.h"
#include "media_server_client/vp8_packetizer.h"
#include "rtc/rtp.h"
#include "rtc/tools/probe_peer.h"
#include "webcam/frame_convert.h"
#include "webcam/vp8_codec.h"
#include "webcam/vp8_depacketizer.h"

using namespace rtc;

namespace {

// The camera encoder over the moving test pattern.
class CamSource : public probe::VideoSource {
 public:
  CamSource() : pic_(cam::kPicSize) { enc_.init(350); }
  binary encode(int n, bool forceKey, bool* key) override {
    cam::drawTestPattern(pic_.data(), 320, 240, uint32_t(n));
    binary out;
    if (!enc_.encode(pic_.data(), forceKey, int64_t(n) * 60, out, *key)) out.clear();
    return out;
  }

 private:
  cam::Vp8Encoder enc_;
  std::vector<uint8_t> pic_;
};

// Received video through the camera depacketizer and decoder; NACKs and key-frame requests go back
// on the track.
class CamReceiver {
 public:
  CamReceiver() { dec_.init(); }
  std::atomic<int> decoded{0}, errors{0}, nacks{0}, keyRequests{0};

  void push(const uint8_t* packet, size_t size, const std::shared_ptr<Track>& track) {
    std::lock_guard<std::mutex> l(m_);
    cam::Vp8RtpResult r;
    depack_.push(packet, size, uint64_t(ivra::steadyMs()), r);
    handle(r, track);
  }
  void poll(const std::shared_ptr<Track>& track) {
    std::lock_guard<std::mutex> l(m_);
    cam::Vp8RtpResult r;
    depack_.poll(uint64_t(ivra::steadyMs()), r);
    handle(r, track);
  }

 private:
  void handle(cam::Vp8RtpResult& r, const std::shared_ptr<Track>& track) {
    bool failed = false;
    for (const auto& f : r.frames) {
      cam::Picture pic;
      if (dec_.decode(f.bytes.data(), f.bytes.size(), pic))
        decoded++;
      else
        errors++, failed = true;
    }
    if (!track) return;
    if (!r.nacks.empty()) {
      track->sendRtcp(cam::buildRtcpNack(r.ssrc, r.nacks));
      nacks += int(r.nacks.size());
    }
    const int64_t now = ivra::steadyMs();
    if (r.needKeyFrame || (failed && now - lastKey_ >= 700)) {
      lastKey_ = now;
      keyRequests++;
      track->requestKeyframe();
    }
  }
  std::mutex m_;
  cam::Vp8Depacketizer depack_;
  cam::Vp8Decoder dec_;
  int64_t lastKey_ = 0;
};

class CamProbe : public probe::Peer {
 protected:
  std::shared_ptr<RtpPacketizer> makeVideoPacketizer(std::shared_ptr<RtpPacketizationConfig> cfg) override {
    return std::make_shared<lk::Vp8Packetizer>(cfg);
  }
  std::unique_ptr<probe::VideoSource> makeVideoSource() override { return std::make_unique<CamSource>(); }
  VideoCounters videoCounters() override { return {vp8.decoded, vp8.errors, vp8.nacks}; }

  void receiveVideo(const binary& p, const RtpHeader& h, const std::weak_ptr<Track>& wt) override {
    const uint8_t* payload = p.data() + h.headerSize;
    size_t size = h.payloadSize;
    uint16_t seq = h.sequence;
    binary unwrapped;
    if (int(h.payloadType) == rtxPt) {
      // A retransmission (RFC 4588): the original packet again, for the depacketizer.
      if (size < 2) return;
      rtxReceived++;
      seq = uint16_t(payload[0] << 8 | payload[1]);
      unwrapped.assign(p.begin(), p.begin() + 12);
      unwrapped[0] &= 0xC0;  // no padding, extension or CSRCs
      unwrapped[1] = uint8_t((p[1] & 0x80) | videoPt);
      unwrapped[2] = payload[0];
      unwrapped[3] = payload[1];
      const uint32_t media = mediaSsrc;
      for (int i = 0; i < 4; ++i) unwrapped[8 + i] = uint8_t(media >> (24 - 8 * i));
      unwrapped.insert(unwrapped.end(), payload + 2, payload + size);
    } else {
      mediaSsrc = h.ssrc;
    }
    videoRecv++;
    {
      std::lock_guard<std::mutex> l(m);
      if (missing.erase(seq)) {
        nackRecovered++;
      } else if (opt.recvDropEvery > 0 && ++recvCount % opt.recvDropEvery == 0) {
        missing.insert(seq);  // lost on the way: the depacketizer NACKs it
        return;
      }
    }
    const binary& packet = unwrapped.empty() ? p : unwrapped;
    vp8.push(packet.data(), packet.size(), wt.lock());
  }

  void videoReceiverAdded(std::shared_ptr<Track> t) override {
    std::lock_guard<std::mutex> l(m);
    videoIn = t;
  }
  // The depacketizer's timers (NACKs, key-frame requests) run without packets too.
  bool wantsPoll() const override { return true; }
  void poll() override {
    std::shared_ptr<Track> t;
    {
      std::lock_guard<std::mutex> l(m);
      t = videoIn;
    }
    if (t) vp8.poll(t);
  }

 private:
  CamReceiver vp8;
  std::atomic<uint32_t> mediaSsrc{0};
  std::shared_ptr<Track> videoIn;  // the receiving video track, for the poll
};

}  // namespace

int main(int argc, char** argv) {
  CamProbe probe;
  return probe.run(argc, argv);
}
