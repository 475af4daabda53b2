// Animated pictures (emoji GIFs and PNGs) decoded once with all their frames, and the drawing of an
// emoji into a box, animated by the clock.
#pragma once

#include <string_view>

#include "graphics/emoji.h"
#include "graphics/win_handles.h"

struct IStream;
namespace Gdiplus {
class Bitmap;
}

namespace vcl {

struct AnimatedImage {
  IStream* stream = nullptr;         // holds a copy of the bytes; GDI+ reads frames from it
  Gdiplus::Bitmap* image = nullptr;  // all frames
  FrameTiming timing;                // delays, frameCount, totalMs
  Rect box;                          // the content box over every frame
  bool boxReady = false;

  AnimatedImage() = default;
  AnimatedImage(const AnimatedImage&) = delete;
  AnimatedImage& operator=(const AnimatedImage&) = delete;
  ~AnimatedImage();

  int frameAt(uint32_t t) const { return image ? timing.frameAt(t) : 0; }
  void computeBox();
  void selectFrame(int index);
};

// Loads a pack entry with all its frames, or null.
AnimatedImage* loadAnimatedImage(std::string_view fullName);
// The cached picture of "P:E<code>" (null cached too).
AnimatedImage* getAnimatedEmoji(int code);
// Frames of the emoji picture, 0 when it has none.
int emojiFrameCount(int code);
// Empties the animated-picture cache (at graphics shutdown).
void clearAnimatedImages();

// The emoji video player lives with the room (app::drawAnimatedEmoji, app::clearEmojiPlayers);
// it hooks in here so the toolkit does not depend on it. Unset hooks draw and clear nothing.
struct EmojiVideoHooks {
  bool (*drawFrame)(HDC dc, int code, int x, int y, int width, int height, uint32_t now) = nullptr;
  void (*clearPlayers)() = nullptr;
};
EmojiVideoHooks& emojiVideoHooks();

void drawAnimatedEmoji(HDC dc, int code, int x, int y, int width, int height, bool animate);
void drawEmoji(HDC dc, int code, int x, int y, int width, int height, uint32_t now);

}  // namespace vcl
