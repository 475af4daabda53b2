// Test signals and measurements for the voice tests: tones, RMS, the amplitude of one frequency,
// and Opus streams made with the microphone encoder.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "voice/dsp.h"
#include "voice/opus_codec.h"

namespace voice::test {

inline std::vector<int16_t> tone(double hz, double amplitude, size_t samples, double offset = 0) {
  std::vector<int16_t> v(samples);
  for (size_t i = 0; i < samples; ++i)
    v[i] = static_cast<int16_t>(offset +
                                amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / kSampleRate));
  return v;
}

inline double rms(const int16_t* s, size_t n) {
  double e = 0;
  for (size_t i = 0; i < n; ++i) e += double(s[i]) * s[i];
  return n ? std::sqrt(e / static_cast<double>(n)) : 0;
}

inline int peak(const int16_t* s, size_t n) {
  int p = 0;
  for (size_t i = 0; i < n; ++i) p = std::max(p, std::abs(int(s[i])));
  return p;
}

inline double mean(const int16_t* s, size_t n) {
  double m = 0;
  for (size_t i = 0; i < n; ++i) m += s[i];
  return n ? m / static_cast<double>(n) : 0;
}

// Amplitude of the component at hz (a single-bin DFT over the samples).
inline double amplitudeAt(const int16_t* s, size_t n, double hz) {
  double re = 0, im = 0;
  for (size_t i = 0; i < n; ++i) {
    double w = 2 * std::numbers::pi * hz * static_cast<double>(i) / kSampleRate;
    re += s[i] * std::cos(w);
    im += s[i] * std::sin(w);
  }
  return n ? 2 * std::sqrt(re * re + im * im) / static_cast<double>(n) : 0;
}

// A signal whose frequency changes every frame (so concealment cannot guess the next frame):
// frame k carries frequencyOf(k).
inline double steppedFrequency(size_t frame) { return 300.0 + 100.0 * static_cast<double>(frame % 7); }

inline std::vector<int16_t> steppedTone(size_t frames, double amplitude) {
  std::vector<int16_t> v(frames * kBlockSamples);
  double phase = 0;
  for (size_t k = 0; k < frames; ++k) {
    double step = 2 * std::numbers::pi * steppedFrequency(k) / kSampleRate;
    for (int i = 0; i < kBlockSamples; ++i) {
      v[k * kBlockSamples + i] = static_cast<int16_t>(amplitude * std::sin(phase));
      phase += step;
    }
  }
  return v;
}

// Encodes whole 20 ms frames of pcm with the microphone encoder (voice settings, FEC on).
inline std::vector<std::vector<uint8_t>> encodeFrames(const std::vector<int16_t>& pcm, bool music = false) {
  VoiceEncoder enc;
  std::vector<std::vector<uint8_t>> frames;
  if (!enc.create(music)) return frames;
  uint8_t buf[1500];
  for (size_t off = 0; off + kBlockSamples <= pcm.size(); off += kBlockSamples) {
    int n = enc.encode(pcm.data() + off, buf, sizeof buf);
    frames.emplace_back(buf, buf + std::max(n, 0));
  }
  return frames;
}

}  // namespace voice::test
