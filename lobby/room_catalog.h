// The lobby's room catalogue without its window: the rooms of the last good room-list reply, the
// category list built from them (featured rooms, countries, numbered categories) and the rooms each
// view shows. Portable; app::Lobby holds one and draws it.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "login/room_info.h"

class JsonValue;

namespace app {

// What one view of the lobby shows: a search (query not empty, already normalised), the
// favourites, or one category of the category list.
struct RoomView {
  std::u16string query;
  bool favourites = false;
  CategoryKind kind = CategoryKind::Featured;
  int id = 0;
};

// "find:<query>", "favorites" or "country:<kind>:<id>".
std::u16string viewKeyOf(const RoomView& view);

// Order of countries with equal users: lower first; ids without a rank give 100000.
int countryPreferenceRank(int countryId);

class RoomCatalog {
 public:
  std::vector<RoomInfo> rooms;           // reply order
  std::vector<RoomCategory> categories;  // as listed
  std::set<std::string> featuredKeys;    // keys listed under the featured category
  int pinnedCountryId = 0;               // listed even without rooms; 0 none
  int totalUsers = 0;                    // the users counter: users + 2 per room

  // Applies a room-list reply object: its "countries" (when an object: the server's country
  // names and the pinned country) and its "rooms". False, with nothing changed, when the reply
  // has no "rooms" array.
  bool applyReply(const JsonValue& reply);

  // Rebuilds the category list in the UI language and selects the entry of selectedKind and
  // selectedId, else the first entry (whose kind and id are then written back). Returns the
  // selected index, -1 for an empty list.
  int buildCategories(CategoryKind& selectedKind, int& selectedId, bool arabic);

  // Indexes into rooms of the rows of a view, in reply order.
  std::vector<int> visibleRooms(const RoomView& view, const std::vector<std::string>& favourites) const;

  // The index of the first room that is the service's sales or administration room; -1 when none.
  int salesRoomIndex() const;
};

// Adds the key when absent, else removes it; true when it was added.
bool toggleFavouriteKey(std::vector<std::string>& favourites, const std::string& key);
bool isFavourite(const std::vector<std::string>& favourites, std::string_view key);

}  // namespace app
