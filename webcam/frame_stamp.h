// A machine-readable stamp in the top 16 rows of a camera picture, for measuring the camera path
// from capture to the viewer's screen: the capture's sequence number and the capture time (the low
// 32 bits of the steady clock, which all programs on one machine share), with a check value.
// Written into the I420 picture before encoding, read back from the decoded BGRA picture. The
// 80 bits are 8 x 8 luma blocks, black or white, 40 to a row, so that they survive VP8 coding.
// Test runs only: a real camera's picture is never stamped.
#pragma once

#include <cstdint>
#include <optional>

namespace cam {

struct FrameStamp {
  uint32_t sequence = 0;
  uint32_t captureMs = 0;
  bool operator==(const FrameStamp&) const = default;
};

inline constexpr int kStampWidth = 320;  // the stamp's columns; the picture may be wider
inline constexpr int kStampRows = 16;

// Overwrites rows 0 to 15 (columns 0 to 319) of the I420 picture, chroma neutral there. Does
// nothing for a picture narrower than 320, lower than 16 rows or of odd size.
void writeFrameStamp(uint8_t* i420, int width, int height, const FrameStamp& stamp);

// The stamp of a BGRA picture (rows top to bottom), or nothing when the picture is too small or
// the check value does not match (no stamp, or one damaged on the way).
std::optional<FrameStamp> readFrameStamp(const uint8_t* bgra, int width, int height);

}  // namespace cam
