// The browser started ahead: once the room is up, a hidden browser view on the room form loads an
// empty page, so that the browser runs (with a view set up in advance) by the time the first
// profile, photo or picture editor page opens, whichever mode the chat is in. It ends with the
// room form.
#include <windows.h>

#include "resources/asset_pack.h"
#include "room_window/room_win32.h"
#include "shell/html_view.h"
#include "toolkit/form.h"

namespace app {

void RoomWin::startBrowserAhead() {
  if (browserAhead || !form || !form->hwnd || loop.closing) return;
  size_t size = 0;
  if (!vcl::findAsset("H:PROFILE_MOBILE", &size) || !size) return;  // a pack without browser pages
  browserAhead = vcl::addHtmlView(form.get(), 0, 0, 1, 1);
  browserAhead->name = "browserAhead";
  browserAhead->setVisible(false);
  browserAhead->setPage("<!doctype html><meta charset=\"utf-8\"><title>Ivra</title>");
  browserAhead->createWindow();
}

}  // namespace app
