// Room-list replies from the server: any bytes go through the reader, the catalogue, the category
// list and every kind of view without faults.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "lobby/room_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JsonValue reply;
  if (!app::parseJson(std::string_view(reinterpret_cast<const char*>(data), size), reply)) return 0;
  app::RoomCatalog catalog;
  if (!catalog.applyReply(reply)) return 0;
  app::CategoryKind kind = app::CategoryKind::Featured;
  int id = 0;
  catalog.buildCategories(kind, id, size % 2 == 1);
  const std::vector<std::string> favourites = {"RK1", "a"};
  for (const app::RoomCategory& c : catalog.categories) catalog.visibleRooms({u"", false, c.kind, c.id}, favourites);
  catalog.visibleRooms({u"a 1", false, app::CategoryKind::Featured, 0}, favourites);
  catalog.visibleRooms({u"", true, app::CategoryKind::Featured, 0}, favourites);
  catalog.salesRoomIndex();
  return 0;
}
