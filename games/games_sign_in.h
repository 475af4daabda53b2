// Signing in to official games through the games identity provider: the check of the
// authorisation address before the user's browser opens it, the poll body and what the page is
// told, and the resume of a stored sign-in (portable; the stored token sits behind
// TournamentSessionStore, which the Win32 side keeps protected with the user's key).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/secret_string.h"

namespace app {

// The provider's authorisation endpoint; every address the start step opens begins with it.
inline constexpr char kGamesIdentityAuthPrefix[] = "https://accounts.google.com/o/oauth2/v2/auth?";
inline constexpr char kGamesSignInUnavailable[] = "{\"ok\":false,\"error\":\"tournament-google-unavailable\"}";

// The production check: only against this API base are tokens read, sent or stored. Tests give
// another base so that the token path runs against the stand-in.
struct GamesSignInPolicy {
  std::string productionBase;  // the built-in API base unless a test sets another
  std::string currentBase;     // the HTTP client's base now
  std::string authPrefix = kGamesIdentityAuthPrefix;
  bool production() const { return !productionBase.empty() && productionBase == currentBase; }
};

class TournamentSessionStore {
 public:
  virtual ~TournamentSessionStore() = default;
  virtual ivra::SecretString load() = 0;
  virtual void save(const ivra::SecretString& token) = 0;  // empty deletes
};

// An authorisation address the browser may open: at most 4096 bytes, the provider's prefix, no
// CR, LF, TAB or blank.
bool gamesAuthUrlAcceptable(std::string_view url, std::string_view prefix);

// The start reply's address to open, when the reply is {"ok":true,...} with an acceptable
// "authorizationUrl".
std::optional<std::string> gamesAuthUrlOf(const JsonValue& reply, std::string_view prefix);

// The poll request's body: {"flowId":F,"remember":true} in production, else the page's data.
std::string gamesPollBody(const JsonValue& data, const GamesSignInPolicy& policy);

// What the page receives of a poll reply (never the token); a verified token is stored when the
// production check holds.
std::string gamesPollOutcome(bool success, std::string_view body, const GamesSignInPolicy& policy,
                             TournamentSessionStore& store);

// The stored token to resume with, empty outside production.
ivra::SecretString gamesResumeToken(const GamesSignInPolicy& policy, TournamentSessionStore& store);
// The resume request's body {"refreshToken":R}.
ivra::SecretString gamesResumeBody(const ivra::SecretString& token);
// What the page receives of a resume reply; a rotated or expired token changes the store only
// when it still holds the token that was sent.
std::string gamesResumeOutcome(bool success, std::string_view body, const ivra::SecretString& sent,
                               TournamentSessionStore& store);

}  // namespace app
