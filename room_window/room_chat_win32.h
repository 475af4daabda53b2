// The room window's public chat: the chat view in the chat panel, the composer and its send
// button, the outgoing queue, typing notices, the pause banner with its held count and the
// new-messages bar. The window owns one and forwards its changes, ticks and timers to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "room_chat/chat_composer.h"
#include "room_chat/chat_send_queue.h"
#include "room_state/room_model.h"

namespace app {

class RoomWin;
class ChatView;
}  // namespace app
namespace vcl {
class Label;
}  // namespace vcl
namespace app {

class RoomChat {
 public:
  explicit RoomChat(RoomWin& room);
  ~RoomChat();
  RoomChat(const RoomChat&) = delete;
  RoomChat& operator=(const RoomChat&) = delete;

  // Creates the chat view and wires the composer; after the form's window exists.
  void build();
  // The rows, typing and session parts of a change set (before the window shows the rest).
  void applyChanges(const RoomChanges& changes);
  void tick(uint64_t now);
  bool onTimer(uintptr_t id);

  // The composer's text to the conversation on screen; true when it was queued.
  bool sendComposerText();
  // A text to a conversation (key "" the public one); true when it was queued.
  bool sendChatMessage(const std::u16string& text, const std::string& key, bool clearComposer);
  void onComposerChange();
  void sendTyping(bool typing);
  void setPaused(bool paused);
  void updatePauseBanner();
  void showNewMessagesBar(bool show);
  void updateComposerState();
  // The private typing line of the chat view (after typing marks or the current tab changed).
  void updatePrivateTyping();
  // The composer bar by the composer's line count, the banners stacked above it and the chat view
  // down to them (after font, tab, banner and line-count changes).
  void layoutComposer();
  void clearText();
  void sendLuckyWheel();
  // The conversation on screen.
  std::vector<ChatMsg>* currentRows();
  // A sender's name was clicked: the first user of that display name is selected and the user
  // menu pops up at the cursor (nothing when no user has the name).
  void showSenderMenu(const std::u16string& senderName);

  ChatView* view = nullptr;
  bool voiceNotePlaying = false;  // a voice note of the chat page plays; the audio settings follow it
  ChatSendQueue queue;
  TypingNotices typing;

 private:
  void logRow(const ChatMsg& row);
  void logTyping();
  // A test run's scripted composer (IVRA_TEST_CHAT_SCRIPT, only with the room test log).
  void loadTestScript();
  void runTestScript(uint64_t now);
  std::vector<std::string> script_;
  size_t scriptStep_ = 0;
  uint64_t scriptAt_ = 0;
  std::string loggedTyping_;
  int loggedHeld_ = -1;
  vcl::Label* counter_ = nullptr;  // the composer's length counter, made on first use
  SendStyle style() const;
  RoomWin& room_;
  size_t loggedPublic_ = 0;
};

}  // namespace app
