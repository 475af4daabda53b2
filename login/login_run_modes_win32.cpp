/*
 * Runs a login from the command line, either directly or through the dialog, and turns its result
 * into an exit code. The direct mode posts the login body and then pumps messages; the reply
 * handler opens a room and starts the automation timers, and PostQuitMessage ends the loop with
 * the code to return. The timers and the room's close callback share automationRoom, which is null
 * while no room is open. The dialog mode leaves the work to runLoginDialog and reports only
 * whether it was accepted.
 */
#include "login/login_run_modes_win32.h"

#include <windows.h>

#include <memory>

#include "base/secret_string.h"
#include "base/secure_wipe.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/error_texts.h"
#include "core/exit_codes.h"
#include "core/launch_state.h"
#include "core/net_client.h"
#include "core/settings.h"
#include "login/login_dialog_win32.h"
#include "login/login_protocol.h"
#include "login/login_protocol_win32.h"
#include "login/room_entry_win32.h"
#include "resources/language.h"
#include "shell/message_box_win32.h"

namespace app {

namespace {

// What the direct login's reply needs of the launch values.
struct DirectLogin {
  std::string roomKey;
  LoginMode mode = LoginMode::Guest;
  int snapDelayMs = 0, autoCamMs = -1, autoViewMs = -1, autoAudioMs = -1, autoDialogMs = -1;
  ivra::SecretString pass, namePass;
};

void showError(const std::u16string& text) {
  MessageBoxW(nullptr, toWide(text).c_str(), L"Ivra", MB_OK | MB_ICONERROR | vcl::messageBoxLanguageFlags());
}

// The --room-snapshot timer: pictures the room window, then closes it (which ends the run).
void CALLBACK onSnapshotTimer(HWND, UINT, UINT_PTR id, DWORD) {
  // A Windows timer repeats until it is killed, so it is removed before work that could run longer
  // than its interval.
  KillTimer(nullptr, id);
  RoomEntryHooks& room = roomEntryHooks();
  // The room was closed before the timer fired, so no picture can be taken and the run just ends.
  if (!automationRoom) {
    PostQuitMessage(kExitOk);
    return;
  }
  // Both pictures must be taken before the close below, while the windows still exist.
  if (room.snapshot) room.snapshot(automationRoom, roomSnapshotPath);
  if (!camSnapshotBase.empty() && room.snapshotCameras) room.snapshotCameras(automationRoom, camSnapshotBase);
  if (room.close) room.close(automationRoom);
}

// The --auto-cam, --auto-view and --auto-audio timers: each runs once on the room window.
void runOnRoomOnce(UINT_PTR timer, void (*run)(RoomEntryHooks& hooks, RoomWin* room)) {
  KillTimer(nullptr, timer);
  // The pointer is read when the timer fires, not when it was set, because the room may have
  // closed in between.
  if (automationRoom) run(roomEntryHooks(), automationRoom);
}

void CALLBACK onCameraTimer(HWND, UINT, UINT_PTR id, DWORD) {
  runOnRoomOnce(id, [](RoomEntryHooks& h, RoomWin* r) {
    if (h.openMyCamera) h.openMyCamera(r);
  });
}

// The lambda has to be free of captures to convert to a plain function pointer; it reaches
// autoViewUser as a global.
void CALLBACK onViewTimer(HWND, UINT, UINT_PTR id, DWORD) {
  runOnRoomOnce(id, [](RoomEntryHooks& h, RoomWin* r) {
    if (h.openCameraViewer) h.openCameraViewer(r, autoViewUser);
  });
}

void CALLBACK onAudioTimer(HWND, UINT, UINT_PTR id, DWORD) {
  runOnRoomOnce(id, [](RoomEntryHooks& h, RoomWin* r) {
    if (h.showAudioPanel) h.showAudioPanel(r);
  });
}

// The --auto-dlg timer: opens the named dialog over the room window.
void CALLBACK onDialogTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  RoomEntryHooks& room = roomEntryHooks();
  if (automationRoom && room.previewDialog) room.previewDialog(automationRoom, dialogPage);
}

// Failures end the run through the message loop: a refused or unreadable reply gives
// kExitLoginFailed, a room that does not open gives kExitRoomNotOpened.
void onDirectReply(const net::Reply& reply, const DirectLogin& launch) {
  if (!reply.ok() || !reply.jsonOk) {
    showError(errorText(reply.errorCode()));
    PostQuitMessage(kExitLoginFailed);
    return;
  }
  Session session;
  fillSessionFromReply(reply.json, session);
  // These values come from the launch and the settings because fillSessionFromReply does not set
  // them.
  session.loginMode = launch.mode;
  session.roomSecret = launch.pass;
  session.nameSecret = launch.namePass;
  session.clientId = settings.clientId;
  session.roomName = utf8ToUtf16(launch.roomKey);
  RoomEntryHooks& room = roomEntryHooks();
  automationRoom = room.enter ? room.enter(std::move(session),
                                           [] {
                                             // The pointer is cleared before quitting so that a
                                             // timer still pending finds no room.
                                             automationRoom = nullptr;
                                             PostQuitMessage(kExitOk);
                                           })
                              : nullptr;
  if (!automationRoom) {
    PostQuitMessage(kExitRoomNotOpened);
    return;
  }
  // Here the path decides whether the timer runs, and a delay of -1 becomes 0, which means as soon
  // as possible. For the timers below a negative delay means off.
  if (!roomSnapshotPath.empty())
    SetTimer(nullptr, 0, UINT(launch.snapDelayMs > 0 ? launch.snapDelayMs : 0), onSnapshotTimer);
  if (launch.autoCamMs >= 0) SetTimer(nullptr, 0, UINT(launch.autoCamMs), onCameraTimer);
  if (launch.autoViewMs >= 0) SetTimer(nullptr, 0, UINT(launch.autoViewMs), onViewTimer);
  if (launch.autoAudioMs >= 0) SetTimer(nullptr, 0, UINT(launch.autoAudioMs), onAudioTimer);
  if (!dialogPage.empty() && launch.autoDialogMs >= 0) SetTimer(nullptr, 0, UINT(launch.autoDialogMs), onDialogTimer);
}

}  // namespace

