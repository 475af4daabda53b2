// Assembly of the chat page.
#include "room_chat/chat_page.h"

#include "base/hex.h"
#include "base/text.h"
#include "core/device_identity.h"
#include "room_chat/chat_page_assets.h"

namespace app {

// Builds the HTML the browser chat loads: chatPageRules fills the wheel picture into the style
// rules, and buildChatPage puts policy, rules and script into the pack page. The policy names the
// script by its digest, so the script passed in must be final.
std::string_view chatPageScript() { return kChatPageScript; }

std::string chatPageRules(std::string_view wheelFrameDataUrl) {
  std::string rules(kChatPageRules);
  static constexpr std::string_view kFrame = "@LUCKY_WHEEL_FRAME@";
  if (size_t p = rules.find(kFrame); p != std::string::npos) {
    // The empty data URL keeps the rule well formed when there is no picture.
    rules.replace(p, kFrame.size(), wheelFrameDataUrl.empty() ? std::string_view("data:,") : wheelFrameDataUrl);
  }
  return rules;
}

std::string buildChatPage(std::string_view packPage, std::string_view script, std::string_view rules,
                          std::string_view host) {
  if (packPage.empty()) return {};
  // The digest must cover exactly the bytes between the script tags below; even an added line
  // break would make the browser refuse the script.
  const auto digest = decodeHex(sha256Hex(script));
  if (!digest || digest->size() != 32) return {};
  const std::string hash = base64Encode(digest->data(), digest->size());
  std::string page(packPage);
  if (size_t p = page.find("windows-1256"); p != std::string::npos) page.replace(p, 12, "utf-8");
  const std::string h(host);
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none';script-src 'sha256-" + hash +
      "';script-src-attr 'none';style-src 'unsafe-inline';img-src data: https://" + h + ";media-src data: https://" +
      h + ";connect-src 'none';frame-src 'none';object-src 'none';base-uri 'none';form-action 'none';\">";
  // A policy given in a meta element governs only what follows it, so it goes directly after the
  // opening head tag.
  if (size_t p = page.find("<head>"); p != std::string::npos) page.insert(p + 6, meta);
  if (size_t p = page.find("</body>"); p != std::string::npos) {
    page.insert(p, "<style>" + std::string(rules) + "</style><script>" + std::string(script) + "</script>");
  }
  return page;
}

}  // namespace app
