/*
 * Turns encoded pictures into 32-bit premultiplied DIB sections, keeps them, and blends them into
 * device contexts. A pack name passes through getPackBitmap and decodePackEntry to decodeImage,
 * which tries the JPEG decoder before GDI+. The content cache and the name cache hold raw
 * pointers, often to the same bitmap, so a cached bitmap must not be deleted by a caller. Emoji
 * bitmaps are also registered by pointer, which makes the blend functions pass them to the
 * animated drawing. Blending shares one memory DC, and neither it nor the caches are locked, so
 * calls must not overlap between threads. GDI+ has to be started before decoding that depends on
 * it.
 */
#include <windows.h>
#include <objidl.h>
#include <commctrl.h>
#include <gdiplus.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include "graphics/animated_image.h"
#include "graphics/bitmap.h"
#include "graphics/emoji.h"
#include "graphics/gdiplus_util_win32.h"
#include "graphics/jpeg_decode.h"
#include "graphics/resample.h"
#include "graphics/picture_rules.h"
#include "resources/asset_pack.h"
#include "resources/form_stream.h"

namespace vcl {
namespace {

// Nonzero while GDI+ is running; it keeps repeated calls from starting it or shutting it down
// twice.
ULONG_PTR gdiplusToken = 0;
HDC sharedDc = nullptr;

struct DecodeKey {
  const uint8_t* address;
  size_t length;
  uint64_t hash;
  bool operator==(const DecodeKey&) const = default;
};
// Equal hashes are harmless, since the key comparison still checks address, length and content
// hash.
struct DecodeKeyHash {
  size_t operator()(const DecodeKey& k) const {
    return std::hash<const void*>()(k.address) ^ std::hash<uint64_t>()(k.hash * 31 + k.length);
  }
};

// The cache is keyed by address, length and content, so bytes that were freed and whose address was
// reused by other bytes never return the earlier picture.
std::unordered_map<DecodeKey, Bitmap*, DecodeKeyHash>& decodeCache() {
  static std::unordered_map<DecodeKey, Bitmap*, DecodeKeyHash> cache;
  return cache;
}
// The transparent comparison lets a string_view be looked up without building a std::string first.
std::map<std::string, Bitmap*, std::less<>>& namedCache() {
  static std::map<std::string, Bitmap*, std::less<>> cache;
  return cache;
}
// Holds no ownership. An entry must go before its bitmap does, because the address serves as the
// identity.
std::map<const Bitmap*, int>& emojiBitmaps() {
  static std::map<const Bitmap*, int> registry;
  return registry;
}

uint64_t fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

Bitmap* bitmapFromPixels(const uint32_t* pixels, int w, int h);

Bitmap* decodeUncached(const uint8_t* bytes, size_t length, int largestSide) {
  // JPEG through libjpeg-turbo: a smaller picture is decoded at a reduced size in a fraction of
  // the full decode. What it does not take (CMYK, damaged files) goes to GDI+.
  DecodedPicture jpeg;
  // The length test comes first so that both marker bytes can be read. Once the JPEG decoder
  // succeeds there is no second attempt: if the DIB section cannot be made, the result is null.
  if (length > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8 && decodeJpeg(bytes, length, largestSide, jpeg)) {
    Bitmap* b = bitmapFromPixels(jpeg.pixels.data(), jpeg.width, jpeg.height);
    if (b) b->scaledDown = jpeg.scaledDown;
    return b;
  }
  IStream* stream = streamOverCopy(bytes, length);
  if (!stream) return nullptr;
  Bitmap* result = nullptr;
  {
    // GDI+ goes on reading from the stream while the picture exists, so this block destroys the
    // picture before the stream is released.
    std::unique_ptr<Gdiplus::Bitmap> picture(Gdiplus::Bitmap::FromStream(stream));
    // FromStream can return an object for data it could not decode, so the status is checked as
    // well as the pointer.
    if (picture && picture->GetLastStatus() == Gdiplus::Ok && picture->GetWidth() > 0) {
      int w = int(picture->GetWidth()), h = int(picture->GetHeight());
      PixelSize target = scaleDownSize(w, h, largestSide);
      bool scaled = target.width != w || target.height != h;
      if (pictureSizeAllowed(w, h, scaled)) {
        if (scaled) {
          Gdiplus::Bitmap small(target.width, target.height, PixelFormat32bppPARGB);
          Gdiplus::Graphics g(&small);
          // Copies the scaled pixels with their alpha as they are, instead of blending them over
          // the new bitmap's contents.
          g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
          g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
          g.DrawImage(picture.get(), 0, 0, target.width, target.height);
          result = bitmapFromGdiplus(small, true);
        } else {
          result = bitmapFromGdiplus(*picture, false);
        }
      }
    }
  }
  stream->Release();
  return result;
}

Bitmap* decodePackEntry(const std::string& fullName) {
  size_t size = 0;
  const uint8_t* p = findAsset(fullName, &size);
  if (!p || size == 0) return nullptr;
  return decodeImage(p, size, true, 0);
}

// Copies the pixels, so the caller keeps its buffer. One memcpy is enough because 32-bit rows need
// no padding: a 24 x 24 picture is 2304 contiguous bytes. The input must already be premultiplied
// and top-down.
Bitmap* bitmapFromPixels(const uint32_t* pixels, int w, int h) {
  uint32_t* bits = nullptr;
  HBITMAP dib = createDib(w, h, &bits);
  if (!dib) return nullptr;
  std::memcpy(bits, pixels, size_t(w) * size_t(h) * 4);
  auto* b = new Bitmap;
  b->handle = dib;
  b->width = w;
  b->height = h;
  return b;
}

// Falls back to the plain S7 picture, which may itself be null, whenever a part is missing or
// unsuitable. Both names then share one bitmap.
Bitmap* composeCrossMarkedAirplane() {
  Bitmap* s7 = getPackBitmap("S7");
  Bitmap* s1 = getPackBitmap("S1");
  Bitmap* s1x = getPackBitmap("S1X");
  if (!s7 || !s1 || !s1x) return s7;
  // The merge is told to handle 24 * 24 = 576 pixels, so each source must have exactly that size
  // before its raw pixels are passed on.
  for (Bitmap* b : {s7, s1, s1x}) {
    if (b->width != 24 || b->height != 24 || !b->pixels()) return s7;
  }
  std::vector<uint32_t> out(24 * 24);
  mergeCrossMark(s7->pixels(), s1->pixels(), s1x->pixels(), out.data(), out.size());
  Bitmap* made = bitmapFromPixels(out.data(), 24, 24);
  return made ? made : s7;
}

}  // namespace

Bitmap::~Bitmap() {
  if (handle) DeleteObject(handle);
}

uint32_t* Bitmap::pixels() const {
  if (!handle) return nullptr;
  DIBSECTION ds{};
  // GetObject fills the whole DIBSECTION only for a DIB section; an ordinary bitmap yields a
  // smaller size and ends up as null here.
  if (GetObjectW(handle, sizeof ds, &ds) != sizeof ds || !ds.dsBm.bmBits || ds.dsBm.bmBitsPixel != 32) return nullptr;
  return static_cast<uint32_t*>(ds.dsBm.bmBits);
}

void deleteBitmap(Bitmap* bitmap) {
  if (!bitmap) return;
  // Unregistered first: a later bitmap could be allocated at the same address and would then be
  // drawn as this emoji.
  emojiBitmaps().erase(bitmap);
  delete bitmap;
}

void startGraphics() {
  if (gdiplusToken) return;
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&gdiplusToken, &input, nullptr);
  if (!sharedDc) sharedDc = CreateCompatibleDC(nullptr);
}

