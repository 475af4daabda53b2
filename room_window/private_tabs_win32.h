// The conversation strip "PTab" of the room window: item 0 is the public conversation, one item
// per private tab of the model after it (kept in step after every change set), selection with
// capture protection while private rows are on screen, closing, Ctrl+Tab cycling and the blink of
// unread tabs (timer 7103). UI thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "room_chat/private_tabs.h"
#include "room_state/room_model.h"

namespace app {

class RoomWin;

inline constexpr unsigned kPrivateBlinkTimer = 7103;

class PrivateTabStrip {
 public:
  explicit PrivateTabStrip(RoomWin& room);
  PrivateTabStrip(const PrivateTabStrip&) = delete;
  PrivateTabStrip& operator=(const PrivateTabStrip&) = delete;

  // Binds the strip's change and close handlers and the composer's Ctrl+Tab.
  void wire();
  // Strip items follow the model's tabs; rows that arrived off screen mark their item.
  void apply(const RoomChanges& changes);

  // 0 for the public conversation, -1 when the key has no item.
  int itemOf(std::string_view key) const;
  // The user menu's entry: refuses with a message, or opens and selects the user's tab.
  void startPrivateChat(const RoomUser& user);
  // "" selects the public conversation.
  void select(const std::string& key);
  // notify: private messaging is told that the user closed the conversation.
  void close(const std::string& key, bool notify);
  void closeOthers();
  void cycle(int delta);
  void startBlink();
  void onBlinkTimer();
  // The window came to the front: the conversation on screen is read.
  void onForeground();
  // The chat view has shown its conversation (the public one ends the capture protection).
  void onRendered();
  const ConversationStrip& state() const { return strip_; }

  // Called when the user closes a private conversation (key, peer still reachable).
  std::function<void(const std::string& key, bool peerReachable)> onUserClosed;
  // Called after a private tab became the current conversation.
  std::function<void(const std::string& key)> onSelected;
  // Called whenever the conversation on screen may have changed (selection, closing, re-sync).
  std::function<void()> onCurrentChanged;

 private:
  void syncItems();
  // The tab set and the window follow the strip's marks and capture protection.
  void mirror();
  bool inFront() const;

  RoomWin& room_;
  ConversationStrip strip_;
  bool blinking_ = false;
  bool protectionShown_ = false;
};

}  // namespace app
