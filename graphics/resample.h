// Resampling of premultiplied BGRA pictures with a high-quality bicubic filter: the cubic of Keys
// (a = -0.5), widened by the reduction when a picture gets smaller so that every source pixel
// counts, and cut at the borders (the weights that fall outside are dropped and the rest
// renormalised, and an enlarged picture takes its edge's value up to the border, so the edges do
// not fade). Portable.
#pragma once

#include <cstdint>

namespace vcl {

// in: width x height pixels, out: outWidth x outHeight, both top-down rows without padding. Sizes
// below 1 leave out untouched.
void resamplePixels(const uint32_t* in, int width, int height, uint32_t* out, int outWidth, int outHeight);

}  // namespace vcl