void stopGraphics() {
  // The animated pictures hold GDI+ objects, which must be destroyed before GDI+ shuts down. The
  // DIB sections and the shared DC are plain GDI and stay usable.
  clearAnimatedImages();
  if (gdiplusToken) Gdiplus::GdiplusShutdown(gdiplusToken);
  gdiplusToken = 0;
}

HDC memoryDc() {
  if (!sharedDc) sharedDc = CreateCompatibleDC(nullptr);
  return sharedDc;
}

Bitmap* decodeImage(const uint8_t* bytes, size_t length, bool cache, int largestSide) {
  if (!bytes || length == 0) return nullptr;
  // The key does not include largestSide, so size-limited results are never cached: with
  // largestSide 640 the caller owns the result even when it passed cache as true.
  bool cached = largestSide < 1 && cache;
  DecodeKey key{bytes, length, 0};
  if (cached) {
    // The content is hashed on every cached call, hits included, so even a hit costs time in
    // proportion to the length.
    key.hash = fnv1a(bytes, length);
    auto it = decodeCache().find(key);
    // A stored null is returned too, so bytes that failed to decode are not tried again.
    if (it != decodeCache().end()) return it->second;
  }
  Bitmap* result = decodeUncached(bytes, length, largestSide);
  if (cached) decodeCache()[key] = result;
  return result;
}

