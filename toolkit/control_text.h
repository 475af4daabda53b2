// How the controls measure their texts: the font's real extent on Windows, a fixed metric of
// 6 pixels a character elsewhere (portable tests of autosizing and tab layout rely on it).
#pragma once

#include <string_view>

#include "graphics/font.h"

namespace vcl {

// An empty text has width 0 and the font's height.
TextSize controlTextSize(const vcl::Font& font, std::u16string_view text);

}  // namespace vcl
