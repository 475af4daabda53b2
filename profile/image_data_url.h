// Pictures reach the embedded pages only as base64 data URLs of PNG, JPEG or GIF bytes.
#pragma once

#include <string>
#include <string_view>

namespace app {

inline constexpr size_t kImageDataUrlMaxBytes = 8388608;  // 8 MiB

// Empty for an empty or larger body and for bytes that are not PNG, JPEG or GIF.
std::string imageDataUrl(std::string_view bytes);

}  // namespace app
