#include "login/room_entry_win32.h"

#include "shell/dialogs.h"

namespace app {

void enterRoomStandIn(const Session& session, HWND owner) { vcl::showMessageDialog(owner, roomNotBuiltText(session)); }

}  // namespace app
