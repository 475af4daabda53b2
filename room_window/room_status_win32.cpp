// The room title and user count, the own avatar button, the blocked glyphs with the mute panel,
// the talk panel and the reconnect strip: each reflects the current state whenever it is called.
#include <windows.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <tuple>

#include "base/text.h"
#include "base/text_win32.h"
#include "room_state/room_test_log_win32.h"
#include "room_state/room_texts.h"
#include "room_state/room_user.h"
#include "room_window/room_talk_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/panels.h"
#include "toolkit/progress_marquee.h"
#include "toolkit/scroll_ctl.h"

namespace app {

namespace {

// Calls setVisible just on a real change, so a refresh that finds the control in the right state
// leaves it alone. A null control is skipped.
void showIf(vcl::Ctl* c, bool on) {
  if (c && c->Visible != on) c->setVisible(on);
}

// Moves a control into another parent, keeping the object (the tree owns its children).
void reparent(vcl::Ctl* control, vcl::Ctl* host) {
  // A control that already sits in the host is left where it is, so callers can repeat the move on
  // each refresh.
  if (!control || !host || control->parent == host || !control->parent) return;
  auto& siblings = control->parent->children;
  for (auto it = siblings.begin(); it != siblings.end(); ++it)
    if (it->get() == control) {
      // Ownership is taken out of the slot before the erase, because erasing first would destroy
      // the control and leave the caller's pointer dangling. The erase also invalidates the
      // iterator, hence the return straight after.
      std::unique_ptr<vcl::Ctl> owned = std::move(*it);
      siblings.erase(it);
      host->addChild(std::move(owned));
      return;
    }
}

}  // namespace

void RoomWin::updateTitle() {
  // Computed once from the model's name and the session's name, so the name button and the window
  // caption agree.
  const std::u16string shown = shownRoomName(model.room.name, session.roomName);
  btnRoomName->setCaption(shown);
  btnRoomName->invalidate();
  if (lblTitle) lblTitle->setText(model.room.title);
  if (btnCount) {
    btnCount->setCaption(utf8ToUtf16(std::to_string(model.users.size())));
    btnCount->invalidate();
  }
  if (form && form->hwnd) SetWindowTextW(form->hwnd, toWide(roomWindowTitle(model.room.title, shown)).c_str());
}

void RoomWin::updateStatusButton() {
  if (!btnStatus) return;
  // The list holds status glyphs after the avatars: never show one of them as the avatar.
  btnStatus->ImageIdx = std::clamp(session.avatar, 0, kMaxRoomAvatar);
  btnStatus->invalidate();
}

void RoomWin::updatePermissionGlyphs() {
  if (!pnlMute) return;
  const BlockedGlyphs blocked = blockedGlyphs(session, muteKinds);
  const bool any = blocked.any();
  // With nothing blocked any more, the remembered mute kinds and the timed flag are dropped, so a
  // later block does not inherit the time labels of an old mute.
  if (!any) {
    muteKinds = 0;
    muteTimed = false;
  }
  showIf(imgNoMic, blocked.mic);
  showIf(imgNoCam, blocked.camera);
  showIf(imgNoText, blocked.text);
  showIf(imgNoPrivate, blocked.privateChat);
  showIf(label7, any && muteTimed);
  showIf(lblMuteTime, any && muteTimed);
  showIf(pnlMute, any);
  // The list gives up 38 pixels to the mute panel and takes them back, so this must run on a
  // change of state and not on each call. A list 400 high becomes 362 when the first block
  // appears, stays 362 on further refreshes, and returns to 400 when the last block goes.
  if (any != mutePanelShown) {
    mutePanelShown = any;
    if (userList) userList->resize(userList->width(), userList->height() + (any ? -38 : 38));
    if (pnlUsers) pnlUsers->invalidate();
  }
}

// Derives the whole panel from the voice state, the own session id, the reconnecting flag and the
// current tick count, then applies it. Nothing is carried over from the previous call except
// captions, so it can be called at any time, as applyChanges and showReconnect do.
void RoomWin::updateTalkPanel() {
  const TalkPanelView view = talkPanelView(model.voice, session.sessionId, loop.reconnecting, GetTickCount64());
  for (vcl::Ctl* c :
       std::initializer_list<vcl::Ctl*>{pnlReconnect, lblReconnect, label3, lblAttempts, reconnectMarquee})
    showIf(c, view.showReconnect);
  // Captions are rewritten just while somebody holds the floor. Visibility follows the view
  // separately, so an old caption may remain on a hidden button.
  const bool hasHolder = !model.voice.holderId.empty();
  if (btnUserName) {
    showIf(btnUserName, view.showHolder);
    if (hasHolder) {
      btnUserName->setCaption(view.holderCaption);
      btnUserName->invalidate();
    }
  }
  if (btnTalking) {
    showIf(btnTalking, view.showHolder);
    if (hasHolder) {
      btnTalking->setCaption(view.timeText);
      btnTalking->invalidate();
    }
  }
  if (voiceMarquee) {
    // The own level shows while the user is live; another holder's name and time take its place.
    showIf(voiceMarquee, !view.otherHolds && talk && talk->levelShown());
    // Name and time are stacked over the level marquee's column: the name covers 2 to 20, the time
    // 21 to 38, leaving one pixel between them. The coordinates are those of the marquee's parent,
    // so both buttons must be moved there before they are placed.
    for (auto [control, top, height] :
         {std::tuple<vcl::Ctl*, int, int>{btnUserName, 2, 18}, std::tuple<vcl::Ctl*, int, int>{btnTalking, 21, 17}}) {
      if (!control || !voiceMarquee->parent) continue;
      reparent(control, voiceMarquee->parent);
      control->Align = vcl::Align::None;
      control->Anchors = vcl::Anchor::Left | vcl::Anchor::Top;
      control->place(voiceMarquee->left(), top, voiceMarquee->width(), height);
    }
  }
  if (lblTalkTime) {
    lblTalkTime->setText(view.ownTimeText);
    showIf(lblTalkTime, view.showOwnTime);
  }
  // The strip is laid out after it has been made visible and raised, and again on each refresh
  // while shown, so it follows the panel's current width.
  if (view.showReconnect && pnlReconnect) {
    pnlReconnect->bringToFront();
    layoutReconnectStrip();
  }
}

void RoomWin::updateSendPictureIcon() {
  if (!imgSendPicture) return;
  imgSendPicture->opacity = sendPictureOpacity(session);
  imgSendPicture->invalidate();
}

void RoomWin::showReconnect() {
  const bool on = loop.reconnecting;
  // Must be read before reconnectShown_ is overwritten below. It separates the first call of an
  // outage from later ones, which update the attempt count but neither rewind the marquee nor set
  // the timer again.
  const bool newlyShown = on && !reconnectShown_;
  if (on != reconnectShown_ && roomTestLogActive())
    roomTestLog(on ? "reconnect shown " + std::to_string(loop.failureCount) : std::string("reconnect hidden"));
  reconnectShown_ = on;
  if (on) {
    if (lblReconnect) lblReconnect->setText(reconnectingText());
    if (lblAttempts) lblAttempts->setText(attemptsText(loop.failureCount));
  }
  showIf(label8, false);
  if (reconnectMarquee) {
    reconnectMarquee->running = on;
    if (newlyShown) reconnectMarquee->Position = 0;
  }
  if (form && form->hwnd) {
    // The 40 ms interval asks for about 25 ticks a second. The timer is tied to the form's window,
    // so without a window none is set.
    if (newlyShown) SetTimer(form->hwnd, kReconnectTimer, 40, nullptr);
    if (!on) KillTimer(form->hwnd, kReconnectTimer);
  }
  // The texts are ready by now; the visibility of the strip and its labels is decided in
  // updateTalkPanel.
  updateTalkPanel();
}

void RoomWin::layoutReconnectStrip() {
  if (!pnlReconnect) return;
  const StripLayout layout = reconnectStripLayout(pnlReconnect->width());
  // Places a label at top 3 with height 18, and skips the call when all four bounds already match,
  // so repeated layouts do not move anything needlessly.
  auto move = [](vcl::Ctl* c, int left, int width) {
    if (c && (c->left() != left || c->top() != 3 || c->width() != width || c->height() != 18))
      c->place(left, 3, width, 18);
  };
  move(lblAttempts, layout.attemptsLeft, layout.attemptsWidth);
  move(label3, layout.label3Left, layout.label3Width);
  move(lblReconnect, layout.reconnectLeft, layout.reconnectWidth);
}

}  // namespace app
