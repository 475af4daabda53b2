// The rules the room's menus and moderator buttons follow before they open.
#include "room_state/room_menus.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace {

using app::MenuRules;

// Builds the acting user. The id "me" is what a selected user must carry to count as self, and
// loginMode is a plain number so that the case tables can list it; the cast does not check it.
app::Session session(const std::string& role, const std::string& identity = "", int loginMode = 1) {
  app::Session s;
  s.sessionId = "me";
  s.username = "Nour";
  s.role = role;
  s.identityKind = identity;
  s.loginMode = static_cast<app::LoginMode>(loginMode);
  return s;
}

// The id doubles as username and display name, which is why the caption test below expects the
// name it passed as id.
app::RoomUser user(const std::string& id, const std::string& role = "guest") {
  app::RoomUser u;
  u.id = id;
  u.username = id;
  u.displayName = app::utf8ToUtf16(id);
  u.role = role;
  return u;
}

// "+" visible, "-" hidden, "?" the rule leaves visibility alone or no rule exists.
char visibility(const MenuRules& rules, const std::string& name) {
  // A missing rule and a rule without a visibility value both give "?", so a "-" proves that the
  // item is hidden on purpose.
  const app::MenuItemRule* r = app::findRule(rules, name);
  if (!r || !r->visible) return '?';
  return *r->visible ? '+' : '-';
}

// Character n of the result belongs to name n, so reordering a names list means reordering each
// expected string that goes with it.
std::string visibleString(const MenuRules& rules, const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += visibility(rules, n);
  return out;
}

TEST(RoomMenus, UserMenuFollowsSelfOtherRankAndTargetRights) {
  const std::vector<std::string> names = {"Status2",      "IvraFriends", "IvraGift",      "PrivateChat1",
                                          "mnuName",      "mnuIgnore",   "ViewProfile1",  "N2",
                                          "AdminMenu1",   "mnuKick",     "BanMachine1",   "Silent1",
                                          "SendWarning1", "SendVote1",   "GetUsersInfo1", "IvraEditAccount"};
  struct Case {
    const char* what;
    std::string role, identity;
    std::string selectedId, selectedRole, selectedIdentity;
    // The first flag tells whether the target carries its own rights. With it set, the other four
    // decide: in the "only mute" row kick, ban and warning are hidden and Silent1 stays, although
    // the window's rights allow kick and ban too.
    bool targetActions, targetKick, targetBan, targetMute, targetWarn;
    bool capsReceived;
    std::string expected;
  };
  const Case cases[] = {
      {"no selection, guest", "guest", "", "", "", "", false, false, false, false, false, false, "----------------"},
      {"self, registered", "member", "protected", "me", "member", "protected", false, false, false, false, false, false,
       "++----+---------"},
      {"other guest, by a guest", "guest", "", "bob", "guest", "", false, false, false, false, false, false,
       "---+++----------"},
      {"other with identity, by identity", "member", "premium", "bob", "member", "protected", false, false, false,
       false, false, false, "--+++++---------"},
      {"admin on a guest, window rights", "admin", "", "bob", "guest", "", false, false, false, false, false, true,
       "---+++-+++++++++"},
      {"admin on a guest, server says only mute", "admin", "", "bob", "guest", "", true, false, false, true, false,
       true, "---+++-++--+-+++"},
      {"admin on a master: never", "admin", "", "bob", "master", "", true, true, true, true, true, true,
       "---+++-++----+++"},
  };
  for (const Case& c : cases) {
    app::Session s = session(c.role, c.identity);
    app::MenuCapabilities caps;
    caps.received = c.capsReceived;
    // The window's rights are granted in each row, so what varies is whether they were received,
    // the ranks and the target's own rights. The master row has all target rights set and still
    // hides kick, ban, mute and warning, so rank wins over them.
    caps.canKick = caps.canDeviceBan = caps.canMute = true;
    app::VoiceState voice;
    app::RoomUser sel;
    const app::RoomUser* selected = nullptr;
    // An empty id stands for no selection: the pointer stays null, and the rules must hide all
    // sixteen items.
    if (!c.selectedId.empty()) {
      sel = user(c.selectedId, c.selectedRole);
      sel.identityKind = c.selectedIdentity;
      sel.hasTargetActions = c.targetActions;
      sel.canKick = c.targetKick;
      sel.canDeviceBan = c.targetBan;
      sel.canMute = c.targetMute;
      sel.canWarn = c.targetWarn;
      selected = &sel;
    }
    // The last two values are whether the selected user is ignored and the language index. Both
    // are neutral here, since this table looks at visibility alone.
    const MenuRules rules = app::userMenuRules({s, selected, caps, voice, false, 0});
    EXPECT_EQ(visibleString(rules, names), c.expected) << c.what;
  }
}

