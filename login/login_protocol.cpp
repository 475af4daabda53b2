/*
 * Builds the JSON texts a login sends and interprets what comes back; it opens no connection
 * itself. buildLoginBody makes the request, and withGateRequestId adds the id of a gate request to
 * a finished body. A reply is sorted by classifyLoginReply, copied into the session by
 * fillSessionFromReply, or explained by loginErrorText. The language is a parameter in the smaller
 * text helpers, while loginErrorText takes it from uiLanguage.
 */
#include "login/login_protocol.h"

#include <cmath>

#include "base/json.h"
#include "base/text.h"
#include "core/display_texts.h"
#include "core/error_texts.h"
#include "core/net_reply.h"
#include "resources/language.h"

namespace app {

namespace {

// Expects out to start with "{", so a length of 1 means no member yet and no comma. The value is
// inserted as it is: the caller must pass finished JSON, such as a quoted string, a number or
// true.
void appendMember(std::string& out, std::string_view key, std::string_view quotedValue) {
  if (out.size() > 1) out += ',';
  out += jsonQuote(key);
  out += ':';
  out += quotedValue;
}

bool parsedObject(const net::Reply* reply) { return reply && reply->jsonOk && reply->json.isObject(); }

}  // namespace

std::string buildLoginBody(std::string_view roomKey, std::string_view username, LoginMode mode, int avatar,
                           std::string_view clientId, std::string_view roomSecret, std::string_view nameSecret,
                           std::string_view resumeToken, const LoginMachineFacts& facts) {
  // Text typed for another mode must not be sent. Guest sends both passwords empty, Member the
  // room password alone, Registered both.
  std::string_view password = mode != LoginMode::Guest ? roomSecret : std::string_view();
  std::string_view password2 = mode == LoginMode::Registered ? nameSecret : std::string_view();
  // Checks the length, not the letters; anything but two bytes is sent as an empty string.
  std::string country = facts.networkCountry.size() == 2 ? facts.networkCountry : std::string();
  std::string out = "{";
  appendMember(out, "username", jsonQuote(username));
  appendMember(out, "roomKey", jsonQuote(roomKey));
  appendMember(out, "clientId", jsonQuote(clientId));
  appendMember(out, "deviceKey", jsonQuote(facts.deviceKey));
  appendMember(out, "privateRejoinSecret", jsonQuote(facts.privateRejoinSecret));
  appendMember(out, "clientPlatform", jsonQuote("windows"));
  appendMember(out, "resumeToken", jsonQuote(resumeToken));
  appendMember(out, "password", jsonQuote(password));
  appendMember(out, "password2", jsonQuote(password2));
  appendMember(out, "networkCountry", jsonQuote(country));
  appendMember(out, "mode", std::to_string(loginModeNumber(mode)));
  appendMember(out, "avatar", std::to_string(avatar));
  appendMember(out, "rejectWarnings", facts.rejectWarnings ? "true" : "false");
  out += '}';
  return out;
}

// Works on the text without parsing it: the closing brace is taken off, the member added and the
// brace put back. {"a":1} becomes {"a":1,"gateRequestId":"x"}, and {} gets no comma. An empty id,
// or a body that does not end in a brace, comes back unchanged.
std::string withGateRequestId(std::string_view body, std::string_view gateRequestId) {
  std::string out(body);
  if (gateRequestId.empty() || out.empty() || out.back() != '}') return out;
  out.pop_back();
  if (out.size() > 1) out += ',';
  out += "\"gateRequestId\":";
  out += jsonQuote(gateRequestId);
  out += '}';
  return out;
}

std::string gateCancelBody(std::string_view gateRequestId, std::string_view roomKey, std::string_view clientId) {
  return jsonObject({{"gateRequestId", std::string(gateRequestId)},
                     {"roomKey", std::string(roomKey)},
                     {"clientId", std::string(clientId)}});
}

// The key is encoded because a character such as & or # would otherwise end the parameter early.
std::string loginInfoPath(std::string_view roomKey) {
  return "/api/v1/room/login-info?roomKey=" + net::percentEncode(roomKey);
}

// Takes the first two ASCII characters, in upper case, and accepts them if both are letters: "eg"
// gives "EG" and "USA" gives "US", while "419" and "e" give an empty string.
std::string networkCountryFromIso(std::u16string_view isoName) {
  std::string out;
  for (char16_t c : isoName) {
    if (out.size() >= 2) break;
    if (c >= 128) continue;
    char ch = char(c);
    if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
    out += ch;
  }
  auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (out.size() != 2 || !letter(out[0]) || !letter(out[1])) return {};
  return out;
}

// Higher means more authority. The numbers are for comparing and need not be consecutive: 5 is not
// used, admin and moderator are equal, and guest or an unknown role gives 0.
int roleRank(std::string_view role) {
  if (role == "root") return 6;
  if (role == "master") return 4;
  if (role == "superadmin") return 3;
  if (role == "admin" || role == "moderator") return 2;
  if (role == "member") return 1;
  return 0;
}

// Outside Arabic, or for a role not in the table, the role code itself is the display name.
std::u16string roleDisplayName(std::string_view role, bool arabic) {
  if (arabic) {
    static const struct {
      std::string_view code;
      const char16_t* arabic;
    } names[] = {{"guest", u"زائر"},           {"member", u"عضو"},   {"admin", u"أدمن"}, {"moderator", u"مشرف"},
                 {"superadmin", u"سوبر أدمن"}, {"master", u"ماستر"}, {"root", u"روت"}};
    for (const auto& n : names)
      if (role == n.code) return n.arabic;
  }
  return utf8ToUtf16(role);
}

// Success needs both an ok reply and a JSON object, so an ok reply with an unreadable body counts
// as Failed.
LoginOutcome classifyLoginReply(const net::Reply& reply) {
  bool parsed = reply.jsonOk && reply.json.isObject();
  if (reply.ok() && parsed) return LoginOutcome::Accepted;
  if (parsed && reply.errorCode() == "gate-pending") return LoginOutcome::GatePending;
  return LoginOutcome::Failed;
}

int32_t loginReplyColor(std::string_view text) { return int32_t(parseColor(text, 0)); }

// Leaves the passwords and the login mode alone, since the reply is not read for them;
// draftFromSession needs them later, so they must be set elsewhere.
void fillSessionFromReply(const JsonValue& reply, Session& session) {
  session.sessionId = reply.getString("sessionId");
  session.privateMediaAuthToken = reply.getString("privateMediaAuthToken");
  session.resumeToken = reply.getString("resumeToken");
  session.roomKey = reply.getString("roomKey");
  session.username = reply.getString("username");
  session.role = reply.getString("role");
  session.identityKind = reply.getString("identityKind");
  session.roomId = reply.getInt("roomId");
  session.avatar = reply.getInt("avatar");
  session.color = loginReplyColor(reply.getString("color"));
  const JsonValue* p = reply.find("permissions");
  // Without a permissions object the flags keep the values the session already had.
  if (!p || !p->isObject()) return;
  // Flags allowed by default stay on unless the member says otherwise; the others need a true.
  auto allowedUnlessDenied = [&](std::string_view key) {
    // A missing member allows, but one that is present must be a real true: the number 1 or the
    // string "true" denies.
    const JsonValue* v = p->find(key);
    return !v || (v->isBool() && v->boolean());
  };
  auto grantedOnlyByTrue = [&](std::string_view key) {
    const JsonValue* v = p->find(key);
    return v && v->isBool() && v->boolean();
  };
  session.sendText = allowedUnlessDenied("sendText");
  session.sendPrivate = allowedUnlessDenied("sendPrivate");
  session.sendVoice = allowedUnlessDenied("sendVoice");
  session.sendPublic = allowedUnlessDenied("sendPublic");
  session.sendCamera = allowedUnlessDenied("sendCamera");
  session.clearText = grantedOnlyByTrue("clearText");
  session.sendPhoto = grantedOnlyByTrue("sendPhoto");
  session.manageRoom = grantedOnlyByTrue("manageRoom");
}

std::u16string banRemainingText(double seconds, bool arabic) {
  // Written as a negation so that NaN also gives an empty text, along with zero and negative
  // times.
  if (!(seconds > 0)) return {};
  // Picks the largest unit that fits and rounds up, so the time is not understated: 90 seconds
  // give 2 minutes, 3599 give 60 minutes and 90000 give 2 days.
  double unit = seconds >= 86400 ? 86400 : seconds >= 3600 ? 3600 : 60;
  double n = std::ceil(seconds / unit);
  // Also catches infinity; up to this size a double still holds whole numbers exactly.
  if (n > 1e15) n = 1e15;
  std::u16string out = arabic ? u"\nالمدة المتبقية: " : u"\nRemaining: ";
  out += utf8ToUtf16(jsonNumberText(n));
  if (unit == 86400)
    out += arabic ? u" يوم" : u" days";
  else if (unit == 3600)
    out += arabic ? u" ساعة" : u" hours";
  else
    out += arabic ? u" دقيقة" : u" minutes";
  return out;
}

// Tests the codes from top to bottom and returns at the first match; codes not listed fall through
// to errorText. The reply may be null: it just adds details such as the character, the reason or
// the remaining ban time.
std::u16string loginErrorText(std::string_view code, const net::Reply* reply) {
  const bool arabic = uiLanguage == 1;
  auto pick = [&](std::u16string_view en, std::u16string_view ar) { return std::u16string(arabic ? ar : en); };
  // Empty for a null or unparsed reply, so callers add their detail line when there is text and
  // need no further test.
  auto replyText = [&](std::string_view key) {
    return parsedObject(reply) ? reply->json.getString(key) : std::string();
  };
  auto is = [&](std::initializer_list<std::string_view> codes) {
    for (auto c : codes)
      if (code == c) return true;
    return false;
  };

  if (is({"empty-username"})) return resourceString("UnitLogin_rsErrUN");
  // A name too short is not an invalid one: its own text says what to change.
  if (is({"username-too-short"})) return pick(u"The name is too short.", u"الاسم قصير جدًا.");
  if (is({"invalid-username-character"})) {
    std::u16string text = resourceString("UnitLogin_rsXChr");
    std::string ch = replyText("character");
    if (!ch.empty()) text += u"\n«" + utf8ToUtf16(ch) + u"»";
    return text;
  }
  if (is({"username-too-long"}))
    return pick(u"The name contains more than 30 characters.", u"الاسم يحتوي على أكثر من 30 حرف");
  if (is({"invalid-member-credentials", "invalid-room-password"}))
    return pick(u"Wrong room password.", u"كلمة مرور الغرفة غير صحيحة");
  if (is({"invalid-name-credentials"})) return pick(u"Wrong name password.", u"كلمة مرور الاسم غير صحيحة");
  if (is({"registered-passwords-required", "registered-passwords-mismatch", "member-password-required",
          "root-credentials-or-room-grant-invalid"}))
    return resourceString("UnitMain_rsLBADPWT");
  if (is({"registered-account-required"}))
    return pick(u"This name is protected.\nPlease enter the correct password.",
                u"هذا الاسم محمي\nيرجى ادخال كلمة مرور صحيحة");
  if (is({"room-member-login-required"}))
    return pick(u"This name is a room member.\nUse Member or Registered with the room password.",
                u"هذا الاسم عضو في الغرفة\nادخل من نافذة عضو أو مسجل بكلمة مرور الغرفة");
  if (is({"gate-rejected", "gate-request-expired"}))
    return pick(u"The room moderator did not approve your entry request.",
                u"عذرًا، مشرف الغرفة لم يوافق على طلبك بالدخول للغرفة");
  if (is({"gate-no-masters"}))
    return pick(u"No moderators are available to approve your entry request.",
                u"لا يوجد مشرفون للموافقة على طلب دخولك");
  if (is({"machine-lock-requires-account", "machine-locked-to-another-device", "invalid-client-id"}))
    return pick(u"You cannot enter from this device.", u"غير مسموح لك بالدخول من هذا الجهاز");
  if (is({"room-locked"})) {
    std::u16string text = pick(u"The room is locked.", u"الغرفة مقفلة");
    std::string reason = replyText("reason");
    if (!reason.empty()) text += u"\n" + utf8ToUtf16(reason);
    return text;
  }
  if (is({"user-banned-from-room", "ip-banned-from-room", "client-banned-from-room"})) {
    std::u16string text = pick(u"You are banned from this room.", u"محظور من الدخول");
    // The addition brings its own line break and is empty when no time remains, so it can be
    // appended without a test.
    if (parsedObject(reply)) text += banRemainingText(reply->json.getNumber("banRemainingSeconds"), arabic);
    return text;
  }
  return errorText(code);
}

}  // namespace app
