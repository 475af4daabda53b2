// The emoticons picker's rules: what a pick does to the composer and to the recent and most-used
// lists, which tab opens, where the window goes, what a key typed on the picker does to the
// composer text, and the lucky-wheel button's colours. The window (TFRMEMOTICONS) applies them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace app {

inline constexpr int kMaxEmojiTokensPerMessage = 4;
inline constexpr size_t kPickerComposerLimit = 300;  // UTF-16 units typed through the picker
inline constexpr int kMostUsedCellFirst = 301;       // PN0's cells carry 301..348 in their Tag
inline constexpr int kMostUsedCellLast = 348;

// ":" N "." — the token a pick appends to the composer.
std::u16string emojiToken(int code);

// The code a cell stands for: its own code, or for a most-used cell the entry of mostUsed it
// points at; 0 when it points past the end.
int pickedCode(int cellValue, bool fromMostUsed, const std::vector<int>& mostUsed);

// A pick of code: false (nothing changes) when composerText already holds the token limit.
// Otherwise the code moves to the front of the recent list (cut to 48), its use count grows unless
// it came from the most-used tab, and the token is appended to composerText.
bool applyPick(Settings& s, std::u16string& composerText, int code, bool fromMostUsed);

// The tab the picker opens on: the stored one when 0..5, else 0 with a most-used list, else 1.
int pickerStartTab(int storedTab, bool mostUsedEmpty);

// The picker's top-left: right of the users panel and above the room window's bottom, kept inside
// the work area of the room window's monitor.
struct PickerRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
void placePicker(const PickerRect& roomWindow, int usersPanelWidth, int width, int height, const PickerRect& workArea,
                 int& x, int& y);

// A character typed on the picker, applied to composerText. Returns Send for Enter (the caller
// sends the composer), else Edited (the text may have changed).
enum class PickerKey { Send, Edited };
PickerKey pickerKeyPress(std::u16string& composerText, char16_t c);

// Colours of the lucky-wheel button from the room colour ("#rrggbb"; anything else uses fallback,
// a COLORREF 0x00BBGGRR).
struct WheelButtonColors {
  uint32_t face = 0, frame = 0, down = 0, caption = 0;
};
WheelButtonColors wheelButtonColors(std::string_view roomColor, uint32_t fallback);

// The emoticons button's rapid-press counter: a left release over the button within window ms of
// the previous one counts one more, a later one starts again at 1, any other release resets it.
struct RapidPressCounter {
  int count = 0;
  uint64_t lastRelease = 0;
  int release(uint64_t now, bool leftInside, uint64_t window);
  void reset() { count = 0; }
};
inline constexpr uint64_t kMinRapidPressWindowMs = 1100;
inline constexpr int kMicTonePressCount = 3;  // the third rapid press opens the entry-sound dialog

}  // namespace app
