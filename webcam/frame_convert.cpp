#include "webcam/frame_convert.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace cam {

namespace {

inline uint8_t clampByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline int blend(const uint8_t* r0, const uint8_t* r1, int o0, int o1, int c, int r) {
  return (r * (c * r1[o1] + (256 - c) * r1[o0]) + (256 - r) * (c * r0[o1] + (256 - c) * r0[o0]) + 32768) >> 16;
}

struct Crop {
  double x, y, w, h;
};

Crop cropFor(int refW, int refH) {
  if (240.0 * refW > 320.0 * refH) {
    double w = refH * 320.0 / 240.0;
    return {(refW - w) / 2, 0, w, static_cast<double>(refH)};
  }
  double h = refW * 240.0 / 320.0;
  return {0, (refH - h) / 2, static_cast<double>(refW), h};
}

// Packed BGR(A) frames: each channel scaled into a 320 x 240 BGR image, then converted to I420.
void scaleRgb(const SourceFrame& f, int refW, int refH, const Crop& crop, uint8_t* out, bool mirror) {
  const int bpp = f.layout == kBgra ? 4 : 3;
  std::vector<Tap> cols, rows;
  buildSampleTable(cols, kPicWidth, refW, mirror, crop.x, crop.w, 1.0);
  buildSampleTable(rows, kPicHeight, refH, false, crop.y, crop.h, 1.0);
  std::vector<uint8_t> bgr(static_cast<size_t>(kPicWidth) * kPicHeight * 3);
  for (int oy = 0; oy < kPicHeight; ++oy) {
    int i0 = rows[oy].index0, i1 = rows[oy].index1;
    if (f.bottomUp) {
      // The stored last row is the picture's top; an odd last row is the one left out.
      i0 = f.height - 1 - i0;
      i1 = f.height - 1 - i1;
    }
    const uint8_t* r0 = f.data + static_cast<ptrdiff_t>(i0) * f.stride;
    const uint8_t* r1 = f.data + static_cast<ptrdiff_t>(i1) * f.stride;
    const int rw = rows[oy].weight;
    uint8_t* dst = bgr.data() + static_cast<size_t>(oy) * kPicWidth * 3;
    for (int ox = 0; ox < kPicWidth; ++ox) {
      const int o0 = cols[ox].index0 * bpp, o1 = cols[ox].index1 * bpp, cw = cols[ox].weight;
      for (int ch = 0; ch < 3; ++ch) dst[ox * 3 + ch] = static_cast<uint8_t>(blend(r0, r1, o0 + ch, o1 + ch, cw, rw));
    }
  }
  for (int i = 0; i < kPicWidth * kPicHeight; ++i) {
    const int b = bgr[i * 3], g = bgr[i * 3 + 1], r = bgr[i * 3 + 2];
    out[i] = static_cast<uint8_t>(((25 * b + 129 * g + 66 * r + 128) >> 8) + 16);
  }
  for (int cy = 0; cy < kPicHeight / 2; ++cy) {
    for (int cx = 0; cx < kPicWidth / 2; ++cx) {
      const uint8_t* p = bgr.data() + (static_cast<size_t>(cy) * 2 * kPicWidth + cx * 2) * 3;
      const uint8_t* q = p + kPicWidth * 3;
      const int b = (p[0] + p[3] + q[0] + q[3] + 2) >> 2;
      const int g = (p[1] + p[4] + q[1] + q[4] + 2) >> 2;
      const int r = (p[2] + p[5] + q[2] + q[5] + 2) >> 2;
      const size_t at = static_cast<size_t>(cy) * (kPicWidth / 2) + cx;
      out[kUOffset + at] = clampByte(((112 * b - 74 * g - 38 * r + 128) >> 8) + 128);
      out[kVOffset + at] = clampByte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
  }
}

// The bilinear sum (r (c s11 + (256 - c) s10) + (256 - r) (c s01 + (256 - c) s00) + 32768) >> 16 is
// evaluated in the cheapest exact form for the weights at hand: a zero weight drops its second tap
// (sampling a source position exactly), and with both weights in use the rows are blended first,
// which regroups the same integer sum without rounding in between.
struct ColumnTaps {
  std::vector<int> off0, off1, weight;  // byte offsets of both taps in a row, weight of the second
  std::vector<int16_t> pairWeights;     // 256 - c, c for each column, for a multiply-add over neighbours
  bool allZero = true;                  // every output column sits on a source sample
  bool neighbours = true;               // the second tap is the next sample (or has weight 0)
  int first = 0, last = 0;              // byte range of the row that the taps read

  ColumnTaps(const std::vector<Tap>& cols, int step) {
    const size_t n = cols.size();
    off0.resize(n);
    off1.resize(n);
    weight.resize(n);
    first = INT_MAX;
    last = 0;
    for (size_t x = 0; x < n; ++x) {
      off0[x] = cols[x].index0 * step;
      off1[x] = cols[x].index1 * step;
      weight[x] = cols[x].weight;
      if (weight[x] != 0) allZero = false;
      if (off1[x] != off0[x] + 1 && weight[x] != 0) neighbours = false;
      pairWeights.push_back(static_cast<int16_t>(256 - weight[x]));
      pairWeights.push_back(static_cast<int16_t>(weight[x]));
      first = std::min(first, std::min(off0[x], off1[x]));
      last = std::max(last, std::max(off0[x], off1[x]));
    }
    if (n == 0) first = 0;
  }
};

// Row weight 0, column weights 0: the source samples themselves.
void sampleRow(const uint8_t* row, const ColumnTaps& t, uint8_t* dst, int n) {
  const int* o = t.off0.data();
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    dst[x] = row[o[x]];
    dst[x + 1] = row[o[x + 1]];
    dst[x + 2] = row[o[x + 2]];
    dst[x + 3] = row[o[x + 3]];
  }
  for (; x < n; ++x) dst[x] = row[o[x]];
}

// Row weight 0: ((256 - c) s0 + c s1 + 128) >> 8 along the row.
void blendColumns(const uint8_t* row, const ColumnTaps& t, uint8_t* dst, int n) {
  for (int x = 0; x < n; ++x) {
    const int c = t.weight[x];
    dst[x] = static_cast<uint8_t>(((256 - c) * row[t.off0[x]] + c * row[t.off1[x]] + 128) >> 8);
  }
}

// Column weights 0: ((256 - r) s0 + r s1 + 128) >> 8 down the column.
void blendRows(const uint8_t* r0, const uint8_t* r1, int r, const ColumnTaps& t, uint8_t* dst, int n) {
  const int* o = t.off0.data();
  for (int x = 0; x < n; ++x) dst[x] = static_cast<uint8_t>(((256 - r) * r0[o[x]] + r * r1[o[x]] + 128) >> 8);
}

// (256 - r) a + r b for a span of both rows; at most 255 x 256, so 16 bits hold it.
#if defined(__i386__) || defined(__x86_64__)
__attribute__((target("sse2")))
#endif
void blendRowSpan(const uint8_t* a, const uint8_t* b, int r, uint16_t* out, size_t n) {
  size_t k = 0;
#if defined(__i386__) || defined(__x86_64__)
  const __m128i w0 = _mm_set1_epi16(static_cast<short>(256 - r)), w1 = _mm_set1_epi16(static_cast<short>(r));
  const __m128i zero = _mm_setzero_si128();
  for (; k + 16 <= n; k += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
    const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), w0),
                                     _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), w1));
    const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), w0),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), w1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 8), hi);
  }
