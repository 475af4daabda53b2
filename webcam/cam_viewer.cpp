/*
 * Turns the RTP packets of one remote camera into the latest decoded picture. Packets enter
 * through onRtp, pass the depacketizer and, in an encrypted session, the frame cipher, then the
 * VP8 decoder, whose picture replaces the one held for takePicture. The periodic tick polls the
 * depacketizer without a new packet and repeats key-frame requests while no picture has been
 * decoded. One mutex guards the shared state; requests to the route and the picture notification
 * go out after it is released. In an encrypted session, setCrypto must come before
 * setDecryptReady(true), because it clears the ready flag.
 */
#include "webcam/cam_viewer.h"

#include <mutex>
#include <vector>

#include "base/secure_wipe.h"
#include "e2ee/frame_crypto.h"
#include "webcam/cam_support.h"
#include "webcam/vp8_depacketizer.h"

namespace app {

struct CamViewer::Impl {
  std::shared_ptr<VideoRoute> route;
  std::string identity;
  std::mutex mutex;
  cam::Vp8Depacketizer depack;
  cam::Vp8Decoder decoder;
  cam::Picture picture;
  // Not reset when the cipher or key changes, unlike decoded, so a caller's old counter cannot
  // match a later picture by a restart from zero.
  uint32_t pictureSeq = 0;
  uint32_t decoded = 0;
  std::string mid;
  int64_t lastKeyRequest = 0;
  int64_t lastStats = 0;
  uint32_t packetsIn = 0, framesIn = 0, badDecodes = 0, keyRequests = 0;
  bool decoderReady = false;
  bool encrypted = false;
  bool decryptReady = false;
  std::shared_ptr<ivra::e2ee::FrameCrypto> crypto;
  cam::Vp8RtpResult result;  // reused for every push and poll
  std::function<void()> pictureNotify;

  void dropPicture() {
    // Wiped before shrink_to_fit, which may free the buffer with the pixels still in it.
    secureWipe(picture.pixels);
    picture.pixels.shrink_to_fit();
    picture.width = picture.height = 0;
  }

  bool decodeFrame(const std::vector<uint8_t>& bytes, cam::Picture& out) {
    if (!encrypted) return decoder.decode(bytes.data(), bytes.size(), out);
    // Without a usable key the frame counts as undecodable; ciphertext is not passed to the
    // decoder.
    if (!decryptReady || !crypto) return false;
    std::vector<uint8_t> plain;
    WipeOnExit wipe(plain);
    try {
      plain = crypto->decrypt(bytes);
    } catch (const std::exception&) {
      return false;
    }
    return decoder.decode(plain.data(), plain.size(), out);
  }

  // Sends what the last step asked for; called with the mutex released.
  void sendRequests(const std::string& m, bool keyFrame, const std::vector<uint16_t>& nacks, uint32_t ssrc) {
    if (keyFrame) route->requestKeyFrame(m);
    if (!nacks.empty()) route->sendRtcp(m, cam::buildRtcpNack(ssrc, nacks));
  }
};

CamViewer::CamViewer(std::shared_ptr<VideoRoute> route, std::string identity) : impl_(std::make_unique<Impl>()) {
  impl_->route = std::move(route);
  impl_->identity = std::move(identity);
  impl_->decoderReady = impl_->decoder.init();
}

CamViewer::~CamViewer() {
  if (impl_->route) impl_->route->removeSink(impl_->identity, this);
  impl_->dropPicture();
}

CamViewer::Stats CamViewer::stats() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  Impl& s = *impl_;
  return {s.packetsIn, s.framesIn, s.badDecodes, s.keyRequests, s.decoded, s.decoderReady, s.encrypted, s.decryptReady};
}

void CamViewer::onTrack(const std::string& mid) {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // A new mid means another stream, so half-assembled frames of the old one are discarded.
    if (mid != impl_->mid) {
      impl_->mid = mid;
      impl_->depack.reset();
    }
    // Starts the 1500 ms wait in tick, so the request sent below is not repeated at once.
    impl_->lastKeyRequest = steadyMs();
  }
  impl_->route->requestKeyFrame(mid);
}

