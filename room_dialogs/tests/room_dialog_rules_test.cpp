// The rules of the room's small dialogs, the modal scope, the notice queue, the Me window and the
// level bars.
#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "resources/language.h"
#include "room_dialogs/audio_levels.h"
#include "room_dialogs/dialog_runner.h"
#include "room_dialogs/me_window_model.h"
#include "room_dialogs/notice_queue.h"
#include "room_dialogs/option_boxes.h"
#include "room_dialogs/password_change.h"
#include "room_dialogs/report_dialog.h"
#include "room_state/room_model.h"
#include "room_state/tests/room_test_support.h"

namespace {

// Collects the four texts of a password change; the master code defaults to empty, so cases
// without a master account can leave it out.
app::PasswordChangeInput input(const char16_t* cur, const char16_t* next, const char16_t* confirm,
                               const char16_t* code = u"") {
  app::PasswordChangeInput in;
  in.current = cur;
  in.next = next;
  in.confirm = confirm;
  in.masterCode = code;
  return in;
}

// Each row fixes which error wins when several apply. The first row has an empty current password,
// an empty new one, a wrong confirmation and no master code, yet only the current password is
// reported. "abc" against "xyz" is both too short and unequal, and the length is reported first.
// "abcd" passes for an ordinary account but is too short for a master account, where "abcdef"
// passes. Length counts UTF-16 units, so two emoji make four and are enough.
TEST(PasswordChange, ChecksInOrderWithTheMasterLength) {
  struct Case {
    const char16_t *cur, *next, *confirm, *code;
    bool master;
    const char* error;
  } cases[] = {
      {u"", u"", u"x", u"", true, "invalid-current-password"},
      {u"old", u"abcdef", u"abcdef", u"", true, "invalid-master-code"},
      {u"old", u"abcd", u"abcd", u"", false, ""},
      {u"old", u"abcd", u"abcd", u"C", true, "new-password-too-short"},
      {u"old", u"abcdef", u"abcdef", u"C", true, ""},
      {u"old", u"abc", u"xyz", u"", false, "new-password-too-short"},
      {u"old", u"abcd", u"abce", u"", false, "password-confirmation-mismatch"},
      {u"old", u"\U0001F600\U0001F600", u"\U0001F600\U0001F600", u"", false, ""},  // four UTF-16 units
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::checkPasswordChange(input(c.cur, c.next, c.confirm, c.code), c.master), c.error);
}

TEST(PasswordChange, MasterAccountAndRequest) {
  // The second argument matches in any letter case. Both arguments have to fit: "master" with
  // "rami" fails, and so does "root" with "master".
  EXPECT_TRUE(app::isMasterAccount("master", "Master"));
  EXPECT_TRUE(app::isMasterAccount("master", "MASTER"));
  EXPECT_FALSE(app::isMasterAccount("master", "rami"));
  EXPECT_FALSE(app::isMasterAccount("root", "master"));

  // The quote and the accented letter check the body's encoding: the quote is escaped, the letter
  // goes out as raw UTF-8 bytes. A code is filled in on purpose, to show that the ordinary request
  // sends masterCode empty even when the input holds one.
  auto in = input(u"o\"ld", u"n\u00e9w1", u"n\u00e9w1", u"code");
  auto r = app::passwordChangeRequest(in, false, "sid");
  EXPECT_EQ(r.path, "/api/v1/room/account/password");
  EXPECT_EQ(r.body.str(),
            "{\"sessionId\":\"sid\",\"oldPassword\":\"o\\\"ld\",\"newPassword\":\"n\xc3\xa9w1\","
            "\"confirmPassword\":\"n\xc3\xa9w1\",\"masterCode\":\"\"}");
  // The same input with the master flag goes to another path and now carries the code. The body is
  // parsed here because only that one member matters.
  auto m = app::passwordChangeRequest(in, true, "sid");
  EXPECT_EQ(m.path, "/api/v1/room/master/password");
  JsonValue v;
  ASSERT_TRUE(app::parseJson(m.body.str(), v));
  EXPECT_EQ(v.getString("masterCode"), "code");
}

// A changed password replaces just the secret that the login mode signs in with. A registered
// login has its password in nameSecret and keeps the room's own secret; a member login has it in
// roomSecret and must not gain a name secret. Replacing the wrong one would leave the old password
// in place for the next login.
TEST(PasswordChange, TheReloginSecretFollowsTheLoginMode) {
  auto in = input(u"old", u"fresh", u"fresh");
  app::Session registered;
  registered.loginMode = app::LoginMode::Registered;
  registered.roomSecret = "club-pass";
  registered.nameSecret = "old";
  app::adoptChangedPassword(registered, in);
  EXPECT_EQ(registered.nameSecret.str(), "fresh");
  EXPECT_EQ(registered.roomSecret.str(), "club-pass");

  app::Session member;
  member.loginMode = app::LoginMode::Member;
  member.roomSecret = "old";
  app::adoptChangedPassword(member, in);
  EXPECT_EQ(member.roomSecret.str(), "fresh");
  EXPECT_TRUE(member.nameSecret.empty());
}

// Entries that are empty or blank disappear, and the others lose blanks at both ends but keep
// those inside, as in "x y". A full list of twelve passes unchanged: its last entry is 'a' + 11,
// which is "l".
TEST(SavedMessages, CompactsTrimsAndKeepsTwelve) {
  EXPECT_EQ(app::compactSavedMessages({u"a", u"", u" \tb \t", u"   "}), (std::vector<std::u16string>{u"a", u"b"}));
  std::vector<std::u16string> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(std::u16string(1, char16_t(u'a' + i)));
  EXPECT_EQ(app::compactSavedMessages(twelve).size(), 12u);
  EXPECT_EQ(app::compactSavedMessages(twelve).back(), u"l");
  EXPECT_EQ(app::compactSavedMessages({u" x y "}), (std::vector<std::u16string>{u"x y"}));
}

TEST(OptionBoxes, InvertedBoxesAndRoundTrip) {
  app::Settings s;
  s.soundAlerts = true;
  s.roomNotices = false;
  s.rejectPrivate = true;
  // These are box states in the order of kOptionBoxes, not setting values, because a box can show
  // the opposite of its setting. The loop is bounded by kOptionBoxes, so a new box there needs an
  // entry here too.
  const bool expected[] = {true, false, false, true, false, false};
  for (size_t i = 0; i < std::size(app::kOptionBoxes); ++i)
    EXPECT_EQ(app::optionBoxChecked(app::kOptionBoxes[i], s), expected[i]) << app::kOptionBoxes[i].name;
  // Reads each box from s and writes it into a fresh t. An inverted box is turned round once in
  // each direction, so the settings must come out equal.
  app::Settings t;
  for (const app::OptionBox& b : app::kOptionBoxes) app::setOptionFromBox(b, t, app::optionBoxChecked(b, s));
  EXPECT_EQ(t.soundAlerts, s.soundAlerts);
  EXPECT_EQ(t.roomNotices, s.roomNotices);
  EXPECT_EQ(t.rejectPrivate, s.rejectPrivate);
}

TEST(ModalScope, LeaveAskedWithTwoDialogsOpenRunsOnceAfterBoth) {
  app::RoomModel model;
  app::RoomSessionLoop loop(model);
  int leaves = 0;
  // Counts only the calls that may really leave. Both scopes get this same function, so the
  // counter also shows whether more than one of them ran it.
  auto leave = [&] {
    if (loop.leave() == app::RoomSessionLoop::LeaveStep::Proceed) ++leaves;
  };
  {
    app::ModalScope first(loop, leave);
    {
      app::ModalScope second(loop, leave);
      EXPECT_EQ(loop.modalDepth, 2);
      // With dialogs open, the request is only remembered: the caller gets Pending and must not
      // tear anything down yet.
      EXPECT_EQ(loop.leave(), app::RoomSessionLoop::LeaveStep::Pending);
    }
    // Closing the inner dialog leaves the outer one open, so the request has to stay pending until
    // the outer scope ends.
    EXPECT_EQ(leaves, 0);
    EXPECT_TRUE(loop.leavePending);
  }
  EXPECT_EQ(leaves, 1);
  EXPECT_EQ(loop.modalDepth, 0);
  EXPECT_FALSE(loop.leavePending);
  { app::ModalScope again(loop, leave); }
  // The request was used up by the first run, so opening and closing another dialog does not leave
  // again.
  EXPECT_EQ(leaves, 1);
}

// The user a profile preview shows, in the order of the choice.
TEST(DialogPreview, TheProfilePreviewUser) {
  auto user = [](const char* id, const char16_t* name, const char* identity) {
    app::RoomUser u;
    u.id = id;
    u.displayName = name;
    u.identityKind = identity;
    return u;
  };
  // "Amal" and "amal" differ only in case, which makes the last match visible. The own user has an
  // identity too, so a search that forgot to skip "me" would stop at the first entry.
  const std::vector<app::RoomUser> users = {user("me", u"Me", "premium"), user("a", u"Amal", ""),
                                            user("b", u"Badr", "protected"), user("c", u"amal", "")};
  // The choice falls through in steps: the last user with the wanted name, the first other user
  // with an identity, the first other user, the own user, then null. With only "me" and "a" in the
  // list, "a" wins although "me" is the one with an identity.
  struct Case {
    const char* what;
    std::vector<app::RoomUser> users;
    std::u16string wanted;
    const char* expected;  // id, or null for none
  } cases[] = {
      {"the last one named so, in any case", users, u"AMAL", "c"},
      {"nobody named so: the first other with an identity", users, u"Nobody", "b"},
      {"unset", users, u"", "b"},
      {"no other has an identity", {users[0], users[1]}, u"", "a"},
      {"only the own user", {users[0]}, u"", "me"},
      {"nobody", {}, u"", nullptr},
  };
  for (const Case& c : cases) {
    const app::RoomUser* u = app::previewUser(c.users, "me", c.wanted);
    if (!c.expected) {
      EXPECT_EQ(u, nullptr) << c.what;
    } else {
      // Stops the test here on null, since the next line dereferences the pointer.
      ASSERT_NE(u, nullptr) << c.what;
      EXPECT_EQ(u->id, c.expected) << c.what;
    }
  }
  // Null and empty text both give the fallback, 37; a number in the text replaces it.
  EXPECT_EQ(app::previewNumber(nullptr, 37), 37);
  EXPECT_EQ(app::previewNumber("", 37), 37);
  EXPECT_EQ(app::previewNumber("12", 37), 12);
}

// The delay needs both a readable number and a local server address. A small value is raised to
// the minimum, so "50" gives 200, while a valid "1500" is ignored for a remote host.
TEST(ModalScope, TestLeaveDelayOnlyInLocalTestRuns) {
  EXPECT_EQ(app::testLeaveDelayMs("50", "http://127.0.0.1:1234"), 200);
  EXPECT_EQ(app::testLeaveDelayMs("1500", "http://127.0.0.1:1234"), 1500);
  EXPECT_EQ(app::testLeaveDelayMs("1500", "https://api.example"), std::nullopt);
  EXPECT_EQ(app::testLeaveDelayMs("", "http://127.0.0.1:1234"), std::nullopt);
  EXPECT_EQ(app::testLeaveDelayMs(nullptr, "http://127.0.0.1:1234"), std::nullopt);
  EXPECT_EQ(app::testLeaveDelayMs("soon", "http://127.0.0.1:1234"), std::nullopt);
}

TEST(NoticeQueue, LimitCaptionsAndOrder) {
  // The language is a global that selects the captions filled in for empty ones. Other tests read
  // it too, so it is set at the start and put back to 0 after the Arabic part.
  app::uiLanguage = 0;
  app::NoticeQueue q;
  std::vector<int> ran;
  // Twenty-four notices fill the queue and the next push is refused. Each open function records
  // its own index, which later shows which notice was popped.
  for (int i = 0; i < 24; ++i) EXPECT_TRUE(q.push({u"n", u"", u"", [&ran, i] { ran.push_back(i); }, {}, ""}));
  EXPECT_FALSE(q.push({u"25th", {}, {}, {}, {}, ""}));
  EXPECT_EQ(q.front().openCaption, u"Open");
  EXPECT_EQ(q.front().closeCaption, u"Close");
  // pop(true) removes the front notice and hands back its open function without running it; the
  // caller does that. The recorded 0 proves that the oldest notice comes out first.
  auto fn = q.pop(true);
  ASSERT_TRUE(fn);
  fn();
  EXPECT_EQ(ran, std::vector<int>{0});
  EXPECT_TRUE(q.push({u"accepted again", u"Join", {}, {}, {}, ""}));
  EXPECT_EQ(q.notices().back().openCaption, u"Join");
  EXPECT_FALSE(q.pop(false));  // the first notice has no close function
  // 24 - 1 + 1 - 1 = 23: the notice popped without a close function is removed all the same.
  EXPECT_EQ(q.size(), 23u);

  q.clear();
  app::uiLanguage = 1;
  q.push({u"x", {}, {}, {}, {}, ""});
  EXPECT_EQ(q.front().openCaption, u"فتح");
  EXPECT_EQ(q.front().closeCaption, u"إغلاق");
  app::uiLanguage = 0;
  // Tags let notices be withdrawn before they are shown, either by a common prefix or by the exact
  // tag. Both calls return how many they removed.
  q.back().tag = "invite:7";
  q.push({u"y", {}, {}, {}, {}, ""});
  q.back().tag = "partner:1";
  EXPECT_EQ(q.removeTaggedPrefix("invite:"), 1u);
  EXPECT_EQ(q.removeTagged("partner:1"), 1u);
  EXPECT_TRUE(q.empty());
  // Popping an empty queue is allowed and gives an empty function, so callers test the result
  // before calling it.
  EXPECT_FALSE(q.pop(true));
}

// The window sits 12 pixels from the right and bottom edges: 1920 - 470 - 12 = 1438 and 1040 - 112
// - 12 = 916. A 400 pixel area narrows it to 400 - 24 = 376. At 200 by 100 the width stops at 220
// and the position at 8, so the window may overhang. The last row is a monitor left of the primary
// one, where a negative left edge is correct: 0 - 470 - 12 = -482.
TEST(NoticeQueue, PlacementOnNarrowAndWideWorkAreas) {
  struct Case {
    int left, top, right, bottom;
    app::NoticeRect window;
  } cases[] = {
      {0, 0, 1920, 1040, {1438, 916, 470, 112}},
      {0, 0, 400, 300, {12, 176, 376, 112}},
      {0, 0, 200, 100, {8, 8, 220, 112}},
      {-1280, 0, 0, 1024, {-482, 900, 470, 112}},
  };
  for (const Case& c : cases) {
    app::NoticeLayout l = app::noticeLayout(c.left, c.top, c.right, c.bottom);
    EXPECT_EQ(l.window, c.window) << c.right;
    EXPECT_EQ(l.label.width, c.window.width - 24);
    // Two equal buttons share the width left by three gaps of 12. For 470 that is (470 - 36) / 2 =
    // 217, and the second button starts at 12 + 217 + 12 = 241.
    const int b = (c.window.width - 36) / 2;
    EXPECT_EQ(l.openButton, (app::NoticeRect{12, 73, b, 28}));
    EXPECT_EQ(l.closeButton, (app::NoticeRect{b + 24, 73, b, 28}));
  }
  // Each colour byte moves towards 255 by the given percentage and is rounded down: half of 255 is
  // 127, or 0x7F.
  EXPECT_EQ(app::blendTowardWhite(0x000000, 50), 0x7F7F7Fu);
  EXPECT_EQ(app::blendTowardWhite(0x696F20, 100), 0xFFFFFFu);
  EXPECT_EQ(app::blendTowardWhite(0x696F20, 0), 0x696F20u);
}

TEST(MeWindow, RightsBoxesPerRankAndFromTheReply) {
  // Ranks 4 and 6 share the full view. Ranks without boxes keep the panel height of the six-box
  // view, 119, so the height alone does not tell whether boxes are shown.
  struct Case {
    int rank, boxes, height;
  } cases[] = {{6, 15, 271}, {4, 15, 271}, {3, 8, 151}, {2, 6, 119}, {1, 0, 119}, {0, 0, 119}};
  for (const Case& c : cases) {
    EXPECT_EQ(app::rightsViewForRank(c.rank).boxes, c.boxes) << c.rank;
    EXPECT_EQ(app::rightsViewForRank(c.rank).panelHeight, c.height) << c.rank;
  }
  // Rights absent from the reply count as not granted. The four granted here tick five boxes, so
  // capabilities and boxes do not pair one to one.
  auto r = app::rightsFromReply(room_test::json(
      R"({"capabilities":{"canMute":true,"canAdminLog":true,"canManageRoles":{"admin":true,"master":false},"canEditSettings":true}})"));
  const bool expected[15] = {false, true,  false, false, false, false, false, true,
                             false, false, true,  false, false, true,  true};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(r[size_t(i)], expected[i]) << "c" << i + 1;
  // An array in place of the capabilities object is accepted and means no rights at all.
  auto none = app::rightsFromReply(room_test::json(R"({"capabilities":[]})"));
  for (bool b : none) EXPECT_FALSE(b);
}

TEST(MeWindow, AvatarStepsStatusControlsAndNameColour) {
  // Avatars run from 0 to 44 and wrap at both ends.
  EXPECT_EQ(app::previousAvatar(0), 44);
  EXPECT_EQ(app::nextAvatar(44), 0);
  EXPECT_EQ(app::nextAvatar(3), 4);
  // Several kinds of control name select a status, and the number in a name is not the status:
  // "Label7" is 5. A name that selects none gives -1.
  EXPECT_EQ(app::statusOfControl("op1"), 0);
  EXPECT_EQ(app::statusOfControl("Label7"), 5);
  EXPECT_EQ(app::statusOfControl("lblCar"), 6);
  EXPECT_EQ(app::statusOfControl("opPlane"), 7);
  EXPECT_EQ(app::statusOfControl("Label6"), -1);
  EXPECT_EQ(app::rankNameColour(-1), 0x000000u);
  EXPECT_EQ(app::rankNameColour(4), 0x0404CAu);
  EXPECT_EQ(app::rankNameColour(9), 0x0080FFu);
  EXPECT_FALSE(app::rankNameBold(1));
  EXPECT_TRUE(app::rankNameBold(2));
}

// The settings exist twice, as the room's copy and the global one, and either may be saved later.
// Values written to just one would be undone when the other is saved.
TEST(MeWindow, ApplyKeepsRejectWarningsAndAvatarThroughTheRoomCopy) {
  app::Settings global, copy;
  global.rejectWarnings = false;
  global.avatar = 2;
  copy = global;
  app::MeChoices c;
  // Starts from what the boxes already show, so rejectPrivateChanged can stay false and only the
  // warnings choice differs.
  for (size_t i = 0; i < std::size(app::kOptionBoxes); ++i)
    c.options[i] = app::optionBoxChecked(app::kOptionBoxes[i], copy);
  c.rejectWarnings = true;
  c.avatar = 30;
  c.fontSize = 14;
  c.bold = true;
  app::MeApplied a = app::applyMeChoices(c, copy, global);
  EXPECT_FALSE(a.rejectPrivateChanged);
  EXPECT_TRUE(a.rejectWarningsChanged);
  // Whichever copy is written back last, both hold the new values.
  for (const app::Settings* s : {&copy, &global}) {
    EXPECT_TRUE(s->rejectWarnings);
    EXPECT_EQ(s->avatar, 30);
  }
  EXPECT_EQ(copy.chatFontSize, 14);
  EXPECT_TRUE(copy.msgBold);

  // The second call compares with the settings left by the first. Only the private-chat box is new
  // now, so the warnings flag, unchanged since then, reports no change.
  c.options[0] = true;  // CheckBox1: reject private chats
  a = app::applyMeChoices(c, copy, global);
  EXPECT_TRUE(a.rejectPrivateChanged);
  EXPECT_TRUE(a.rejectPrivate);
  EXPECT_FALSE(a.rejectWarningsChanged);
  EXPECT_EQ(app::meStatusBody("s1", 6, 30), R"({"sessionId":"s1","status":6,"avatar":30})");
}

// Each bar has its own scale. The microphone's ends at 255, so 50 percent is 127.5, cut to 127.
// The speaker's ends at 65535, where an excessive 150 percent is held. The boost bar shows its
// value directly, but not below 100.
TEST(AudioLevels, OneMeaningForEveryBar) {
  EXPECT_STREQ(app::levelBarName(app::LevelBar::Microphone), "WaveInBar");
  EXPECT_STREQ(app::levelBarName(app::LevelBar::Speaker), "WaveOutBar");
  app::Settings s;
  s.inputVolume = 50;
  s.outputVolume = 150;
  s.inputBoost = 50;
  EXPECT_EQ(app::levelBarPosition(app::LevelBar::Microphone, s), 127);
  EXPECT_EQ(app::levelBarPosition(app::LevelBar::Speaker, s), 65535);
  EXPECT_EQ(app::levelBarPosition(app::LevelBar::Boost, s), 100);
  // Brings the stored values themselves within their limits: volume 150 and boost 50 both become
  // 100.
  app::clampAudioSettings(s);
  EXPECT_EQ(s.outputVolume, 100);
  EXPECT_EQ(s.inputBoost, 100);
  app::setLevelFromBar(app::LevelBar::Microphone, s, 255);
  EXPECT_EQ(s.inputVolume, 100);
  // Division rounds down on the way back as well: 32767 * 100 / 65535 is just under 50 and is
  // stored as 49.
  app::setLevelFromBar(app::LevelBar::Speaker, s, 32767);
  EXPECT_EQ(s.outputVolume, 49);
  app::setLevelFromBar(app::LevelBar::Boost, s, 9000);
  EXPECT_EQ(s.inputBoost, 8000);

  // Taken before the edits so that a cancelled change can be undone; it covers the device as well
  // as the level, both altered below.
  const app::AudioChoice before = app::audioChoiceOf(s);
  s.inputDevice = 3;
  app::setLevelFromBar(app::LevelBar::Microphone, s, 0);
  app::restoreAudioChoice(s, before);
  EXPECT_EQ(app::audioChoiceOf(s), before);
}

TEST(AudioLevels, DeviceNamesAndMenus) {
  app::uiLanguage = 0;
  // A device without a name is called by its position counted from one, so index 1 becomes "Device
  // 2".
  const std::vector<std::u16string> three = {u"Mic A", app::audioDeviceListName(u"", 1), u"Mic C"};
  EXPECT_EQ(three[1], u"Device 2");
  // Choice 0 means the default device and choice n the nth in the list, so 3 is "Mic C". A choice
  // past the end, such as 5 after devices were unplugged, falls back to the default caption.
  EXPECT_EQ(app::audioDeviceCaption(three, 5), u"Default Device");
  EXPECT_EQ(app::audioDeviceCaption(three, 0), u"Default Device");
  EXPECT_EQ(app::audioDeviceCaption(three, 3), u"Mic C");
  auto none = app::deviceMenu({}, 0);
  ASSERT_EQ(none.size(), 1u);
  EXPECT_TRUE(none[0].checked);
  // The default entry comes first, so three devices make four entries and an entry's index equals
  // its choice.
  auto menu = app::deviceMenu(three, 2);
  ASSERT_EQ(menu.size(), 4u);
  EXPECT_FALSE(menu[0].checked);
  EXPECT_TRUE(menu[2].checked);
  EXPECT_EQ(menu[2].choice, 2);
}

// The length is taken after trimming: "abcd" with blanks around it stays at four and is refused,
// "abcde" has five. Blanks inside count, so the Arabic text has six units.
TEST(ReportDialog, SendNeedsMoreThanFourUnitsAfterTrimming) {
  struct Case {
    const char16_t* text;
    bool ready;
    const char16_t* trimmed;
  } cases[] = {
      {u"  abcd \t\r\n", false, u"abcd"},
      {u" abcde ", true, u"abcde"},
      {u"\n\n", false, u""},
      {u"\u0628\u0644\u0627\u063a \u0643", true, u"\u0628\u0644\u0627\u063a \u0643"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::reportDescriptionReady(c.text), c.ready) << app::utf16ToUtf8(c.text);
    EXPECT_EQ(app::trimmedReportDescription(c.text), c.trimmed);
  }
}

}  // namespace

TEST(ReportDialog, PictureReportBody) {
  app::PictureReport r;
  r.sessionId = "s1";
  r.description = u"  \t\r\n ";
  r.senderName = u"\u0645\u0646\u0649 \"M\"";
  r.senderId = "u7";
  r.messageId = "m9";
  EXPECT_EQ(app::pictureReportBody(r), "") << "only blanks: nothing is sent";
  r.description = u" rude picture \n";
  // The description goes out trimmed and the sender becomes the reported user. Without evidence
  // its member is left out entirely, not sent empty.
  EXPECT_EQ(app::pictureReportBody(r),
            "{\"sessionId\":\"s1\",\"type\":\"image\",\"description\":\"rude picture\","
            "\"targetUsername\":\"\u0645\u0646\u0649 \\\"M\\\"\",\"targetUserId\":\"u7\",\"messageId\":\"m9\"}");
  // Evidence is appended as the last member, directly after messageId.
  r.evidenceBase64 = "QUJD";
  EXPECT_NE(app::pictureReportBody(r).find(",\"messageId\":\"m9\",\"evidenceBase64\":\"QUJD\"}"), std::string::npos);
}
