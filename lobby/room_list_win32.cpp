/*
 * Paints the lobby's two virtual lists, rooms and categories, and connects their input to the
 * lobby. The painters keep no copy of the data: a room row goes through lobby.visible to an index
 * into catalog.rooms, while a category row indexes catalog.categories directly. Each of these
 * indexes is checked, so a row number that outlived a reload does nothing. Mouse input in the room
 * list ends in favouriteHandler or onOpen, and a category selection stores its kind and id before
 * asking the lobby to show rooms. The closures hold the lobby by reference, so it must still exist
 * whenever a list calls them.
 */
#include "lobby/room_list_win32.h"

#include <string>

#include "core/settings.h"
#include "graphics/bitmap.h"
#include "graphics/font.h"
#include "lobby/lobby_layout.h"
#include "lobby/lobby_texts.h"
#include "lobby/lobby_win32.h"
#include "lobby/room_catalog.h"
#include "lobby/room_search.h"
#include "toolkit/image_list.h"
#include "toolkit/native_controls.h"

namespace app {
namespace {

// The handle is used after the local Font is gone, so it must not depend on that object's
// lifetime.
HFONT tahoma(int height) {
  vcl::Font f;
  f.name = u"Tahoma";
  f.height = height;
  return f.handle();
}

// Digits and the minus sign are ASCII, so widening each char gives correct UTF-16.
std::u16string decimal(int n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

void drawRoomRow(Lobby& lobby, HDC dc, const RECT& r, int row, bool selected, bool hovered) {
  if (row < 0 || size_t(row) >= lobby.visible.size()) return;
  const size_t index = size_t(lobby.visible[size_t(row)]);
  if (index >= lobby.catalog.rooms.size()) return;
  const RoomInfo& room = lobby.catalog.rooms[index];

  // Selection and hover win over the featured tint, so a featured row under the mouse looks like
  // any other.
  vcl::Color fill = selected || hovered ? vcl::rgb(215, 245, 255)
                    : room.featured     ? vcl::rgb(227, 240, 255)
                                        : vcl::rgb(255, 255, 255);
  vcl::fillRect(dc, r.left, r.top, r.right, r.bottom, fill);
  if (lobby.roomImages) {
    lobby.roomImages->draw(dc, room.featured ? 1 : 0, r.left + 3, r.top + 2, 255);
    // Pictures 2 and 3 are the star without and with the favourite mark. The offset of 80 is the
    // left edge that inStarColumn tests, so the two must move together.
    lobby.roomImages->draw(dc, isFavourite(settings.favRooms, room.rkey) ? 3 : 2, r.right - 80, r.top + 1, 255);
  }
  HFONT font = tahoma(-13);
  RECT name{r.left + 39, r.top + 10, r.right - 90, r.top + 40};
  vcl::drawText(dc, room.name, name, DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS, font, vcl::rgb(0, 0, 0));
  RECT users{r.right - 45, r.top + 10, r.right, r.top + 30};
  vcl::drawText(dc, decimal(room.users), users, DT_SINGLELINE | DT_NOPREFIX, font, vcl::rgb(0, 0, 0));
  // The row draws its own divider in its last pixel line, because addRoomList turns the list's
  // separators off.
  vcl::fillRect(dc, r.left, r.bottom - 1, r.right, r.bottom, vcl::rgb(239, 239, 239));
}

// A load error takes precedence over the no-results text. A search of blanks alone normalises to
// nothing, so it leaves the area unpainted, as does an empty category.
void paintEmpty(Lobby& lobby, HDC dc, const RECT& area) {
  std::u16string text;
  if (lobby.loadState == LobbyLoadState::Failed) {
    text = lobby.errorText;
  } else if (lobby.searchEdit && !normalizeSearchText(lobby.searchEdit->text()).empty()) {
    text = lobby_text::noResults(lobby.arabic());
  }
  if (text.empty()) return;
  RECT r{area.left + 8, area.top + 8, area.right - 8, area.bottom};
  vcl::drawText(dc, text, r, DT_WORDBREAK | DT_NOPREFIX, tahoma(-13), vcl::rgb(0, 0, 0));
}

// A count as a row draws it: an Arabic one as a right-to-left line of its own (DT_RTLREADING)
// rather than after the leading right-to-left mark, which GDI paints here as a blank glyph that
// pushes the count into its neighbour.
std::u16string rowCountText(std::u16string text) {
  // Only one leading mark is removed; English counts have none and pass through unchanged.
  if (!text.empty() && text[0] == u'\u200F') text.erase(0, 1);
  return text;
}

void drawCategoryRow(Lobby& lobby, HDC dc, const RECT& r, int row, bool selected, bool hovered) {
  if (row < 0 || size_t(row) >= lobby.catalog.categories.size()) return;
  const RoomCategory& c = lobby.catalog.categories[size_t(row)];
  vcl::fillRect(dc, r.left, r.top, r.right, r.bottom,
                selected  ? vcl::rgb(164, 217, 227)
                : hovered ? vcl::rgb(215, 245, 255)
                          : vcl::rgb(255, 255, 255));

  vcl::Bitmap* named = nullptr;
  // The named pictures come before the image list, and country 14 is tested before the pinned
  // country, so it keeps its own flag even when it is the pinned one.
  if (c.kind == CategoryKind::Numbered && c.id == 1)
    named = vcl::getPackBitmap("RELIGIOUS_ROOMS");
  else if (c.kind == CategoryKind::Country && c.id == 14)
    named = vcl::getPackBitmap("OMAN_FLAG");
  else if (c.kind == CategoryKind::Country && c.id == lobby.catalog.pinnedCountryId)
    named = vcl::getPackBitmap("CHINA_FLAG");
  if (named) {
    vcl::blendBitmapScaled(named, dc, r.left + 4, r.top + 4, 32, 32, 255, false);
  } else if (lobby.categoryImages) {
    // A negative icon means no picture of its own and becomes 70, the number after the last name
    // row. The count check then skips drawing if the image list is too short to hold it.
    const int icon = c.icon < 0 ? kGenericCategoryIcon : c.icon;
    if (icon < lobby.categoryImages->count()) lobby.categoryImages->draw(dc, icon, r.left + 4, r.top + 5, 255);
  }

  RECT name{r.left + 42, r.top + 3, r.right - 4, r.top + 19};
  vcl::drawText(dc, c.name, name, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS, tahoma(-13), vcl::rgb(0, 0, 0));
  HFONT small = tahoma(-12);
  const bool ar = lobby.arabic();
  const std::u16string usersText = rowCountText(lobby_text::usersCount(c.users, ar));
  // The width is measured on the same stripped string, font and direction that are drawn below;
  // otherwise a long users count could run into the rooms icon. A width of 92 moves that icon from
  // 151 to 170.
  const CategoryCountsLayout counts = categoryCountsLayout(vcl::shapedTextWidth(usersText, small, ar));
  const unsigned format = DT_SINGLELINE | DT_NOPREFIX | (ar ? DT_RTLREADING : 0u);
  if (lobby.usersIcon) vcl::blendBitmap(lobby.usersIcon, dc, r.left + 42, r.top + 19, 255, false);
  if (lobby.roomsIcon) vcl::blendBitmap(lobby.roomsIcon, dc, r.left + counts.roomsIconLeft, r.top + 19, 255, false);
  RECT users{r.left + counts.usersTextLeft, r.top + 23, r.left + counts.usersTextRight, r.top + 37};
  vcl::drawText(dc, usersText, users, format, small, vcl::rgb(128, 128, 128));
  RECT rooms{r.left + counts.roomsTextLeft, r.top + 23, r.right - 2, r.top + 37};
  vcl::drawText(dc, rowCountText(lobby_text::roomsCount(c.rooms, ar)), rooms, format, small, vcl::rgb(128, 128, 128));
  vcl::fillRect(dc, r.left, r.bottom - 1, r.right, r.bottom, vcl::rgb(160, 160, 164));
}

}  // namespace

void RoomList::contentMouseDown(int x, int y, vcl::MouseButton button) {
  const int row = indexAt(y);
  pressedRow = -1;
  if (button == vcl::MouseButton::Left && row >= 0 && inStarColumn(x) && favouriteHandler) {
    // Returning before the base class sees the press keeps a star click from selecting the row,
    // and pressedRow stays -1, so the release opens nothing.
    favouriteHandler(row);
    return;
  }
  if (button == vcl::MouseButton::Left) pressedRow = row;
  VList::contentMouseDown(x, y, button);
}

void RoomList::contentMouseUp(int x, int y, vcl::MouseButton button) {
  const int taken = pressedRow;
  // Cleared before onOpen runs: opening can show a modal login dialog, and mouse messages handled
  // meanwhile must not find the old press.
  pressedRow = -1;
  if (button == vcl::MouseButton::Left && taken >= 0 && taken == indexAt(y) && onOpen) onOpen(this, taken);
}

RoomList* addRoomList(Lobby& lobby, vcl::Ctl* container) {
  auto* list = vcl::addControl<RoomList>(container, 0, 0, container->width(), container->height());
  list->Align = vcl::Align::Client;
  list->rowHeight = 40;
  list->separators = false;
  list->backgroundColor = vcl::rgb(255, 255, 255);
  list->selectedFill = list->hoverFill = vcl::rgb(215, 245, 255);
  list->onDblClick = nullptr;  // a double click does not open
  list->onDrawItem = [&lobby](vcl::VList*, HDC dc, const RECT& r, int row, bool selected, bool hovered) {
    drawRoomRow(lobby, dc, r, row, selected, hovered);
  };
  list->onPaintEmpty = [&lobby](HDC dc, const RECT& area) { paintEmpty(lobby, dc, area); };
  list->onOpen = [&lobby](vcl::VList*, int row) { lobby.openRoom(row); };
  list->favouriteHandler = [&lobby](int row) {
    if (row < 0 || size_t(row) >= lobby.visible.size()) return;
    const size_t index = size_t(lobby.visible[size_t(row)]);
    if (index < lobby.catalog.rooms.size()) lobby.toggleFavourite(lobby.catalog.rooms[index].rkey);
  };
  return list;
}

vcl::VList* addCategoryList(Lobby& lobby, vcl::Ctl* container) {
  vcl::VList* list = vcl::addVList(container, 0, 0, container->width(), container->height());
  list->Align = vcl::Align::Client;
  list->rowHeight = 43;
  list->separators = false;
  list->backgroundColor = vcl::rgb(255, 255, 255);
  list->selectedFill = vcl::rgb(164, 217, 227);
  list->hoverFill = vcl::rgb(215, 245, 255);
  list->onDrawItem = [&lobby](vcl::VList*, HDC dc, const RECT& r, int row, bool selected, bool hovered) {
    drawCategoryRow(lobby, dc, r, row, selected, hovered);
  };
  list->onSelect = [&lobby](vcl::VList*, int row) {
    if (row < 0 || size_t(row) >= lobby.catalog.categories.size()) return;
    // Kind and id are stored instead of the row number, since a rebuilt category list can put the
    // same entry in another row.
    lobby.selectedKind = lobby.catalog.categories[size_t(row)].kind;
    lobby.selectedId = lobby.catalog.categories[size_t(row)].id;
    lobby.showRooms({});
  };
  return list;
}

}  // namespace app
