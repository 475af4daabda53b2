// What every dialog of the room window shares: the modal scope that counts the dialogs running
// over the room and carries out a leave asked for meanwhile, once, when the last one closes; and
// the test-run delay of the automatic leave. Portable.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "room_state/room_session_loop.h"
#include "room_state/room_user.h"

namespace app {

// Room form timer that sends the window its close message in a dialog test run.
inline constexpr unsigned kTestLeaveTimer = 7199;

// Held while a dialog runs over the room window. When it ends as the last one and a leave was
// asked for while dialogs were open, `leave` runs (after the dialog is gone).
class ModalScope {
 public:
  ModalScope(RoomSessionLoop& loop, std::function<void()> leave) : loop_(loop), leave_(std::move(leave)) {
    loop_.modalOpened();
  }
  ~ModalScope() {
    if (loop_.modalClosed() && leave_) leave_();
  }
  ModalScope(const ModalScope&) = delete;
  ModalScope& operator=(const ModalScope&) = delete;

 private:
  RoomSessionLoop& loop_;
  std::function<void()> leave_;
};

// The user a profile preview of a dialog test run shows: the last user whose display name equals
// wanted (IVRA_DLG_USER, ignoring case); else the first other user with an identity kind; else
// the first other user; else the first user; null for an empty list.
const RoomUser* previewUser(const std::vector<RoomUser>& users, std::string_view ownId, std::u16string_view wanted);
// A preview variable's integer value (its leading digits), fallback when it is unset or empty.
int previewNumber(const char* value, int fallback);

// The delay of the automatic leave of a dialog test run: the value in milliseconds, at least 200;
// nullopt when unset, not a number, or not a test run against a local test server.
std::optional<int> testLeaveDelayMs(const char* envValue, std::string_view apiBaseUrl);

}  // namespace app