TEST(RoomMenus, UserMenuNameIgnoreAndManage) {
  app::Session s = session("master", "", 1);
  // With the flag off, a master still gets Manage1 enabled through rank, while an admin needs the
  // flag. The item is hidden in the master case, so enabled and visible are decided separately.
  s.manageRoom = false;
  app::MenuCapabilities caps;
  app::VoiceState voice;
  app::RoomUser bob = user("Bob");
  app::MenuRules rules = app::userMenuRules({s, &bob, caps, voice, true, 0});
  ASSERT_NE(app::findRule(rules, "mnuName"), nullptr);
  EXPECT_EQ(app::findRule(rules, "mnuName")->caption, u"Bob,");
  EXPECT_EQ(app::findRule(rules, "mnuIgnore")->checked, true);
  const app::MenuItemRule* manage = app::findRule(rules, "Manage1");
  EXPECT_EQ(manage->visible, false);
  EXPECT_EQ(manage->enabled, true);  // a master's rank is 4
  s.role = "admin";
  // The rules list is a temporary that lives until the end of the full expression, so the rule
  // found in it is read within the same statement.
  EXPECT_EQ(app::findRule(app::userMenuRules({s, &bob, caps, voice, false, 0}), "Manage1")->enabled, false);
  s.manageRoom = true;
  EXPECT_EQ(app::findRule(app::userMenuRules({s, &bob, caps, voice, false, 0}), "Manage1")->enabled, true);

  // Unmuting is offered for a user muted by one of the four kinds, unless the actor's flags withhold it.
  bob.sourceFlags = "xW";
  caps.received = caps.canMute = true;
  // The "W" in the user's flags is what counts: "x" is also in the "xr" tried below, which does
  // not offer unmuting.
  EXPECT_EQ(visibility(app::userMenuRules({s, &bob, caps, voice, false, 0}), "UnMuteUser1"), '+');
  caps.actorFlags = "b";
  EXPECT_EQ(visibility(app::userMenuRules({s, &bob, caps, voice, false, 0}), "UnMuteUser1"), '-');
  // Cleared so that the next "-" can come only from the user's own flags, not from the actor's.
  caps.actorFlags.clear();
  bob.sourceFlags = "xr";
  EXPECT_EQ(visibility(app::userMenuRules({s, &bob, caps, voice, false, 0}), "UnMuteUser1"), '-');
}

