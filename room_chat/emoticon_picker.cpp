/*
 * Works out the picker's results from plain values and changes the composer text and the settings
 * through the references it is given, without calling any window. pickedCode() turns a cell into a
 * code, with 0 for none, and applyPick() refuses 0, so one can feed the other. Typed characters
 * take a separate path through pickerKeyPress(). The only state kept between calls is in
 * RapidPressCounter, which its owner holds.
 */
#include "room_chat/emoticon_picker.h"

#include <algorithm>

#include "room_chat/chat_rows.h"

namespace app {

namespace {

// Moves each of the three low bytes by percent towards target, rounding down, and drops the top
// byte: 200 towards 255 by 15 gives 20825 / 100 = 208. percent must be within 0..100, since the
// subtraction would otherwise wrap.
uint32_t blend(uint32_t base, uint32_t target, int percent) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t b = (base >> shift) & 0xFF, t = (target >> shift) & 0xFF;
    out |= ((t * uint32_t(percent) + b * uint32_t(100 - percent)) / 100) << shift;
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::u16string emojiToken(int code) {
  std::u16string token = u":";
  for (char c : std::to_string(code)) token += char16_t(c);
  return token + u".";
}

int pickedCode(int cellValue, bool fromMostUsed, const std::vector<int>& mostUsed) {
  if (!fromMostUsed) return cellValue > 0 ? cellValue : 0;
  if (cellValue < kMostUsedCellFirst || cellValue > kMostUsedCellLast) return 0;
  // Cell 301 is entry 0 and cell 305 entry 4, so with only three entries in the list cell 305
  // gives 0.
  const size_t index = size_t(cellValue - kMostUsedCellFirst);
  return index < mostUsed.size() ? mostUsed[index] : 0;
}

bool applyPick(Settings& s, std::u16string& composerText, int code, bool fromMostUsed) {
  if (code <= 0 || countEmojiTokens(composerText) >= kMaxEmojiTokensPerMessage) return false;
  auto& recent = s.recentEmoji;
  // Removing the code before putting it in front keeps it in the list once.
  recent.erase(std::remove(recent.begin(), recent.end(), code), recent.end());
  recent.insert(recent.begin(), code);
  if (recent.size() > size_t(kMaxRecentEmoji)) recent.resize(size_t(kMaxRecentEmoji));
  if (!fromMostUsed) {
    int& count = s.emojiUseCounts[code];
    count = std::min(kMaxEmojiUseCount, count + 1);
  }
  composerText += emojiToken(code);
  return true;
}

int pickerStartTab(int storedTab, bool mostUsedEmpty) {
  if (storedTab >= 0 && storedTab <= 5) return storedTab;
  return mostUsedEmpty ? 1 : 0;
}

void placePicker(const PickerRect& room, int usersPanelWidth, int width, int height, const PickerRect& work, int& x,
                 int& y) {
  x = room.left + 26 + usersPanelWidth;
  if (x + width > work.right) x = work.right - width;
  // The left edge is applied last, so a window wider than the work area keeps its left side in
  // view.
  x = std::max(x, work.left);
  y = std::max(room.bottom - height - 71, work.top);
  if (y + height > work.bottom) y = work.bottom - height;
}

PickerKey pickerKeyPress(std::u16string& text, char16_t c) {
  if (c == 13) return PickerKey::Send;
  if (c == 8) {
    if (!text.empty()) {
      text.pop_back();
      // A high surrogate left at the end was half of the character just deleted, so it goes too.
      if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
    }
    return PickerKey::Edited;
  }
  // Control characters and the Arabic tatweel (U+0640) are dropped, yet the key still counts as
  // Edited.
  if (c < 32 || c == 0x0640) return PickerKey::Edited;
  // A character outside the basic plane comes as two units: both go in or neither does.
  const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
  if (low && (text.empty() || text.back() < 0xD800 || text.back() > 0xDBFF)) return PickerKey::Edited;
  // A high surrogate needs room for its partner as well. At 299 units it is refused, and the low
  // one that follows is then dropped for having no high one before it.
  const size_t room = high ? 2 : 1;
  if (text.size() + room <= kPickerComposerLimit || (low && text.size() <= kPickerComposerLimit)) text += c;
  return PickerKey::Edited;
}

WheelButtonColors wheelButtonColors(std::string_view roomColor, uint32_t fallback) {
  uint32_t base = fallback & 0xFFFFFF;
  if (roomColor.size() == 7 && roomColor[0] == '#') {
    int digits[6];
    bool ok = true;
    // Reading stops at the first bad digit, and the digits are used only when all six were good.
    for (int i = 0; i < 6; ++i) ok = ok && (digits[i] = hexDigit(roomColor[size_t(i) + 1])) >= 0;
    if (ok) {
      const uint32_t r = uint32_t(digits[0] * 16 + digits[1]), g = uint32_t(digits[2] * 16 + digits[3]),
                     b = uint32_t(digits[4] * 16 + digits[5]);
      // Red goes into the low byte, the COLORREF order that fallback also has.
      base = r | (g << 8) | (b << 16);
    }
  }
  const uint32_t r = base & 0xFF, g = (base >> 8) & 0xFF, b = (base >> 16) & 0xFF;
  // Brightness is weighted on a scale up to 255000: pure red gives 76245 and counts as dark, pure
  // green 149685 and counts as light.
  const bool dark = 299 * r + 587 * g + 114 * b < 125000;
  constexpr uint32_t kBlack = 0, kWhite = 0xFFFFFF;
  WheelButtonColors c;
  c.face = dark ? blend(base, kBlack, 10) : blend(base, kWhite, 15);
  c.frame = dark ? blend(base, kWhite, 36) : blend(base, kBlack, 36);
  c.down = blend(base, kBlack, 18);
  c.caption = dark ? kWhite : kBlack;
  return c;
}

int RapidPressCounter::release(uint64_t now, bool leftInside, uint64_t window) {
  if (!leftInside) {
    count = 0;
  } else {
    // The gap is measured from the previous release, not the first: with a window of 1100,
    // releases at 0, 1000 and 2000 count 1, 2, 3, and one at 3200 starts again at 1. Testing now
    // against lastRelease first keeps the unsigned subtraction from wrapping.
    count = count > 0 && now >= lastRelease && now - lastRelease <= window ? count + 1 : 1;
    lastRelease = now;
  }
  return count;
}

}  // namespace app
