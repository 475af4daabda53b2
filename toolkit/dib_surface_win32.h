// A 32-bit top-down DIB section of W x H with its own memory DC, for controls that work on the
// pixels under them: copied from the target DC, changed in place, copied back.
#pragma once

#include <windows.h>

#include <cstdint>

#include "toolkit/paint_math.h"

namespace vcl {

class DibSurface {
 public:
  DibSurface(int width, int height);
  ~DibSurface();
  DibSurface(const DibSurface&) = delete;
  DibSurface& operator=(const DibSurface&) = delete;

  bool ok() const { return bits_ != nullptr; }
  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  PixelBlock block() const { return {width_, height_, bits_}; }
  // Copies the target's pixels at x, y in; writes the surface back there.
  void copyFrom(HDC target, int x, int y);
  void copyTo(HDC target, int x, int y);

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  uint32_t* bits_ = nullptr;
};

// Sets a W x H block of pixels into the DC at x, y.
void setPixelsToDc(HDC dc, int x, int y, PixelBlock block);

}  // namespace vcl
