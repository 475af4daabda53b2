// A PNG writer for premultiplied BGRA pictures that favours speed over size: the image data is kept
// in stored (uncompressed) deflate blocks, so a 320 x 240 photo is written in about a millisecond
// where GDI+ takes 17-40 ms under Wine. For photos the file is about as large as a compressed one
// (230 KB against 239 KB there); flat pictures come out larger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vcl {

// The PNG of width x height pixels (BGRA premultiplied, top-down rows, 1..8192 each way): 8-bit RGB
// when every pixel is opaque, else 8-bit RGBA with the alpha taken out of the colours. Empty when the
// size is out of range or the file would reach maxBytes.
std::string writeStoredPng(const uint32_t* pixels, int width, int height, size_t maxBytes);

}  // namespace vcl
