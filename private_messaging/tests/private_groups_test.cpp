// Private groups against a fake room: action replies and their messages, the groups state (tabs,
// notices, plain messages, vanishing groups, repeated states), invitations, the add-person
// choice and the private bar.
#include "private_messaging/private_groups.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "private_messaging/tests/private_media_harness.h"

namespace {

using pm_test::MediaRoom;

// Feeds server states and action replies to the private groups logic and checks what reaches the
// room: tabs, rows, notices, messages and posted requests. apply() wraps group and invitation JSON
// into one state and hands it over, while room.answer() completes a request that the logic has
// posted. The logic keeps memory between states, such as stored groups, seen messages, left groups
// and announced invitations, so the order of calls within a test matters. The last two tests need
// no room and check the layout and colours of the private bar.
struct Groups : ::testing::Test {
  MediaRoom room;
  // Declared after room because it is built from room's host; as members are destroyed in reverse
  // order, it also goes first.
  app::PrivateGroups groups{room.host()};
  // Lets the fake room pass a closed conversation on to the groups logic, which the leave tests
  // depend on.
  Groups() { room.port.groups = &groups; }

  static std::string member(const std::string& id, const std::string& name) {
    return "{\"id\":\"" + id + "\",\"username\":\"" + name + "\"}";
  }
  // The pieces are joined as raw JSON without escaping, so messages must be empty or a
  // comma-separated list of objects. The default members are the own user and two others, Aya and
  // بشير.
  static std::string group(const std::string& id, const std::string& messages,
                           const std::string& members = member("me", "Me") + "," + member("a", "Aya") + "," +
                                                        member("b", "بشير")) {
    return "{\"id\":\"" + id + "\",\"members\":[" + members + "],\"owner\":\"a\",\"revision\":3,\"messages\":[" +
           messages + "]}";
  }
  static std::string text(const std::string& id, const std::string& from, const std::string& body) {
    return "{\"id\":\"" + id + "\",\"type\":\"message\",\"fromUserId\":\"" + from + "\",\"from\":{\"id\":\"" + from +
           "\",\"username\":\"name-" + from + "\",\"role\":\"member\",\"avatar\":4},\"text\":\"" + body +
           "\",\"textBold\":true,\"textColor\":\"#102030\",\"createdAt\":1794340000000}";
  }
  static std::string notice(const std::string& id, const std::string& action, const std::string& name) {
    return "{\"id\":\"" + id + "\",\"type\":\"notice\",\"action\":\"" + action + "\",\"username\":\"" + name + "\"}";
  }
  // A failed parse ends only this helper, not the calling test, because ASSERT returns from the
  // function it stands in. hasChat tells the logic that a chat client exists besides the server's
  // plain messages.
  void apply(const std::string& groupsJson, bool hasChat = false, const std::string& invitations = "") {
    JsonValue state;
    ASSERT_TRUE(app::parseJson("{\"groups\":[" + groupsJson + "],\"groupInvitations\":[" + invitations + "]}", state));
    groups.applyGroupsState(state, hasChat);
  }
  // Gives null once the tab is closed, so tests look it up again after each state instead of
  // keeping the pointer.
  app::PrivateTab* tab(const std::string& key) { return room.port.model.findPrivateTab(key); }
};

TEST_F(Groups, StateOpensTabsWithNamesNoticesAndPlainMessages) {
  apply(group("g1", text("m1", "a", "Hello") + "," + notice("n1", "joined", "Aya") + "," + notice("n2", "left", "Bo") +
                        "," + notice("n3", "declined", "Cy")));
  app::PrivateTab* t = tab("group:g1");
  ASSERT_NE(t, nullptr);
  // The title is made of the members other than the own user, joined with the Arabic comma.
  EXPECT_EQ(t->displayName, u"Aya، بشير");
  EXPECT_FALSE(t->peerGone);
  ASSERT_EQ(t->rows.size(), 4u);
  const app::ChatMsg& m = t->rows[0];
  EXPECT_EQ(m.body, u"Hello");
  EXPECT_EQ(m.senderName, u"name-a");  // not in the room: from the message's user object
  EXPECT_TRUE(m.bold);
  EXPECT_TRUE(m.hasTextColor);
  // "#102030" has red 0x10, green 0x20 and blue 0x30; a Windows colour value holds red in the
  // lowest byte, which gives 0x302010.
  EXPECT_EQ(m.textColor, 0x302010);
  EXPECT_EQ(m.timeText, u"1794340000000");
  EXPECT_FALSE(m.encryptionNotice);  // server-relayed text is never shown as encrypted
  EXPECT_EQ(t->rows[1].body, u"Joined private chat: Aya");
  EXPECT_EQ(t->rows[1].noticeStyle, app::NoticeStyle::Joined);
  EXPECT_EQ(t->rows[2].body, u"Left private chat: Bo");
  EXPECT_EQ(t->rows[3].body, u"User Cy declined the group invitation");
  EXPECT_TRUE(room.port.model.publicRows.empty());
  // One blink and one sound for the whole state, although it added four rows.
  EXPECT_EQ(room.blinks, 1);
  EXPECT_EQ(room.port.sounds, std::vector<std::string>{"IM"});
  // The stored group keeps the members the chat needs; the whole object without a chat.
  EXPECT_NE(groups.groups().at("group:g1").find("messages"), nullptr);
}

TEST_F(Groups, RepeatedStateAddsNothingAndReturningIdsShowAgain) {
  const std::string both = text("m1", "a", "one") + "," + text("m2", "a", "two");
  apply(group("g1", both));
  apply(group("g1", both));
  EXPECT_EQ(tab("group:g1")->rows.size(), 2u);
  // This state lists m2 alone, so m1 drops out of the seen ids while its row stays. When m1 is
  // listed again it counts as new: rows one, two and then one again, three in all. Only ids of the
  // latest state are remembered.
  apply(group("g1", text("m2", "a", "two")));
  apply(group("g1", both));
  ASSERT_EQ(tab("group:g1")->rows.size(), 3u);
  EXPECT_EQ(tab("group:g1")->rows[2].body, u"one");
}

TEST_F(Groups, WithChatOnlyNoticesCountAndTheStoredObjectIsTrimmed) {
  apply(group("g1", text("m1", "a", "Hello") + "," + notice("n1", "joined", "Aya")), true);
  // Of the two messages just the notice makes a row; with a chat, text arriving through the
  // server's plain channel is passed over.
  ASSERT_EQ(tab("group:g1")->rows.size(), 1u);
  const JsonValue& stored = groups.groups().at("group:g1");
  EXPECT_TRUE(std::ranges::equal(stored.keys(), std::vector<std::string>{"id", "members", "owner", "revision"}));
}

TEST_F(Groups, VanishedGroupClosesItsTabWithoutLeave) {
  apply(group("g1", ""));
  apply("");
  EXPECT_EQ(tab("group:g1"), nullptr);
  ASSERT_EQ(room.port.closed.size(), 1u);
  // The flag is true, just as when the user leaves, and still no leave is posted. What counts is
  // that the server no longer lists the group, so there is nothing left to leave.
  EXPECT_TRUE(room.port.closed[0].second);
  EXPECT_TRUE(room.sent("/group/leave").empty());
}

TEST_F(Groups, AStoredGroupClosedWithoutNotifyIsLeftToo) {
  apply(group("g1", ""));
  room.port.closeConversation("group:g1", false);
  ASSERT_EQ(room.sent("/group/leave").size(), 1u);
  EXPECT_EQ(room.sent("/group/leave")[0]->json.getString("groupId"), "g1");
  room.port.closeConversation("p1", false);  // a direct tab posts no leave
  EXPECT_EQ(room.sent("/group/leave").size(), 1u);
}

TEST_F(Groups, LeavingPostsLeaveAndIgnoresTheGroupUntilAccepted) {
  apply(group("g1", ""));
  room.port.closeConversation("group:g1", true);
  ASSERT_EQ(room.sent("/group/leave").size(), 1u);
  EXPECT_EQ(room.sent("/group/leave")[0]->json.getString("groupId"), "g1");
  EXPECT_EQ(room.sent("/group/leave")[0]->json.getString("authToken"), "tok-me");
  // The server may still list the group after the leave was posted. Without the memory of left
  // groups this state would open the tab again.
  apply(group("g1", text("m1", "a", "x")));
  EXPECT_EQ(tab("group:g1"), nullptr);
  // A missing group on leave is silent.
  room.answer("/group/leave", "{\"ok\":false,\"error\":\"private-group-not-found\"}", 404);
  EXPECT_TRUE(room.port.messages.empty());
  // The same error code on an invite does reach sendErrors, so the silence belongs to the leave
  // request and not to the code.
  EXPECT_TRUE(room.sendErrors.empty());
  // Accepting a new invitation to it opens it as soon as it is listed.
  groups.answerGroupInvitation("inv-1", true);
  // Comparing the whole body fixes the order of the fields and that accept is a JSON boolean, not
  // a string.
  EXPECT_EQ(room.sent("/group/answer")[0]->body,
            "{\"sessionId\":\"me\",\"authToken\":\"tok-me\",\"invitationId\":\"inv-1\",\"accept\":true}");
  room.answer("/group/answer", "{\"ok\":true,\"groupId\":\"g1\"}");
  EXPECT_TRUE(groups.leftGroups().empty());
  // The accepted group is not listed yet, so its key waits here. The next state that lists it
  // makes the tab current and clears the key, so later states do not pull the user back to it.
  EXPECT_EQ(groups.groupToOpen(), "group:g1");
  room.port.model.currentTab = "";
  apply(group("g1", ""));
  EXPECT_EQ(room.port.model.currentTab, "group:g1");
  EXPECT_TRUE(groups.groupToOpen().empty());
}

TEST_F(Groups, ActionErrorsShowTheirMessages) {
  struct Case {
    std::string code;
    std::u16string message;
  } cases[] = {
      {"private-group-full", u"A group private chat can have at most 5 people"},
      {"private-group-rejected", u"This user does not accept private messages"},
      {"private-group-invitation-expired", u"The invitation has expired"},
  };
  for (const Case& c : cases) {
    // Each case expects exactly one message, so those of the case before have to go.
    room.port.messages.clear();
    groups.inviteToGroup("x", "g1");
    room.answer("/group/invite", "{\"ok\":false,\"error\":\"" + c.code + "\"}", 409);
    ASSERT_EQ(room.port.messages.size(), 1u) << c.code;
    EXPECT_EQ(room.port.messages[0].text, c.message);
    EXPECT_EQ(room.port.messages[0].caption, u"");
  }
  groups.inviteToGroup("x", "g1");
  room.answer("/group/invite", "{\"ok\":false,\"error\":\"private-group-not-found\"}", 404);
  // The list holds this one code, which also shows that the three errors with a message of their
  // own were not reported here as well.
  EXPECT_EQ(room.sendErrors, std::vector<std::string>{"private-group-not-found"});
}

TEST_F(Groups, CreateThenInviteOnlyOnSuccess) {
  room.openTab("p");
  // Adding a person to a direct conversation takes two requests: create a group with the partner
  // p, then invite c using the id from the reply. The second cannot be sent earlier because the
  // group id is unknown until then.
  groups.addChosenPerson("p", "c");
  ASSERT_EQ(room.sent("/group/create").size(), 1u);
  EXPECT_EQ(room.sent("/group/create")[0]->json.getString("peerId"), "p");
  room.answer("/group/create", "{\"ok\":false,\"error\":\"private-group-rejected\"}", 403);
  EXPECT_TRUE(room.sent("/group/invite").empty());
  groups.addChosenPerson("p", "c");
  room.answer("/group/create", "{\"ok\":true,\"groupId\":\"g9\"}");
  ASSERT_EQ(room.sent("/group/invite").size(), 1u);
  // The invite goes out on the reply alone; no state has listed g9 at this point.
  EXPECT_EQ(room.sent("/group/invite")[0]->json.getString("groupId"), "g9");
  EXPECT_EQ(room.sent("/group/invite")[0]->json.getString("peerId"), "c");
}

TEST_F(Groups, InvitationsAnnouncedOnceWaitForRoomAndDisappear) {
  // The notice list takes 24 entries. With 23 present, i1 fills the last place and i2 has to wait.
  for (int i = 0; i < 23; ++i) room.port.notices.push_back({u"other", {}, {}, {}, {}, "other"});
  const std::string inv1 = "{\"id\":\"i1\",\"members\":[" + member("a", "Aya") + "]}";
  const std::string inv2 = "{\"id\":\"i2\",\"members\":[" + member("b", "Bo") + "]}";
  apply("", false, inv1 + "," + inv2);
  ASSERT_EQ(room.port.notices.size(), 24u);  // the 25th waits
  EXPECT_EQ(room.port.notices.back().text, u"You were invited to a group private chat with: Aya");
  EXPECT_EQ(room.port.notices.back().openCaption, u"Accept");
  EXPECT_EQ(room.port.notices.back().key, "invite:i1");
  room.port.notices.erase(room.port.notices.begin());
  // With one place free again, the repeated state brings in i2. i1 is not announced a second time,
  // or the count would not stop at 24 with i2 last.
  apply("", false, inv1 + "," + inv2);
  ASSERT_EQ(room.port.notices.size(), 24u);
  EXPECT_EQ(room.port.notices.back().key, "invite:i2");
  // The server stops listing i1: its notice goes; the decline button answers false.
  apply("", false, inv2);
  EXPECT_EQ(std::count_if(room.port.notices.begin(), room.port.notices.end(),
                          [](const app::RoomNotice& n) { return n.key == "invite:i1"; }),
            0);
  // Closing the notice counts as declining. The last notice is the one for i2, as i1 has just been
  // removed.
  room.port.notices.back().onClose();
  EXPECT_EQ(room.sent("/group/answer")[0]->json.find("accept")->boolean(), false);
}

TEST_F(Groups, AddPersonExclusionsLimitAndSearch) {
  room.openTab("p");
  auto ex = groups.addPersonExclusions("p");
  ASSERT_TRUE(ex.has_value());
  // For a direct tab the own user and the partner are left out of the choice; for a group it is
  // the own user, the other members and the group's own key.
  EXPECT_EQ(*ex, (std::set<std::string>{"me", "p"}));
  apply(group("g1", "", member("me", "Me") + "," + member("a", "A") + "," + member("b", "B")));
  ex = groups.addPersonExclusions("group:g1");
  ASSERT_TRUE(ex.has_value());
  EXPECT_EQ(*ex, (std::set<std::string>{"me", "group:g1", "a", "b"}));
  // Five members including the own user is the limit, so there is no set to choose from and the
  // user gets the message instead.
  apply(group("g1", "",
              member("me", "Me") + "," + member("a", "A") + "," + member("b", "B") + "," + member("c", "C") + "," +
                  member("d", "D")));
  EXPECT_FALSE(groups.addPersonExclusions("group:g1").has_value());
  ASSERT_EQ(room.port.messages.size(), 1u);
  EXPECT_EQ(room.port.messages[0].text, u"A group private chat can have at most 5 people");
  // No dialog on a partner who left, or on the public conversation.
  tab("p")->peerGone = true;
  EXPECT_FALSE(groups.addPersonExclusions("p").has_value());
  EXPECT_FALSE(groups.addPersonExclusions("").has_value());

  std::vector<app::RoomUser> users;
  for (const char* id : {"me", "p", "a", "x", "y"}) users.push_back(pm_test::user(id));
  // The name carries a fatha after its first letter. The search below is typed without it and
  // matches only if the name goes through normalizeSearch too.
  users[3].displayName = u"سَلمى";
  users[4].displayName = u"Zed";
  groups.normalizeSearch = [](std::u16string_view t) {  // drops the fatha, as the lobby's does
    std::u16string out;
    for (char16_t c : t)
      if (c != u'\u064E') out += c;
    return out;
  };
  // An empty search text lets everyone through who is not excluded: of five users, x and y remain.
  const auto all = groups.addPersonCandidates(users, {"me", "p", "a"}, u"");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->id, "x");
  const auto found = groups.addPersonCandidates(users, {"me", "p", "a"}, u"سلمى");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->id, "x");
}

