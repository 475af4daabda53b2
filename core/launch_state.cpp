/*
 * Defines the launch globals and the two routines that supply launch values. One copies the
 * command line's first pass into them; the other parses a login case file and writes through the
 * references its caller passes. A case is taken up only when the API address passes the
 * local-server test.
 */
#include "core/launch_state.h"

#include "base/json.h"
#include "base/secure_wipe.h"
#include "base/text.h"

namespace app {

LoginPreset loginPreset;
std::u16string lobbySnapshotPath;
std::u16string roomSnapshotPath;
std::u16string camSnapshotBase;
std::u16string autoViewUser;
std::string dialogPage;
std::u16string dialogSnapshotPath;
std::function<void()> dialogDoneHook;
RoomWin* automationRoom = nullptr;
std::u16string resumeLoginKey;

void applyLaunchSwitches(const FirstPass& pass) {
  loginPreset.snapshotPath = pass.loginSnapshotPath;
  loginPreset.mode = pass.loginMode;
  loginPreset.picker = pass.loginPicker;
  lobbySnapshotPath = pass.lobbySnapshotPath;
  roomSnapshotPath = pass.roomSnapshotPath;
  camSnapshotBase = pass.camSnapshotBase;
  autoViewUser = pass.autoViewUser;
  resumeLoginKey = pass.options.resumeLoginKey;
  // Without dialog automation both dialog variables keep their earlier values, empty at start-up.
  if (pass.dialogAutomation) {
    dialogPage = pass.dialogPage;
    dialogSnapshotPath = pass.dialogSnapshotPath;
  }
}

bool isLocalTestServer(std::string_view url) {
  for (std::string_view prefix : {std::string_view("http://127.0.0.1:"), std::string_view("http://localhost:")}) {
    if (url.substr(0, prefix.size()) != prefix) continue;
    // Only a port may follow, up to the path: "user@" or another host there would lead elsewhere.
    std::string_view port = url.substr(prefix.size());
    // With no slash, question mark or hash, the whole rest is the port: "8080/api" gives "8080",
    // while "80@host" keeps its "@" and fails the digit test.
    port = port.substr(0, port.find_first_of("/?#"));
    return !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos;
  }
  return false;
}

int applyLoginCase(std::string_view fileBytes, std::string_view apiBaseUrl, LoginPreset& preset,
                   std::u16string& loginRoomKey) {
  JsonValue v;
  // Both checks come before the first write, so a refused case leaves preset and loginRoomKey
  // untouched. Bad JSON is reported first, even for a remote server.
  if (!parseJson(fileBytes, v)) return kExitCaseFileInvalid;
  if (!isLocalTestServer(apiBaseUrl)) return kExitNotLocalServer;
  preset.caseFile = true;
  loginRoomKey = utf8ToUtf16(v.getString("roomKey"));
  const JsonValue* mode = v.find("mode");
  // A missing or non-numeric mode becomes 0, not the preset's "not given" value of -1.
  preset.mode = mode && mode->isNumber() ? jsonNumberToInt(mode->number()) : 0;
  preset.username = utf8ToUtf16(v.getString("username"));
  preset.roomSecret = utf8ToUtf16(ivra::SecretString(v.getString("roomSecret")));
  preset.nameSecret = utf8ToUtf16(ivra::SecretString(v.getString("nameSecret")));
  preset.resultFile = v.getString("resultFile");
  secureWipe(v);  // the parsed file holds the passwords too
  return 0;
}

}  // namespace app
