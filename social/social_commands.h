// The social page's contract: its messages parsed, the table of page commands turned into REST
// requests (paths, query rules, bodies), the reply text handed back to the page and the scripts
// the native side runs in it. Server bodies are re-serialised before they enter a script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"

namespace app {

inline constexpr int64_t kMaxSocialCommandId = 10000000;
inline constexpr int64_t kMaxWalletOffset = 1000000;

enum class SocialAction { Ignored, Ready, Rpc, ChatView, Preview, GiftSent, Close, VideoEnded };

struct SocialMessage {
  SocialAction action = SocialAction::Ignored;
  JsonValue json;  // the whole parsed message
};

// Parses a page message; text that does not parse, or an unknown action, is Ignored.
SocialMessage parseSocialMessage(std::string_view text);

struct SocialRequest {
  bool valid = false;
  int64_t id = 0;
  std::string command;
  std::string method;           // "GET" or "POST"
  std::string path;             // base-relative, with its query
  std::string body;             // compact JSON; empty for GET
  bool report = false;          // reportFriend: the body is made after the dialog (reportBody)
  bool protectCapture = false;  // conversation: the window turns capture protection on
  std::string peerId;           // reportFriend: data.peerId
};

// An "rpc" message turned into its request; invalid (no request, no reply) when the id is outside
// 1..10000000, data is not an object or the command is not in the table.
SocialRequest socialRequest(const JsonValue& message);

// The wallet's offset query value: truncated, 0 below 1, at most 1000000.
int64_t walletOffset(const JsonValue& data);

// The report body after the dialog; evidenceBase64 is left out when empty.
std::string reportBody(std::string_view sessionId, std::string_view peerId, std::string_view description,
                       std::string_view evidenceBase64);

// The text handed to the page for a reply body: the body re-serialised when it parses as JSON
// (whatever the status), else {"ok":false,"error":"connection-failed"}.
std::string socialReplyText(std::string_view body, bool transportOk);

// The giftLink reply: the ticket of a 2xx reply whose JSON has "ok": true, when it is exactly 43
// characters of the URL-safe base64 alphabet; else empty (the link is unavailable).
std::string giftLinkTicket(int status, bool jsonOk, const JsonValue& reply);
// The account page of the service's web site that links the gift with the ticket.
std::string giftLinkUrl(std::string_view ticket);
// What the page is told of a gift link: never the ticket, only whether the browser was opened.
inline constexpr char kGiftLinkOpened[] = "{\"ok\":true}";
inline constexpr char kGiftLinkUnavailable[] = "{\"ok\":false,\"error\":\"gift-link-unavailable\"}";

// "window.nativeReply(<id>,<text>);"
std::string nativeReplyScript(int64_t id, std::string_view jsonText);
// The answer to a cancelled report dialog.
std::string cancelledReplyScript(int64_t id);

// "window.socialOpen({mode:..,peer:..,name:..,language:..,catalog:..});"
std::string socialOpenScript(std::string_view mode, std::string_view peer, std::string_view name, bool arabic,
                             const JsonValue& catalog);

// Modes after a chatView message: only friends, chat, wallet and gifts are taken.
bool isSocialViewMode(std::string_view view);
// Modes whose opening turns capture protection on.
bool socialModeProtectsCapture(std::string_view mode);

}  // namespace app
