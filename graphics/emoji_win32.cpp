/*
 * Loads emoji pictures from the asset pack with GDI+, keeps them by code and paints the frame that
 * is due. drawEmoji tries the video hook first and otherwise calls drawAnimatedEmoji, which
 * fetches the picture, measures its content box on first use, works out frame and placement, and
 * paints through the backdrop cache. The picture map, the backdrop cache and the hooks are shared
 * by the whole process; clearAnimatedImages empties the first two and tells the video players to
 * clear as well.
 */
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "graphics/animated_image.h"
#include "graphics/backdrop_cache_win32.h"
#include "graphics/gdiplus_util_win32.h"
#include "resources/asset_pack.h"

namespace vcl {
namespace {

// Owns its pictures through raw pointers. A null entry marks a code whose picture could not be
// loaded.
std::map<int, AnimatedImage*>& animatedCache() {
  static std::map<int, AnimatedImage*> cache;
  return cache;
}

BackdropCache& emojiBackdrops() {
  static BackdropCache cache;
  return cache;
}

}  // namespace

// The hooks may be unset, so callers here test a member before calling it.
EmojiVideoHooks& emojiVideoHooks() {
  static EmojiVideoHooks hooks;
  return hooks;
}

AnimatedImage::~AnimatedImage() {
  // The bitmap goes before the stream, because GDI+ may read from the stream for as long as the
  // bitmap lives.
  delete image;
  if (stream) stream->Release();
}

void AnimatedImage::selectFrame(int index) {
  if (!image || timing.frameCount < 2) return;
  GUID dimension = Gdiplus::FrameDimensionTime;
  image->SelectActiveFrame(&dimension, UINT(index));
}

// Finds one box that covers the visible pixels of all readable frames, so the picture keeps its
// scale and place from frame to frame.
void AnimatedImage::computeBox() {
  // Set before the work, so a picture that cannot be read is not measured again at each paint.
  boxReady = true;
  if (!image) return;
  int w = int(image->GetWidth()), h = int(image->GetHeight());
  Rect grown;
  for (int f = 0; f < timing.frameCount; ++f) {
    if (timing.frameCount > 1) selectFrame(f);
    Gdiplus::Rect all(0, 0, w, h);
    Gdiplus::BitmapData data{};
    if (image->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) != Gdiplus::Ok) continue;
    // Stride is in bytes and growContentBox wants pixels, hence the division by 4.
    growContentBox(grown, static_cast<const uint32_t*>(data.Scan0), w, h, data.Stride / 4);
    image->UnlockBits(&data);
  }
  if (timing.frameCount > 1) selectFrame(0);
  // A picture with no pixel above the alpha limit uses its full size, which avoids an empty box.
  box = grown.right > grown.left ? grown : Rect{0, 0, w, h};
}

AnimatedImage* loadAnimatedImage(std::string_view fullName) {
  size_t size = 0;
  const uint8_t* p = findAsset(fullName, &size);
  if (!p || size == 0) return nullptr;
  auto picture = std::make_unique<AnimatedImage>();
  picture->stream = streamOverCopy(p, size);
  if (!picture->stream) return nullptr;
  picture->image = Gdiplus::Bitmap::FromStream(picture->stream);
  // Returning here also frees the bitmap and the stream through the destructor.
  if (!picture->image || picture->image->GetLastStatus() != Gdiplus::Ok || picture->image->GetWidth() == 0)
    return nullptr;
  GUID dimension = Gdiplus::FrameDimensionTime;
  int frames = int(picture->image->GetFrameCount(&dimension));
  std::vector<uint8_t> property;
  UINT propSize = picture->image->GetPropertyItemSize(PropertyTagFrameDelay);
  if (propSize >= sizeof(Gdiplus::PropertyItem)) {
    // GetPropertyItem writes the header and its data into one block, with value pointing inside
    // it, so the buffer needs the full reported size.
    std::vector<uint8_t> buf(propSize);
    auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buf.data());
    if (picture->image->GetPropertyItem(PropertyTagFrameDelay, propSize, item) == Gdiplus::Ok && item->value) {
      // Limits the copy to what lies between value and the end of the buffer, whatever length the
      // item states.
      size_t avail = propSize - size_t(static_cast<uint8_t*>(item->value) - buf.data());
      size_t len = std::min<size_t>(item->length, avail);
      const uint8_t* v = static_cast<const uint8_t*>(item->value);
      property.assign(v, v + len);
    }
  }
  picture->timing = FrameTiming::fromGifDelays(frames, property.empty() ? nullptr : property.data(), property.size());
  return picture.release();
}

