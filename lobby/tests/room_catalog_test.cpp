// The catalogue: replies, the category list and its order, the rooms of each view, favourites
// and the sales room.
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "core/display_texts.h"
#include "core/settings.h"
#include "lobby/room_catalog.h"
#include "lobby/room_search.h"

namespace {

// A parse failure is reported with the text but doesn't stop the test, since EXPECT_TRUE carries
// on and v is still returned.
JsonValue json(const std::string& text) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(text, v)) << text;
  return v;
}

// The extra text is pasted in as raw JSON members, so it must be valid without a leading comma,
// for example "featured":true. The key isn't escaped either.
std::string room(const std::string& key, int users, int nat, const std::string& extra = "") {
  return "{\"rkey\":\"" + key + "\",\"users\":" + std::to_string(users) + ",\"nat\":" + std::to_string(nat) +
         (extra.empty() ? "" : "," + extra) + "}";
}

// Entries are joined verbatim, so a test can slip in something that isn't a room, such as 7. With
// no countries text the member is left out altogether, which the catalogue treats differently from
// a new table.
std::string reply(const std::vector<std::string>& rooms, const std::string& countries = "") {
  std::string s = "{\"ok\":true,\"rooms\":[";
  for (size_t i = 0; i < rooms.size(); ++i) s += (i ? "," : "") + rooms[i];
  s += "]";
  if (!countries.empty()) s += ",\"countries\":" + countries;
  return s + "}";
}

// GoogleTest builds a new fixture for each test, so catalog, kind and id start afresh, but within
// one test they carry over from load to load. The selection tests depend on that: buildCategories
// takes kind and id by reference and may rewrite them.
struct CatalogTest : ::testing::Test {
  app::RoomCatalog catalog;
  app::CategoryKind kind = app::CategoryKind::Featured;
  int id = 0;
  void SetUp() override {
    app::settings.language = 0;
    // The country table belongs to the program, not to the catalogue, and applyReply fills it.
    // Names from one test would otherwise show up in the next; TearDown clears it again for tests
    // outside this fixture.
    app::setCountryNames({});
  }
  void TearDown() override { app::setCountryNames({}); }
  void load(const std::string& text) {
    // A failed ASSERT leaves only this helper: the categories aren't rebuilt, yet the calling test
    // goes on with the old ones.
    ASSERT_TRUE(catalog.applyReply(json(text)));
    catalog.buildCategories(kind, id, false);
  }
  // visibleRooms returns indices into catalog.rooms, which hold only until the next reply. Turning
  // them into keys lets the tests compare both membership and order.
  std::vector<std::string> keys(const app::RoomView& view, const std::vector<std::string>& favs = {}) {
    std::vector<std::string> out;
    for (int i : catalog.visibleRooms(view, favs)) out.push_back(catalog.rooms[size_t(i)].rkey);
    return out;
  }
  std::vector<std::u16string> names() {
    std::vector<std::u16string> out;
    for (const auto& c : catalog.categories) out.push_back(c.name);
    return out;
  }
};

TEST_F(CatalogTest, UsersCounterAddsTwoPerRoom) {
  std::vector<std::string> rooms;
  int sum = 0;
  for (int i = 0; i < 45; ++i) {
    rooms.push_back(room("R" + std::to_string(i), 100 - i, 1));
    sum += 100 - i;
  }
  load(reply(rooms));
  // Users run from 100 down to 56, 3510 in all, and two more for each of the 45 rooms gives 3600.
  EXPECT_EQ(catalog.totalUsers, sum + 90);
  EXPECT_EQ(catalog.rooms.size(), 45u);
}

TEST_F(CatalogTest, HugeUserFiguresSaturate) {
  load(reply({room("a", 2147483647, 1, R"("featured":true)"), room("b", 2147483647, 1, R"("featured":true)")}));
  // One room's figure plus the two added per room already passes the int limit, so the sum has to
  // be clamped rather than wrap to a negative number.
  EXPECT_EQ(catalog.totalUsers, 2147483647);
  ASSERT_EQ(catalog.categories.size(), 2u);
  EXPECT_EQ(catalog.categories[0].users, 2147483647);
  EXPECT_EQ(catalog.categories[1].users, 2147483647);
}

