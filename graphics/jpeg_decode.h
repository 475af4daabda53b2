// JPEG decoding with libjpeg-turbo: a picture wanted smaller than it is stored is decoded at a
// reduced size by the decoder's DCT scaling (an eighth to the whole), and the last step to the
// wanted size is the high-quality bicubic of resample.h. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vcl {

struct DecodedPicture {
  int width = 0, height = 0;
  bool scaledDown = false;       // smaller than stored
  std::vector<uint32_t> pixels;  // BGRA, opaque, top-down rows of width
};

// Decodes grey, YCbCr or RGB JPEG bytes (baseline or progressive). With largestSide > 0 the result
// has the size scaleDownSize gives (picture_rules.h); otherwise the stored size. False for
// anything else (CMYK, damaged data, a size pictureSizeAllowed refuses), with out emptied.
bool decodeJpeg(const uint8_t* bytes, size_t length, int largestSide, DecodedPicture& out);

// The scale of the decoder's output in eighths (1..8): the smallest whose output still covers the
// wanted size in both directions.
int jpegScaleEighths(int width, int height, int wantedWidth, int wantedHeight);

}  // namespace vcl
