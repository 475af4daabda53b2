// Process-wide launch state written once at start-up from the command line (and a login case
// file) and read by the login dialog, the lobby, the room window and the dialogs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/secret_string.h"
#include "core/command_line.h"
#include "core/exit_codes.h"

namespace app {

class RoomWin;

// Presets for the login dialog.
struct LoginPreset {
  std::u16string snapshotPath;  // --login-snap
  int mode = -1;                // --login-mode; -1 when not given
  bool picker = false;          // --login-picker
  bool caseFile = false;        // a login case file was read
  bool accepted = false;        // written by the login dialog in a case run
  std::u16string username;      // the three texts and resultFile come only from a case file
  ivra::SecretU16String roomSecret;
  ivra::SecretU16String nameSecret;
  std::string resultFile;
};

extern LoginPreset loginPreset;

// Automation variables.
extern std::u16string lobbySnapshotPath;      // --lobby-snap
extern std::u16string roomSnapshotPath;       // --room-snapshot
extern std::u16string camSnapshotBase;        // --cam-snap
extern std::u16string autoViewUser;           // --auto-view
extern std::string dialogPage;                // --auto-dlg, UTF-8
extern std::u16string dialogSnapshotPath;     // --auto-dlg
extern std::function<void()> dialogDoneHook;  // --auto-dlg: closes the automation room's form
extern RoomWin* automationRoom;               // the room window of a direct-login run

// The room whose login the lobby opens once its list has loaded (--resume-login: a restart after a
// language chosen on the way into that room); cleared when taken.
extern std::u16string resumeLoginKey;

// Stores the first pass's presets and automation values in the variables above (the done hook
// is installed by the entry function, which knows how to close a room window).
void applyLaunchSwitches(const FirstPass& pass);

// True for a plain-HTTP address of this machine: the only server a login case file or
// command-line passwords are honoured for.
bool isLocalTestServer(std::string_view apiBaseUrl);

// Reads a login case file's bytes into loginPreset and loginRoomKey; 0 to go on, otherwise the
// exit code (6 not JSON, 7 not a local test server).
int applyLoginCase(std::string_view fileBytes, std::string_view apiBaseUrl, LoginPreset& preset,
                   std::u16string& loginRoomKey);

}  // namespace app