#endif
  for (; k < n; ++k) out[k] = static_cast<uint16_t>((256 - r) * a[k] + r * b[k]);
}

// Both weights in use: ((256 - c) v0 + c v1 + 32768) >> 16 over the blended row (v starts at the
// row's first tapped sample). Where the taps are
// neighbours, four columns at a time: each pair (v0, v1) is one 32-bit load, and a signed multiply-add
// of (v - 32768) with (256 - c, c) gives the sum less 256 x 32768, which is added back.
#if defined(__i386__) || defined(__x86_64__)
__attribute__((target("sse2")))
#endif
void blendBlendedColumns(const uint16_t* v, const ColumnTaps& t, uint8_t* dst, int n) {
  int x = 0;
#if defined(__i386__) || defined(__x86_64__)
  if (t.neighbours) {
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i bias = _mm_set1_epi32(256 * 32768 + 32768);
    for (; x + 4 <= n; x += 4) {
      uint32_t p[4];
      for (int k = 0; k < 4; ++k) std::memcpy(&p[k], v + (t.off0[x + k] - t.first), 4);
      const __m128i pairs = _mm_set_epi32(int(p[3]), int(p[2]), int(p[1]), int(p[0]));
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.pairWeights.data() + 2 * x));
      __m128i sum = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_xor_si128(pairs, flip), w), bias), 16);
      sum = _mm_packs_epi32(sum, sum);
      sum = _mm_packus_epi16(sum, sum);
      const int32_t four = _mm_cvtsi128_si32(sum);
      std::memcpy(dst + x, &four, 4);
    }
  }