Bitmap* decodeFormPicture(const FormValue& value) {
  if (value.kind != FormValue::Binary || !value.data || value.dataLength <= 15) return nullptr;
  if (isIconGraphic(value.data, value.dataLength)) return getPackBitmap("APPICON");
  long start = findPictureStart(value.data, value.dataLength);
  if (start < 0) return nullptr;
  return decodeImage(value.data + start, value.dataLength - size_t(start), true, 0);
}

// Composing S7X calls back into this function for its parts. That works because the result is
// stored only at the end and no iterator is used after the nested calls.
Bitmap* getPackBitmap(std::string_view name) {
  auto& cache = namedCache();
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  std::string n(name);
  Bitmap* result = nullptr;
  if (n == "S7") {
    result = makeAirplaneIcon();
  } else if (n == "S7X") {
    result = composeCrossMarkedAirplane();
  } else if (userIconNumber(n) >= 0) {
    result = decodePackEntry("P:MOBILE_" + n);
    if (!result) result = decodePackEntry("P:" + n);
    // If the copy cannot be made, null replaces the decoded picture and is what gets cached under
    // this name.
    if (result && (result->width != 28 || result->height != 28)) {
      // The 28 x 28 copy lives as long as the cached original that owns it.
      result = result->scaled(28, 28).get();
    }
  } else {
    result = decodePackEntry("P:" + n);
    int code = emojiPictureNumber(n);
    // This registration is what turns later blends of the bitmap into animated emoji drawing.
    if (result && code > 0 && isKnownEmoji(code)) emojiBitmaps()[result] = code;
  }
  cache.emplace(n, result);
  return result;
}

// Only the registered pointer itself matches; a copy from Bitmap::scaled is another object and
// gives 0.
int emojiCodeOfBitmap(const Bitmap* bitmap) {
  auto it = emojiBitmaps().find(bitmap);
  return it == emojiBitmaps().end() ? 0 : it->second;
}

