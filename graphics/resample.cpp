#include "graphics/resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vcl {
namespace {

constexpr int kWeightBits = 14;  // the weights of one output sum to 1 << kWeightBits
constexpr int kMiddleBits = 7;   // fraction kept between the two passes

double cubic(double x) {
  constexpr double a = -0.5;
  x = std::fabs(x);
  if (x < 1) return ((a + 2) * x - (a + 3)) * x * x + 1;
  if (x < 2) return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
  return 0;
}

// Per output index of one axis: its first source index and its weights, in order.
struct Taps {
  std::vector<int> first, count;
  std::vector<int32_t> weights;
};

Taps taps(int in, int out) {
  Taps t;
  t.first.resize(size_t(out));
  t.count.resize(size_t(out));
  const double scale = double(in) / out, stretch = std::max(1.0, scale), support = 2 * stretch;
  std::vector<double> w;
  for (int o = 0; o < out; ++o) {
    // Enlarged, the outputs beyond the outermost source centres take the edge's value.
    const double centre = std::clamp((o + 0.5) * scale - 0.5, 0.0, double(in - 1));
    const int from = std::max(0, int(std::ceil(centre - support))), to = std::min(in - 1, int(std::floor(centre + support)));
    w.clear();
    double sum = 0;
    for (int s = from; s <= to; ++s) {
      w.push_back(cubic((s - centre) / stretch));
      sum += w.back();
    }
    t.first[size_t(o)] = from;
    t.count[size_t(o)] = int(w.size());
    const size_t start = t.weights.size();
    int32_t total = 0;
    for (double v : w) {
      t.weights.push_back(int32_t(std::lround(v / sum * (1 << kWeightBits))));
      total += t.weights.back();
    }
    // Rounding leftovers go to the largest weight, so a flat picture stays exactly flat.
    auto largest = std::max_element(t.weights.begin() + std::ptrdiff_t(start), t.weights.end());
    *largest += (1 << kWeightBits) - total;
  }
  return t;
}

uint32_t clampByte(int32_t v, int shift) {
  const int32_t r = (v + (1 << (shift - 1))) >> shift;
  return uint32_t(std::clamp(r, 0, 255));
}

}  // namespace

void resamplePixels(const uint32_t* in, int width, int height, uint32_t* out, int outWidth, int outHeight) {
  if (!in || !out || width < 1 || height < 1 || outWidth < 1 || outHeight < 1) return;
  const Taps across = taps(width, outWidth), down = taps(height, outHeight);
  // Across each source row into channels with kMiddleBits of fraction, then down the columns.
  std::vector<int32_t> rows(size_t(outWidth) * size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    const uint32_t* src = in + size_t(y) * size_t(width);
    int32_t* dst = rows.data() + size_t(y) * size_t(outWidth) * 4;
    size_t w = 0;
    for (int x = 0; x < outWidth; ++x) {
      int32_t c[4] = {0, 0, 0, 0};
      const uint32_t* p = src + across.first[size_t(x)];
      for (int k = 0; k < across.count[size_t(x)]; ++k, ++w) {
        const int32_t weight = across.weights[w];
        const uint32_t px = p[k];
        for (int ch = 0; ch < 4; ++ch) c[ch] += int32_t((px >> (8 * ch)) & 0xFF) * weight;
      }
      for (int ch = 0; ch < 4; ++ch) dst[4 * x + ch] = (c[ch] + (1 << (kWeightBits - kMiddleBits - 1))) >> (kWeightBits - kMiddleBits);
    }
  }
  std::vector<int32_t> acc(size_t(outWidth) * 4);
  size_t w = 0;
  for (int y = 0; y < outHeight; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    for (int k = 0; k < down.count[size_t(y)]; ++k, ++w) {
      const int32_t weight = down.weights[w];
      const int32_t* src = rows.data() + size_t(down.first[size_t(y)] + k) * size_t(outWidth) * 4;
      for (size_t i = 0; i < acc.size(); ++i) acc[i] += src[i] * weight;
    }
    uint32_t* dst = out + size_t(y) * size_t(outWidth);
    for (int x = 0; x < outWidth; ++x) {
      const int32_t* c = &acc[size_t(4 * x)];
      const uint32_t alpha = clampByte(c[3], kWeightBits + kMiddleBits);
      // Premultiplied: no colour above its alpha (the filter's lobes may overshoot).
      const uint32_t b = std::min(alpha, clampByte(c[0], kWeightBits + kMiddleBits));
      const uint32_t g = std::min(alpha, clampByte(c[1], kWeightBits + kMiddleBits));
      const uint32_t r = std::min(alpha, clampByte(c[2], kWeightBits + kMiddleBits));
      dst[x] = alpha << 24 | r << 16 | g << 8 | b;
    }
  }
}

}  // namespace vcl