TEST(RoomMenus, MicrophoneItemsFollowTheFloor) {
  const std::vector<std::string> names = {"UpdateMicTime1",      "UnlimitedMicTime1",         "LowerHand1",
                                          "LowerAllHandsButMe1", "LowerAllHandsButSelected1", "GiveMicToSelectedUser1",
                                          "DuplexTalk1"};
  app::Session s = session("admin");
  app::MenuCapabilities caps;
  app::RoomUser bob = user("bob");
  struct Case {
    const char* what;
    bool manage;
    std::string holder;
    bool unlimited;
    std::vector<std::string> queue, duplex;
    std::string expected;
  };
  // Nine sharers are enough to withdraw DuplexTalk1. Compare the row "queued behind a holder",
  // where the same user with nobody sharing gets it.
  const std::vector<std::string> nine = {"d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8", "d9"};
  // The selected user is bob in each row; his place as holder, in the queue or among the sharers
  // picks the items. UnlimitedMicTime1 goes once the time is unlimited, LowerAllHandsButSelected1
  // needs someone else on the floor, and DuplexTalk1 needs a holder to share with.
  const Case cases[] = {
      {"cannot manage", false, "bob", false, {"x"}, {}, "-------"},
      {"holder alone", true, "bob", false, {}, {}, "+++----"},
      {"unlimited holder with a queue", true, "bob", true, {"x"}, {}, "+-+-+--"},
      {"queued behind a holder", true, "amy", false, {"bob"}, {}, "--+-+++"},
      {"queued, nobody holds", true, "", false, {"bob"}, {}, "--+--+-"},
      {"queued, nine share already", true, "amy", false, {"bob"}, nine, "--+-++-"},
      {"shares, alone with the holder", true, "amy", false, {}, {"bob"}, "--+-+--"},
      {"not on the floor", true, "amy", false, {"x"}, {}, "-------"},
  };
  for (const Case& c : cases) {
    app::VoiceState v;
    // The manage column drives available, while canManage stays true. The first row therefore
    // shows that an unavailable floor hides all seven items even for someone with the right to
    // manage it.
    v.available = c.manage;
    v.canManage = true;
    v.holderId = c.holder;
    v.unlimited = c.unlimited;
    v.queue = c.queue;
    v.duplex = c.duplex;
    EXPECT_EQ(visibleString(app::userMenuRules({s, &bob, caps, v, false, 0}), names), c.expected) << c.what;
  }
  app::VoiceState v;
  v.available = v.canManage = true;
  // As holder, bob would otherwise get time and hand items; the transition flag alone hides them.
  v.transition = true;
  v.holderId = "bob";
  EXPECT_EQ(visibleString(app::userMenuRules({s, &bob, caps, v, false, 1}), names), "-------") << "in transition";
  // The caption is filled in even while the item is hidden. Language index 1 selects the Arabic
  // text.
  EXPECT_EQ(app::findRule(app::userMenuRules({s, &bob, caps, v, false, 1}), "LowerAllHandsButSelected1")->caption,
            u"سحب من الجميع إلا هذا المايك");
}

