/*
 * Repacks one I420 picture into the memory layout a capture device would use, and measures how far
 * two byte ranges differ. The frame description is filled in first, then the byte buffer, and the
 * data pointer is taken last, so it matches the buffer's final allocation. Gaps between rows and
 * planes keep the value 0x55, so a converter that reads padding as picture lowers the result of
 * psnrBytes.
 */
#include "webcam/test_frames.h"

#include <cmath>
#include <cstring>

namespace cam {

void makeTestFrame(TestFrame& out, int layout, const uint8_t* i420, int w, int h, int padBytes, int padRows,
                   bool bottomUp) {
  const uint8_t* Y = i420;
  const uint8_t* U = i420 + static_cast<size_t>(w) * h;
  const uint8_t* V = U + static_cast<size_t>(w / 2) * (h / 2);
  auto y = [&](int r, int c) { return Y[static_cast<size_t>(r) * w + c]; };
  // Takes full-picture coordinates and halves them, so four neighbouring pixels share one sample:
  // (2,4), (2,5), (3,4) and (3,5) all read chroma row 1, column 2.
  auto u = [&](int r, int c) { return U[static_cast<size_t>(r / 2) * (w / 2) + c / 2]; };
  auto v = [&](int r, int c) { return V[static_cast<size_t>(r / 2) * (w / 2) + c / 2]; };
  SourceFrame& f = out.frame;
  f = {};
  f.layout = layout;
  f.width = w;
  f.height = h;
  const bool planar = layout == kNv12 || layout == kI420 || layout == kYv12;
  const int rows = h + (planar ? padRows : 0);
  switch (layout) {
    case kNv12:
    case kI420:
    case kYv12: {
      f.stride = w + padBytes;
      // The three-plane layouts use half the stride for chroma, so it must be even: width 320 with
      // 5 padding bytes gives 325, raised to 326, and chroma rows of 163.
      if (layout != kNv12 && f.stride % 2) ++f.stride;
      f.planeHeight = padRows ? rows : 0;
      out.bytes.assign(static_cast<size_t>(f.stride) * rows * 3 / 2 + static_cast<size_t>(f.stride), 0x55);
      uint8_t* d = out.bytes.data();
      for (int r = 0; r < h; ++r) std::memcpy(d + static_cast<size_t>(r) * f.stride, Y + static_cast<size_t>(r) * w, w);
      uint8_t* c2 = d + static_cast<size_t>(f.stride) * rows;
      if (layout == kNv12) {
        for (int r = 0; r < h / 2; ++r)
          for (int c = 0; c < w / 2; ++c) {
            c2[static_cast<size_t>(r) * f.stride + 2 * c] = u(2 * r, 2 * c);
            c2[static_cast<size_t>(r) * f.stride + 2 * c + 1] = v(2 * r, 2 * c);
          }
      } else {
        const int cs = f.stride / 2;
        uint8_t* c3 = c2 + static_cast<size_t>(cs) * (rows / 2);
        // I420 stores U before V and YV12 stores V before U; the copy below is the same for both.
        uint8_t* pu = layout == kI420 ? c2 : c3;
        uint8_t* pv = layout == kI420 ? c3 : c2;
        for (int r = 0; r < h / 2; ++r)
          for (int c = 0; c < w / 2; ++c) {
            pu[static_cast<size_t>(r) * cs + c] = u(2 * r, 2 * c);
            pv[static_cast<size_t>(r) * cs + c] = v(2 * r, 2 * c);
          }
      }
      break;
    }
    case kYuy2:
    case kUyvy: {
      f.stride = 2 * w + padBytes;
      out.bytes.assign(static_cast<size_t>(f.stride) * h, 0x55);
      for (int r = 0; r < h; ++r) {
        uint8_t* d = out.bytes.data() + static_cast<size_t>(r) * f.stride;
        for (int c = 0; c < w; c += 2) {
          // Two pixels share one U and V pair. Each chroma row serves two picture rows, since the
          // source has chroma at half height.
          const uint8_t q[4] = {y(r, c), u(r, c), y(r, c + 1), v(r, c)};
          if (layout == kYuy2) {
            std::memcpy(d + 2 * c, q, 4);
          } else {
            d[2 * c] = q[1];
            d[2 * c + 1] = q[0];
            d[2 * c + 2] = q[3];
            d[2 * c + 3] = q[2];
          }
        }
      }
      break;
    }
    case kBgra:
    case kBgr: {
      const int bpp = layout == kBgra ? 4 : 3;
      std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
      i420ToBgra(Y, w, U, w / 2, V, w / 2, w, h, bgra.data(), w * 4);
      f.stride = w * bpp + padBytes;
      f.bottomUp = bottomUp;
      out.bytes.assign(static_cast<size_t>(f.stride) * h, 0x55);
      for (int r = 0; r < h; ++r) {
        // Bottom-up storage puts picture row 0 last: with 240 rows it lands in stored row 239. The
        // stride stays positive and the flag tells the reader.
        const int stored = bottomUp ? h - 1 - r : r;
        uint8_t* d = out.bytes.data() + static_cast<size_t>(stored) * f.stride;
        for (int c = 0; c < w; ++c) std::memcpy(d + c * bpp, &bgra[(static_cast<size_t>(r) * w + c) * 4], bpp);
      }
      break;
    }
    default: out.bytes.clear(); break;
  }
  f.data = out.bytes.data();
}

double psnrBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  if (n == 0 || sum == 0) return 99.0;
  // 65025 is 255 squared. If every byte is off by 1, sum equals n and the result is about 48.1 dB.
  return 10.0 * std::log10(static_cast<double>(n) * 65025.0 / sum);
}

}  // namespace cam
