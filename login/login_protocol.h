// What the client and the API server exchange to log a user in to a room: the login body, the
// login-info and gate-cancel requests, the reply and how it fills a session, the messages of the
// failure codes and the role ranks. Portable; the facts only Windows knows (device key, the
// user's country) come from the caller or from login_protocol_win32.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "login/session.h"

class JsonValue;

namespace net {
struct Reply;
}

namespace app {

inline constexpr char kLoginPath[] = "/api/v1/room/login";
inline constexpr char kGateCancelPath[] = "/api/v1/room/gate/cancel";

// The members of the login body that come from this machine and its settings.
struct LoginMachineFacts {
  std::string deviceKey;
  std::string privateRejoinSecret;
  std::string networkCountry;  // two upper-case ASCII letters or empty
  bool rejectWarnings = false;
};

// The login body: members 1 to 13 in their fixed order, no white space. The room password goes
// out only for Member and Registered, the name password only for Registered.
std::string buildLoginBody(std::string_view roomKey, std::string_view username, LoginMode mode, int avatar,
                           std::string_view clientId, std::string_view roomSecret, std::string_view nameSecret,
                           std::string_view resumeToken, const LoginMachineFacts& facts);

// The body with "gateRequestId" added as its last member; unchanged for an empty id.
std::string withGateRequestId(std::string_view body, std::string_view gateRequestId);

// {"gateRequestId":...,"roomKey":...,"clientId":...}
std::string gateCancelBody(std::string_view gateRequestId, std::string_view roomKey, std::string_view clientId);

// "/api/v1/room/login-info?roomKey=" and the key percent-encoded.
std::string loginInfoPath(std::string_view roomKey);

// The country member from the ISO 3166 name Windows gives: the first two characters below 128,
// upper-cased; empty unless they are exactly two letters.
std::string networkCountryFromIso(std::u16string_view isoName);

// The rank of a role name (case-sensitive): root 6, master 4, superadmin 3, admin and moderator
// 2, member 1, anything else 0.
int roleRank(std::string_view role);
// A role code ("guest", "member", "master", ...) as the UI shows it: the code itself in English,
// its Arabic name in Arabic (an unknown code stays as it is).
std::u16string roleDisplayName(std::string_view role, bool arabic);

// How the dialog reads a login reply.
enum class LoginOutcome {
  Accepted,     // ok with a JSON body
  GatePending,  // JSON body with the error "gate-pending"
  Failed,       // everything else; the code is the reply's error code
};
LoginOutcome classifyLoginReply(const net::Reply& reply);

// Copies the reply's members into the session: the six strings, "identityKind", "roomId",
// "avatar", "color" and, when "permissions" is an object, the eight flags. Other fields stay.
void fillSessionFromReply(const JsonValue& reply, Session& session);

// The Windows colour of a "#RRGGBB" text; 0 for any other text.
int32_t loginReplyColor(std::string_view text);

// The message of a failed login in the UI language (app::uiLanguage); reply may be null.
std::u16string loginErrorText(std::string_view code, const net::Reply* reply);

// "\nRemaining: N days|hours|minutes" (or the Arabic form) for seconds > 0; empty otherwise.
std::u16string banRemainingText(double seconds, bool arabic);

}  // namespace app
