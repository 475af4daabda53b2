/*
 * Moves the own profile between three forms: the server's JSON reply, the UTF-16 texts of the
 * editor's controls and the trimmed UTF-8 values of a save. readProfileReply fills the form and
 * collectProfileSave turns the edited form into a ProfileSave. That one result feeds both
 * legacyProfileLength, which measures it, and profileSaveBody, which writes it, so the measured
 * values are the sent ones. The password, header and capability helpers stand apart, and nothing
 * here keeps state between calls.
 */
#include "profile/profile_card.h"

#include "base/text.h"

namespace app {
namespace {

constexpr const char* kTextKeys[kProfileTextCount] = {"realName", "gender",       "birthdate", "birthPlace",
                                                      "livesIn",  "relationship", "work"};

// A number becomes its decimal text, so a revision sent as 12 or as "12" reads the same; a missing
// member or another type gives an empty string.
std::string memberText(const JsonValue& obj, std::string_view key) {
  const JsonValue* v = obj.find(key);
  if (!v) return {};
  if (v->isNumber()) return jsonNumberText(v->number());
  return v->isString() ? v->text() : std::string();
}

std::string trimmedUtf8(std::u16string_view w) { return utf16ToUtf8(trimWide(w)); }

}  // namespace

const char* profileTextKey(int i) { return kTextKeys[i]; }

bool readProfileReply(const JsonValue& root, LoadedProfile& out) {
  const JsonValue* p = root.find("profile");
  if (!p || !p->isObject()) return false;
  // Cleared only after the profile object is found, so a failed read leaves the caller's values as
  // they were.
  out = {};
  out.revision = memberText(root, "profileRevision");
  for (int i = 0; i < kProfileTextCount; ++i) out.form.texts[i] = utf8ToUtf16(p->getString(kTextKeys[i]));
  out.form.aboutMe = aboutMeForEdit(p->getString("aboutMe"));
  out.form.mood = utf8ToUtf16(p->getString("mood"));
  out.form.style = jsonNumberToInt(p->getNumber("style"));
  out.form.hideFromFriends = p->getBool("hideFromFriends");
  // Points into root and is not a copy: the wallet is valid only as long as the reply that holds
  // it.
  if (const JsonValue* w = p->find("giftWallet")) out.wallet = w;
  const JsonValue* social = p->find("social");
  for (int i = 0; i < kSocialLinkCount; ++i) {
    // Links are matched by position; a missing or short array leaves the remaining entries off and
    // empty.
    const JsonValue* e = social && social->isArray() && static_cast<size_t>(i) < social->items().size()
                             ? &social->items()[static_cast<size_t>(i)]
                             : nullptr;
    out.form.socialOn[i] = e && e->getBool("enabled");
    out.form.socialText[i] = e ? utf8ToUtf16(displaySocialLink(i, e->getString("value"))) : std::u16string();
  }
  out.expiry = formatExpiryDate(root.getString("expiresAt"));
  return true;
}

ProfileSave collectProfileSave(const ProfileForm& form, bool premium) {
  ProfileSave s;
  for (int i = 0; i < kProfileTextCount; ++i) s.texts[i] = trimmedUtf8(form.texts[i]);
  s.aboutMe = trimmedUtf8(form.aboutMe);
  // The memo's CR LF becomes LF here, before measuring and sending, so both see the same line
  // breaks.
  replaceAll(s.aboutMe, "\r\n", "\n");
  if (premium) {
    s.mood = trimmedUtf8(form.mood);
    s.style = form.style;
  }
  for (int i = 0; i < kSocialLinkCount; ++i) {
    s.socialOn[i] = form.socialOn[i];
    s.socialStored[i] = storeSocialLink(i, utf16ToUtf8(form.socialText[i]));
  }
  s.hideFromFriends = form.hideFromFriends;
  return s;
}

// Builds the record as text just to measure it. Separators count too: a text "abc" takes 5 units
// with its "^;", and a line break takes 3 as "_Cf" instead of 1.
size_t legacyProfileLength(const ProfileSave& s) {
  std::string t = "CMPFI";
  for (const std::string& v : s.texts) t += v + "^;";
  std::string about = s.aboutMe;
  replaceAll(about, "\n", "_Cf");
  t += about + "\xE2\x80\x93\xC2\xAB:";
  for (int i = 0; i < kSocialLinkCount; ++i) {
    if (i) t += "~";
    t += (s.socialOn[i] ? "-" : "+") + s.socialStored[i];
  }
  t += "^;-^;" + s.mood + "\xC2\xBB" + std::to_string(s.style) + "\xC2\xBB";
  // The limit is in UTF-16 units, so the UTF-8 text is converted first: an Arabic letter is 2
  // bytes but counts 1.
  return utf8ToUtf16(t).size();
}

std::string profileSaveBody(std::string_view sessionId, std::string_view revision, const ProfileSave& s) {
  std::string b = "{\"sessionId\":" + jsonQuote(sessionId);
  // An unknown revision is left out of the body, not sent as an empty text.
  if (!revision.empty()) b += ",\"profileRevision\":" + jsonQuote(revision);
  b += ",\"profile\":{";
  for (int i = 0; i < kProfileTextCount; ++i) b += jsonQuote(kTextKeys[i]) + ":" + jsonQuote(s.texts[i]) + ",";
  b += "\"aboutMe\":" + jsonQuote(s.aboutMe) + ",\"mood\":" + jsonQuote(s.mood) +
       ",\"style\":" + std::to_string(s.style) + ",\"social\":[";
  for (int i = 0; i < kSocialLinkCount; ++i) {
    if (i) b += ",";
    b += std::string("{\"enabled\":") + (s.socialOn[i] ? "true" : "false") +
         ",\"value\":" + jsonQuote(s.socialStored[i]) + "}";
  }
  b += std::string("],\"hideFromFriends\":") + (s.hideFromFriends ? "true" : "false") + "}}";
  return b;
}

std::string checkPasswordChange(std::u16string_view current, std::u16string_view code, std::u16string_view fresh,
                                std::u16string_view confirm) {
  if (current.empty()) return "invalid-current-password";
  if (code.empty()) return "name-code-required";
  // Counted in UTF-16 units: 5 is refused, 6 passes. The confirmation is then compared exactly,
  // case and spaces included.
  if (fresh.size() <= 5) return "new-password-too-short";
  if (fresh != confirm) return "password-confirmation-mismatch";
  return {};
}

std::string passwordChangeBody(std::string_view sessionId, std::u16string_view current, std::u16string_view fresh,
                               std::u16string_view confirm, std::u16string_view code) {
  return jsonObject({{"sessionId", std::string(sessionId)},
                     {"currentPassword", utf16ToUtf8(current)},
                     {"newPassword", utf16ToUtf8(fresh)},
                     {"confirmPassword", utf16ToUtf8(confirm)},
                     {"nameCode", utf16ToUtf8(code)}});
}

std::string profileHeaders(std::string_view sessionId, std::string_view privateToken) {
  return "X-Ivra-Session-Id: " + std::string(sessionId) + "\r\nX-Ivra-Private-Token: " + std::string(privateToken) +
         "\r\n";
}

std::string ownProfilePath(std::string_view sessionId) {
  // The own session id is also the own user id, so it fills both parameters.
  const std::string id = net::percentEncode(sessionId);
  return "/api/v1/room/user/profile?sessionId=" + id + "&userId=" + id;
}

std::array<bool, kPermissionCount> readCapabilities(const JsonValue* c) {
  // Everything starts as false, so a null or non-object argument grants nothing.
  std::array<bool, kPermissionCount> f{};
  if (!c || !c->isObject()) return f;
  static const char* const keys[] = {"canDeviceBan", "canMute",  "canKick",     "canVoice",   "canClearText",
                                     "canPublic",    "canUnban", "canLoginLog", "canAccounts"};
  for (int i = 0; i < 9; ++i) f[static_cast<size_t>(i)] = c->getBool(keys[i]);
  const JsonValue* roles = c->find("canManageRoles");
  static const char* const roleKeys[] = {"member", "admin", "superadmin", "master"};
  // The four roles fill entries 9 to 12; without a canManageRoles member they stay false.
  for (int i = 0; i < 4; ++i) f[static_cast<size_t>(9 + i)] = roles && roles->getBool(roleKeys[i]);
  // With canAdminLog alone, entries 7 and 14 are set; with canLoginLog alone, just 7.
  f[7] = f[7] || c->getBool("canAdminLog");  // "Log" covers both logs
  f[13] = c->getBool("canEditSettings");
  f[14] = c->getBool("canAdminLog");
  return f;
}

}  // namespace app
