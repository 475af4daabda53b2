#include "webcam/frame_convert.h"

#include <algorithm>
#include <array>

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
  std::vector<Tap> cols, rows;
  buildSampleTable(cols, outWidth, plane.width, mirror, cropX, cropWidth, static_cast<double>(plane.width) / refWidth);
  buildSampleTable(rows, outHeight, plane.height, false, cropY, cropHeight,
                   static_cast<double>(plane.height) / refHeight);
  // Byte offsets and weights side by side, so the inner loop reads one small table.
  std::array<int, 3 * 1024> local{};
  std::vector<int> heap;
  int* ct = local.data();
  if (outWidth > 1024) {
    heap.resize(static_cast<size_t>(outWidth) * 3);
    ct = heap.data();
  }
  for (int x = 0; x < outWidth; ++x) {
    ct[3 * x] = cols[x].index0 * plane.step;
    ct[3 * x + 1] = cols[x].index1 * plane.step;
    ct[3 * x + 2] = cols[x].weight;
  }
  for (int y = 0; y < outHeight; ++y) {
    const uint8_t* r0 = plane.data + static_cast<ptrdiff_t>(rows[y].index0) * plane.stride;
    const uint8_t* r1 = plane.data + static_cast<ptrdiff_t>(rows[y].index1) * plane.stride;
    const int r = rows[y].weight;
    uint8_t* dst = out + static_cast<ptrdiff_t>(y) * outStride;
    for (int x = 0; x < outWidth; ++x) {
      const int* t = ct + 3 * x;
      dst[x] = static_cast<uint8_t>(blend(r0, r1, t[0], t[1], t[2], r));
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