TEST_F(Groups, MemberNamesSkipTheOwnUser) {
  JsonValue g;
  ASSERT_TRUE(app::parseJson(group("g", ""), g));
  // The own user is skipped by id wherever it stands, first for "me" and in the middle for "a",
  // and the others keep their order.
  EXPECT_EQ(app::groupMemberNames(g, "me"), u"Aya، بشير");
  EXPECT_EQ(app::groupMemberNames(g, "a"), u"Me، بشير");
}

TEST_F(Groups, PictureAddressesOnlyFromTheApiHost) {
  // A path with one leading slash belongs to the API host, while two slashes would name another
  // host. A full address must match the base as a whole host, so a longer name that merely starts
  // with it fails. Plain http passes for the loopback address only, and line breaks or an empty
  // address are refused.
  struct Case {
    std::string url, base;
    bool ok;
  } cases[] = {
      {"/uploads/a.jpg", "https://api.example", true},
      {"//evil/a.jpg", "https://api.example", false},
      {"https://api.example/u/a.jpg", "https://api.example", true},
      {"https://api.example.evil/a.jpg", "https://api.example", false},
      {"https://other/a.jpg", "https://api.example", false},
      {"http://api.example/a.jpg", "http://api.example", false},
      {"http://127.0.0.1:8080/a.jpg", "http://127.0.0.1:8080", true},
      {"/a\r\nb", "https://api.example", false},
      {"", "https://api.example", false},
  };
  for (const Case& c : cases) EXPECT_EQ(app::groupImageUrlAllowed(c.url, c.base), c.ok) << c.url;
  // The same rule applies when a state is read: the picture on the other host makes no row at all,
  // and the one with a relative path is kept under that path.
  apply(group("g1",
              "{\"id\":\"i1\",\"type\":\"image\",\"fromUserId\":\"a\",\"imageUrl\":\"https://other/x.png\"},"
              "{\"id\":\"i2\",\"type\":\"image\",\"fromUserId\":\"a\",\"imageUrl\":\"/uploads/x.png\"}"));
  ASSERT_EQ(tab("group:g1")->rows.size(), 1u);
  EXPECT_EQ(tab("group:g1")->rows[0].kind, app::ChatKind::Picture);
  EXPECT_EQ(tab("group:g1")->rows[0].pictureKey, "/uploads/x.png");
}

