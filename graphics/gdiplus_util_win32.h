// Helpers shared by the GDI+ files: copying GDI+ pixels into them, streams over
// copies of bytes, and encoder lookup.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "graphics/bitmap.h"
#include "graphics/dib_win32.h"

namespace vcl {

// A new Bitmap from a GDI+ picture locked as premultiplied ARGB, or null.
Bitmap* bitmapFromGdiplus(Gdiplus::Bitmap& picture, bool scaledDown);
// A stream over a movable global copy of the bytes (freed with the stream), or null.
IStream* streamOverCopy(const uint8_t* bytes, size_t length);
// The CLSID of the encoder of that MIME type.
bool encoderClsid(const wchar_t* mime, CLSID* out);

}  // namespace vcl
