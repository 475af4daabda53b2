/*
 * Keeps the room model's conversations, the visible tab control and strip_ in step; strip_ holds
 * each item's key, the unread marks and the capture protection state. Item 0 is the public
 * conversation with an empty key, and private tabs follow at the same index in the control and in
 * strip_, so both are changed together. Model changes arrive through apply, which syncs the items
 * before marking them, while user actions go through select and close. mirror then carries marks
 * and protection to the window, and a timer blinks the marked tabs until blinkTick says stop.
 */
#include "room_window/private_tabs_win32.h"

#include <algorithm>

#include "base/text.h"
#include "login/login_protocol.h"
#include "resources/language.h"
#include "room_chat/chat_view_win32.h"
#include "room_chat/private_tabs.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/room_chat_win32.h"
#include "room_window/room_win32.h"
#include "shell/capture_protection.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"
#include "toolkit/tab_set.h"

namespace app {

PrivateTabStrip::PrivateTabStrip(RoomWin& room) : room_(room) {}

// Call once: a second call would wrap the composer's key handler around itself.
void PrivateTabStrip::wire() {
  vcl::TabSet* strip = room_.tabs;
  if (!strip) return;
  strip->CloseTab = true;
  strip->onTabChange = [this](vcl::TabSet*, int index) { select(strip_.keyOf(index)); };
  strip->onTabClose = [this](vcl::TabSet*, int index) {
    // Item 0, the public conversation, cannot be closed.
    if (index > 0) close(strip_.keyOf(index), true);
  };
  if (vcl::Edit* composer = room_.composer) {
    auto previous = composer->onKeyDown;
    composer->onKeyDown = [this, previous](vcl::Ctl* ctl, int key) {
      // The high bit of GetKeyState means the key is down. Ctrl+Tab goes forward and
      // Ctrl+Shift+Tab back; other keys go on to the handler that was there before.
      if (key == VK_TAB && (GetKeyState(VK_CONTROL) & 0x8000)) {
        cycle((GetKeyState(VK_SHIFT) & 0x8000) ? -1 : 1);
        return true;
      }
      return previous ? previous(ctl, key) : false;
    };
  }
}

int PrivateTabStrip::itemOf(std::string_view key) const { return strip_.itemOf(key); }

// Only the room's main window counts: with one of its dialogs or viewers in front this is false,
// and new rows are treated as unseen.
bool PrivateTabStrip::inFront() const {
  return room_.form && room_.form->hwnd && GetForegroundWindow() == room_.form->hwnd;
}

void PrivateTabStrip::mirror() {
  if (vcl::TabSet* strip = room_.tabs) {
    bool changed = false;
    for (size_t i = 0; i < strip->tabs.size(); ++i) {
      const bool marked = strip_.marked(int(i));
      if (strip->tabs[i].modified == marked) continue;
      strip->tabs[i].modified = marked;
      changed = true;
    }
    if (changed) strip->invalidate();
  }
  // Without a window protectionShown_ keeps its old value, so the change is not lost but applied
  // by a later call.
  if (strip_.captureProtected() == protectionShown_ || !room_.form || !room_.form->hwnd) return;
  protectionShown_ = strip_.captureProtected();
  vcl::setCaptureProtection(room_.form->hwnd, protectionShown_);
  roomTestLog(protectionShown_ ? "capture on" : "capture off");
}

void PrivateTabStrip::syncItems() {
  vcl::TabSet* strip = room_.tabs;
  if (!strip) return;
  bool changed = false;
  // Items whose tab is gone go first, then the model's new tabs are appended in its order.
  for (int item = strip_.count() - 1; item >= 1; --item) {
    // The loop runs from the last item down, so a removal does not shift the ones still to check:
    // with items 0 to 3, removing 2 moves only 3, which is already done. It stops at 1, leaving
    // the public item alone.
    if (room_.model.findPrivateTab(strip_.keyOf(item))) continue;
    if (item < int(strip->tabs.size())) strip->removeTab(item);
    strip_.remove(item);
    changed = true;
  }
  for (const auto& tab : room_.model.privateTabs) {
    const int item = itemOf(tab->key);
    if (item < 0) {
      if (room_.model.features().hasPrivateMedia()) addEncryptionNotice(*tab, room_.model.timeText(""));
      strip->addTab(tab->displayName, tab->avatar);
      // Appended right after the control's own tab so that both give it the same index.
      strip_.append(tab->key);
      roomTestLog("tab open " + tab->key);
      changed = true;
    } else if (item < int(strip->tabs.size())) {
      vcl::Tab& t = strip->tabs[size_t(item)];
      if (t.imageIndex != tab->avatar || t.caption != tab->displayName) {
        t.imageIndex = tab->avatar;
        t.caption = tab->displayName;
        changed = true;
      }
    }
  }
  const int current = itemOf(room_.model.currentTab);
  // The current conversation is gone from the strip, so the room falls back to the public one.
  // current stays negative, and max below turns it into item 0.
  if (current < 0) {
    room_.model.currentTab.clear();
    if (onCurrentChanged) onCurrentChanged();
  }
  if (strip->TabIndex != std::max(current, 0)) {
    strip->setTabIndex(std::max(current, 0), false);
    changed = true;
  }
  if (changed) {
    strip->layoutTabs();
    strip->invalidate();
  }
}

void PrivateTabStrip::apply(const RoomChanges& changes) {
  // Comes first so that a conversation opened by these changes already has an item to mark.
  syncItems();
  if (!room_.tabs) return;
  bool blink = false;
  const bool front = inFront();
  // Rows of other users that are not notices mark their conversation while it is not on screen;
  // a marked private tab blinks.
  auto arrived = [&](const std::string& key) {
    // The earlier mark matters only for the log. Blinking is asked for even if the tab was marked
    // before, as startBlink does nothing while the timer runs.
    const bool before = strip_.marked(strip_.itemOf(key));
    if (!strip_.rowArrived(key, room_.model.currentTab, front)) return;
    if (!before) roomTestLog("tab unread " + (key.empty() ? std::string("public") : key));
    if (!key.empty()) blink = true;
  };
  for (const std::string& key : changes.unreadRows) arrived(key);
  for (const std::string& key : changes.tabsUnread) arrived(key);
  mirror();
  if (blink) startBlink();
}

void PrivateTabStrip::startPrivateChat(const RoomUser& user) {
  if (room_.loop.closing || user.id.empty() || user.id == room_.session.sessionId) return;
  // An open conversation is just selected; the refusal rules apply only to starting a new one.
  if (room_.model.findPrivateTab(user.id)) {
    select(user.id);
    return;
  }
  if (auto refusal =
          privateChatRefusal(room_.session, room_.model.room.whoCanStartPrivate, roleRank(room_.session.role), user)) {
    room_.showMessage(resourceString(refusal->text.c_str()), resourceString(refusal->caption.c_str()));
    return;
  }
  room_.model.openPrivateTab(user);
  // The new tab has to reach the strip before select, which would highlight item 0 for a key
  // without an item.
  room_.applyChanges();
  select(user.id);
}

void PrivateTabStrip::onForeground() {
  if (strip_.cameToFront(room_.model.currentTab)) mirror();
}

void PrivateTabStrip::onRendered() {
  // Ignored while a private tab is current: only the drawing of public rows may end the protection
  // that select held on to.
  if (room_.loop.closing || !room_.model.currentTab.empty()) return;
  if (strip_.rendered(room_.model.currentTab)) mirror();
}

// An empty or unknown key selects the public conversation. Choosing the conversation that is
// already current keeps the composer's text and the typing notice, but still refreshes the view
// and scrolls it down.
void PrivateTabStrip::select(const std::string& key) {
  if (room_.loop.closing) return;
  PrivateTab* tab = key.empty() ? nullptr : room_.model.findPrivateTab(key);
  // A copy, because currentTab is overwritten below.
  const std::string previous = room_.model.currentTab;
  const bool changing = previous != (tab ? key : std::string());
  // The own typing notice belongs to the conversation being left.
  if (changing && room_.chat && room_.chat->typing.active) room_.chat->sendTyping(false);
  // Private text never follows the user into another conversation.
  if (changing && !previous.empty() && room_.model.features().hasPrivateMedia() && room_.composer)
    room_.composer->setText(u"");
  if (tab) {
    room_.model.currentTab = key;
    // Only the encrypted chat may say so: without it private texts go through the server.
    if (room_.model.features().hasPrivateMedia()) addEncryptionNotice(*tab, room_.model.timeText(""));
  } else {
    room_.model.currentTab.clear();
  }
  // A private tab is protected at once; going back to the public conversation keeps the
  // protection until the chat view reports the public rows shown (private ones may still be on
  // screen until then).
  strip_.select(room_.model.currentTab);
  mirror();
  if (vcl::TabSet* strip = room_.tabs) {
    strip->setTabIndex(std::max(itemOf(room_.model.currentTab), 0), false);
    strip->invalidate();
  }
  if (room_.chat && room_.chat->view) {
    // Set before the rows are handed over so that their drawing is already reported.
    room_.chat->view->onRendered = [this] { onRendered(); };
    room_.chat->view->setMessages(room_.chat->currentRows());
    room_.chat->view->scrollToBottom();
    room_.chat->updateComposerState();
    room_.chat->updatePrivateTyping();
    room_.chat->layoutComposer();
    // Text already in the composer counts as typing in the conversation now on screen.
    if (room_.composer && !room_.chat->typing.active &&
        room_.composer->text().size() > (room_.model.currentTab.empty() ? 5u : 0u))
      room_.chat->sendTyping(true);
  }
  if (room_.composer && room_.composer->hwnd && room_.form && room_.form->hwnd && IsWindowVisible(room_.form->hwnd))
    SetFocus(room_.composer->hwnd);
  roomTestLog("tab select " + (tab ? key : std::string("public")));
  // onSelected is told about private tabs only, onCurrentChanged about each selection, the public
  // one included.
  if (tab && onSelected) onSelected(key);
  if (onCurrentChanged) onCurrentChanged();
}

// Does nothing for the public conversation or an unknown key. The key passed must not refer to
// currentTab or to the tab's own key: select clears the first, closeConversation frees the second,
// and the key is still read afterwards.
void PrivateTabStrip::close(const std::string& key, bool notify) {
  PrivateTab* tab = key.empty() ? nullptr : room_.model.findPrivateTab(key);
  if (!tab) return;
  if (room_.chat) room_.chat->queue.dropKey(key);
  room_.model.features().dropQueuedMessages(key);
  // A group tab is never "gone" by the room's user list; its members are not room users.
  const bool group = key.starts_with("group:");
  // A peer once marked gone counts as reachable again if the user list has them now: peerGone true
  // with findUser finding the id gives true.
  const bool reachable = group || !tab->peerGone || room_.model.findUser(key) != nullptr;
  if (notify && onUserClosed) {
    onUserClosed(key, reachable);
  } else if (group) {
    room_.features.onConversationClosed(key, false);  // a known group is left either way
  }
  // Moves the view to the public rows while this tab's rows still exist.
  if (room_.model.currentTab == key) select(std::string());
  // The view drops the conversation's page tab and row signatures before its rows go: a later tab
  // could be given the same address.
  if (room_.chat && room_.chat->view) room_.chat->view->forgetConversation(&tab->rows);
  // The tab pointer is dead from here on. syncItems below finds the key missing from the model and
  // removes its item.
  room_.model.closeConversation(key);
  roomTestLog("tab close " + key);
  syncItems();
  room_.model.features().postPrivateState();
  if (onCurrentChanged) onCurrentChanged();
}

void PrivateTabStrip::closeOthers() {
  // Copied because each close removes a key from strip_ through syncItems.
  const std::vector<std::string> keys = strip_.keys();
  for (const std::string& key : keys)
    if (key != room_.model.currentTab) close(key, true);
}

void PrivateTabStrip::cycle(int delta) {
  vcl::TabSet* strip = room_.tabs;
  if (!strip) return;
  const int item = cycledItem(strip_.count(), itemOf(room_.model.currentTab), delta);
  // A negative item means there is nothing to move to, and the selection stays.
  if (item < 0) return;
  select(strip_.keyOf(item));
}

void PrivateTabStrip::startBlink() {
  if (blinking_ || !room_.form || !room_.form->hwnd) return;
  // blinking_ becomes true only if the timer was really created, so after a failure the next
  // unread row tries again.
  blinking_ = SetTimer(room_.form->hwnd, kPrivateBlinkTimer, 800, nullptr) != 0;
  if (blinking_) roomTestLog("blink start");
}

// blinkTick makes the decisions from the window state and the marks; this method only carries them
// out. The current tab's mark is cleared before mirror so that the strip loses it in the same
// tick.
void PrivateTabStrip::onBlinkTimer() {
  vcl::TabSet* strip = room_.tabs;
  HWND window = room_.form ? room_.form->hwnd : nullptr;
  if (!strip || !window) return;
  const bool foreground = GetForegroundWindow() == window;
  const int current = std::max(itemOf(room_.model.currentTab), 0);
  const BlinkTick t = blinkTick(foreground, current, strip_.marks(), strip->modifiedHidden);
  if (t.clearCurrent) strip_.setMarked(current, false);
  mirror();
  if (t.flash) FlashWindow(window, TRUE);
  strip->modifiedHidden = t.modifiedHidden;
  strip->invalidate();
  if (t.stop) {
    // FALSE puts the window back to its normal look, as the last toggle may have left it
    // highlighted. Clearing blinking_ lets a later unread row start a new timer.
    FlashWindow(window, FALSE);
    KillTimer(window, kPrivateBlinkTimer);
    blinking_ = false;
    roomTestLog("blink stop");
  }
}

}  // namespace app
