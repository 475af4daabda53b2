/*
 * Reads the social page's messages, turns its commands into REST requests and builds the texts and
 * scripts that go back into the page. parseSocialMessage picks the action, and socialRequest looks
 * up an rpc command in kCommands and fills in path, query and body. The id it returns goes into
 * nativeReplyScript, so that the page can match the answer to its call. No state is kept between
 * calls.
 */
#include "social/social_commands.h"

#include <cmath>

#include "base/text.h"
#include "core/service_site.h"
#include "profile/json_text.h"

namespace app {

namespace {

// One page command with its HTTP method and path suffix. The command is compared exactly, case
// included; a command that needs a query also needs a branch in socialRequest.
struct CommandRow {
  const char* command;
  const char* method;
  const char* path;
};

// Path suffixes after "/api/v1/room/"; locate, conversation and wallet take a query.
constexpr CommandRow kCommands[] = {
    {"state", "GET", "friends/state"},
    {"locate", "GET", "friends/locate"},
    {"conversation", "GET", "friends/conversation"},
    {"send", "POST", "friends/send"},
    {"read", "POST", "friends/read"},
    {"clear", "POST", "friends/clear"},
    {"remove", "POST", "friends/remove"},
    {"reportFriend", "POST", "report"},
    {"catalog", "GET", "gifts/catalog"},
    {"wallet", "GET", "gifts/wallet"},
    {"giftSend", "POST", "gifts/send"},
    {"giftLink", "POST", "gifts/link"},
};

// A member as text: strings as they are, numbers in their JSON text form.
std::string textOf(const JsonValue& data, const char* name) { return data.getString(name); }

}  // namespace

SocialMessage parseSocialMessage(std::string_view text) {
  SocialMessage m;
  if (!parseJson(text, m.json) || !m.json.isObject()) {
    // A parse that failed, or gave something other than an object, leaves no partial value behind.
    // A message with an unknown action keeps its JSON.
    m.json = JsonValue{};
    return m;
  }
  const std::string action = m.json.getString("action");
  if (action == "rpc")
    m.action = SocialAction::Rpc;
  else if (action == "chatView")
    m.action = SocialAction::ChatView;
  else if (action == "preview")
    m.action = SocialAction::Preview;
  else if (action == "giftSent")
    m.action = SocialAction::GiftSent;
  else if (action == "close")
    m.action = SocialAction::Close;
  else if (action == "videoEnded")
    m.action = SocialAction::VideoEnded;
  else if (action == "ready")
    m.action = SocialAction::Ready;
  return m;
}

int64_t walletOffset(const JsonValue& data) {
  const JsonValue* v = data.find("offset");
  double n = v && v->isNumber() ? std::trunc(v->number()) : 0;
  // Infinity and NaN are turned away here and give 0, so infinity does not reach the cap below.
  if (!std::isfinite(n) || n < 1) return 0;
  // Compared as double before the cast, so 1e300 gives 1000000 and never reaches an overflowing
  // conversion.
  if (n > double(kMaxWalletOffset)) return kMaxWalletOffset;
  return static_cast<int64_t>(n);
}

SocialRequest socialRequest(const JsonValue& message) {
  SocialRequest r;
  const JsonValue* idValue = message.find("id");
  if (!idValue || !idValue->isNumber()) return r;
  const double id = std::trunc(idValue->number());
  // Written as a negated range so that NaN, which fails every comparison, is refused too. 0.9
  // truncates to 0 and is refused; 10000000.5 passes as 10000000.
  if (!(id >= 1 && id <= double(kMaxSocialCommandId))) return r;
  const JsonValue* data = message.find("data");
  if (!data || !data->isObject()) return r;
  const std::string command = message.getString("command");
  const CommandRow* row = nullptr;
  for (const CommandRow& c : kCommands)
    if (command == c.command) row = &c;
  if (!row) return r;

  // Set only after id, data and command have passed; each return above hands back the default,
  // invalid request.
  r.valid = true;
  r.id = static_cast<int64_t>(id);
  r.command = command;
  r.method = row->method;
  r.path = std::string("/api/v1/room/") + row->path;
  if (command == "locate" || command == "conversation") {
    // Encoding keeps a "&" or "#" inside the peer id from ending the value or starting another
    // parameter.
    r.path += "?peerId=" + net::percentEncode(textOf(*data, "peerId"));
  } else if (command == "wallet") {
    r.path += "?offset=" + std::to_string(walletOffset(*data));
  }
  // The page's data object is passed on whole as the body; a GET keeps an empty one.
  if (r.method == "POST") r.body = jsonStringify(*data);
  if (command == "reportFriend") {
    r.report = true;
    r.peerId = textOf(*data, "peerId");
    // The reportFriend row is a POST, so the body was just filled with the page's data. It is
    // dropped because reportBody makes the real one.
    r.body.clear();
  }
  r.protectCapture = command == "conversation";
  return r;
}

std::string reportBody(std::string_view sessionId, std::string_view peerId, std::string_view description,
                       std::string_view evidenceBase64) {
  std::string body = "{\"sessionId\":" + jsonQuote(sessionId) +
                     ",\"type\":\"user\",\"friendPeerId\":" + jsonQuote(peerId) +
                     ",\"description\":" + jsonQuote(description);
  // The optional member comes last and brings its own comma, so the object stays valid JSON
  // without it.
  if (!evidenceBase64.empty()) body += ",\"evidenceBase64\":" + jsonQuote(evidenceBase64);
  return body + "}";
}

std::string socialReplyText(std::string_view body, bool transportOk) {
  JsonValue parsed;
  // A reply that is not JSON, such as an HTML error page, is replaced by the fixed error and so
  // never enters a script.
  if (transportOk && parseJson(body, parsed)) return jsonStringify(parsed);
  return "{\"ok\":false,\"error\":\"connection-failed\"}";
}

std::string giftLinkTicket(int status, bool jsonOk, const JsonValue& reply) {
  if (status < 200 || status > 299 || !jsonOk || !reply.isObject()) return {};
  // "ok" must be the boolean true; a 1 or the string "true" gives no ticket.
  const JsonValue* ok = reply.find("ok");
  if (!ok || !ok->isBool() || !ok->boolean()) return {};
  const std::string ticket = reply.getString("ticket");
  if (ticket.size() != 43) return {};
  // With these characters alone the ticket can stand in a URL without percent-encoding, as
  // giftLinkUrl relies on.
  for (char c : ticket)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return {};
  return ticket;
}

std::string giftLinkUrl(std::string_view ticket) {
  // The ticket stands after "#", a part of the URL that browsers do not send in the HTTP request.
  return std::string(kServiceSiteUrl) + "/account/#gift=" + std::string(ticket);
}

std::string nativeReplyScript(int64_t id, std::string_view jsonText) {
  // jsonText is inserted unquoted, so the caller must pass valid JSON, such as the result of
  // socialReplyText. Id 7 with {"ok":true} gives window.nativeReply(7,{"ok":true});
  return "window.nativeReply(" + std::to_string(id) + "," + std::string(jsonText) + ");";
}

std::string cancelledReplyScript(int64_t id) {
  return "window.nativeReply(" + std::to_string(id) + ",{ok:true,cancelled:true});";
}

std::string socialOpenScript(std::string_view mode, std::string_view peer, std::string_view name, bool arabic,
                             const JsonValue& catalog) {
  // The strings pass through jsonQuote, so a quote in a friend's name stays inside its literal.
  return "window.socialOpen({mode:" + jsonQuote(mode) + ",peer:" + jsonQuote(peer) + ",name:" + jsonQuote(name) +
         ",language:" + jsonQuote(arabic ? "ar" : "en") + ",catalog:" + jsonStringify(catalog) + "});";
}

bool isSocialViewMode(std::string_view view) {
  return view == "friends" || view == "chat" || view == "wallet" || view == "gifts";
}

bool socialModeProtectsCapture(std::string_view mode) {
  // "conversation" counts here although isSocialViewMode refuses it; wallet and gifts leave this
  // false.
  return mode == "friends" || mode == "chat" || mode == "conversation";
}

}  // namespace app