int runDirectLoginMode(const LaunchOptions& options) {
  // Shared with the reply callback, which needs these values after the setup here is done.
  auto launch = std::make_shared<DirectLogin>();
  launch->roomKey = utf16ToUtf8(options.roomKey);
  // A number that is no login mode logs in as a guest.
  launch->mode = loginModeFromNumber(options.mode).value_or(LoginMode::Guest);
  launch->snapDelayMs = options.snapDelayMs;
  launch->autoCamMs = options.autoCamMs;
  launch->autoViewMs = options.autoViewMs;
  launch->autoAudioMs = options.autoAudioMs;
  launch->autoDialogMs = options.autoDialogMs;
  launch->pass = utf16ToUtf8(options.pass);
  launch->namePass = utf16ToUtf8(options.namePass);
  std::string body = buildLoginBody(launch->roomKey, utf16ToUtf8(options.user), launch->mode, settings.avatar,
                                    settings.clientId, launch->pass, launch->namePass, "");
  net::postJson(kLoginPath, body, [launch](const net::Reply& reply) { onDirectReply(reply, *launch); });
  // The body can hold the passwords in plain text, so this copy is wiped as soon as it has been
  // handed over.
  secureWipe(body);
  // Drops this function's share, so the passwords in launch do not stay alive through the whole
  // message loop on its account.
  launch.reset();
  MSG msg;
  int code = 0;
  while (true) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    // GetMessageW returns 0 for WM_QUIT, whose wParam is the code given to PostQuitMessage.
    if (got == 0) {
      code = int(msg.wParam);
      break;
    }
    if (got == -1) break;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return code;
}

int runLoginDialogMode(const LaunchOptions& options) {
  RoomInfo room;
  room.rkey = utf16ToUtf8(options.loginRoomKey);
  // The id is read from the digits after the key's first two characters: "r-12" gives 12, and a
  // key of two characters or fewer gives 0.
  room.rid = room.rkey.size() > 2 ? leadingDecimal(std::string_view(room.rkey).substr(2)) : 0;
  room.name = u"Test room";
  Session session;
  const bool accepted = runLoginDialog(room, nullptr, session);
  // A run with a case file skips the box, which would wait for a click.
  if (accepted && !loginPreset.caseFile) {
    const bool arabic = uiLanguage == 1;
    const std::u16string who = utf8ToUtf16(session.username) + u" (" + roleDisplayName(session.role, arabic) + u")";
    const std::u16string text = (arabic ? u"تم الدخول باسم " : u"Logged in as ") + who;
    MessageBoxW(nullptr, toWide(text).c_str(), L"Ivra", MB_OK | vcl::messageBoxLanguageFlags());
  }
  return accepted ? 0 : kExitLoginFailed;
}

}  // namespace app
