// Small signal-processing pieces of the voice path: the low-shelf biquad, the soft clipper and the
// peak level meter with decay. Portable, no state beyond what the caller holds.
#pragma once

#include <cstdint>

namespace voice {

constexpr int kSampleRate = 48000;
constexpr int kBlockSamples = 960;  // 20 ms at 48 kHz, mono
constexpr int kBlockBytes = kBlockSamples * 2;

// A biquad in transposed direct form II with normalised coefficients (a0 = 1).
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double z1 = 0, z2 = 0;

  double process(double x) {
    double y = x * b0 + z1;
    z1 = x * b1 - y * a1 + z2;
    z2 = x * b2 - y * a2;
    return y;
  }
};

// Sets the coefficients (not the history) to a low shelf at 180 Hz for 48 kHz, shelf slope 1, with
// the gain clamped to 0..12 dB. 0 dB gives the identity filter.
void lowShelfCoefficients(Biquad& filter, double gainDb);

// Knee at 24000, softness 8000: values beyond the knee approach 32000; the result is clamped to the
// 16-bit range and truncated toward zero.
int16_t softClip(double v);

// One step of a peak meter on the 0..100 scale: rises at once to the block's peak, otherwise falls by
// decay per block (not below 0).
int nextLevel(int current, int peak, int decay);

}  // namespace voice
