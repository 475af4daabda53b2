// What the later room subsystems (private messaging, the talk floor, cameras, administration)
// use of the room: its session, users and conversations, notices and sounds, deferred calls tied
// to the window's life, the room POST with its session-expiry handling, and the modal depth. The
// room window implements it; those subsystems are built and tested against a fake.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/net_reply.h"
#include "login/session.h"
#include "room_state/conversation.h"
#include "room_state/room_user.h"

namespace app {

// One entry of the in-room notice queue (at most 24 queued); empty captions mean the defaults.
struct RoomNotice {
  std::u16string text;
  std::u16string openCaption;
  std::u16string closeCaption;
  std::function<void()> onOpen;
  std::function<void()> onClose;
  std::string key;  // set and searched by callers, e.g. "partner:<id>"
};

class RoomPort {
 public:
  virtual ~RoomPort() = default;

  virtual const Session& session() const = 0;
  // The window began to leave, or the session ended: no more sends.
  virtual bool closing() const = 0;
  virtual bool ended() const = 0;

  // Users.
  virtual const RoomUser* findUser(std::string_view id) const = 0;
  virtual bool isIgnored(std::u16string_view displayName) const = 0;

  // Conversations: key "" is the public one. Rows past kMaxConversationRows push out the oldest.
  virtual void addChatMessage(std::string_view conversationKey, ChatMsg row) = 0;
  virtual void addNotice(std::string_view conversationKey, std::u16string text, NoticeStyle style, ChatKind kind) = 0;
  virtual PrivateTab* findPrivateTab(std::string_view key) = 0;
  virtual PrivateTab* openPrivateTab(const RoomUser& user) = 0;
  virtual void closeConversation(std::string_view key, bool notify) = 0;
  // The tab's encrypted conversation ended: its rows and those held back for it while the chat is
  // paused are cut (all but the encryption notice, and but the text rows when keepText); the window
  // clears the composer of a tab on screen, shows what remains and refreshes the composer.
  virtual void cutPrivateRows(std::string_view key, bool keepText) = 0;

  // Notices, sounds (pack name without "W:"), toasts and modal messages over the room window.
  virtual void pushNotice(RoomNotice notice) = 0;
  virtual void playSound(std::string_view name) = 0;
  virtual void showToast(std::u16string text) = 0;
  // Modal message box; a message id adds the Report button. Nothing while closing.
  virtual void showMessage(std::u16string text, std::u16string caption, std::string messageId) = 0;
  virtual bool askYesNo(std::u16string text) = 0;
  // Modal dialogs running over the window; a leave asked for meanwhile waits for the last one.
  virtual int modalDepth() const = 0;
  // Runs one nested modal loop over the room window or a window of the room (a message box, a
  // question, a file or colour dialog, a form shown modally) inside the room's modal scope: it is
  // counted in modalDepth, the room stays usable under it, and a leave asked for meanwhile closes
  // it and runs once the last such loop has returned, before this call returns (so check
  // closing() afterwards). Returns what run returned; 0 without running it while closing.
  virtual int runModal(const std::function<int()>& run) = 0;

  // Runs the call later on the UI thread, only while the window still lives.
  virtual void deferCall(std::function<void()> call) = 0;
  // The window's liveness flag, for requests a subsystem sends itself.
  virtual net::AliveFlag aliveToken() const = 0;
  // POST of a JSON body to a room path: only an ok reply reaches onOk; a 401 restarts the session
  // (silent re-login); any other failure shows the send error. Dropped while closing.
  virtual void postJson(std::string path, std::string body, net::ReplyCallback onOk = {}) = 0;

  // The room's notice of a refused send or request (the error code's text); nothing while closing.
  virtual void showSendError(std::string errorCode) = 0;
  // The room colour of the latest room state ("#RRGGBB" as sent), empty when none came.
  virtual std::string roomColour() const = 0;
  // The room window's desktop colours (0xRRGGBB: background, accent, panels and lines, title
  // texts, title bar) while its desktop theme is active, else nullopt.
  virtual std::optional<std::array<uint32_t, 5>> desktopColours() const = 0;
};

}  // namespace app
