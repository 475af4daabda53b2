// Showing what the room model and the session loop changed: the user list, title and count, the
// talk panel, the glyphs, the reconnect strip, sounds, toasts and messages, and the end of the
// session (its text, then the leave).
#include <windows.h>

#include <cstdlib>

#include "base/text.h"
#include "core/launch_state.h"
#include "core/settings.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/chat_pictures_win32.h"
#include "room_window/private_tabs_win32.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_talk_win32.h"
#include "room_window/room_win32.h"
#include "shell/dialogs.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"
#include "toolkit/scroll_ctl.h"

namespace app {

void RoomWin::applyChanges() {
  RoomChanges ch = model.takeChanges();
  if (loop.closing) return;
  if (chat) chat->applyChanges(ch);
  if (pictures) pictures->afterChanges(ch);
  if (tabStrip) tabStrip->apply(ch);
  if (ch.usersChanged || ch.roomChanged) refreshUserList();
  if (ch.usersChanged || ch.goodStateReply) syncPortraits();
  if (ch.sessionReplaced) features.dropPrivateMedia();
  if (ch.goodStateReply) startBrowserAhead();
  if (ch.goodStateReply) features.onStateReply();
  if (!ch.ownProfilePath.empty() && !features.prefetchOwnProfile(ch.ownProfilePath)) model.ownProfileDone(false);
  if (ch.typingChanged && userList) userList->invalidate();
  if (ch.voiceChanged || ch.reconnectChanged) updateTalkPanel();
  if (ch.reconnectChanged) showReconnect();
  if (ch.avatarChanged || ch.snapshotApplied) updateStatusButton();
  if (ch.sessionChanged || ch.permissionGlyphs || ch.snapshotApplied) updatePermissionGlyphs();
  if (ch.identityChanged || ch.snapshotApplied) updateSendPictureIcon();
  // After a silent re-login the room gets a new talk floor.
  if (ch.restartTalkFloor && loop.entered && talk) talk->startFloor();
  if (ch.gateRequestCount >= 0 || ch.roomChanged || ch.snapshotApplied) updateJoinButton();
  if (ch.reportPlaybackMuted) postPlaybackMuted();
  // A test run's composer text, set once the first state of the session is shown.
  if (ch.firstSnapshot)
    if (const char* compose = std::getenv("IVRA_TEST_COMPOSE");
        compose && *compose && isLocalTestServer(app::settings.apiBaseUrl)) {
      const std::u16string text = utf8ToUtf16(compose);
      deferCall([this, text] {
        if (!loop.closing && composer) composer->setText(text);
      });
    }
  for (const std::string& sound : ch.sounds) playSound(sound);
  for (const std::u16string& toast : ch.toasts) {
    vcl::showToast(toast);
    if (roomTestLogActive()) roomTestLog("toast " + utf16ToUtf8(toast));
  }
  for (RoomMessage& message : ch.messages)
    deferCall([this, message] {
      if (!loop.closing && !loop.ended) showMessage(message.text, message.caption, nullptr, message.messageId);
    });
  if (ch.sessionEnded) {
    if (form && form->hwnd) {
      KillTimer(form->hwnd, kPollTimer);
      KillTimer(form->hwnd, kPollBoundTimer);
    }
    roomTestLog("end " + utf16ToUtf8(ch.endText));
    const std::u16string text = ch.endText;
    deferCall([this, text] {
      if (loop.closing) return;
      showMessage(text);
      leave();
    });
  }
  if (!paintedLogged && loop.entered && model.haveSnapshot && form && form->hwnd) {
    paintedLogged = true;
    UpdateWindow(form->hwnd);
    roomTestLog("painted " + std::to_string(model.users.size()));
  }
  if (onChangesApplied) onChangesApplied();
}

}  // namespace app
