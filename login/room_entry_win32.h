// The way from an accepted login into a room window. The room layer sits above this one, so the
// program wires the room's entry in at start-up; until it does, entering fails plainly.
#pragma once

#include <functional>
#include <string>

#include "login/session.h"

namespace app {

class RoomWin;

struct RoomEntryHooks {
  // Opens a room window for the session (moved in); null when it cannot be built. onClosed runs
  // once the window is gone.
  std::function<RoomWin*(Session&& session, std::function<void()> onClosed)> enter;
  // Saves a picture of the room window; false when it has none or the file cannot be written.
  std::function<bool(RoomWin* room, const std::u16string& path)> snapshot;
  // Sends the room window's form WM_CLOSE, which leaves the room.
  std::function<void(RoomWin* room)> close;
  // Opens the dialog a --auto-dlg run names on the room window (the dialog preview).
  std::function<void(RoomWin* room, const std::string& page)> previewDialog;
  // The automation of a direct login: the own camera window, the viewer of the first user whose
  // display name is the given one (any letter case), the audio panel, and pictures of the camera
  // windows (base + ".my.png", base + ".view.png").
  std::function<void(RoomWin* room)> openMyCamera;
  std::function<void(RoomWin* room, const std::u16string& displayName)> openCameraViewer;
  std::function<void(RoomWin* room)> showAudioPanel;
  std::function<void(RoomWin* room, const std::u16string& base)> snapshotCameras;
};

RoomEntryHooks& roomEntryHooks();

}  // namespace app
