// Reading room objects of the room-list reply.
#include <gtest/gtest.h>

#include "base/json.h"
#include "login/room_info.h"

namespace {

// Checks how app::parseRoomEntry turns one JSON object into a RoomInfo: which entries it refuses,
// what absent fields become and how odd values are brought into range. The text goes through
// app::parseJson into a JsonValue and from there into a fresh RoomInfo, which this helper returns.
// It expects both steps to succeed, so the test of refused entries calls the two functions itself.
app::RoomInfo parsed(const char* json) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(json, v)) << json;
  app::RoomInfo r;
  EXPECT_TRUE(app::parseRoomEntry(v, r)) << json;
  return r;
}

TEST(RoomEntry, FullEntry) {
  app::RoomInfo r =
      parsed(R"({"rkey":"RK7","rid":7,"name":"Caf\u00e9 \u0645\u0635\u0631","users":12,"activityScore":3.5,"nat":17,)"
             R"("category":"2","featured":true,"accessMode":0,"loginMode":1})");
  EXPECT_EQ(r.rid, 7);
  EXPECT_EQ(r.rkey, "RK7");
  EXPECT_EQ(r.name, u"Café مصر");
  EXPECT_EQ(r.users, 12);
  EXPECT_TRUE(r.hasActivityScore);
  EXPECT_DOUBLE_EQ(r.activityScore, 3.5);
  EXPECT_EQ(r.nat, 17);
  EXPECT_EQ(r.category, "2");
  EXPECT_TRUE(r.featured);
  EXPECT_EQ(r.loginMode, 1);
}

// The key must be a non-empty string inside an object, so the number 45, an array and a bare
// string are refused like a missing key.
TEST(RoomEntry, RejectsEntriesWithoutKey) {
  for (const char* json : {R"({"rid":3,"name":"x"})", R"({"rkey":""})", R"({"rkey":45})", R"([1])", R"("RK1")"}) {
    JsonValue v;
    // The text has to be valid JSON, so that the refusal below comes from parseRoomEntry and not
    // from the JSON parser.
    ASSERT_TRUE(app::parseJson(json, v));
    app::RoomInfo r;
    r.rid = 99;
    EXPECT_FALSE(app::parseRoomEntry(v, r)) << json;
    EXPECT_EQ(r.rid, 99) << "a rejected entry leaves the output alone";
  }
}

TEST(RoomEntry, DefaultsOfAMinimalEntry) {
  app::RoomInfo r = parsed(R"({"rkey":"k"})");
  EXPECT_EQ(r.rid, 0);
  EXPECT_TRUE(r.name.empty());
  EXPECT_EQ(r.users, 0);
  // The flag tells an absent score from a real score of 0, as activityScore is 0 in both cases.
  EXPECT_FALSE(r.hasActivityScore);
  EXPECT_EQ(r.activityScore, 0);
  EXPECT_FALSE(r.featured);
  EXPECT_EQ(r.loginMode, 0);
  EXPECT_TRUE(r.category.empty());
}

// Without a usable rid the number is read from the key after its first two bytes, so "RK45" gives
// 45 and "R4" has nothing left to read. An explicit rid of 0 counts as absent.
TEST(RoomEntry, NumberFromKey) {
  struct Case {
    const char* json;
    int rid;
  } cases[] = {
      {R"({"rkey":"RK45"})", 45},
      {R"({"rkey":"RK45x9"})", 45},  // leading digits only
      {R"({"rkey":"RKabc"})", 0},
      {R"({"rkey":"RK"})", 0},  // not longer than two bytes
      {R"({"rkey":"R4"})", 0},
      {R"({"rkey":"RK45","rid":0})", 45},
      {R"({"rkey":"RK45","rid":9})", 9},               // an explicit number wins
      {R"({"rkey":"RK99999999999999"})", 2147483647},  // clamped, no overflow
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.json).rid, c.rid) << c.json;
}

// Values are cut to a whole number and held between 0 and 2147483647: -4 is raised to 0, 0.5 loses
// its fraction and 1e12 is capped.
TEST(RoomEntry, UsersNeverNegative) {
  EXPECT_EQ(parsed(R"({"rkey":"k","users":-4})").users, 0);
  EXPECT_EQ(parsed(R"({"rkey":"k","users":0.5})").users, 0);
  EXPECT_EQ(parsed(R"({"rkey":"k","users":1e12})").users, 2147483647);
}

// A positive number is cut to a whole one and written as text, so 3.9 becomes "3". Zero, negative
// numbers and booleans give an empty category, while text is kept as it is.
TEST(RoomEntry, CategoryTextOrNumber) {
  struct Case {
    const char* json;
    const char* category;
  } cases[] = {
      {R"({"rkey":"k","category":3})", "3"},     {R"({"rkey":"k","category":3.9})", "3"},
      {R"({"rkey":"k","category":0})", ""},      {R"({"rkey":"k","category":-2})", ""},
      {R"({"rkey":"k","category":"12"})", "12"}, {R"({"rkey":"k","category":""})", ""},
      {R"({"rkey":"k","category":true})", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.json).category, c.category) << c.json;
}

// accessMode fills in what the entry lacks: 1 means featured with login mode 1, -1 means not
// featured with login mode 2. A "featured" or "loginMode" of its own overrides just that one
// value. A non-zero number counts as featured, text and null do not.
TEST(RoomEntry, FeaturedAndLoginModeFromAccessMode) {
  struct Case {
    const char* json;
    bool featured;
    int loginMode;
  } cases[] = {
      {R"({"rkey":"k","accessMode":1})", true, 1},
      {R"({"rkey":"k","accessMode":-1})", false, 2},
      {R"({"rkey":"k","accessMode":0})", false, 0},
      {R"({"rkey":"k","accessMode":1,"featured":false})", false, 1},
      {R"({"rkey":"k","accessMode":-1,"featured":1})", true, 2},
      {R"({"rkey":"k","accessMode":-1,"loginMode":0})", false, 0},
      {R"({"rkey":"k","featured":2})", true, 0},
      {R"({"rkey":"k","featured":0})", false, 0},
      {R"({"rkey":"k","featured":"yes"})", false, 0},
      {R"({"rkey":"k","featured":null,"accessMode":1})", false, 1},  // present, so accessMode does not decide
  };
  for (const Case& c : cases) {
    app::RoomInfo r = parsed(c.json);
    EXPECT_EQ(r.featured, c.featured) << c.json;
    EXPECT_EQ(r.loginMode, c.loginMode) << c.json;
  }
}

}  // namespace
