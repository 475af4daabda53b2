/*
 * Builds a font's cache key; colour is left out, so fonts differing only in colour share one.
 */
#include "graphics/font.h"

#include <cstdio>

#include "base/text.h"

namespace vcl {

std::string Font::cacheKey() const {
  std::string face = app::utf16ToUtf8(name);
  char tail[96];
  // A default font gives Tahoma|-11|0000|1.
  std::snprintf(tail, sizeof tail, "|%d|%d%d%d%d|%d", height, bold ? 1 : 0, italic ? 1 : 0, underline ? 1 : 0,
                strikeOut ? 1 : 0, charset);
  return face + tail;
}

}  // namespace vcl
