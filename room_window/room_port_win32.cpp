// The room window as the later room subsystems see it: its session and users, the conversations
// of its model, sounds, toasts and modal messages over the window, deferred calls and the room
// POST tied to the window's life.
#include <windows.h>

#include <vector>

#include "room_window/room_win32.h"
#include "shell/dialogs.h"

namespace app {

namespace {

// Lets other room subsystems work on one RoomWin through the RoomPort interface, by forwarding
// their calls to the window's session, model, loop and features. Calls that add, open, close or
// cut conversation content change the model first and then run applyChanges, so the window catches
// up before the caller goes on. Toasts and posts are dropped once the loop is closing. The object
// holds only a reference to the window; RoomWin::port() creates it on first use and the window
// owns it.
class RoomWinPort final : public RoomPort {
 public:
  explicit RoomWinPort(RoomWin& room) : room_(room) {}

  const Session& session() const override { return room_.session; }
  bool closing() const override { return room_.loop.closing; }
  bool ended() const override { return room_.loop.ended; }
  const RoomUser* findUser(std::string_view id) const override { return room_.model.findUser(id); }
  bool isIgnored(std::u16string_view displayName) const override { return room_.model.isIgnored(displayName); }
  void addChatMessage(std::string_view key, ChatMsg row) override {
    room_.model.addChatMessage(key, std::move(row));
    room_.applyChanges();
  }
  void addNotice(std::string_view key, std::u16string text, NoticeStyle style, ChatKind kind) override {
    room_.model.addNotice(key, std::move(text), style, kind);
    room_.applyChanges();
  }
  PrivateTab* findPrivateTab(std::string_view key) override { return room_.model.findPrivateTab(key); }
  PrivateTab* openPrivateTab(const RoomUser& user) override {
    PrivateTab* tab = room_.model.openPrivateTab(user);
    room_.applyChanges();
    return tab;
  }
  // The features hear of the close while the model still has the conversation, so they can look it
  // up by key; after the model call it is gone. applyChanges runs last and sees the final state.
  void closeConversation(std::string_view key, bool notify) override {
    room_.features.onConversationClosed(std::string(key), notify);
    room_.model.closeConversation(key);
    room_.applyChanges();
  }
  void cutPrivateRows(std::string_view key, bool keepText) override {
    room_.model.cutPrivateRows(key, keepText);
    room_.applyChanges();
  }
  // Into the room's notice queue (a full queue drops the new one); the key becomes its tag.
  void pushNotice(RoomNotice notice) override {
    // Stops when the notice was not taken. Otherwise back() below would be some older notice, and
    // that one would get the wrong tag.
    if (!room_.pushNotice(std::move(notice.text), std::move(notice.openCaption), std::move(notice.closeCaption),
                          std::move(notice.onOpen), std::move(notice.onClose)))
      return;
    room_.notices.back().tag = std::move(notice.key);
  }
  void playSound(std::string_view name) override { room_.playSound(std::string(name)); }
  void showToast(std::u16string text) override {
    if (!room_.loop.closing) vcl::showToast(text);
  }
  void showMessage(std::u16string text, std::u16string caption, std::string messageId) override {
    room_.showMessage(text, caption, nullptr, messageId);
  }
  bool askYesNo(std::u16string text) override { return room_.askYesNo(text); }
  int modalDepth() const override { return room_.loop.modalDepth; }
  int runModal(const std::function<int()>& run) override { return room_.runModal(run); }
  void deferCall(std::function<void()> call) override { room_.deferCall(std::move(call)); }
  // The same flag that the portrait downloads pass along with a reply handler capturing the
  // window.
  net::AliveFlag aliveToken() const override { return room_.alive; }
  void postJson(std::string path, std::string body, net::ReplyCallback onOk) override {
    // While the window closes nothing is sent, and onOk is then not called either; a caller must
    // not wait for it.
    if (!room_.loop.closing) room_.postJson(path, body, std::move(onOk));
  }
  void showSendError(std::string errorCode) override { room_.showSendError(errorCode); }
  std::string roomColour() const override { return room_.model.room.color; }
  std::optional<std::array<uint32_t, 5>> desktopColours() const override {
    // No value, rather than five black colours, when the palette has not been taken.
    if (!room_.themePalette.taken) return std::nullopt;
    std::array<uint32_t, 5> rgb{};
    for (size_t i = 0; i < rgb.size(); ++i) {
      const uint32_t c = room_.themePalette.colours[i];  // 0x00BBGGRR
      // Swaps the red and blue bytes and leaves green in place: 0x00112233 gives 0x330000, 0x2200
      // and 0x11, together 0x332211.
      rgb[i] = (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
    return rgb;
  }

 private:
  RoomWin& room_;
};

}  // namespace

RoomPort& RoomWin::port() {
  // Built on the first call and kept in port_, so later calls return a reference to the same
  // object.
  if (!port_) port_ = std::make_unique<RoomWinPort>(*this);
  return *port_;
}

}  // namespace app
