// The emoji player's Win32 face: players loaded from the pack, frames drawn with GDI+ into the
// centred square of the target box, hooked into the toolkit's emoji drawing.
#include "room_chat/emoji_player_win32.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>
#include <string>

#include "graphics/animated_image.h"
#include "graphics/backdrop_cache_win32.h"
#include "resources/asset_pack.h"
#include "room_chat/emoji_player.h"

namespace app {

namespace {

std::unique_ptr<EmojiPlayer> loadPlayer(int code) {
  size_t webmSize = 0, indexSize = 0;
  const uint8_t* webm = vcl::findAsset("A:E" + std::to_string(code), &webmSize);
  const uint8_t* index = vcl::findAsset("A:D" + std::to_string(code), &indexSize);
  if (!webm || !index) return nullptr;
  return std::make_unique<EmojiPlayer>(webm, webmSize, index, indexSize, makeVp9EmojiDecoder());
}

EmojiPlayerCache& cache() {
  static EmojiPlayerCache players(loadPlayer);
  return players;
}

vcl::BackdropCache& frames() {
  static vcl::BackdropCache scaled;
  return scaled;
}

bool drawFrame(HDC dc, int code, int x, int y, int width, int height, uint32_t now) {
  return drawAnimatedEmoji(dc, code, x, y, width, height, now);
}

}  // namespace

bool drawAnimatedEmoji(HDC dc, int code, int x, int y, int width, int height, uint64_t timeMs) {
  const int side = std::min(width, height);
  if (side <= 0 || !dc) return false;
  EmojiPlayer& player = cache().player(code);
  const int index = player.frameIndexAt(timeMs);
  if (index < 0) return false;
  const int left = x + (width - side) / 2, top = y + (height - side) / 2;
  auto draw = [&](HDC target) {
    const uint8_t* frame = player.frameAt(timeMs);
    if (!frame) return false;
    Gdiplus::Bitmap picture(kEmojiVideoSide, kEmojiVideoSide, kEmojiVideoSide * 4, PixelFormat32bppPARGB,
                            const_cast<BYTE*>(frame));
    Gdiplus::Graphics g(target);
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    return g.DrawImage(&picture, left, top, side, side) == Gdiplus::Ok;
  };
  // A frame once decoded and scaled over a plain background is copied on later paints (every
  // visible emoji is drawn again on each animation tick), without decoding or scaling it again.
  const RECT region{left - 2, top - 2, left + side + 2, top + side + 2};
  return frames().paint(dc, region, vcl::BackdropKey{{}, code, index, 0, 0, double(side), double(side)}, draw) ||
         draw(dc);
}

void clearEmojiPlayers() {
  cache().clear();
  frames().clear();
}

void installEmojiPlayer() {
  vcl::EmojiVideoHooks& hooks = vcl::emojiVideoHooks();
  hooks.drawFrame = drawFrame;
  hooks.clearPlayers = clearEmojiPlayers;
}

}  // namespace app