TEST_F(Groups, NewGroupOfTheCurrentPartnerBecomesCurrent) {
  room.openTab("a");
  room.port.model.currentTab = "a";
  // The partner of the current direct tab is a member of the new group, so the view moves on to
  // the group. This happens only when the group first appears; otherwise each repeated state would
  // take the user away from the direct tab.
  apply(group("g1", ""));
  EXPECT_EQ(room.port.model.currentTab, "group:g1");
  room.port.model.currentTab = "a";
  apply(group("g1", ""));  // already stored: stays
  EXPECT_EQ(room.port.model.currentTab, "a");
}

TEST(PrivateBar, Layout) {
  app::PrivateTab direct, group, gone;
  direct.key = "p";
  direct.displayName = u"Pia";
  group.key = "group:g";
  group.displayName = u"A، B";
  gone.key = "q";
  gone.displayName = u"Quo";
  gone.peerGone = true;
  // Passed by reference: a visible bar takes its height off the bottom, 500 to 464, and a hidden
  // one leaves it alone.
  int bottom = 500;
  EXPECT_FALSE(app::privateBarLayout(nullptr, false, 0, 600, bottom, false).visible);
  EXPECT_EQ(bottom, 500);
  auto d = app::privateBarLayout(&direct, true, 10, 600, bottom, false);
  EXPECT_EQ(bottom, 464);
  EXPECT_TRUE(d.visible && d.showAdd && !d.showLeave);
  EXPECT_EQ(d.labelX, 145);
  // The fourth argument is the right edge, not a width: the label runs from 145 to 8 short of 600,
  // whatever the left edge of 10.
  EXPECT_EQ(d.labelWidth, 600 - 145 - 8);
  EXPECT_EQ(d.label, u"Pia");
  auto g = app::privateBarLayout(&group, false, 0, 260, bottom, false);
  EXPECT_TRUE(g.showLeave && g.showAdd);
  EXPECT_EQ(g.labelX, 245);
  // The two buttons push the label to 245, which would leave 260 - 245 - 8 = 7, so the lower bound
  // of 20 applies.
  EXPECT_EQ(g.labelWidth, 20);  // never below 20
  EXPECT_EQ(g.label, u"A، B · Not encrypted");
  EXPECT_EQ(app::privateBarLayout(&group, true, 0, 600, bottom, false).label, u"A، B");
  auto q = app::privateBarLayout(&gone, true, 0, 600, bottom, true);
  EXPECT_FALSE(q.showAdd);
  // With the partner gone there are no buttons, so the label starts at the plain margin of 8. The
  // last argument selects the Arabic wording.
  EXPECT_EQ(q.labelX, 8);
  EXPECT_EQ(q.label, u"Quo · غادر الغرفة");
}

