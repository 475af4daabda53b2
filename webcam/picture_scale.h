// Resampling of a decoded BGRA camera picture to the size it is shown at: when shrinking, each
// output pixel is the average of the source area it covers; when growing, bilinear. Done once per
// shown picture in the program, so the window's blit is a plain copy (a stretching blit with
// averaging costs tens of milliseconds a picture under some GDI implementations).
#pragma once

#include <cstdint>
#include <vector>

namespace cam {

// dst receives dstWidth x dstHeight BGRA pixels (alpha 255), rows top to bottom. Nothing happens for
// an empty source or target, or a source shorter than srcWidth x srcHeight x 4 bytes.
void resampleBgra(const std::vector<uint8_t>& src, int srcWidth, int srcHeight, std::vector<uint8_t>& dst, int dstWidth,
                  int dstHeight);

}  // namespace cam
