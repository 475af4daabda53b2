// The lobby's record of one room and of one row of its category list, and the reader of one room
// object of the room-list reply. Portable: texts are UTF-16 in std::u16string.
#pragma once

#include <string>
#include <string_view>

class JsonValue;

namespace app {

struct RoomInfo {
  int rid = 0;               // room number
  std::string rkey;          // room key (UTF-8); never empty in a parsed entry
  std::u16string name;       // as shown
  int users = 0;             // users present, never negative
  int nat = 0;               // country id (the ids of app::countryName)
  int loginMode = 0;         // 0 guest, 1 member, 2 registered
  bool featured = false;     // listed under the featured category
  double activityScore = 0;  // carried, not used by the lobby
  bool hasActivityScore = false;
  std::string category;  // numbered category as decimal text, or empty
};

// Kinds of category-list rows; the numbers appear in the view keys ("country:<kind>:<id>").
enum class CategoryKind { Featured = 1, Numbered = 3, Country = 4 };

struct RoomCategory {
  CategoryKind kind = CategoryKind::Featured;
  int id = 0;  // 0 for featured, the category number, or the country id
  std::u16string name;
  int rooms = 0;
  int users = 0;
  int icon = -1;  // index into the category-name table and the category image list; -1 none
};

// Reads one room object of GET /api/v1/rooms; false when "rkey" is missing or empty.
bool parseRoomEntry(const JsonValue& object, RoomInfo& out);

// The decimal value of the leading digits of text (0 when none), clamped to the int range.
int leadingDecimal(std::string_view text);

}  // namespace app
