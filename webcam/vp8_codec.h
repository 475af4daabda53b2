// VP8 over libvpx: the encoder compresses the 320 x 240 I420 camera pictures for publishing, the
// decoder turns received VP8 frames into BGRA pictures for the viewer. Each object is used by one
// thread at a time; neither locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace cam {

// One decoded picture: BGRA, rows top to bottom. Width or height 0 = empty.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
};

inline constexpr int kMaxDecodedSide = 4096;

class Vp8Encoder {
 public:
  Vp8Encoder();
  ~Vp8Encoder();
  Vp8Encoder(const Vp8Encoder&) = delete;
  Vp8Encoder& operator=(const Vp8Encoder&) = delete;

  // Opens (again) a one-pass, real-time CBR encoder of 320 x 240 at the target rate in kbit/s.
  bool init(int kbps);
  void close();
  bool isOpen() const;
  // One I420 picture of the open size; out is replaced by the compressed frame. False (out untouched
  // when not open) when nothing was produced.
  bool encode(const uint8_t* i420, bool forceKeyFrame, int64_t ptsMs, std::vector<uint8_t>& out, bool& keyFrame);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

class Vp8Decoder {
 public:
  Vp8Decoder();
  ~Vp8Decoder();
  Vp8Decoder(const Vp8Decoder&) = delete;
  Vp8Decoder& operator=(const Vp8Decoder&) = delete;

  bool init();
  void close();
  // False for rejected data, a non-I420 image or a picture wider or higher than 4096.
  bool decode(const uint8_t* data, size_t size, Picture& out);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace cam