Bitmap* makeAirplaneIcon() {
  size_t size = 0;
  const uint8_t* p = findAsset("P:MOBILE_AIRPLANE", &size);
  if (!p || size == 0) return nullptr;
  IStream* stream = streamOverCopy(p, size);
  if (!stream) return nullptr;
  Bitmap* result = nullptr;
  {
    std::unique_ptr<Gdiplus::Bitmap> picture(Gdiplus::Bitmap::FromStream(stream));
    int w = picture ? int(picture->GetWidth()) : 0, h = picture ? int(picture->GetHeight()) : 0;
    if (picture && picture->GetLastStatus() == Gdiplus::Ok && w > 0 && h > 0 && pictureSizeAllowed(w, h, false)) {
      Gdiplus::Rect all(0, 0, w, h);
      Gdiplus::BitmapData data{};
      Rect box;
      if (picture->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) == Gdiplus::Ok) {
        // Stride counts bytes, while the function takes the row length in 32-bit pixels, hence the
        // division by 4.
        box = visibleIconBox(static_cast<const uint32_t*>(data.Scan0), w, h, data.Stride / 4);
        picture->UnlockBits(&data);
      }
      if (box.width() > 0 && box.height() > 0) {
        Gdiplus::Bitmap icon(24, 24, PixelFormat32bppPARGB);
        Gdiplus::Graphics g(&icon);
        g.Clear(Gdiplus::Color(0, 0, 0, 0));
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        Gdiplus::GraphicsPath clip;
        clip.AddEllipse(0, 0, 24, 24);
        // Drawing is limited to the circle, so the corners keep the transparency set by Clear.
        g.SetClip(&clip);
        // Only the visible box is used, which cuts off empty margins. It is stretched to fill the
        // icon without keeping its proportions: a 48 x 24 box is halved in width only.
        g.DrawImage(picture.get(), Gdiplus::Rect(0, 0, 24, 24), box.left, box.top, box.width(), box.height(),
                    Gdiplus::UnitPixel);
        result = bitmapFromGdiplus(icon, false);
      }
    }
  }
  stream->Release();
  return result;
}