TEST(RoomMenus, OptionsMenuFollowsIdentityAndLogin) {
  const std::vector<std::string> names = {"IvraMyProfile",       "IvraEditMyProfile", "IvraFriends",
                                          "IvraCustomerAccount", "mnuChangePW",       "MenuItem17"};
  struct Case {
    std::string role, identity;
    int loginMode;
    std::string expected;
  };
  // An identity brings the first three items, and IvraCustomerAccount needs one other than
  // "basic". mnuChangePW follows the member role with a login mode other than 0, so root and guest
  // do not get it even with an identity. MenuItem17 is hidden in each row.
  const Case cases[] = {
      {"guest", "", 0, "------"},          {"member", "", 1, "----+-"},        {"member", "", 0, "------"},
      {"member", "basic", 1, "+++-+-"},    {"member", "premium", 2, "+++++-"}, {"root", "protected", 1, "++++--"},
      {"guest", "protected", 1, "++++--"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(visibleString(app::optionsMenuRules(session(c.role, c.identity, c.loginMode), 0), names), c.expected)
        << c.role << " " << c.identity << " " << c.loginMode;
  EXPECT_EQ(app::findRule(app::optionsMenuRules(session("member"), 1), "mnuChangePW")->caption,
            u"تغيير كلمة مرور اللون");
}

TEST(RoomMenus, ComposerChatAndPrivateMenus) {
  // Works only for an item whose rule exists and sets enabled; value() throws when it was left
  // unset.
  auto enabled = [](const MenuRules& r, const char* n) { return app::findRule(r, n)->enabled.value(); };
  MenuRules c = app::composerMenuRules({true, true, true, true});
  EXPECT_FALSE(enabled(c, "Cut1"));
  EXPECT_TRUE(enabled(c, "Copy1"));
  EXPECT_FALSE(enabled(c, "Paste1"));
  EXPECT_EQ(visibleString(c, {"mnuSendPic", "mnuSendPicSep"}), "++");
  // This call and the next each leave one of the last two facts true, and neither is enough alone
  // to show the picture item.
  EXPECT_EQ(visibleString(app::composerMenuRules({false, false, true, false}), {"mnuSendPic"}), "-");
  EXPECT_EQ(visibleString(app::composerMenuRules({false, false, false, true}), {"mnuSendPic"}), "-");

  struct Case {
    bool clearText, privateCurrent;
    int tabs;
    bool privateSession;
    std::string chat, priv;
  };
  // Clearing the text needs the right and a current conversation that is not private. MenuItem35
  // needs a private tab other than the current one: one tab that is current gives "-", one tab in
  // the background gives "+", and two tabs with one current give "+". IvraSecurityCode needs a
  // private session as well as a private current tab.
  const Case cases[] = {
      {true, false, 0, true, "+---", "---"},   {false, false, 1, true, "----", "--+"},
      {true, true, 1, true, "-++-", "++-"},    {true, true, 2, false, "-+++", "-++"},
      {false, false, 2, false, "----", "--+"},
  };
  for (const Case& k : cases) {
    app::ConversationMenuFacts f;
    f.clearText = k.clearText;
    f.privateCurrent = k.privateCurrent;
    f.privateTabs = k.tabs;
    f.privateSession = k.privateSession;
    EXPECT_EQ(
        visibleString(app::chatMenuRules(f), {"mnuClearTAll", "N6", "CloseConversation1", "Closeotherconversations1"}),
        k.chat);
    EXPECT_EQ(visibleString(app::privateMenuRules(f), {"IvraSecurityCode", "MenuItem34", "MenuItem35"}), k.priv);
  }
  app::ConversationMenuFacts paused;
  paused.paused = true;
  EXPECT_EQ(app::findRule(app::chatMenuRules(paused), "MenuItem8")->checked, true);
}

TEST(RoomMenus, ModeratorButtons) {
  app::RoomUser guest = user("g");
  app::Session member = session("member");
  EXPECT_EQ(visibleString(app::moderatorButtonRules(member, &guest), {"btnQ1", "btnQ6", "btnSettings"}), "---");
  app::Session admin = session("admin");
  admin.clearText = true;
  MenuRules r = app::moderatorButtonRules(admin, &guest);
  EXPECT_EQ(visibleString(r, {"btnQ1", "btnQ6", "btnSettings"}), "++-");
  EXPECT_EQ(app::findRule(r, "btnQ1")->enabled, true);
  EXPECT_EQ(app::findRule(r, "btnQ4")->enabled, true);
  // The rule for btnQ6 sets visibility but leaves the enabled state alone, unlike btnQ1 to btnQ4,
  // so a caller must handle an unset value.
  EXPECT_FALSE(app::findRule(r, "btnQ6")->enabled.has_value());
  app::RoomUser master = user("m", "master");
  // The target's rank disables the button for an admin, and so does having nobody selected, as
  // checked next.
  r = app::moderatorButtonRules(admin, &master);
  EXPECT_EQ(app::findRule(r, "btnQ2")->enabled, false);
  r = app::moderatorButtonRules(admin, nullptr);
  EXPECT_EQ(app::findRule(r, "btnQ3")->enabled, false);
  // The settings button depends on the actor's role, not on a selection: a master sees it with
  // nobody selected.
  EXPECT_EQ(visibleString(app::moderatorButtonRules(session("master"), nullptr), {"btnSettings"}), "+");
}

TEST(RoomMenus, SavedTextsKeysIgnoreAndSavedConversation) {
  const std::u16string forty1 = std::u16string(40, u'a') + u"b";
  // The limit is 40 UTF-16 units: 41 are cut to 40 plus three dots, while exactly 40 stay as they
  // are.
  EXPECT_EQ(app::savedTextCaption(forty1), std::u16string(40, u'a') + u"...");
  // Carriage return and line feed each become one space, hence two spaces between the words.
  EXPECT_EQ(app::savedTextCaption(u"two\r\nlines"), u"two  lines");
  EXPECT_EQ(app::savedTextCaption(std::u16string(40, u'x')), std::u16string(40, u'x'));
  // An emoji straddling the cut is left out whole.
  const std::u16string straddle = std::u16string(39, u'a') + u"\U0001F600" + u"z";
  // The emoji takes two UTF-16 units, numbers 40 and 41. A cut after 40 would leave half a
  // surrogate pair, so the text stops at 39.
  EXPECT_EQ(app::savedTextCaption(straddle), std::u16string(39, u'a') + u"...");

  // F1 to F12 have the key codes 0x70 to 0x7B and give 1 to 12. Zero means no saved text, which is
  // also the answer when either modifier flag is set.
  EXPECT_EQ(app::savedTextForKey(0x70, false, false), 1);
  EXPECT_EQ(app::savedTextForKey(0x7B, false, false), 12);
  EXPECT_EQ(app::savedTextForKey(0x74, true, false), 0);
  EXPECT_EQ(app::savedTextForKey(0x74, false, true), 0);
  EXPECT_EQ(app::savedTextForKey(0x7C, false, false), 0);  // F13

  std::unordered_set<std::u16string> ignored;
  // The result is the new state: true when the name was added, false when the call removed it.
  EXPECT_TRUE(app::toggleIgnored(ignored, u"Mona"));
  EXPECT_FALSE(app::toggleIgnored(ignored, u"MONA"));  // one entry for both cases
  EXPECT_TRUE(ignored.empty());

  // An empty conversation still yields the UTF-8 byte order mark, so the file is never zero bytes
  // long.
  EXPECT_EQ(app::savedConversationBytes({}), "\xEF\xBB\xBF");
  // Each line ends in CR LF, the last one too. The expected text is split after the mark because a
  // hex escape takes in all hex digits that follow, and the "a" would become part of it.
  EXPECT_EQ(app::savedConversationBytes({u"a: hi", u"ب"}),
            "\xEF\xBB\xBF"
            "a: hi\r\n\xD8\xA8\r\n");
}

TEST(RoomMenus, StatusItemsAndRapidPresses) {
  EXPECT_EQ(app::statusOfMenuItem("Away2"), 1);
  EXPECT_EQ(app::statusOfMenuItem("Eating1"), 4);
  EXPECT_EQ(app::statusOfMenuItem("IvraStatusAirplane"), 7);
  // Item names that are not a status give -1, since 0 or above could be read as a status.
  EXPECT_EQ(app::statusOfMenuItem("Settings1"), -1);
  EXPECT_EQ(app::addedItemCaption("IvraStatusAirplane", 0), u"بطيارة");
  // This caption is the same for both language indexes.
  EXPECT_EQ(app::addedItemCaption("IvraStatusAirplane", 1), u"بطيارة");

  app::RapidPressCounter p;
  EXPECT_EQ(p.release(true, 1000, 500), 1);
  EXPECT_EQ(p.release(true, 2000, 500), 2);  // within 1100 ms
  // Exactly 1100 ms after the last press still counts; the 4201 press comes 1101 ms after this one
  // and starts again at 1. The window runs from the previous press, not from the first.
  EXPECT_EQ(p.release(true, 3100, 500), 3);
  EXPECT_EQ(p.release(true, 4201, 500), 1);   // a pause longer than the window starts again
  // The gap is 1299 ms, beyond 1100 but within the 1500 passed here. The 500 used elsewhere does
  // not narrow the window.
  EXPECT_EQ(p.release(true, 5500, 1500), 2);  // a longer double-click time widens it
  // A false first argument gives 0 and forgets the run, so the next press counts as 1 although it
  // follows only 100 ms later.
  EXPECT_EQ(p.release(false, 5600, 500), 0);
  EXPECT_EQ(p.release(true, 5700, 500), 1);
}

}  // namespace
