/*
 * Writes the report as JSON text: rejecting private messages becomes mode 0 and accepting them
 * mode 2, and the token closes the body when there is one.
 */
#include "profile/private_state.h"

#include "base/json.h"

namespace app {

std::string privateStateBody(std::string_view sessionId, bool rejectPrivate, const std::vector<std::string>& tabKeys,
                             std::string_view privateToken, bool rejectWarnings) {
  std::string tabs;
  size_t taken = 0;
  for (const std::string& key : tabKeys) {
    if (taken == kPrivateStateMaxTabs) break;
    if (key.empty() || key == sessionId) continue;
    // Counts kept keys only, so a skipped key uses up no place and leaves no stray comma.
    if (taken++) tabs += ",";
    tabs += jsonQuote(key);
  }
  std::string body = "{\"sessionId\":" + jsonQuote(sessionId) + ",\"mode\":" + (rejectPrivate ? "0" : "2") +
                     ",\"tabs\":[" + tabs + "]";
  if (!privateToken.empty())
    body += std::string(",\"rejectWarnings\":") + (rejectWarnings ? "true" : "false") +
            ",\"authToken\":" + jsonQuote(privateToken);
  return body + "}";
}

}  // namespace app