TEST(PrivateBar, ColoursFollowTheRoomThemeOnceTaken) {
  app::ThemePalette palette;
  palette.colours = {0x111111, 0x0000C8, 0x203040, 0x444444, 0x555555};
  const app::PrivateBarColours own = app::privateBarColours(palette);  // not taken yet
  EXPECT_EQ(own.bar, 0xF1F4EBu);                                       // RGB(235,244,241)
  EXPECT_EQ(own.frame, 0x696F20u);                                     // RGB(32,111,105)
  // Until this is set, the colours in the palette are ignored, even though they are filled in.
  palette.taken = true;
  const app::PrivateBarColours themed = app::privateBarColours(palette);
  EXPECT_EQ(themed.bar, 0x203040u) << "the panel colour";
  EXPECT_EQ(themed.frame, 0x0000C8u) << "the accent";
  // Red 200 goes 80 % and 55 % of the way to 255; green and blue from 0.
  EXPECT_EQ(themed.face, 0xCCCCF4u);
  // Each channel moves by itself. For the face, 200 + 0.8 * 55 = 244 (F4) and 0.8 * 255 = 204
  // (CC); for the pressed state, 200 + 0.55 * 55 is 230 (E6) and 0.55 * 255 is 140 (8C), with
  // fractions dropped.
  EXPECT_EQ(themed.down, 0x8C8CE6u);
}

}  // namespace
