/*
 * Checks the emoji artwork and reports each result with its caption through the given report. It
 * starts with the code table, the still pictures and the display sizes, then draws every emoji
 * that has a video into an off-screen bitmap, and ends with the timing of the animated pictures.
 * Loops over the table gather their results into one flag, so a failure names the group and not
 * the code.
 */
#include "room_chat/emoji_resource_checks_win32.h"

#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "graphics/animated_image.h"
#include "graphics/bitmap.h"
#include "graphics/emoji.h"
#include "resources/asset_pack.h"
#include "room_chat/emoji_player_win32.h"

namespace app {

namespace {

bool stillPictureDecodes(int code) {
  const std::string name = "E" + std::to_string(code);
  size_t size = 0;
  if (!vcl::findAsset("P:" + name, &size) || size == 0) return false;
  const vcl::Bitmap* b = vcl::getPackBitmap(name);
  return b && b->width >= 1 && b->height >= 1;
}

// A missing picture counts as 0 frames, so it fails the comparisons with 12 and 1 below.
int frames(int code) {
  const vcl::AnimatedImage* a = vcl::getAnimatedEmoji(code);
  return a ? a->timing.frameCount : 0;
}

}  // namespace

void emojiResourcePresentationChecks(const TestReport& report) {
  auto check = [&](bool pass, const char* caption) { testCheckNoFlush(report, pass, caption); };
  const std::vector<int>& table = vcl::emojiCodeTable();

  // The size is compared first, so the indexed entry is read only from a table long enough to have
  // it.
  check(table.size() == 212 && table[192] == 209 && table.back() == 326 && vcl::isKnownEmoji(211) &&
            vcl::isKnownEmoji(241) && vcl::isKnownEmoji(293) && !vcl::isKnownEmoji(312) && !vcl::findAsset("P:E312"),
        "All five groups include the three added emoji and omit the retired artwork");

  // Starting from the table being non-empty keeps an empty table from passing without one picture
  // tested.
  bool every = !table.empty();
  for (int code : table) every = every && stillPictureDecodes(code);
  check(every, "Every mobile emoji resource decodes from its GIF or PNG bytes");

  check(frames(324) == 12, "Emoji 324 preserves all twelve frames of the remaster");

  bool sizes = vcl::emojiDisplaySize(1) == 52 && vcl::emojiDisplaySize(999) == 0;
  for (int code : table)
    if (code > 192) sizes = sizes && vcl::emojiDisplaySize(code) == (code == 324 ? 96 : 52);
  check(sizes, "Fifth-group sizes match Google, with 324 at 96 pixels");

  bool still = frames(1) == 1 && vcl::hasEmojiAsset(1) && !vcl::hasEmojiAsset(49);
  for (int code : {19, 20, 81})
    still = still && vcl::emojiFrameCount(code) == 1 && vcl::hasEmojiAsset(code) && vcl::emojiDisplaySize(code) == 52;
  check(still, "Approved picker art stays still, with separate 52-pixel animations in messages");

  // Every video drawn offline into a screen-compatible bitmap, seeking back and forth.
  {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's DC, because a new memory DC holds a monochrome bitmap and a bitmap
    // compatible with that would have no colour.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 52, 52);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = dc && bitmap ? SelectObject(dc, bitmap) : nullptr;
    bool drawn = dc && bitmap;
    int withVideo = 0;
    for (int code : table) {
      if (!vcl::hasEmojiAsset(code)) continue;
      ++withVideo;
      // Time goes forward and then back to 50, so stepping on and seeking back are both asked for.
      // After one failed draw the rest are skipped, but the videos are still counted.
      for (uint64_t t : {0, 100, 700, 1300, 50}) drawn = drawn && drawAnimatedEmoji(dc, code, 0, 0, 52, 52, t);
    }
    // The bitmap has to be out of the DC before it can be deleted.
    if (old) SelectObject(dc, old);
    if (bitmap) DeleteObject(bitmap);
    if (dc) DeleteDC(dc);
    // Codes without a video are skipped above, so it is the exact count that makes a lost video
    // fail.
    check(drawn && withVideo == 126, "All 126 compressed animations decode and seek in the offline native renderer");
  }

  {
    const vcl::AnimatedImage* gift = vcl::getAnimatedEmoji(326);
    std::set<int> shown;
    if (gift)
      for (uint32_t t = 0; t < 6000; t += 20) shown.insert(gift->frameAt(t));
    check(gift && shown.size() >= 2 && gift->timing.frameCount > 1 && frames(321) == 1 && frames(323) == 1,
          "GIF frame timing is retained and single-frame exceptions remain identified");
  }
}

}  // namespace app