#endif
  for (; x < n; ++x) {
    const uint32_t c = static_cast<uint32_t>(t.weight[x]);
    dst[x] = static_cast<uint8_t>(((256 - c) * v[t.off0[x] - t.first] + c * v[t.off1[x] - t.first] + 32768) >> 16);
  }
}

}  // namespace

void buildSampleTable(std::vector<Tap>& out, int count, int sourceSize, bool mirror, double cropStart, double cropSize,
                      double scale) {
  out.resize(static_cast<size_t>(std::max(count, 0)));
  const double last = std::max(sourceSize - 1, 0);
  for (int i = 0; i < count; ++i) {
    const int p = mirror ? count - 1 - i : i;
    double pos = ((p + 0.5) * cropSize / count + cropStart) * scale - 0.5;
    pos = std::clamp(pos, 0.0, last);
    Tap t;
    t.index0 = static_cast<int>(pos);
    t.index1 = std::min(t.index0 + 1, std::max(sourceSize - 1, 0));
    t.weight = static_cast<int>((pos - t.index0) * 256);
    out[static_cast<size_t>(i)] = t;
  }
}

void scalePlane(const PlaneView& plane, int refWidth, int refHeight, uint8_t* out, int outStride, int outWidth,
                int outHeight, bool mirror, double cropX, double cropY, double cropWidth, double cropHeight) {
  if (outWidth <= 0 || outHeight <= 0) return;
  std::vector<Tap> cols, rows;
  buildSampleTable(cols, outWidth, plane.width, mirror, cropX, cropWidth, static_cast<double>(plane.width) / refWidth);
  buildSampleTable(rows, outHeight, plane.height, false, cropY, cropHeight,
                   static_cast<double>(plane.height) / refHeight);
  ColumnTaps taps(cols, plane.step);
  std::vector<uint16_t> blended;  // one vertically blended row, only when both row and column weights are used
  // One element more than the taps read: a pair load at the last sample reads it (with weight 0).
  if (!taps.allZero) blended.resize(static_cast<size_t>(taps.last - taps.first + 2));
  for (int y = 0; y < outHeight; ++y) {
    const uint8_t* r0 = plane.data + static_cast<ptrdiff_t>(rows[y].index0) * plane.stride;
    const uint8_t* r1 = plane.data + static_cast<ptrdiff_t>(rows[y].index1) * plane.stride;
    const int r = rows[y].weight;
    uint8_t* dst = out + static_cast<ptrdiff_t>(y) * outStride;
    if (r == 0 && taps.allZero) {
      sampleRow(r0, taps, dst, outWidth);
    } else if (r == 0) {
      blendColumns(r0, taps, dst, outWidth);
    } else if (taps.allZero) {
      blendRows(r0, r1, r, taps, dst, outWidth);
    } else {
      blendRowSpan(r0 + taps.first, r1 + taps.first, r, blended.data(), blended.size() - 1);
      blendBlendedColumns(blended.data(), taps, dst, outWidth);
    }
  }
}

