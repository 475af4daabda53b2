// The session record: its defaults, copies, moves and comparison.
#include "login/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string_view>
#include <type_traits>

#include "base/text.h"

namespace {

// Every member set away from its default.
app::Session filled() {
  app::Session s;
  s.sessionId = "S1";
  s.roomKey = "RK";
  s.username = "name";
  s.role = "master";
  // Long enough to be stored outside the string object, unlike the short values around it, so
  // copies and moves are tried with both kinds of storage.
  s.privateMediaAuthToken = "token-that-is-longer-than-sso-capacity";
  s.resumeToken = "r";
  s.roomSecret = "pw";
  s.nameSecret = "npw";
  s.clientId = "c";
  s.roomId = 9;
  s.avatar = 17;
  s.color = 0x00336699;
  // Every flag away from its default, so a member that a copy or move skips shows.
  s.sendText = false;
  s.sendPrivate = false;
  s.sendVoice = false;
  s.sendPublic = false;
  s.clearText = true;
  s.sendPhoto = true;
  s.manageRoom = true;
  s.sendCamera = false;
  s.roomName = u"غرفة";
  s.loginMode = app::LoginMode::Registered;
  s.identityKind = "protected";
  return s;
}

TEST(Session, DefaultsAllowTalkingButNotModerating) {
  app::Session s;
  const bool flags[8] = {s.sendText,  s.sendPrivate, s.sendVoice,  s.sendPublic,
                         s.clearText, s.sendPhoto,   s.manageRoom, s.sendCamera};
  // Same order as the array above: the text, private, voice, public and camera rights start on,
  // while clearing text, sending photos and managing the room start off.
  const bool expected[8] = {true, true, true, true, false, false, false, true};
  EXPECT_EQ(0, std::memcmp(flags, expected, sizeof flags));
  EXPECT_TRUE(s.sessionId.empty() && s.roomKey.empty() && s.username.empty() && s.role.empty());
  EXPECT_TRUE(s.roomSecret.empty() && s.nameSecret.empty() && s.identityKind.empty() && s.roomName.empty());
  EXPECT_EQ(s.roomId, 0);
  EXPECT_EQ(s.avatar, 0);
  EXPECT_EQ(s.color, 0);
  EXPECT_EQ(s.loginMode, app::LoginMode::Guest);
}

TEST(Session, CopyAssignmentCopiesEveryField) {
  const app::Session source = filled();
  app::Session copy;
  // The target already holds a value, so the assignment has to replace it and not merely fill an
  // empty field.
  copy.roomSecret = "old secret";
  copy = source;
  EXPECT_EQ(copy, source);
  // Checked directly as well, so these fields would show a loss even if the comparison overlooked
  // them.
  EXPECT_EQ(copy.roomName, u"غرفة");
  EXPECT_EQ(copy.loginMode, app::LoginMode::Registered);
  EXPECT_EQ(copy.identityKind, "protected");
  copy = copy;  // self-assignment keeps everything
  EXPECT_EQ(copy, source);
}

TEST(Session, MoveTakesEverythingAndLeavesNoSecretBehind) {
  app::Session source = filled();
  // Taken before the move, because the source no longer has its values afterwards.
  const app::Session expected = source;
  app::Session target;
  target = std::move(source);
  EXPECT_EQ(target, expected);
  // The standard leaves a moved-from string in an unspecified state; being empty is a promise of
  // Session itself, so the source is read here on purpose.
  EXPECT_TRUE(source.roomSecret.empty());
  EXPECT_TRUE(source.nameSecret.empty());
  EXPECT_TRUE(source.resumeToken.empty());
  EXPECT_TRUE(source.privateMediaAuthToken.empty());
  // The first target now serves as the source, which covers move construction after move
  // assignment.
  app::Session constructed(std::move(target));
  EXPECT_EQ(constructed, expected);
  EXPECT_TRUE(target.roomSecret.empty());
}

TEST(Session, MovedFromSessionKeepsNoSecretInItself) {
  // Containers such as std::vector move their elements when they grow only if the move cannot
  // throw; otherwise they copy those that can be copied.
  static_assert(std::is_nothrow_move_constructible_v<app::Session> && std::is_nothrow_move_assignable_v<app::Session>);
  app::Session source = filled();
  source.roomSecret = "r00m#7";  // short values live inside the string objects
  source.nameSecret = "n4me#7";
  app::Session target(std::move(source));
  EXPECT_EQ(target.roomSecret, "r00m#7");
  EXPECT_EQ(target.nameSecret, "n4me#7");
  // Looks at the raw bytes of the moved-from object. Emptying a short string may overwrite no more
  // than its first character, leaving "00m#7" of "r00m#7" in place, which is why the searches
  // below leave out the first character.
  const std::string_view object(reinterpret_cast<const char*>(&source), sizeof source);
  EXPECT_EQ(object.find("00m#7"), std::string_view::npos);
  EXPECT_EQ(object.find("4me#7"), std::string_view::npos);
}

TEST(Session, ComparisonSeesEverySecret) {
  const app::Session reference = filled();
  // Each secret is changed alone through a pointer to member, so a comparison that skipped it
  // would still report equality. Putting the value back shows that nothing else differed.
  for (auto member : {&app::Session::privateMediaAuthToken, &app::Session::resumeToken, &app::Session::roomSecret,
                      &app::Session::nameSecret}) {
    app::Session changed = reference;
    changed.*member = "different";
    EXPECT_FALSE(changed == reference);
    changed.*member = reference.*member;
    EXPECT_TRUE(changed == reference);
  }
}

}  // namespace