AnimatedImage* getAnimatedEmoji(int code) {
  auto& cache = animatedCache();
  auto it = cache.find(code);
  if (it != cache.end()) return it->second;
  AnimatedImage* picture = loadAnimatedImage("P:E" + std::to_string(code));
  // Failures are stored too, so a missing asset is looked up once until the cache is cleared.
  cache[code] = picture;
  return picture;
}

int emojiFrameCount(int code) {
  AnimatedImage* picture = getAnimatedEmoji(code);
  return picture ? picture->timing.frameCount : 0;
}

// Pointers obtained from getAnimatedEmoji dangle after this. Call it while GDI+ is still running,
// since deleting a bitmap calls into it.
void clearAnimatedImages() {
  for (auto& [code, picture] : animatedCache()) delete picture;
  animatedCache().clear();
  emojiBackdrops().clear();
  if (emojiVideoHooks().clearPlayers) emojiVideoHooks().clearPlayers();
}

void drawAnimatedEmoji(HDC dc, int code, int x, int y, int width, int height, bool animate) {
  AnimatedImage* picture = getAnimatedEmoji(code);
  if (!picture || width <= 0 || height <= 0) return;
  if (!picture->boxReady) picture->computeBox();
  // Codes up to 192 do not animate here, so they get time 0 and stay on their first frame.
  uint32_t t = emojiAnimates(code, animate) ? uint32_t(GetTickCount()) : 0;
  const int frame = picture->timing.frameCount > 1 ? picture->frameAt(t) : 0;
  EmojiPlacement place = placeEmoji(code, animate, t, picture->box.width(), picture->box.height(), x, y, width, height);
  if (place.width <= 0 || place.height <= 0) return;
  auto draw = [&](HDC target) {
    // The active frame is state of the shared bitmap, and computeBox moves it too, so it is set
    // right before drawing.
    if (picture->timing.frameCount > 1) picture->selectFrame(frame);
    Gdiplus::Graphics g(target);
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    g.DrawImage(picture->image,
                Gdiplus::RectF(Gdiplus::REAL(place.x), Gdiplus::REAL(place.y), Gdiplus::REAL(place.width),
                               Gdiplus::REAL(place.height)),
                Gdiplus::REAL(picture->box.left), Gdiplus::REAL(picture->box.top), Gdiplus::REAL(picture->box.width()),
                Gdiplus::REAL(picture->box.height()), Gdiplus::UnitPixel);
    return true;
  };
  // Scaling with GDI+ is the slow part of a page's paint: over a plain background the result is
  // remembered (the placed picture and two pixels around it, where smoothing can reach).
  const RECT region{int(std::floor(place.x)) - 2, int(std::floor(place.y)) - 2,
                    int(std::ceil(place.x + place.width)) + 2, int(std::ceil(place.y + place.height)) + 2};
  // The offsets are relative to x and y, so the same emoji drawn elsewhere on the page gives an
  // equal key.
  const BackdropKey key{{}, code, frame, place.x - x, place.y - y, place.width, place.height};
  // When the cache does not paint, the picture is drawn straight to dc.
  if (!emojiBackdrops().paint(dc, region, key, draw)) draw(dc);
}

void drawEmoji(HDC dc, int code, int x, int y, int width, int height, uint32_t now) {
  // now reaches only the video hook. Without an asset or a hook, or when the hook returns false,
  // the picture is drawn on its own GetTickCount clock.
  if (hasEmojiAsset(code) && emojiVideoHooks().drawFrame &&
      emojiVideoHooks().drawFrame(dc, code, x, y, width, height, now)) {
    return;
  }
  drawAnimatedEmoji(dc, code, x, y, width, height, true);
}

}  // namespace vcl
