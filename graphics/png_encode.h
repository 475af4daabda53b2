// PNG encoding in memory, made for speed rather than size: 8-bit RGB when every pixel is opaque,
// else RGBA (straight alpha), no row filter, the image data in stored (uncompressed) deflate
// blocks. For pictures handed to a browser page at once, where a compressing encoder costs more
// than the bytes it saves. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vcl {

// The PNG of premultiplied BGRA pixels (top-down rows of width); empty for a size outside
// 1..8192 in either direction or an encoding of 16 MiB or more.
std::string encodePngFast(const uint32_t* pixels, int width, int height);

}  // namespace vcl
