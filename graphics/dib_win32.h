// 32-bit top-down DIB sections, the pixel surface every drawing path of the program works on.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vcl {

// A 32-bit top-down DIB section of at least 1 x 1, or null; bits (when given) receives its pixels.
HBITMAP createDib(int width, int height, uint32_t** bits);

}  // namespace vcl
