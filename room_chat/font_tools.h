// The composer's font tools: the readable-colour test (messages are shown on white), the size
// buttons' steps and where the font panel goes inside the room form.
#pragma once

#include <cstdint>
#include <vector>

namespace app {

// True when the colour (COLORREF 0x00BBGGRR) has a relative luminance of at most 0.85 (defined
// once, with the chat rows that apply it to received messages).
bool isReadableTextColor(uint32_t colorRef);
// The font size after a size button: step 0 gives 10; otherwise size + step within 8..30.
int steppedFontSize(int size, int step);

// The font panel's bounds when it opens: grown to hold every child (with 2 pixels to spare) and
// kept inside the form's client area, never at a negative position.
struct PanelBounds {
  int left = 0, top = 0, width = 0, height = 0;
};
PanelBounds fontPanelBounds(const PanelBounds& panel, const std::vector<PanelBounds>& children, int clientWidth,
                            int clientHeight);

}  // namespace app
