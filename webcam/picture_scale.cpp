#include "webcam/picture_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace cam {

namespace {

constexpr int kOne = 1 << 12;  // weights sum to this for every output position

// The source positions and weights of every output position along one axis.
struct Taps {
  std::vector<int> first;   // first tap of output i in index/weight
  std::vector<int> index;   // source position
  std::vector<int> weight;  // out of kOne
};

Taps makeTaps(int source, int target) {
  Taps t;
  t.first.reserve(size_t(target) + 1);
  const double scale = double(source) / target;
  for (int i = 0; i < target; ++i) {
    t.first.push_back(static_cast<int>(t.index.size()));
    const size_t begin = t.index.size();
    if (target < source) {
      // Area average of [lo, hi) in source pixels.
      const double lo = i * scale, hi = std::min<double>(source, (i + 1) * scale);
      for (int j = static_cast<int>(lo); j < source && j < hi; ++j) {
        const double cover = std::min<double>(hi, j + 1) - std::max<double>(lo, j);
        if (cover <= 0) continue;
        t.index.push_back(j);
        t.weight.push_back(static_cast<int>(std::lround(cover / scale * kOne)));
      }
    } else {
      const double centre = (i + 0.5) * scale - 0.5;
      const int j = static_cast<int>(std::floor(centre));
      const double f = centre - j;
      const int a = std::clamp(j, 0, source - 1), b = std::clamp(j + 1, 0, source - 1);
      const int wb = static_cast<int>(std::lround(f * kOne));
      t.index.push_back(a);
      t.weight.push_back(kOne - wb);
      t.index.push_back(b);
      t.weight.push_back(wb);
    }
    // Rounding may leave the sum a little off: the largest weight takes the difference.
    int sum = 0;
    size_t largest = begin;
    for (size_t k = begin; k < t.index.size(); ++k) {
      sum += t.weight[k];
      if (t.weight[k] > t.weight[largest]) largest = k;
    }
    t.weight[largest] += kOne - sum;
  }
  t.first.push_back(static_cast<int>(t.index.size()));
  return t;
}

// A weighted sum (weights out of kOne, at most 255 * kOne) to a byte, rounded. 32-bit sums with a
// shift: on the 32-bit program a 64-bit division per channel was a library call per pixel, most
// of the time a camera window spent fitting a picture.
uint8_t rounded(int32_t sum) { return static_cast<uint8_t>(std::clamp<int32_t>((sum + kOne / 2) >> 12, 0, 255)); }
static_assert(kOne == 1 << 12 && 255 * kOne < (int32_t{1} << 30));

// The weighted blue, green and red of output position i: its taps' pixels are base + index * step.
inline void sumTaps(const Taps& t, int i, const uint8_t* base, size_t step, int32_t sum[3]) {
  sum[0] = sum[1] = sum[2] = 0;
  for (int k = t.first[i]; k < t.first[i + 1]; ++k) {
    const uint8_t* p = base + size_t(t.index[k]) * step;
    const int32_t w = t.weight[k];
    for (int c = 0; c < 3; ++c) sum[c] += p[c] * w;
  }
}

}  // namespace

void resampleBgra(const std::vector<uint8_t>& src, int srcWidth, int srcHeight, std::vector<uint8_t>& dst, int dstWidth,
                  int dstHeight) {
  if (srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
  if (src.size() / 4 / size_t(srcWidth) < size_t(srcHeight)) return;
  dst.resize(size_t(dstWidth) * dstHeight * 4);
  const Taps tx = makeTaps(srcWidth, dstWidth), ty = makeTaps(srcHeight, dstHeight);
  // Horizontal pass: dstWidth x srcHeight, three channels.
  std::vector<uint8_t> rows(size_t(dstWidth) * srcHeight * 3);
  for (int y = 0; y < srcHeight; ++y) {
    const uint8_t* in = src.data() + size_t(y) * srcWidth * 4;
    uint8_t* out = rows.data() + size_t(y) * dstWidth * 3;
    for (int x = 0; x < dstWidth; ++x) {
      int32_t sum[3];
      sumTaps(tx, x, in, 4, sum);
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = rounded(sum[c]);
    }
  }
  // Vertical pass into the target.
  for (int y = 0; y < dstHeight; ++y) {
    uint8_t* out = dst.data() + size_t(y) * dstWidth * 4;
    for (int x = 0; x < dstWidth; ++x) {
      int32_t sum[3];
      sumTaps(ty, y, rows.data() + size_t(x) * 3, size_t(dstWidth) * 3, sum);
      for (int c = 0; c < 3; ++c) out[x * 4 + c] = rounded(sum[c]);
      out[x * 4 + 3] = 255;
    }
  }
}

}  // namespace cam
