/*
 * Turns plain facts about the session, the selected user, the microphone and the conversation into
 * lists of item rules, without touching a window. Each menu function builds a fresh list from its
 * arguments alone, so the caller has to call it again whenever the facts change. The rules lean on
 * unset fields: whatever a function leaves out stays on the item from before, which is why items
 * that must be hidden get an explicit false. The rest are small helpers for saved texts, the
 * ignore list, saved conversations and counted presses; only the press counter keeps state between
 * calls.
 */
#include "room_state/room_menus.h"

#include <algorithm>

#include "base/text.h"
#include "login/login_protocol.h"

namespace app {

namespace {

// Sets visibility alone; enabled, checked and caption stay unset and so leave the item untouched.
MenuItemRule show(std::string name, bool visible) {
  MenuItemRule r;
  r.name = std::move(name);
  r.visible = visible;
  return r;
}

MenuItemRule enable(std::string name, bool enabled) {
  MenuItemRule r;
  r.name = std::move(name);
  r.enabled = enabled;
  return r;
}

// An empty kind, meaning no identity, is false here too.
bool paidIdentity(const std::string& kind) { return kind == "protected" || kind == "premium"; }

struct Caption {
  const char* item;
  const char16_t* english;
  const char16_t* arabic;
};

// The captions the room adds in code. The airplane status keeps its one label ("on a plane") in
// both languages, as the mobile client shows it.
constexpr Caption kCaptions[] = {
    {"IvraStatusCar", u"Car", u"سيارة"},
    {"IvraStatusAirplane", u"بطيارة", u"بطيارة"},
    {"IvraMyProfile", u"My Profile", u"ملفي"},
    {"IvraEditMyProfile", u"Edit My Profile", u"تعديل ملفي"},
    {"IvraFriends", u"My friends", u"أصدقائي"},
    {"IvraCustomerAccount", u"My account", u"حسابي"},
    {"IvraGift", u"Send a gift", u"إرسال هدية"},
    {"IvraEditAccount", u"Edit account", u"تعديل الحساب"},
    {"mnuChangePW", u"Change room account password", u"تغيير كلمة مرور اللون"},
    {"LowerAllHandsButSelected1", u"Lower all except this microphone", u"سحب من الجميع إلا هذا المايك"},
    {"IvraSecurityCode", u"Security code", u"رمز الأمان"},
    {"mnuSendPic", u"Send Picture", u"إرسال صورة"},
};

}  // namespace

// Returns the first match. The pointer leads into rules and dies when that vector grows or is
// destroyed.
const MenuItemRule* findRule(const MenuRules& rules, std::string_view name) {
  for (const MenuItemRule& r : rules)
    if (r.name == name) return &r;
  return nullptr;
}

int statusOfMenuItem(std::string_view item) {
  struct Row {
    const char* user;
    const char* options;
    int code;
  };
  // Each status has two item names, one per menu, and either gives the same code: "Lunch1" and
  // "Eating1" both give 4. The 1 and 2 endings follow no fixed side, so copy names exactly.
  static constexpr Row kRows[] = {{"Available2", "Available1", 0},
                                  {"Away2", "Away1", 1},
                                  {"Busy2", "Busy1", 2},
                                  {"Phone1", "Phone2", 3},
                                  {"Lunch1", "Eating1", 4},
                                  {"Sleeping1", "Sleeping2", 5},
                                  {"IvraStatusCar", "IvraStatusCar", 6},
                                  {"IvraStatusAirplane", "IvraStatusAirplane", 7}};
  for (const Row& r : kRows)
    if (item == r.user || item == r.options) return r.code;
  // 0 is a real status, so an unknown item needs a negative answer.
  return -1;
}

const std::vector<std::string>& statusMenuPictures() {
  static const std::vector<std::string> pictures = {"S6", "S7", "S1", "S2", "S3", "S4", "S5"};
  return pictures;
}

// Any language other than 1 gets the English text. An item missing from the table gives an empty
// caption.
std::u16string addedItemCaption(std::string_view item, int language) {
  for (const Caption& c : kCaptions)
    if (item == c.item) return language == 1 ? c.arabic : c.english;
  return {};
}

MenuRules userMenuRules(const UserMenuFacts& f) {
  const RoomUser* sel = f.selected;
  const bool self = sel && sel->id == f.session.sessionId;
  // True only with a selection, so the lines below may dereference sel wherever other has been
  // tested first. With nobody selected both self and other are false.
  const bool other = sel && !self;
  const int rank = roleRank(f.session.role);
  const bool identity = !f.session.identityKind.empty();
  // What the own user may do to the selected one: the user's own answer when the server gave it,
  // else the window's rights once they arrived.
  auto target = [&](bool userValue, bool windowValue) {
    // The server's answer for this user wins in both directions: if it denies a kick, the item is
    // hidden even when the window's rights allow one.
    if (!sel) return false;
    return sel->hasTargetActions ? userValue : (f.caps.received && windowValue);
  };
  const bool kick = canKick(f.session, sel);

  MenuRules r;
  r.push_back(show("Status2", self));
  r.push_back(show("IvraFriends", self && identity));
  // Both sides need an identity, the sender as well as the receiver.
  r.push_back(show("IvraGift", other && identity && !sel->identityKind.empty()));
  for (const char* name : {"PrivateChat1", "N1"}) r.push_back(show(name, other));
  MenuItemRule name = show("mnuName", other);
  MenuItemRule ignore = show("mnuIgnore", other);
  // Caption and check mark are set only for another user; otherwise the items are hidden and their
  // old values do not show.
  if (other) {
    name.caption = sel->displayName + u",";
    ignore.checked = f.selectedIgnored;
  }
  r.push_back(std::move(name));
  r.push_back(std::move(ignore));
  r.push_back(show("mnuViewWebCam", other && sel->cameraPublishing));
  r.push_back(show("ViewProfile1", sel && !sel->identityKind.empty()));
  r.push_back(show("N2", other && rank >= 2));
  r.push_back(show("AdminMenu1", rank >= 2));
  // The sel test must stand before target, because the arguments read sel before target can make
  // its own null check.
  r.push_back(show("mnuKick", kick && sel && target(sel->canKick, f.caps.canKick)));
  r.push_back(show("BanMachine1", kick && sel && target(sel->canDeviceBan, f.caps.canDeviceBan)));
  r.push_back(show("Silent1", kick && sel && target(sel->canMute, f.caps.canMute)));
  // One of the four letters anywhere in the flags is enough.
  const bool mutedFlags = sel && sel->sourceFlags.find_first_of("VPWT") != std::string::npos;
  r.push_back(show("UnMuteUser1", mutedFlags && canUnmute(f.caps, sel)));
  r.push_back(show("Mute1", true));

  const VoiceState& v = f.voice;
  // All microphone items below depend on this, so they disappear while a transition is running.
  const bool manage = v.available && v.canManage && !v.transition;
  // The empty test keeps a free microphone from matching a user whose id is empty.
  const bool holder = sel && !v.holderId.empty() && v.holderId == sel->id;
  const bool queued = sel && v.inQueue(sel->id);
  const bool shared = sel && v.inDuplex(sel->id);
  // A holder with two users queued and nobody in duplex makes 3.
  const size_t speakers = (v.holderId.empty() ? 0 : 1) + v.queue.size() + v.duplex.size();
  r.push_back(show("UpdateMicTime1", manage && holder));
  r.push_back(show("UnlimitedMicTime1", manage && holder && !v.unlimited));
  r.push_back(show("LowerHand1", manage && (holder || queued || shared)));
  r.push_back(show("LowerAllHandsButMe1", false));
  // Needs more than one speaker, since a selected user who is alone leaves nobody else to lower.
  MenuItemRule lowerOthers = show("LowerAllHandsButSelected1", manage && (holder || queued || shared) && speakers > 1);
  lowerOthers.caption = addedItemCaption("LowerAllHandsButSelected1", f.language);
  r.push_back(std::move(lowerOthers));
  r.push_back(show("GiveMicToSelectedUser1", manage && queued));
  // Requires a holder to join and fewer than 9 in duplex: with 8 the item shows, with 9 it is
  // hidden.
  r.push_back(show("DuplexTalk1", manage && queued && !v.holderId.empty() && v.duplex.size() < 9));

  r.push_back(
      show("SendWarning1", other && rank >= 2 && canWarn(f.session, sel) && (!sel->hasTargetActions || sel->canWarn)));
  for (const char* hidden : {"ClearTheTextChat1", "BroadcastMessage1"}) r.push_back(show(hidden, false));
  MenuItemRule manageItem = show("Manage1", false);
  // Enabling is computed although the item is hidden, so its state is right if something else
  // shows it.
  manageItem.enabled = f.session.manageRoom || ownRank(f.session) >= 4;
  r.push_back(std::move(manageItem));
  r.push_back(show("SendVote1", rank >= 2));
  r.push_back(show("GetUsersInfo1", rank >= 2 && sel));
  // The selected user's room account in the account editor (the server decides who may).
  r.push_back(show("IvraEditAccount", other && rank >= 2));
  return r;
}

MenuRules optionsMenuRules(const Session& s, int language) {
  const bool identity = !s.identityKind.empty();
  MenuRules r;
  for (const char* name : {"IvraMyProfile", "IvraEditMyProfile", "IvraFriends"}) r.push_back(show(name, identity));
  r.push_back(show("IvraCustomerAccount", paidIdentity(s.identityKind)));
  // Those options live in the own-profile window.
  for (const char* name : {"MenuItem17", "mnuNoSoundAlerts", "ShowRoomNotices1", "MnuNoSoundWTalk"})
    r.push_back(show(name, false));
  // Needs a login mode of at least 1; guest and root are left out whatever the mode.
  MenuItemRule password =
      show("mnuChangePW", static_cast<int>(s.loginMode) >= 1 && s.role != "guest" && s.role != "root");
  password.caption = addedItemCaption("mnuChangePW", language);
  r.push_back(std::move(password));
  return r;
}

MenuRules composerMenuRules(const ComposerMenuFacts& f) {
  MenuRules r;
  r.push_back(enable("Cut1", f.hasSelection && !f.readOnly));
  r.push_back(enable("Copy1", f.hasSelection));
  // Depends on read-only alone; the clipboard is not consulted.
  r.push_back(enable("Paste1", !f.readOnly));
  r.push_back(enable("Delete1", f.hasSelection && !f.readOnly));
  // Shared by separator and item, so no stray separator remains when pictures cannot be sent.
  const bool picture = f.sendPhoto && f.publicCurrent;
  r.push_back(show("mnuSendPicSep", picture));
  r.push_back(show("mnuSendPic", picture));
  return r;
}

MenuRules chatMenuRules(const ConversationMenuFacts& f) {
  MenuRules r;
  MenuItemRule pause;
  pause.name = "MenuItem8";
  pause.checked = f.paused;
  r.push_back(std::move(pause));
  r.push_back(enable("mnuCopyChat", f.hasSelection));
  r.push_back(show("mnuClearTAll", f.clearText && !f.privateCurrent));
  r.push_back(show("N6", f.privateCurrent));
  r.push_back(show("CloseConversation1", f.privateCurrent));
  // Two tabs are needed because the current one is itself private and does not count as another.
  r.push_back(show("Closeotherconversations1", f.privateCurrent && f.privateTabs >= 2));
  return r;
}

MenuRules privateMenuRules(const ConversationMenuFacts& f) {
  MenuRules r;
  r.push_back(show("IvraSecurityCode", f.privateCurrent && f.privateSession));
  r.push_back(show("MenuItem34", f.privateCurrent));
  // Shows when a private tab other than the current one exists. One tab that is current hides it;
  // one tab while the public room is current shows it.
  r.push_back(show("MenuItem35", f.privateTabs >= 2 || (f.privateTabs == 1 && !f.privateCurrent)));
  return r;
}

MenuRules moderatorButtonRules(const Session& s, const RoomUser* selected) {
  const bool shown = roleRank(s.role) > 1;
  const bool kick = canKick(s, selected);
  MenuRules r;
  // Passing nullopt leaves the button's enabling as it was, while visibility is still set.
  auto button = [&](const char* name, std::optional<bool> enabled) {
    MenuItemRule b = show(name, shown);
    b.enabled = enabled;
    r.push_back(std::move(b));
  };
  button("btnQ1", kick);
  button("btnQ2", kick);
  button("btnQ3", selected != nullptr);
  button("btnQ4", s.clearText);
  button("btnQ5", true);
  button("btnQ6", std::nullopt);  // its enabling follows the join requests
  MenuItemRule settings = show("btnSettings", s.manageRoom || roleRank(s.role) > 3);
  settings.enabled = settings.visible;
  r.push_back(std::move(settings));
  return r;
}

std::u16string savedTextCaption(std::u16string_view text) {
  std::u16string caption(text);
  // Replacement is one unit for one, so CR LF becomes two spaces and the length stays the same.
  std::replace(caption.begin(), caption.end(), u'\n', u' ');
  std::replace(caption.begin(), caption.end(), u'\r', u' ');
  constexpr size_t kShown = 40;
  // Exactly 40 units still fit uncut. 45 units become 40 plus the dots, 43 in all, or 42 when the
  // cut would split a pair.
  if (caption.size() <= kShown) return caption;
  size_t cut = kShown;
  const char16_t last = caption[cut - 1];
  if (last >= 0xD800 && last <= 0xDBFF) --cut;  // keep a surrogate pair whole
  caption.resize(cut);
  return caption + u"...";
}

int savedTextForKey(unsigned vk, bool ctrl, bool alt) {
  constexpr unsigned kF1 = 0x70, kF12 = 0x7B;
  if (ctrl || alt || vk < kF1 || vk > kF12) return 0;
  // The F keys are consecutive codes: 0x72 is 2 past F1 and gives 3.
  return static_cast<int>(vk - kF1) + 1;
}

bool toggleIgnored(std::unordered_set<std::u16string>& ignored, std::u16string_view displayName) {
  // Names differing only in case share one entry, so any lookup in this set has to lower-case the
  // name first.
  std::u16string key = toLowerUtf16(displayName);
  if (ignored.erase(key)) return false;
  ignored.insert(std::move(key));
  return true;
}

std::string savedConversationBytes(const std::vector<std::u16string>& rowTexts) {
  // Written even with no rows, so an empty conversation gives just these three bytes.
  std::string out = "\xEF\xBB\xBF";
  for (const std::u16string& row : rowTexts) {
    out += utf16ToUtf8(row);
    out += "\r\n";
  }
  return out;
}

int RapidPressCounter::release(bool inside, uint64_t nowMs, unsigned doubleClickMs) {
  if (!inside) {
    count_ = 0;
    return 0;
  }
  // Time runs from the previous release, not the first. With a 500 ms double-click time, releases
  // at 0, 1000 and 2000 ms count 1, 2, 3; a gap of 1101 ms starts again at 1.
  const uint64_t window = std::max<uint64_t>(doubleClickMs, 1100);
  count_ = (count_ > 0 && nowMs - last_ <= window) ? count_ + 1 : 1;
  last_ = nowMs;
  // The count goes on past three until a late release, one outside or reset ends the run.
  return count_;
}

}  // namespace app