TEST_F(CatalogTest, RepliesWithoutRoomsChangeNothing) {
  load(reply({room("a", 1, 1)}));
  // A missing rooms member, one of the wrong type and a top level that isn't an object are all
  // refused, and the room loaded before must survive each attempt.
  for (const char* bad : {R"({"ok":true})", R"({"rooms":{}})", R"({"rooms":"x"})", "[]"}) {
    EXPECT_FALSE(catalog.applyReply(json(bad))) << bad;
    ASSERT_EQ(catalog.rooms.size(), 1u);
  }
}

TEST_F(CatalogTest, EntriesWithoutKeyAreSkipped) {
  load(reply({room("a", 3, 1), "{\"users\":50}", "7", room("b", 4, 1)}));
  ASSERT_EQ(catalog.rooms.size(), 2u);
  EXPECT_EQ(catalog.rooms[1].rkey, "b");
  // The keyless entry's 50 users stay out of the total, and so do the two extra per room.
  EXPECT_EQ(catalog.totalUsers, 3 + 2 + 4 + 2);
}

TEST_F(CatalogTest, FeaturedOncePerNameAndKey) {
  load(reply({
      room("a", 5, 1, R"("name":"مـلـتـقـى الأحبة","featured":true)"),
      room("b", 7, 1, R"("name":"ملتقى الاحبة","featured":true)"),  // same name without decoration
      room("c", 2, 1, R"("name":"","featured":true)"),
      room("d", 2, 1, R"("name":"\u0640","featured":true)"),  // normalises to empty: kept too
      room("a", 9, 1, R"("name":"Other","featured":true)"),   // key already featured
      room("e", 1, 1, R"("name":"Plain")"),
  }));
  EXPECT_EQ(catalog.featuredKeys, (std::set<std::string>{"a", "c", "d"}));
  ASSERT_FALSE(catalog.categories.empty());
  const app::RoomCategory& f = catalog.categories[0];
  EXPECT_EQ(f.kind, app::CategoryKind::Featured);
  EXPECT_EQ(f.name, u"Featured Rooms");
  EXPECT_EQ(f.icon, 0);
  EXPECT_EQ(f.rooms, 3);
  // 5 + 2 + 2: neither b nor the second a adds its users, and the two per room of totalUsers
  // aren't applied to a category.
  EXPECT_EQ(f.users, 9);
  // The featured view shows each featured key once, in reply order.
  EXPECT_EQ(keys({}), (std::vector<std::string>{"a", "c", "d"}));
}

// Countries sort by users, highest first, then by preference rank, then by id. The numbered
// categories follow with 5, 5 and 3 users, and the tie between 1 and 7 goes to the smaller id. A
// category given as a string or as a number counts alike.
TEST_F(CatalogTest, CategoryOrder) {
  load(reply(
      {
          room("s1", 10, 1),   // Syria, rank 21
          room("y1", 10, 15),  // Yemen, rank 0: first of the equal ones
          room("e1", 4, 17),
          room("e2", 6, 17),   // Egypt 10 users, rank 2
          room("x1", 10, 60),  // no rank: after ranked ones with 10
          room("x2", 10, 59),  // no rank, smaller id first
          room("z1", 30, 61),  // unnamed country: most users
          room("o1", 0, 0),    // country 0 is dropped
          room("n1", 3, 1, R"("category":"2")"),
          room("n2", 5, 1, R"("category":7)"),
          room("n3", 5, 1, R"("category":"1")"),
          room("n4", 0, 1, R"("category":"2")"),
      },
      R"({"59":"Kuwait","60":"Qatar"})"));
  std::vector<std::u16string> expected = {
      u"Country 61", u"Syria",      u"Yemen", u"Egypt", u"Kuwait", u"Qatar", u"Religious and educational",
      u"Category 7", u"Category 2",
  };
  // Syria counts all the category rooms too (nat 1): 10 + 3 + 5 + 5 + 0.
  EXPECT_EQ(names(), expected);
  // A country without a known name gets a made-up one and no icon.
  EXPECT_EQ(catalog.categories[0].icon, -1);
  EXPECT_EQ(catalog.categories[1].icon, 58);
  EXPECT_EQ(catalog.categories[4].icon, 31);
  EXPECT_EQ(catalog.categories[6].icon, app::kGenericCategoryIcon);
  // n1 and n4: a room with no users still counts as a room.
  EXPECT_EQ(catalog.categories[8].rooms, 2);
  EXPECT_EQ(catalog.categories[8].users, 3);
  // Nothing featured: the first entry was selected and written back.
  EXPECT_EQ(kind, app::CategoryKind::Country);
  EXPECT_EQ(id, 61);
}

