// The account editor dialog: the form TFRMADDUSER over the account editor's model. It moves the
// name, password, role, machine lock and permission boxes in and out of its controls and sends
// one POST of the accounts path. UI thread only; returns when the dialog has closed.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "room_admin/account_editor.h"
#include "room_admin/manage_controller.h"
#include "room_state/room_port.h"

namespace vcl {
class Form;
}

namespace app {

struct AccountEditorOptions {
  ManageHttp* http = nullptr;  // null: the program's HTTP client
  // Called once the dialog is shown, inside its modal loop (tests drive the controls from here).
  std::function<void(vcl::Form&)> onShown;
  // The room's dialog runner (its theme, its modal scope); unset, the form runs modally in the
  // room's modal scope alone.
  std::function<int(vcl::Form&, HWND owner)> runDialog;
};

// True when the account was saved; sessionExpired is set when the reply was a 401.
bool runAccountEditor(HWND owner, RoomPort& room, const ManageCaps& caps, std::optional<ManageAccount> account,
                      std::u16string proposedName, bool& sessionExpired, std::string targetSessionId,
                      const AccountEditorOptions& options = {});

}  // namespace app