void CamViewer::onRtp(const std::string& mid, const uint8_t* data, size_t length) {
  Impl& s = *impl_;
  bool request = false;
  std::vector<uint16_t> nacks;
  uint32_t ssrc = 0;
  std::function<void()> notify;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.decoderReady) return;
    if (mid != s.mid) {
      s.mid = mid;
      s.depack.reset();
    }
    const int64_t now = steadyMs();
    if (s.packetsIn++ == 0) {
      // The payload type is the low seven bits of the second RTP byte; the top bit is the marker:
      // 0xE0 gives 96.
      const int pt = length >= 2 && data ? (data[1] & 0x7F) : 0;
      camLog("viewer first rtp len=" + std::to_string(length) + " pt=" + std::to_string(pt));
    }
    s.result.clear();
    s.depack.push(data, length, static_cast<uint64_t>(now), s.result);
    bool failed = false;
    for (const cam::Vp8Frame& f : s.result.frames) {
      ++s.framesIn;
      cam::Picture pic;
      if (s.decodeFrame(f.bytes, pic) && pic.width > 0 && pic.height > 0) {
        if (s.decoded == 0)
          camLog("viewer first picture " + std::to_string(pic.width) + "x" + std::to_string(pic.height));
        s.dropPicture();
        s.picture = std::move(pic);
        ++s.pictureSeq;
        ++s.decoded;
        // Copied under the lock and called once after it is released, even if this packet
        // completed several pictures; the callback may therefore call takePicture without
        // deadlock.
        notify = s.pictureNotify;
      } else {
        ++s.badDecodes;
        failed = true;
        secureWipe(pic.pixels);
      }
    }
    // The depacketizer's own demand goes out at once, while decode failures are spaced: after a
    // request at 10000 ms, a failure at 10500 sends nothing and one at 10700 does.
    if (s.result.needKeyFrame || (failed && now - s.lastKeyRequest >= 700)) {
      s.lastKeyRequest = now;
      ++s.keyRequests;
      request = true;
    }
    nacks.swap(s.result.nacks);
    ssrc = s.result.ssrc;
  }
  s.sendRequests(mid, request, nacks, ssrc);
  if (notify) notify();
}

void CamViewer::setPictureNotify(std::function<void()> notify) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->pictureNotify = std::move(notify);
}

void CamViewer::tick() {
  Impl& s = *impl_;
  bool request = false;
  std::vector<uint16_t> nacks;
  uint32_t ssrc = 0;
  std::string mid;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.mid.empty()) return;
    mid = s.mid;
    const int64_t now = steadyMs();
    s.result.clear();
    s.depack.poll(static_cast<uint64_t>(now), s.result);
    for (const cam::Vp8Frame& f : s.result.frames) {
      if (!s.decoderReady) break;
      cam::Picture pic;
      if (s.decodeFrame(f.bytes, pic) && pic.width > 0 && pic.height > 0) {
        s.dropPicture();
        s.picture = std::move(pic);
        ++s.pictureSeq;
        ++s.decoded;
      } else {
        secureWipe(pic.pixels);
      }
    }
    bool waitingRequest = false;
    // Covers a lost request or key frame: until the first picture, and again after a cipher or key
    // change has zeroed decoded, one is asked for every 1500 ms at most.
    if (s.decoded == 0 && now - s.lastKeyRequest >= 1500) {
      s.lastKeyRequest = now;
      waitingRequest = true;
    }
    if (s.result.needKeyFrame) {
      s.lastKeyRequest = now;
      request = true;
      ++s.keyRequests;
    } else if (waitingRequest) {
      request = true;
      ++s.keyRequests;
    }
    if (now - s.lastStats >= 2000) {
      s.lastStats = now;
      camLog("viewer stats pkts=" + std::to_string(s.packetsIn) + " framesIn=" + std::to_string(s.framesIn) +
             " decoded=" + std::to_string(s.decoded) + " badDec=" + std::to_string(s.badDecodes) +
             " pli=" + std::to_string(s.keyRequests));
    }
    nacks.swap(s.result.nacks);
    ssrc = s.result.ssrc;
  }
  s.sendRequests(mid, request, nacks, ssrc);
}

void CamViewer::setCrypto(std::shared_ptr<ivra::e2ee::FrameCrypto> crypto) {
  Impl& s = *impl_;
  std::lock_guard<std::mutex> lock(s.mutex);
  // Setting the same cipher again keeps the decoder and picture. The first call switches to
  // encrypted even with a null cipher, and nothing here switches back.
  if (s.encrypted && crypto == s.crypto) return;
  s.encrypted = true;
  s.decryptReady = false;
  s.crypto = std::move(crypto);
  s.depack.reset();
  s.decoderReady = s.decoder.init();
  s.dropPicture();
  ++s.pictureSeq;
  s.decoded = 0;
}

void CamViewer::setDecryptReady(bool ready) {
  Impl& s = *impl_;
  std::string mid;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.encrypted || ready == s.decryptReady) return;
    s.decryptReady = ready;
    if (ready) {
      // Frames that came while the key was missing never reached the decoder, so it needs a key
      // frame to start from; the request waits until the lock is released.
      mid = s.mid;
    } else {
      s.dropPicture();
      s.depack.reset();
      s.decoderReady = s.decoder.init();
      s.decoded = 0;
    }
  }
  if (!mid.empty()) s.route->requestKeyFrame(mid);
}

bool CamViewer::takePicture(cam::Picture& out, uint32_t& sequence) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const Impl& s = *impl_;
  // The counter is compared for inequality, not order, and a dropped picture has width 0, so
  // nothing is handed out until the next decode.
  if (s.pictureSeq == sequence || s.picture.width <= 0) return false;
  out.width = s.picture.width;
  out.height = s.picture.height;
  out.pixels = s.picture.pixels;
  sequence = s.pictureSeq;
  return true;
}

}  // namespace app