std::shared_ptr<Bitmap> Bitmap::scaled(int w, int h) {
  auto key = std::make_pair(w, h);
  auto found = scaledCopies.find(key);
  if (found != scaledCopies.end()) return found->second;
  // Older large copies go before the new one is made, which limits the memory held here. The
  // products are computed in 64 bits so that big sides cannot overflow.
  if (int64_t(w) * h > kLargeCopyPixels) {
    for (auto it = scaledCopies.begin(); it != scaledCopies.end();) {
      if (int64_t(it->first.first) * it->first.second > kLargeCopyPixels) {
        it = scaledCopies.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::shared_ptr<Bitmap> result;
  uint32_t* src = pixels();
  if (src && w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide && int64_t(w) * h <= kMaxUnscaledPixels) {
    // The high-quality bicubic of resample.h, straight from DIB section to DIB section (GDI+ took
    // tens of milliseconds for a chat picture's row under Wine).
    uint32_t* bits = nullptr;
    if (HBITMAP dib = createDib(w, h, &bits)) {
      resamplePixels(src, width, height, bits, w, h);
      result = std::make_shared<Bitmap>();
      result->handle = dib;
      result->width = w;
      result->height = h;
    }
  }
  // A refused or failed size is stored as null, so asking for it again returns at once.
  scaledCopies[key] = result;
  return result;
}

void blendBitmap(const Bitmap* bitmap, HDC dc, int x, int y, int opacity, bool animate) {
  if (!bitmap || !bitmap->handle) return;
  // Emoji take their own path, which is not given the opacity.
  if (int code = emojiCodeOfBitmap(bitmap)) {
    drawAnimatedEmoji(dc, code, x, y, bitmap->width, bitmap->height, animate);
    return;
  }
  HDC mem = memoryDc();
  HGDIOBJ old = SelectObject(mem, bitmap->handle);
  // Opacity is clamped before the cast to BYTE, where 300 would otherwise wrap to 44.
  BLENDFUNCTION bf{AC_SRC_OVER, 0, BYTE(opacity < 0 ? 0 : opacity > 255 ? 255 : opacity), AC_SRC_ALPHA};
  GdiAlphaBlend(dc, x, y, bitmap->width, bitmap->height, mem, 0, 0, bitmap->width, bitmap->height, bf);
  // The bitmap must leave the shared DC: while selected it cannot be deleted or selected into
  // another DC.
  SelectObject(mem, old);
}

void blendBitmapScaled(Bitmap* bitmap, HDC dc, int x, int y, int width, int height, int opacity, bool animate) {
  if (!bitmap || !bitmap->handle || width < 1 || height < 1) return;
  if (int code = emojiCodeOfBitmap(bitmap)) {
    drawAnimatedEmoji(dc, code, x, y, width, height, animate);
    return;
  }
  // Holds a reference for the whole draw, so the copy survives even if the bitmap's own cache
  // drops it.
  std::shared_ptr<Bitmap> copy;
  const Bitmap* source = bitmap;
  if (width != bitmap->width || height != bitmap->height) {
    copy = bitmap->scaled(width, height);
    // Without a usable copy the original stays the source, and GdiAlphaBlend stretches it to the
    // requested size.
    if (copy && copy->handle) source = copy.get();
  }
  int oldMode = SetStretchBltMode(dc, HALFTONE);
  POINT oldOrigin{};
  SetBrushOrgEx(dc, 0, 0, &oldOrigin);
  HDC mem = memoryDc();
  HGDIOBJ old = SelectObject(mem, source->handle);
  BLENDFUNCTION bf{AC_SRC_OVER, 0, BYTE(opacity < 0 ? 0 : opacity > 255 ? 255 : opacity), AC_SRC_ALPHA};
  GdiAlphaBlend(dc, x, y, width, height, mem, 0, 0, source->width, source->height, bf);
  SelectObject(mem, old);
  SetStretchBltMode(dc, oldMode);
}

HIMAGELIST buildImageList(const std::vector<Bitmap*>& pictures, int cellWidth, int cellHeight) {
  if (cellWidth < 1 || cellHeight < 1) return nullptr;
  // The extra place keeps the initial size above zero for an empty vector.
  HIMAGELIST list = ImageList_Create(cellWidth, cellHeight, ILC_COLOR32, int(pictures.size()) + 1, 4);
  if (!list) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  for (Bitmap* picture : pictures) {
    uint32_t* bits = nullptr;
    HBITMAP cell = createDib(cellWidth, cellHeight, &bits);
    if (!cell) continue;
    // All-zero premultiplied pixels are fully transparent, so a null picture gives an empty cell
    // and a small one gets clear margins.
    std::memset(bits, 0, size_t(cellWidth) * size_t(cellHeight) * 4);
    if (picture && picture->handle && dc) {
      HGDIOBJ old = SelectObject(dc, cell);
      Rect r = cellPlacement(picture->width, picture->height, cellWidth, cellHeight);
      if (picture->width == cellWidth && picture->height == cellHeight) {
        blendBitmap(picture, dc, 0, 0, 255, true);
      } else {
        blendBitmapScaled(picture, dc, r.left, r.top, r.width(), r.height(), 255, true);
      }
      // GDI may batch drawing calls; the flush finishes them before the cell's pixels are used.
      GdiFlush();
      SelectObject(dc, old);
    }
    // The list copies the pixels, so the cell can be deleted right away. It had to be deselected
    // from the DC first.
    ImageList_Add(list, cell, nullptr);
    DeleteObject(cell);
  }
  if (dc) DeleteDC(dc);
  return list;
}

bool saveBitmapPng(HBITMAP bitmap, const std::u16string& path) {
  if (!bitmap) return false;
  CLSID png;
  if (!encoderClsid(L"image/png", &png)) return false;
  std::unique_ptr<Gdiplus::Bitmap> picture(Gdiplus::Bitmap::FromHBITMAP(bitmap, nullptr));
  if (!picture || picture->GetLastStatus() != Gdiplus::Ok) return false;
  // wchar_t has 16 bits on Windows, so each UTF-16 unit is carried over unchanged, surrogate pairs
  // included.
  std::wstring w(path.begin(), path.end());
  return picture->Save(w.c_str(), &png, nullptr) == Gdiplus::Ok;
}

}  // namespace vcl