TEST_F(CatalogTest, EqualUsersFollowPreferenceRank) {
  // Yemen 15, Algeria 16, Egypt 17, Austria 18, France 8, Syria 1, USA 25, all with 1 user.
  load(reply({room("a", 1, 25), room("b", 1, 1), room("c", 1, 8), room("d", 1, 18), room("e", 1, 17), room("f", 1, 16),
              room("g", 1, 15)}));
  EXPECT_EQ(names(),
            (std::vector<std::u16string>{u"Yemen", u"Algeria", u"Egypt", u"Austria", u"France", u"Syria", u"USA"}));
}

TEST_F(CatalogTest, ArabicNamesFollowTheUiLanguage) {
  ASSERT_TRUE(catalog.applyReply(json(reply({room("a", 1, 14, R"("featured":true,"category":4)")}))));
  // load always passes false for the last argument, so the Arabic build is called directly here.
  // One room yields three entries: featured, its country and its numbered category.
  catalog.buildCategories(kind, id, true);
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"الغرف المميزة", u"سلطنة عمان", u"قسم 4"}));
}

TEST_F(CatalogTest, PinnedCountryAndServerNames) {
  load(reply({room("a", 2, 1)}, R"({"40":"China","41":"Kuwait","x":"Nowhere"})"));
  EXPECT_EQ(catalog.pinnedCountryId, 40);
  EXPECT_EQ(app::countryName(41), u"Kuwait");
  // Country 40 is listed although no room belongs to it, because it is pinned. Country 41 is in
  // the table too, but without rooms it gets no entry.
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Syria", u"China"}));
  EXPECT_EQ(catalog.categories[1].rooms, 0);
  EXPECT_EQ(catalog.categories[1].icon, 13);

  // A reply without countries keeps the table and the pinned country.
  load(reply({room("a", 2, 1)}));
  EXPECT_EQ(catalog.pinnedCountryId, 40);
  EXPECT_EQ(app::countryName(41), u"Kuwait");

  // A new table replaces both.
  load(reply({room("a", 2, 1)}, R"({"41":"Oman"})"));
  EXPECT_EQ(catalog.pinnedCountryId, 0);
  EXPECT_EQ(app::countryName(41), u"Oman");
  EXPECT_EQ(names(), (std::vector<std::u16string>{u"Syria"}));
}

TEST_F(CatalogTest, SelectionSurvivesWhileTheEntryExists) {
  load(reply({room("a", 2, 1), room("b", 9, 17)}));
  kind = app::CategoryKind::Country;
  id = 1;
  // The return value is the index of the selected entry: Syria's 2 users put it behind Egypt's 9.
  // After the next reply it has 20 and moves to index 0, while id stays 1.
  EXPECT_EQ(catalog.buildCategories(kind, id, false), 1);
  load(reply({room("a", 20, 1), room("b", 9, 17)}));
  EXPECT_EQ(catalog.buildCategories(kind, id, false), 0);
  EXPECT_EQ(id, 1);
  load(reply({room("b", 9, 17)}));
  EXPECT_EQ(id, 17) << "gone: the first entry is chosen";
  // An empty rooms array is a valid reply, unlike a missing one, and it clears the list, leaving
  // nothing to select.
  ASSERT_TRUE(catalog.applyReply(json(reply({}))));
  EXPECT_EQ(catalog.buildCategories(kind, id, false), -1);
  EXPECT_TRUE(catalog.categories.empty());
}

