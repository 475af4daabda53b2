/*
 * Decides what passes between the games page, the server and the stored sign-in token. The caller
 * fetches the replies; the functions here build request bodies and turn replies into the text the
 * page gets. Poll replies can put a token into the store, and resume replies can replace or delete
 * it. Tokens travel as SecretString, and parsed replies are wiped when they go out of scope.
 */
#include "games/games_sign_in.h"

#include "profile/json_text.h"

namespace app {
namespace {

bool okTrue(const JsonValue& v) {
  const JsonValue* ok = v.find("ok");
  return ok && ok->isBool() && ok->boolean();
}

bool flagTrue(const JsonValue& v, std::string_view name) {
  const JsonValue* f = v.find(name);
  return f && f->isBool() && f->boolean();
}

// A parsed reply holds the token in its string values; wiped before it goes.
struct WipedJson {
  JsonValue value;
  bool parsed = false;
  // value must stay declared before parsed: members are initialised in declaration order, and the
  // initialiser of parsed fills value.
  explicit WipedJson(std::string_view body) : parsed(!body.empty() && parseJson(body, value)) {}
  ~WipedJson() { secureWipe(value); }
};

}  // namespace

bool gamesAuthUrlAcceptable(std::string_view url, std::string_view prefix) {
  // An empty prefix is refused because every address would begin with it.
  if (url.size() > 4096 || prefix.empty() || url.substr(0, prefix.size()) != prefix) return false;
  return url.find_first_of("\r\n\t ") == std::string_view::npos;
}

std::optional<std::string> gamesAuthUrlOf(const JsonValue& reply, std::string_view prefix) {
  if (!okTrue(reply)) return std::nullopt;
  const JsonValue* url = reply.find("authorizationUrl");
  if (!url || !url->isString() || !gamesAuthUrlAcceptable(url->text(), prefix)) return std::nullopt;
  return url->text();
}

std::string gamesPollBody(const JsonValue& data, const GamesSignInPolicy& policy) {
  if (!policy.production()) return jsonStringify(data);
  // Rebuilt from flowId alone, so other fields the page put in its data do not reach the server in
  // production.
  return "{\"flowId\":" + jsonQuote(data.getString("flowId")) + ",\"remember\":true}";
}

std::string gamesPollOutcome(bool success, std::string_view body, const GamesSignInPolicy& policy,
                             TournamentSessionStore& store) {
  WipedJson reply(body);
  if (!reply.parsed) return "{\"ok\":false,\"error\":\"games-connection\"}";
  if (!success || !okTrue(reply.value)) return jsonStringify(reply.value);
  const std::string status = reply.value.getString("status");
  const JsonValue* token = reply.value.find("refreshToken");
  if (status == "verified" && token && token->isString() && !token->text().empty() && policy.production())
    store.save(ivra::SecretString(token->text()));
  // Built from the status alone, so a token in the reply stays out of the page's text.
  return "{\"ok\":true,\"status\":" + jsonQuote(status) + "}";
}

ivra::SecretString gamesResumeToken(const GamesSignInPolicy& policy, TournamentSessionStore& store) {
  if (!policy.production()) return {};
  return store.load();
}

ivra::SecretString gamesResumeBody(const ivra::SecretString& token) {
  return ivra::SecretString("{\"refreshToken\":" + jsonQuote(token.view()) + "}");
}

std::string gamesResumeOutcome(bool success, std::string_view body, const ivra::SecretString& sent,
                               TournamentSessionStore& store) {
  WipedJson reply(body);
  if (!success || !reply.parsed || !okTrue(reply.value)) return kGamesSignInUnavailable;
  if (flagTrue(reply.value, "linked")) {
    const JsonValue* fresh = reply.value.find("refreshToken");
    // The store may have changed while the request ran. If A was sent, a new sign-in stored B and
    // the reply brings A2, the store no longer equals A and B stays.
    if (fresh && fresh->isString() && !fresh->text().empty() && !(sent == fresh->text()) && store.load() == sent.view())
      store.save(ivra::SecretString(fresh->text()));
    return "{\"ok\":true,\"linked\":true}";
  }
  // Saving an empty token deletes the stored one.
  if (flagTrue(reply.value, "expired") && store.load() == sent.view()) store.save(ivra::SecretString());
  return "{\"ok\":true,\"linked\":false}";
}

}  // namespace app
