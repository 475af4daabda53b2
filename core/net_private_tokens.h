// The session private tokens the HTTP client learnt from login replies, keyed by session id, each
// held as a secret string (wiped when replaced, dropped or cleared). Used on the UI thread only.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "base/secret_string.h"

namespace net {

struct Request;

// 43 characters, each A-Z, a-z, 0-9, '_' or '-'.
bool isPrivateToken(std::string_view token);

class PrivateTokenCache {
 public:
  static constexpr size_t kMaxEntries = 64;

  PrivateTokenCache() = default;
  PrivateTokenCache(const PrivateTokenCache&) = delete;
  PrivateTokenCache& operator=(const PrivateTokenCache&) = delete;

  // Stores or replaces the token of a session; when full, first drops the smallest session id.
  void remember(const std::string& sessionId, std::string_view token);
  // The token of a session, or null.
  const ivra::SecretString* find(const std::string& sessionId) const;
  size_t size() const { return tokens_.size(); }
  // Wipes and forgets every token (the process is ending).
  void clear() { tokens_.clear(); }

 private:
  std::map<std::string, ivra::SecretString> tokens_;
};

// The request header lines that carry a private token: "X-Ivra-Session-Id: " + session id (only
// when given) and "X-Ivra-Private-Token: " + token, each ending in CR LF; empty without a token.
// Written into a buffer of its final size, so no freed copy of the token is left behind: the
// caller wipes the text once the request holds its own copy.
std::string privateTokenHeaders(std::string_view sessionId, std::string_view token);

// When the finished request was a successful login at the API server, caches the session's token.
void noteLoginReply(const Request& request, PrivateTokenCache& cache);

// The process-wide cache; lives as long as the process.
extern PrivateTokenCache privateTokens;

}  // namespace net
