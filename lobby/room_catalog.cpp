/*
 * Turns the server's room reply into the catalogue and derives from it what the lobby lists.
 * applyReply replaces the rooms, buildCategories then counts them into sorted rows and picks the
 * featured keys, and visibleRooms filters them for one view. The featured view reads those keys,
 * so buildCategories has to run after each applyReply and before visibleRooms. Rows are passed on
 * as indexes into rooms, which hold only until the next applyReply. Favourites are a plain list of
 * room keys that the caller owns.
 */
#include "lobby/room_catalog.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>

#include "base/json.h"
#include "base/text.h"
#include "core/display_texts.h"
#include "lobby/lobby_texts.h"
#include "lobby/room_search.h"

namespace app {
namespace {

// Digits and the minus sign are ASCII, so widening char by char gives correct UTF-16.
std::u16string decimal16(long long n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// Counts rooms and users per id in order of first appearance.
struct Tally {
  std::vector<RoomCategory> entries;
  // Maps an id to its place in entries: ids 15, 8, 15 use places 0, 1, 0. The kind is not part of
  // the key, so one Tally serves one kind.
  std::map<int, size_t> slot;
  // The reference is good only until the next call, which may add an entry and move the vector's
  // storage.
  RoomCategory& at(CategoryKind kind, int id) {
    auto [it, added] = slot.try_emplace(id, entries.size());
    if (added) {
      RoomCategory c;
      c.kind = kind;
      c.id = id;
      entries.push_back(c);
    }
    return entries[it->second];
  }
};

// Users are added up saturating: the server's figures are untrusted and may be huge.
int addClamped(int a, int b) { return int(std::min<long long>(INT32_MAX, (long long)a + b)); }

void count(RoomCategory& c, const RoomInfo& room) {
  c.rooms = addClamped(c.rooms, 1);
  c.users = addClamped(c.users, room.users);
}

}  // namespace

// Tests query, favourites and category in the same order as visibleRooms, so that the key names
// the view actually shown. The prefix keeps a typed "favorites" apart from the favourites view, as
// "find:favorites".
std::u16string viewKeyOf(const RoomView& view) {
  if (!view.query.empty()) return u"find:" + view.query;
  if (view.favourites) return u"favorites";
  return u"country:" + decimal16(int(view.kind)) + u":" + decimal16(view.id);
}

int countryPreferenceRank(int countryId) {
  // Country ids in their preference order.
  static const int kOrder[] = {15, 16, 17, 18, 19, 20, 21, 8,  9, 10, 7,  2, 6,
                               11, 12, 13, 14, 5,  4,  22, 23, 1, 3,  24, 25};
  // The rank is the position in the list: 15 gives 0, 8 gives 7 and 25 gives 24. Ids not listed
  // share 100000 and so sort after all of these.
  for (int i = 0; i < int(std::size(kOrder)); ++i)
    if (kOrder[i] == countryId) return i;
  return 100000;
}

bool RoomCatalog::applyReply(const JsonValue& reply) {
  const JsonValue* list = reply.find("rooms");
  // Checked before anything is changed, so a reply without a room array leaves the earlier
  // catalogue whole.
  if (!list || !list->isArray()) return false;

  const JsonValue* countries = reply.find("countries");
  // A reply without countries keeps the names and the pinned id of an earlier one.
  if (countries && countries->isObject()) {
    pinnedCountryId = 0;
    const int china = categoryIndexOfName(u"China");
    std::map<int, std::u16string> names;
    for (size_t i = 0; i < countries->keys().size(); ++i) {
      const int id = leadingDecimal(countries->keys()[i]);
      const JsonValue& value = countries->items()[i];
      std::u16string name = value.isString() ? utf8ToUtf16(value.text()) : std::u16string();
      // Compares table indexes rather than the text itself; if several entries match, the last one
      // is pinned.
      if (categoryIndexOfName(name) == china) pinnedCountryId = id;
      names[id] = std::move(name);
    }
    setCountryNames(names);
  }

  rooms.clear();
  // Summed afresh for each reply: rooms with 10 and 0 users give 12 + 2 = 14.
  totalUsers = 0;
  for (const JsonValue& item : list->items()) {
    RoomInfo room;
    // An entry that cannot be parsed is left out without failing the whole reply.
    if (!parseRoomEntry(item, room)) continue;
    // Two per room on top of its users; kept in range for any reply.
    totalUsers = addClamped(totalUsers, addClamped(room.users, 2));
    rooms.push_back(std::move(room));
  }
  return true;
}

// Returns the row of the selection, or -1 when there are no categories. If the selected category
// has gone, the first row is selected and written back through the references.
int RoomCatalog::buildCategories(CategoryKind& selectedKind, int& selectedId, bool arabic) {
  RoomCategory featured;
  featured.kind = CategoryKind::Featured;
  featured.id = 0;
  featured.icon = kFeaturedCategoryIcon;
  featured.name = lobby_text::featuredRooms(arabic);
  featuredKeys.clear();
  std::set<std::u16string> featuredNames;
  for (const RoomInfo& room : rooms) {
    if (!room.featured || featuredKeys.count(room.rkey)) continue;
    std::u16string name = normalizeSearchText(room.name);
    // Featured rooms with different keys but the same normalized name count once, the first in
    // list order winning; rooms whose name normalizes to nothing are exempt from this test.
    if (!name.empty() && !featuredNames.insert(name).second) continue;
    featuredKeys.insert(room.rkey);
    count(featured, room);
  }

  Tally countries;
  for (const RoomInfo& room : rooms) count(countries.at(CategoryKind::Country, room.nat), room);
  // Adds a row with no rooms and no users if the country has none, so the pinned country is listed
  // regardless.
  if (pinnedCountryId > 0) countries.at(CategoryKind::Country, pinnedCountryId);

  std::vector<RoomCategory> countryRows;
  for (RoomCategory& c : countries.entries) {
    // Rooms without a positive country id get no country row, though they can still appear in
    // other views.
    if (c.id <= 0) continue;
    const int index = categoryIndexOfCountry(c.id);
    if (index >= 0) {
      c.name = std::u16string(categoryTableName(index, arabic));
      c.icon = index;
    } else {
      c.name = countryName(c.id);
      c.icon = -1;
    }
    countryRows.push_back(c);
  }
  // Most users first, then preference, then id: with 40 users each, country 16 (rank 1) comes
  // before 8 (rank 7). The id settles ties between countries that share the rank for unlisted ids.
  std::stable_sort(countryRows.begin(), countryRows.end(), [](const RoomCategory& a, const RoomCategory& b) {
    if (a.users != b.users) return a.users > b.users;
    const int ra = countryPreferenceRank(a.id), rb = countryPreferenceRank(b.id);
    if (ra != rb) return ra < rb;
    return a.id < b.id;
  });

  Tally numbered;
  for (const RoomInfo& room : rooms) {
    const int number = leadingDecimal(room.category);
    if (number > 0) count(numbered.at(CategoryKind::Numbered, number), room);
  }
  for (RoomCategory& c : numbered.entries) {
    c.icon = kGenericCategoryIcon;
    c.name = lobby_text::numberedCategory(c.id, arabic);
  }
  std::stable_sort(numbered.entries.begin(), numbered.entries.end(), [](const RoomCategory& a, const RoomCategory& b) {
    if (a.users != b.users) return a.users > b.users;
    return a.id < b.id;
  });

  categories.clear();
  if (featured.rooms > 0) categories.push_back(featured);
  categories.insert(categories.end(), countryRows.begin(), countryRows.end());
  categories.insert(categories.end(), numbered.entries.begin(), numbered.entries.end());

  for (size_t i = 0; i < categories.size(); ++i)
    if (categories[i].kind == selectedKind && categories[i].id == selectedId) return int(i);
  if (categories.empty()) return -1;
  selectedKind = categories[0].kind;
  selectedId = categories[0].id;
  return 0;
}

// Returns indexes in the order of rooms. Exactly one filter applies: a query searches the whole
// catalogue and overrides favourites and category.
std::vector<int> RoomCatalog::visibleRooms(const RoomView& view, const std::vector<std::string>& favourites) const {
  std::vector<int> out;
  std::set<std::string> shownKeys;
  for (size_t i = 0; i < rooms.size(); ++i) {
    const RoomInfo& r = rooms[i];
    bool show;
    if (!view.query.empty()) {
      // Name, number and key are joined with spaces so that one query can match on each of them.
      std::u16string text = r.name + u" " + decimal16(r.rid) + u" " + utf8ToUtf16(r.rkey);
      show = searchMatches(text, view.query);
    } else if (view.favourites) {
      show = isFavourite(favourites, r.rkey);
    } else if (view.kind == CategoryKind::Featured) {
      // The insert comes last in the condition, so a key is recorded only for a room that is
      // shown, and a second room with the same key is dropped.
      show = r.featured && featuredKeys.count(r.rkey) && shownKeys.insert(r.rkey).second;
    } else if (view.kind == CategoryKind::Numbered) {
      show = leadingDecimal(r.category) == view.id;
    } else {
      show = r.nat == view.id;
    }
    if (show) out.push_back(int(i));
  }
  return out;
}

// The first room that passes either test wins, so a name merely containing one of the words beats
// an exact match further down the list.
int RoomCatalog::salesRoomIndex() const {
  static const std::u16string_view kContained[] = {u"المبيعات", u"sales", u"الادارة", u"الاداره"};
  for (size_t i = 0; i < rooms.size(); ++i) {
    const std::u16string n = normalizeSearchText(rooms[i].name);
    if (n == u"adminroom" || n == u"administrationroom") return int(i);
    for (std::u16string_view part : kContained)
      if (n.find(part) != std::u16string::npos) return int(i);
  }
  return -1;
}

// Returns the new state: true when the key was added, false when it was removed. Added keys go to
// the end, so the others keep their order.
bool toggleFavouriteKey(std::vector<std::string>& favourites, const std::string& key) {
  auto it = std::find(favourites.begin(), favourites.end(), key);
  if (it == favourites.end()) {
    favourites.push_back(key);
    return true;
  }
  favourites.erase(it);
  return false;
}

bool isFavourite(const std::vector<std::string>& favourites, std::string_view key) {
  return std::find(favourites.begin(), favourites.end(), key) != favourites.end();
}

}  // namespace app
