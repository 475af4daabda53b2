// Helpers shared by the GDI+ files: DIB sections, copying GDI+ pixels into them, streams over
// copies of bytes, and encoder lookup.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "shell/bitmap.h"

namespace vcl {

// A 32-bit top-down DIB section of at least 1 x 1; bits receives its pixels.
HBITMAP createDib(int width, int height, uint32_t** bits);
// A new Bitmap from a GDI+ picture locked as premultiplied ARGB, or null.
Bitmap* bitmapFromGdiplus(Gdiplus::Bitmap& picture, bool scaledDown);
// A stream over a movable global copy of the bytes (freed with the stream), or null.
IStream* streamOverCopy(const uint8_t* bytes, size_t length);
// The CLSID of the encoder of that MIME type.
bool encoderClsid(const wchar_t* mime, CLSID* out);

}  // namespace vcl
