/*
 * Turns the profile form into JSON for the embedded editor page, and the page's JSON messages back
 * into an action plus copied values. Both directions index one key table, so a text leaves and
 * returns under the same name. Nothing is kept between calls: the form and password storage belong
 * to the caller, which acts on the returned action.
 */
#include "profile/editor_bridge.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"

namespace app {
namespace {

// The order must follow ProfileForm::texts, since key i is paired with text i; a swap here would
// show one field's text under another's label.
constexpr const char* kPageKeys[kProfileTextCount] = {"realName", "gender",       "birthDate", "nationality",
                                                      "location", "relationship", "work"};

std::string q(std::u16string_view w) { return jsonQuote(utf16ToUtf8(w)); }
const char* boolText(bool b) { return b ? "true" : "false"; }

std::u16string textOf(const JsonValue& obj, std::string_view key) {
  const JsonValue* v = obj.find(key);
  return v && v->isString() ? utf8ToUtf16(v->text()) : std::u16string();
}

}  // namespace

std::string editorRenderModel(const EditorModelInput& in) {
  static const ProfileForm empty;
  const ProfileForm& f = in.form ? *in.form : empty;
  std::string m = "{\"profile\":{";
  for (int i = 0; i < kProfileTextCount; ++i) m += jsonQuote(kPageKeys[i]) + ":" + q(f.texts[i]) + ",";
  m += "\"aboutMe\":" + q(f.aboutMe) + ",\"mood\":" + q(f.mood) + ",\"style\":" + std::to_string(f.style) +
       ",\"social\":[";
  for (int i = 0; i < kSocialLinkCount; ++i) {
    if (i) m += ",";
    m += std::string("{\"enabled\":") + boolText(f.socialOn[i]) + ",\"value\":" + q(f.socialText[i]) + "}";
  }
  char accent[8];
  // Two hex digits per channel make seven characters plus the terminator, exactly the buffer: the
  // default 84, 84, 93 gives #54545D.
  std::snprintf(accent, sizeof accent, "#%02X%02X%02X", in.accentR, in.accentG, in.accentB);
  // walletJson goes in unquoted, so it must already be valid JSON; empty text becomes null, or the
  // object would end in a bare colon.
  m += std::string("],\"hideFromFriends\":") + boolText(f.hideFromFriends) + "},\"premium\":" + boolText(in.premium) +
       ",\"language\":" + (in.arabic ? "\"ar\"" : "\"en\"") + ",\"accent\":" + jsonQuote(accent) +
       ",\"expiry\":" + jsonQuote(in.expiry) + ",\"passwordMode\":" + boolText(in.passwordMode) +
       ",\"giftWallet\":" + (in.walletJson.empty() ? "null" : in.walletJson) + "}";
  return m;
}

EditorAction readEditorMessage(std::string_view text, bool busy, bool premium, ProfileForm& form, PasswordFields& pw) {
  JsonValue msg;
  if (busy || !parseJson(text, msg) || !msg.isObject()) return EditorAction::None;
  const std::string action = msg.getString("action");
  if (action == "editorSnapshotReady") return EditorAction::SnapshotReady;
  if (action == "purchaseInfo") return EditorAction::PurchaseInfo;
  if (action == "close") return EditorAction::Close;
  if (action == "dragWindow") return EditorAction::DragWindow;
  if (action == "openGifts") return EditorAction::OpenGifts;
  if (action == "openPhotos") return EditorAction::OpenPhotos;
  if (action == "pickNameStyle") return premium ? EditorAction::PickNameStyle : EditorAction::None;
  if (action == "savePassword") {
    pw = {textOf(msg, "currentPassword"), textOf(msg, "newPassword"), textOf(msg, "confirmPassword"),
          textOf(msg, "nameCode")};
    return EditorAction::SavePassword;
  }
  if (action != "saveProfile") return EditorAction::None;
  const JsonValue* p = msg.find("profile");
  if (!p || !p->isObject()) return EditorAction::None;
  // A missing or non-string member yields an empty text, so a partial profile clears these fields
  // instead of keeping them.
  for (int i = 0; i < kProfileTextCount; ++i) form.texts[i] = textOf(*p, kPageKeys[i]);
  form.aboutMe = textOf(*p, "aboutMe");
  if (premium) form.mood = textOf(*p, "mood");
  if (const JsonValue* social = p->find("social"); social && social->isArray()) {
    // Surplus items are ignored, and a shorter array leaves the remaining links unchanged.
    for (size_t i = 0; i < social->items().size() && i < static_cast<size_t>(kSocialLinkCount); ++i) {
      form.socialText[i] = textOf(social->items()[i], "value");
      form.socialOn[i] = social->items()[i].getBool("enabled");
    }
  }
  form.hideFromFriends = p->getBool("hideFromFriends");
  return EditorAction::SaveProfile;
}

std::pair<int, int> editorClientSize(int workWidth, int workHeight) {
  // The floor wins over the work area: 1366 by 728 gives 560 by 658, but a width of 200 still
  // gives 280.
  return {std::min(560, std::max(280, workWidth - 24)), std::min(820, std::max(280, workHeight - 70))};
}

}  // namespace app