TEST_F(CatalogTest, Views) {
  load(reply({
      room("RK45", 1, 1, R"("name":"Music Lounge")"),
      room("RK7", 1, 17, R"("name":"Cairo Nights","category":"2")"),
      room("RK9", 1, 17, R"("name":"مـلـتـقـى الأَحـبـة 22","category":2)"),
      room("RK12", 1, 1, R"("name":"Quiet","category":"12")"),
  }));
  EXPECT_EQ(keys({u"45"}), (std::vector<std::string>{"RK45"}));  // the number is searched
  EXPECT_EQ(keys({u"rk7"}), (std::vector<std::string>{"RK7"}));  // and the key
  // Each word is looked for separately, in any order, and matching ignores stretching marks, vowel
  // signs and alef variants.
  EXPECT_EQ(keys({u"22 ملتقى احبة"}), (std::vector<std::string>{"RK9"}));
  // One word may match the name and another the key.
  EXPECT_EQ(keys({u"nights 7"}), (std::vector<std::string>{"RK7"}));
  EXPECT_TRUE(keys({u"missing"}).empty());
  EXPECT_EQ(keys({u"", true}, {"RK9", "RK45", "gone"}), (std::vector<std::string>{"RK45", "RK9"}));  // reply order
  EXPECT_EQ(keys({u"", false, app::CategoryKind::Numbered, 2}), (std::vector<std::string>{"RK7", "RK9"}));
  // Category ids are compared whole, so the room in category 12 shows up under neither 1 nor 2.
  EXPECT_EQ(keys({u"", false, app::CategoryKind::Numbered, 1}), (std::vector<std::string>{}));
  EXPECT_EQ(keys({u"", false, app::CategoryKind::Country, 1}), (std::vector<std::string>{"RK45", "RK12"}));
  // A query wins over favourites mode.
  EXPECT_EQ(keys({u"quiet", true}, {"RK45"}), (std::vector<std::string>{"RK12"}));
}

TEST_F(CatalogTest, ViewKeys) {
  using app::CategoryKind;
  // The key follows the same precedence as the room list: query first, then favourites, then the
  // category. The category form keeps the prefix "country" for every kind and tells them apart by
  // the number after it.
  EXPECT_EQ(app::viewKeyOf({u"abc", true, CategoryKind::Numbered, 2}), u"find:abc");
  EXPECT_EQ(app::viewKeyOf({u"", true, CategoryKind::Numbered, 2}), u"favorites");
  EXPECT_EQ(app::viewKeyOf({u"", false, CategoryKind::Numbered, 2}), u"country:3:2");
  EXPECT_EQ(app::viewKeyOf({u"", false, CategoryKind::Featured, 0}), u"country:1:0");
  EXPECT_EQ(app::viewKeyOf({u"", false, CategoryKind::Country, 17}), u"country:4:17");
}

// Sales words match anywhere in the name, whatever the case, whereas "adminroom" has to be the
// full name: a space inside it or a trailing 2 rules it out.
TEST_F(CatalogTest, SalesRoom) {
  struct Case {
    std::string name;
    int index;
  } cases[] = {
      {"غرفة الـمـبيعات", 1}, {"Global SALES desk", 1},  {"الإدارة العامة", 1}, {"الاداره", 1}, {"Admin Room", -1},
      {"ADMINROOM", 1},       {"administrationroom", 1}, {"adminroom 2", -1},   {"Lounge", -1},
  };
  for (const Case& c : cases) {
    load(reply({room("a", 1, 1, "\"name\":\"Lounge\""), room("b", 1, 1, "\"name\":\"" + c.name + "\""),
                room("c", 1, 1, "\"name\":\"sales\"")}));
    // Room c always qualifies, so a -1 case expects index 2: the name under test was passed over.
    // In the other cases b and c both match and the earlier one wins.
    EXPECT_EQ(catalog.salesRoomIndex(), c.index == -1 ? 2 : c.index) << c.name;
  }
  load(reply({room("a", 1, 1, "\"name\":\"Lounge\"")}));
  EXPECT_EQ(catalog.salesRoomIndex(), -1);
}

// Toggling returns true when the key was added, at the end, and false when it was removed; the
// remaining keys keep their order.
TEST(Favourites, ToggleKeepsOrder) {
  std::vector<std::string> favs;
  EXPECT_TRUE(app::toggleFavouriteKey(favs, "b"));
  EXPECT_TRUE(app::toggleFavouriteKey(favs, "a"));
  EXPECT_TRUE(app::toggleFavouriteKey(favs, "c"));
  EXPECT_EQ(favs, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_FALSE(app::toggleFavouriteKey(favs, "a"));
  EXPECT_EQ(favs, (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(app::isFavourite(favs, "c"));
  EXPECT_FALSE(app::isFavourite(favs, "a"));
}

}  // namespace
