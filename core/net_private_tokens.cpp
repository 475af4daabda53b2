/*
 * Keeps private media tokens by session id. A successful login reply supplies them, and the header
 * builder turns a session id and token into request header lines.
 */
#include "core/net_private_tokens.h"

#include "base/secure_wipe.h"
#include "core/net_request.h"

namespace net {

PrivateTokenCache privateTokens;

bool isPrivateToken(std::string_view token) {
  if (token.size() != 43) return false;
  for (char c : token) {
    // This alphabet has no CR or LF, so an accepted token cannot start another header line.
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

void PrivateTokenCache::remember(const std::string& sessionId, std::string_view token) {
  auto it = tokens_.find(sessionId);
  if (it != tokens_.end()) {
    it->second = token;
    return;
  }
  // Only a new session id can evict; a known one was updated above. The entry that comes first in
  // the container's order goes.
  if (tokens_.size() >= kMaxEntries) tokens_.erase(tokens_.begin());
  tokens_.emplace(sessionId, ivra::SecretString(token));
}

// The result points into the cache, not to a copy; null means the session is unknown.
const ivra::SecretString* PrivateTokenCache::find(const std::string& sessionId) const {
  auto it = tokens_.find(sessionId);
  return it == tokens_.end() ? nullptr : &it->second;
}

std::string privateTokenHeaders(std::string_view sessionId, std::string_view token) {
  static constexpr std::string_view kSession = "X-Ivra-Session-Id: ", kToken = "X-Ivra-Private-Token: ", kEnd = "\r\n";
  std::string out;
  // Without a token there are no headers at all, even when a session id is given.
  if (token.empty()) return out;
  // Reserving the full length keeps the string from growing midway and leaving a token copy in
  // freed memory. Each 2 is a line's CRLF.
  out.reserve((sessionId.empty() ? 0 : kSession.size() + sessionId.size() + 2) + kToken.size() + token.size() + 2);
  if (!sessionId.empty()) {
    out += kSession;
    out += sessionId;
    out += kEnd;
  }
  out += kToken;
  out += token;
  out += kEnd;
  return out;
}

void noteLoginReply(const Request& request, PrivateTokenCache& cache) {
  // Only the API server's own login reply may teach tokens: a reply from another host must not
  // decide which token later room requests carry.
  if (!request.forApi || request.path != "/api/v1/room/login" || !request.reply.ok()) return;
  std::string sessionId = request.reply.json.getString("sessionId");
  std::string token = request.reply.json.getString("privateMediaAuthToken");
  if (!sessionId.empty() && isPrivateToken(token)) cache.remember(sessionId, token);
  // The cache holds its own copy, so this one is wiped whether or not it was accepted.
  app::secureWipe(token);
}

}  // namespace net
