/*
 * Checks the rules of the saved-login list in memory, with no file involved: its JSON text,
 * parsing, replacing, limits, forgetting and the choices offered for a room. The list functions
 * return a new list, so tests that build one up assign each result back. Order carries meaning
 * throughout: the newest record stands first, which decides who is dropped at a limit and which
 * password wins.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "core/saved_logins.h"

namespace {

// The defaults describe a member login, with a room password and no name password, so a test
// spells out only what differs.
app::SavedLogin login(std::u16string user, std::string room, int mode = 1, std::u16string roomSecret = u"rp",
                      std::u16string nameSecret = u"") {
  app::SavedLogin r;
  r.username = std::move(user);
  r.roomKey = std::move(room);
  r.mode = mode;
  r.roomSecret = std::move(roomSecret);
  r.nameSecret = std::move(nameSecret);
  r.avatar = 3;
  return r;
}

std::string numbered(const char* prefix, int i) {
  std::string s = prefix;
  s += std::to_string(i);
  return s;
}

// Reducing a list to its names lets one comparison check both the content and the order.
std::vector<std::u16string> names(const std::vector<app::SavedLogin>& list) {
  std::vector<std::u16string> out;
  for (const auto& r : list) out.push_back(r.username);
  return out;
}

TEST(SavedLogins, TextFormAndParsing) {
  std::vector<app::SavedLogin> list = {login(u"سامي", "R1", 2, u"a\"b", u"n\\p"), login(u"x", "R2", 0, u"")};
  std::string text = app::savedLoginsText(list);
  EXPECT_EQ(text,
            "[{\"username\":\"\xD8\xB3\xD8\xA7\xD9\x85\xD9\x8A\",\"roomKey\":\"R1\",\"roomSecret\":\"a\\\"b\","
            "\"nameSecret\":\"n\\\\p\",\"avatar\":3,\"mode\":2},"
            "{\"username\":\"x\",\"roomKey\":\"R2\",\"roomSecret\":\"\",\"nameSecret\":\"\",\"avatar\":3,\"mode\":0}]");
  auto back = app::parseSavedLogins(text);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].username, u"سامي");
  EXPECT_EQ((*back)[0].roomSecret, u"a\"b");
  EXPECT_EQ((*back)[0].nameSecret, u"n\\p");
  EXPECT_EQ((*back)[0].mode, 2);
  EXPECT_EQ(app::savedLoginsText({}), "[]");
}

TEST(SavedLogins, ParsingDropsAndClampsWhatDoesNotFit) {
  auto list = app::parseSavedLogins(
      R"([{"username":"a","roomKey":"R","avatar":60,"mode":"2"},
          {"username":"","roomKey":"R"},{"username":"b"},{"username":"c","roomKey":"R","avatar":-4,"mode":1.7},
          5, {"username":"d","roomKey":"R"}])");
  ASSERT_TRUE(list);
  // Of six entries a, c and d survive. The empty name, the missing room key and the bare number
  // are dropped singly without failing the rest.
  ASSERT_EQ(list->size(), 3u);
  // Avatars are clamped to 0..44, so 60 becomes 44 and -4 becomes 0.
  EXPECT_EQ((*list)[0].avatar, 44);
  EXPECT_EQ((*list)[0].mode, -1);  // a string mode is unknown
  EXPECT_EQ((*list)[1].avatar, 0);
  // A fractional mode loses its fraction, 1.7 giving 1, while a missing mode reads as -1 like one
  // of the wrong type.
  EXPECT_EQ((*list)[1].mode, 1);
  EXPECT_EQ((*list)[2].mode, -1);
  EXPECT_EQ((*list)[2].avatar, 0);

  // Text that is no complete JSON array gives no list at all, which a caller can tell apart from
  // an empty list.
  EXPECT_FALSE(app::parseSavedLogins("{}"));
  EXPECT_FALSE(app::parseSavedLogins("[1,"));
  EXPECT_FALSE(app::parseSavedLogins(""));

  std::string many = "[";
  for (int i = 0; i < 120; ++i)
    many += std::string(i ? "," : "") + R"({"username":")" + numbered("u", i) + R"(","roomKey":"R"})";
  EXPECT_EQ(app::parseSavedLogins(many + "]")->size(), 100u);
}

TEST(SavedLogins, StoringReplacesTheSameNameInTheSameRoom) {
  std::vector<app::SavedLogin> list = {login(u"Ann", "R1"), login(u"Bob", "R1"), login(u"Ann", "R2")};
  // The match ignores case but includes the room: the R1 record is replaced, and the same name in
  // R2 stays.
  auto stored = app::listWithStoredLogin(list, login(u"aNN", "R1", 1, u"new"));
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].username, u"aNN");
  EXPECT_EQ(stored[0].roomSecret, u"new");
  EXPECT_EQ(names(stored), (std::vector<std::u16string>{u"aNN", u"Bob", u"Ann"}));
  EXPECT_EQ(stored[2].roomKey, "R2");  // other rooms keep their record of the name
}

TEST(SavedLogins, LimitsPerRoomAndOverall) {
  std::vector<app::SavedLogin> list;
  // Each store puts its record in front, so the loop ends with u29 first and u0 last.
  for (int i = 0; i < 30; ++i) list = app::listWithStoredLogin(list, login(app::utf8ToUtf16(numbered("u", i)), "R"));
  list = app::listWithStoredLogin(list, login(u"other", "S"));
  // This would be the 31st record of room R, so that room's oldest goes. The record in S does not
  // count towards R's limit of 30.
  list = app::listWithStoredLogin(list, login(u"u30", "R"));
  EXPECT_EQ(app::loginsForRoom(list, "R").size(), 30u);
  EXPECT_EQ(list.front().username, u"u30");
  EXPECT_EQ(app::loginsForRoom(list, "R").back().username, u"u1");  // u0, the oldest, went
  EXPECT_EQ(app::loginsForRoom(list, "S").size(), 1u);

  std::vector<app::SavedLogin> all;
  // Each record has a room of its own, so only the overall limit of 100 applies: the 101st store
  // pushes out room0.
  for (int i = 0; i < 101; ++i) all = app::listWithStoredLogin(all, login(u"n", numbered("room", i)));
  ASSERT_EQ(all.size(), 100u);
  EXPECT_EQ(all.front().roomKey, "room100");
  EXPECT_EQ(all.back().roomKey, "room1");
}

TEST(SavedLogins, ForgettingRemovesOneNameInOneRoom) {
  std::vector<app::SavedLogin> list = {login(u"Ann", "R1"), login(u"Bob", "R1"), login(u"ann", "R2")};
  auto left = app::listWithoutLogin(list, "R1", u"ANN");
  EXPECT_EQ(names(left), (std::vector<std::u16string>{u"Bob", u"ann"}));
  EXPECT_EQ(app::listWithoutLogin(list, "R3", u"Ann").size(), 3u);
}

TEST(SavedLogins, RegisteredNamesAreOfferedInEveryRoom) {
  std::vector<app::SavedLogin> list = {
      login(u"Zed", "A", 2, u"roomA", u"newest"),  // newest registered record of Zed
      login(u"Guest", "B", 0, u""),
      login(u"zed", "B", 2, u"roomB", u"older"),
      login(u"Kim", "C", 2, u"roomC", u"kimpass"),
      login(u"kim", "C", 2, u"roomC2", u"stale"),
      login(u"Lee", "B", 1, u"roomB", u""),
      login(u"lee", "D", 2, u"roomD", u"leepass"),
      login(u"NoSecret", "E", 2, u"roomE", u""),
  };
  auto choices = app::loginChoices(list, "B");
  ASSERT_EQ(choices.size(), 4u);
  EXPECT_EQ(choices[0].username, u"Guest");
  EXPECT_EQ(choices[1].username, u"zed");
  EXPECT_EQ(choices[1].nameSecret, u"newest");  // the room's record gets the newest name password
  EXPECT_EQ(choices[1].roomSecret, u"roomB");
  EXPECT_EQ(choices[2].username, u"Lee");
  EXPECT_EQ(choices[2].nameSecret, u"");   // a member login is left as it is
  EXPECT_EQ(choices[3].username, u"Kim");  // offered from room C, once
  EXPECT_EQ(choices[3].roomSecret, u"");
  EXPECT_EQ(choices[3].nameSecret, u"kimpass");
  EXPECT_EQ(choices[3].mode, 2);
  EXPECT_EQ(choices[3].roomKey, "C");

  // Room Z has no records of its own, so only registered names with a name password are offered,
  // each once and in list order.
  auto fresh = app::loginChoices(list, "Z");
  EXPECT_EQ(names(fresh), (std::vector<std::u16string>{u"Zed", u"Kim", u"lee"}));
}

}  // namespace
