// What an embedded page may load: every request of the page is answered from the page text, the
// asset pack or the view's table of local files, by a fixed table of paths under the virtual
// origin; anything else gets "403 Local content only". Portable: the pack and the file system are
// reached through the two functions of PageSources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace app {

// The fixed virtual host of every embedded page, its origin and the page's own URL.
inline constexpr std::string_view kPageHost = "app.ivra.invalid";
inline constexpr std::string_view kPageOrigin = "https://app.ivra.invalid";
inline constexpr std::string_view kPageUrl = "https://app.ivra.invalid/profile";

// Added by the host to the page document's own headers: the resource filter does not see WebSocket
// connections, so the page gets a second policy that lets it connect to its own origin only.
inline constexpr std::string_view kPageConnectPolicy = "Content-Security-Policy: connect-src 'self'";

struct PageSources {
  // The bytes of a pack entry (valid for the life of the process), or null when absent.
  std::function<const uint8_t*(std::string_view fullName, size_t* size)> findAsset;
  // The whole content of a local file, or nullopt when it cannot be opened or read.
  std::function<std::optional<std::string>(const std::u16string& path)> readFile;
};

struct PageResponse {
  int status = 403;
  std::string reason = "Local content only";
  std::string headers = "Content-Type: text/plain";  // lines joined with CR LF
  // The body: pack bytes (valid for the life of the process) when packBytes is set, else `owned`.
  const uint8_t* packBytes = nullptr;
  size_t packSize = 0;
  std::string owned;
  std::string_view body() const {
    return packBytes ? std::string_view(reinterpret_cast<const char*>(packBytes), packSize) : std::string_view(owned);
  }
};

// url: the whole request URL (no fragment). rangeHeader: the "Range" header's value, empty when
// absent. pageHtml and localFiles (full URL to file path) are the view's own.
PageResponse answerPageRequest(std::string_view url, std::string_view rangeHeader, const std::string& pageHtml,
                               const std::map<std::u16string, std::u16string>& localFiles, const PageSources& sources);

}  // namespace app