bool scaleCropToQvga(const SourceFrame& f, uint8_t* out, bool mirror) {
  if (!f.data || !out || f.width < 2 || f.height < 2 || f.stride <= 0) return false;
  const int W = f.width & ~1, H = f.height & ~1;
  const Crop c = cropFor(W, H);
  const int ph = f.planeHeight > 0 ? f.planeHeight : f.height;
  const uint8_t* second = f.data + static_cast<ptrdiff_t>(f.stride) * ph;
  const uint8_t* third = second + static_cast<ptrdiff_t>(f.stride / 2) * (ph / 2);
  PlaneView y, u, v;
  switch (f.layout) {
    case kNv12:
      y = {f.data, f.stride, 1, W, H};
      u = {second, f.stride, 2, W / 2, f.height / 2};
      v = {second + 1, f.stride, 2, W / 2, f.height / 2};
      break;
    case kYuy2:
      y = {f.data, f.stride, 2, W, H};
      u = {f.data + 1, f.stride, 4, f.width / 2, H};
      v = {f.data + 3, f.stride, 4, f.width / 2, H};
      break;
    case kUyvy:
      y = {f.data + 1, f.stride, 2, W, H};
      u = {f.data, f.stride, 4, f.width / 2, H};
      v = {f.data + 2, f.stride, 4, f.width / 2, H};
      break;
    case kI420:
    case kYv12:
      y = {f.data, f.stride, 1, W, H};
      u = {f.layout == kI420 ? second : third, f.stride / 2, 1, W / 2, H / 2};
      v = {f.layout == kI420 ? third : second, f.stride / 2, 1, W / 2, H / 2};
      break;
    case kBgra:
    case kBgr: scaleRgb(f, W, H, c, out, mirror); return true;
    default: return false;
  }
  scalePlane(y, W, H, out, kPicWidth, kPicWidth, kPicHeight, mirror, c.x, c.y, c.w, c.h);
  scalePlane(u, W, H, out + kUOffset, kPicWidth / 2, kPicWidth / 2, kPicHeight / 2, mirror, c.x, c.y, c.w, c.h);
  scalePlane(v, W, H, out + kVOffset, kPicWidth / 2, kPicWidth / 2, kPicHeight / 2, mirror, c.x, c.y, c.w, c.h);
  return true;
}

void i420ToBgra(const uint8_t* y, int yStride, const uint8_t* u, int uStride, const uint8_t* v, int vStride, int width,
                int height, uint8_t* out, int outStride) {
  for (int row = 0; row < height; ++row) {
    const uint8_t* yr = y + static_cast<ptrdiff_t>(row) * yStride;
    const uint8_t* ur = u + static_cast<ptrdiff_t>(row / 2) * uStride;
    const uint8_t* vr = v + static_cast<ptrdiff_t>(row / 2) * vStride;
    uint8_t* o = out + static_cast<ptrdiff_t>(row) * outStride;
    for (int x = 0; x < width; ++x) {
      const int c = 298 * yr[x] - 4640, d = ur[x / 2] - 128, e = vr[x / 2] - 128;
      o[4 * x] = clampByte((c + 516 * d) >> 8);
      o[4 * x + 1] = clampByte((c - 100 * d - 208 * e) >> 8);
      o[4 * x + 2] = clampByte((c + 409 * e) >> 8);
      o[4 * x + 3] = 255;
    }
  }
}

void drawTestPattern(uint8_t* i420, int width, int height, uint32_t frame) {
  if (!i420 || width <= 0 || height <= 0) return;
  const int cw = width / 2, chh = height / 2;
  uint8_t* yp = i420;
  uint8_t* up = i420 + static_cast<size_t>(width) * height;
  uint8_t* vp = up + static_cast<size_t>(cw) * chh;
  const int64_t n = frame;
  for (int k = 0; k < width; ++k) yp[k] = static_cast<uint8_t>(((3 * n + k) * 170 / std::max(width - 1, 1)) % 180 + 40);
  for (int j = 1; j < height; ++j) std::copy(yp, yp + width, yp + static_cast<size_t>(j) * width);
  for (int j = 0; j < chh; ++j)
    for (int k = 0; k < cw; ++k) {
      up[static_cast<size_t>(j) * cw + k] = static_cast<uint8_t>(k * 128 / std::max(cw, 1) + 64);
      vp[static_cast<size_t>(j) * cw + k] = static_cast<uint8_t>(192 - j * 128 / std::max(chh, 1));
    }
  int a = height / 6;
  if (a < 9) a = 8;
  int range = width - a;
  if (range < 2) range = 1;
  int64_t x = (4 * n) % (2 * range);
  if (x >= range) x = 2 * range - x;
  for (int j = height / 2 - a / 2; j < height / 2 - a / 2 + a; ++j) {
    if (j < 0 || j >= height) continue;
    for (int64_t i = x; i < x + a; ++i)
      if (i >= 0 && i < width) yp[static_cast<size_t>(j) * width + static_cast<size_t>(i)] = 235;
  }
}

}  // namespace cam
