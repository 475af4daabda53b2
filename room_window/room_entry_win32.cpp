// Entering a room, leaving it once, ending its session, and the posted deletion of the window.
#include <windows.h>

#include <memory>
#include <utility>

#include "base/text.h"
#include "core/net_client.h"
#include "login/login_drafts.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/room_talk_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/form.h"
#include "toolkit/modal.h"
#include "toolkit/native_controls.h"
#include "update/update_win32.h"

namespace app {

namespace {

void wipeSecrets(Session& s) {
  s.privateMediaAuthToken.clear();
  s.resumeToken.clear();
  s.roomSecret.clear();
  s.nameSecret.clear();
}

// The posted end of a left window: deletes it, then enters the next session or runs onClosed.
// When the closure cannot be posted (the client is shutting down) it is destroyed without
// running; its destructor then still deletes the window and runs onClosed, so the lobby comes
// back. The copy of the next session is wiped either way.
class WindowDeletion {
 public:
  WindowDeletion(RoomWin* window, std::function<void()> onClosed, bool hasNext, Session&& next)
      : window_(window), onClosed_(std::move(onClosed)), hasNext_(hasNext), next_(std::move(next)) {}
  WindowDeletion(const WindowDeletion&) = delete;
  WindowDeletion& operator=(const WindowDeletion&) = delete;
  ~WindowDeletion() {
    if (done_) return;
    done_ = true;
    window_.reset();
    wipeSecrets(next_);
    roomTestLog("closed");
    if (onClosed_) onClosed_();
  }
  void run() {
    if (done_) return;
    done_ = true;
    window_.reset();
    if (hasNext_ && enterRoom(std::move(next_), onClosed_)) {
      wipeSecrets(next_);
      return;
    }
    wipeSecrets(next_);
    roomTestLog("closed");
    if (onClosed_) onClosed_();
  }

 private:
  std::unique_ptr<RoomWin> window_;
  std::function<void()> onClosed_;
  bool hasNext_;
  Session next_;
  bool done_ = false;
};

}  // namespace

RoomWin* enterRoom(Session&& session, std::function<void()> onClosed) {
  roomTestLog("entered");
  auto window = std::make_unique<RoomWin>();
  window->session = std::move(session);
  window->onClosed = std::move(onClosed);
  window->alive = std::make_shared<bool>(true);
  if (!window->buildFromForm()) return nullptr;
  window->form->show(SW_SHOWMAXIMIZED);
  registerUpdateWindow(window->form->hwnd, true);
  if (window->composer && window->composer->hwnd) SetFocus(window->composer->hwnd);
  window->loop.setEntered();
  window->form->setTimer(kPollTimer, kFirstPollMs);
  window->form->setTimer(kHousekeepingTimer, 300);
  if (window->talk) window->talk->startFloor();
  RoomWin* raw = window.release();
  raw->pollState();
  return raw;
}

void RoomWin::leave() {
  const bool wasPending = loop.leavePending;
  switch (loop.leave()) {
    case RoomSessionLoop::LeaveStep::Ignored: return;
    case RoomSessionLoop::LeaveStep::Pending:
      // The dialogs close; the last one to return performs the leave.
      if (!wasPending && form && form->hwnd) vcl::closeModalsOwnedBy(form->hwnd);
      return;
    case RoomSessionLoop::LeaveStep::Proceed: break;
  }
  rememberSessionLogin(session);
  closeMeWindow();
  HWND hwnd = form ? form->hwnd : nullptr;
  if (hwnd) {
    registerUpdateWindow(hwnd, false);
    vcl::setOwnerStaysEnabled(hwnd, false);
  }
  expireAliveFlag(alive);
  if (hwnd) {
    KillTimer(hwnd, kPollTimer);
    KillTimer(hwnd, kPollBoundTimer);
    KillTimer(hwnd, kHousekeepingTimer);
    KillTimer(hwnd, kReconnectTimer);
    KillTimer(hwnd, kLevelTimer);
  }
  if (loop.leaveRequest) {
    RoomRequest request = std::move(*loop.leaveRequest);
    loop.leaveRequest.reset();
    net::postJson(request.path, request.body, [](const net::Reply&) {});
  }
  if (form) form->hide();
  auto deletion = std::make_shared<WindowDeletion>(this, onClosed, hasNextSession, std::move(nextSession));
  hasNextSession = false;
  net::postToUi([deletion] { deletion->run(); });
}

}  // namespace app
