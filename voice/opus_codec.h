// Owners of one Opus encoder (the microphone's settings) and one Opus decoder (one remote sender),
// both 48 kHz mono.
#pragma once

#include <cstddef>
#include <cstdint>

struct OpusEncoder;
struct OpusDecoder;

namespace voice {

class VoiceEncoder {
 public:
  VoiceEncoder() = default;
  ~VoiceEncoder();
  VoiceEncoder(const VoiceEncoder&) = delete;
  VoiceEncoder& operator=(const VoiceEncoder&) = delete;

  // Creates the encoder for voice (VoIP application, 64 kbit/s, voice signal) or music (audio
  // application, 96 kbit/s, music signal); variable bitrate, complexity 9, in-band FEC, 8 % expected
  // loss, no DTX. False when libopus refuses.
  bool create(bool music);
  // Live switch of a running encoder: application, signal type, bitrate, in that order. libopus keeps
  // the application it started with once it has encoded a frame; signal and bitrate always change.
  void reconfigure(bool music);
  // Encodes kBlockSamples samples; returns the byte count (0 or a negative libopus error when nothing
  // was produced).
  int encode(const int16_t* pcm, uint8_t* out, int maxBytes);
  void destroy();

  bool valid() const { return enc_ != nullptr; }
  OpusEncoder* handle() const { return enc_; }

 private:
  OpusEncoder* enc_ = nullptr;
};

class VoiceDecoder {
 public:
  VoiceDecoder() = default;
  ~VoiceDecoder();
  VoiceDecoder(const VoiceDecoder&) = delete;
  VoiceDecoder& operator=(const VoiceDecoder&) = delete;

  bool create();
  // Decodes a packet into at most maxSamples samples; returns the sample count or a negative libopus
  // error.
  int decode(const uint8_t* data, size_t len, int16_t* out, int maxSamples);
  // Rebuilds the frame before this packet from its forward error correction data.
  int decodeFec(const uint8_t* data, size_t len, int16_t* out, int samples);
  // Loss concealment for samples samples.
  int conceal(int16_t* out, int samples);

  bool valid() const { return dec_ != nullptr; }

 private:
  OpusDecoder* dec_ = nullptr;
};

}  // namespace voice
