/*
 * Identifies a picture by its leading bytes, not by a name or declared type, and embeds it as
 * base64, which grows the data by about a third: 3 MiB becomes 4 MiB.
 */
#include "profile/image_data_url.h"

#include "base/text.h"

namespace app {

std::string imageDataUrl(std::string_view b) {
  if (b.empty() || b.size() > kImageDataUrlMaxBytes) return {};
  const char* type = nullptr;
  if (b.size() > 8 && b.substr(0, 4) == std::string_view("\x89PNG", 4))
    type = "image/png";
  else if (b.size() >= 4 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xD8)
    type = "image/jpeg";
  else if (b.size() >= 7 && b.substr(0, 3) == "GIF")
    type = "image/gif";
  if (!type) return {};
  return std::string("data:") + type + ";base64," + base64Encode(b);
}

}  // namespace app
