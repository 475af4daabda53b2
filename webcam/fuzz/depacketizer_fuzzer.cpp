// Received RTP as the network delivers it: the input is a sequence of packets, each behind a 2-byte
// length and a 1-byte clock step; every completed frame is decoded as a viewer would.
#include <cstddef>
#include <cstdint>

#include "webcam/vp8_codec.h"
#include "webcam/vp8_depacketizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cam::Vp8Depacketizer d;
  cam::Vp8Decoder dec;
  dec.init();
  uint64_t now = 0;
  size_t at = 0;
  while (at + 3 <= size) {
    const size_t len = (size_t{data[at]} << 8 | data[at + 1]) % 1500;
    now += data[at + 2] * 4;
    at += 3;
    if (len > size - at) break;
    cam::Vp8RtpResult r;
    d.push(data + at, len, now, r);
    d.poll(now, r);
    for (const auto& f : r.frames) {
      cam::Picture p;
      dec.decode(f.bytes.data(), f.bytes.size(), p);
    }
    cam::buildRtcpNack(r.ssrc, r.nacks);
    at += len;
  }
  return 0;
}
