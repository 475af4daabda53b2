// The favourites manager: the favourite rooms by name (once the room list has arrived) and key;
// opens one through the login dialog (the room window then leaves into it) or removes it.
#include <windows.h>

#include <algorithm>

#include "base/text.h"
#include "core/error_texts.h"
#include "core/net_client.h"
#include "core/settings_win32.h"
#include "login/login_dialog_win32.h"
#include "login/room_info.h"
#include "resources/language.h"
#include "room_window/room_win32.h"
#include "shell/dialogs.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"

namespace app {

// Runs modally and works on local copies: keys and names mirror the list rows by index, rooms
// holds the parsed server reply. The lambdas capture these locals by reference, so they may only
// run while this call is on the stack. A successful login leaves result at 2, and the room window
// is asked to close only once the dialog has ended.
void RoomWin::showFavouritesManager() {
  if (loop.closing || !form) return;
  vcl::Form f;
  if (!f.loadFromPack("TFRMFAVMANAGE", form->hwnd)) return;
  vcl::ListView* list = f.findListView("LV");
  vcl::Ctl* open = f.findByName("btnOK");
  vcl::Ctl* remove = f.findByName("btnDelete");
  vcl::Ctl* close = f.findByName("btnCancel");
  if (!list || !open || !remove || !close) return;
  bindDialogTitleBar(&f, "Image2", "Image3");
  loadSettings();

  std::vector<std::string> keys;
  std::vector<std::u16string> names;
  std::vector<RoomInfo> rooms;
  bool listed = false;
  // Gives the selected row, or -1 when nothing is selected or the index has no entry in keys;
  // callers test this before indexing.
  auto valid = [&] {
    const int i = list->selectedIndex();
    return i >= 0 && static_cast<size_t>(i) < keys.size() ? i : -1;
  };
  auto buttons = [&] {
    const bool on = valid() >= 0;
    for (vcl::Ctl* b : {open, remove}) {
      b->Enabled = on;
      b->invalidate();
    }
  };
  // The pointer goes into rooms, so it is good only until rooms is refilled. If a key occurs
  // twice, the last entry wins.
  auto roomOf = [&](const std::string& key) -> const RoomInfo* {
    const RoomInfo* found = nullptr;
    for (const RoomInfo& r : rooms)
      if (r.rkey == key) found = &r;
    return found;
  };
  // Rebuilds rows, keys and names together so that row i, keys[i] and names[i] stay the same
  // favourite. A key with no known room shows the key itself as its name.
  auto fill = [&] {
    list->clear();
    keys.clear();
    names.clear();
    for (const std::string& key : settings.favRooms) {
      std::u16string name = utf8ToUtf16(key);
      if (const RoomInfo* r = roomOf(key)) name = r->name;
      const int row = list->addItem(name, -1);
      list->setSubItemText(row, 1, utf8ToUtf16(key));
      keys.push_back(key);
      names.push_back(std::move(name));
    }
    buttons();
  };
  int result = 0;
  auto openSelected = [&] {
    const int i = valid();
    if (i < 0) return;
    const std::string key = keys[size_t(i)];
    // The room already open is refused before any lookup, so this answer does not depend on the
    // room list.
    if (key == session.roomKey) {
      showMessage(resourceString("UnitFavManage_rsCnJSR"), {}, f.hwnd);
      return;
    }
    const RoomInfo* r = roomOf(key);
    if (!r) {
      // Before the reply has come, a missing room is reported as a network error; afterwards as a
      // room not found.
      showMessage(errorText(listed ? "room-not-found" : "network-error"), {}, f.hwnd);
      return;
    }
    Session next;
    // The closing flag is read again because the application may have begun to close while the
    // login dialog was up.
    if (runModal([&] { return runLoginDialog(*r, f.hwnd, next) ? 1 : 0; }) != 1 || loop.closing) return;
    nextSession = std::move(next);
    hasNextSession = true;
    result = 2;
    f.endModal(2);
  };
  auto removeSelected = [&] {
    const int i = valid();
    if (i < 0) return;
    // Both strings are copied because fill() clears keys and names before the notice uses the
    // name.
    const std::string key = keys[size_t(i)];
    const std::u16string name = names[size_t(i)];
    std::erase(settings.favRooms, key);
    // The window's own settings copy was edited above; the global one gets the same list so the
    // two agree.
    app::settings.favRooms = settings.favRooms;
    saveSettings();
    fill();
    port().addNotice("", name + u" " + resourceString("UnitFavManage_rsFavRM"), NoticeStyle::Information,
                     ChatKind::LocalNotice);
  };
  list->onSelectionChanged = [&](vcl::ListView*) { buttons(); };
  list->onItemActivated = [&](vcl::ListView*, int) { openSelected(); };
  open->onClick = [&](vcl::Ctl*) { openSelected(); };
  remove->onClick = [&](vcl::Ctl*) { removeSelected(); };
  close->onClick = [&f](vcl::Ctl*) { f.endModal(0); };
  f.onFormKeyDown = [&f](int key) {
    if (key != VK_ESCAPE) return false;
    f.endModal(0);
    return true;
  };
  // Fills the list at once from the saved keys; the reply below fills it again with room names.
  fill();

  // Handed to the request and turned false once the modal loop returns, since the reply handler
  // writes to locals of this function.
  auto dialogAlive = std::make_shared<bool>(true);
  net::httpGet(
      "/api/v1/rooms",
      [&](const net::Reply& reply) {
        const JsonValue* list = reply.ok() ? reply.json.find("rooms") : nullptr;
        if (list && list->isArray()) {
          rooms.clear();
          for (const JsonValue& e : list->items()) {
            RoomInfo r;
            if (parseRoomEntry(e, r)) rooms.push_back(std::move(r));
          }
          fill();
        }
        listed = true;
        runPendingPreviewPage(f, true);
      },
      dialogAlive);
  runDialogModal(f);
  *dialogAlive = false;
  // Posted rather than sent, so this function returns before the room window handles the close.
  if (result == 2 && !loop.closing && form && form->hwnd) PostMessageW(form->hwnd, WM_CLOSE, 0, 0);
}

}  // namespace app
