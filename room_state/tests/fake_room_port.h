// A room for tests of the subsystems built on the room port: the conversations, users and tabs
// are a real room model; sounds, toasts, messages, notices, POSTs and deferred calls are recorded
// (deferred calls run when the test says so, and not at all once the room is "gone").
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "room_state/room_model.h"
#include "room_state/room_port.h"

namespace room_test {

class FakeRoomPort : public app::RoomPort {
 public:
  explicit FakeRoomPort(app::Session session = {}) : model(std::move(session)) {}

  struct Post {
    std::string path, body;
    net::ReplyCallback onOk;
  };

  app::RoomModel model;
  bool isClosing = false;
  bool isEnded = false;
  int modal = 0;
  int modalRuns = 0;
  bool answerYes = false;
  std::vector<std::string> sounds;
  std::vector<std::u16string> toasts;
  std::vector<app::RoomMessage> messages;
  std::vector<std::u16string> questions;
  std::vector<app::RoomNotice> notices;
  std::vector<Post> posts;
  std::deque<std::function<void()>> deferred;
  std::vector<std::pair<std::string, bool>> closed;  // (key, notify)
  net::AliveFlag alive = std::make_shared<bool>(true);

  // Runs the deferred calls queued so far (those they queue run too); none once the room is gone.
  void runDeferred() {
    while (!deferred.empty() && alive && *alive) {
      auto call = std::move(deferred.front());
      deferred.pop_front();
      call();
    }
  }
  // The window is destroyed: deferred calls and replies that carry the flag are dropped.
  void destroy() { app::expireAliveFlag(alive); }

  const app::Session& session() const override { return model.session; }
  bool closing() const override { return isClosing; }
  bool ended() const override { return isEnded; }
  const app::RoomUser* findUser(std::string_view id) const override { return model.findUser(id); }
  bool isIgnored(std::u16string_view name) const override { return model.isIgnored(name); }
  void addChatMessage(std::string_view key, app::ChatMsg row) override { model.addChatMessage(key, std::move(row)); }
  void addNotice(std::string_view key, std::u16string text, app::NoticeStyle style, app::ChatKind kind) override {
    model.addNotice(key, std::move(text), style, kind);
  }
  app::PrivateTab* findPrivateTab(std::string_view key) override { return model.findPrivateTab(key); }
  app::PrivateTab* openPrivateTab(const app::RoomUser& user) override { return model.openPrivateTab(user); }
  void closeConversation(std::string_view key, bool notify) override {
    closed.emplace_back(std::string(key), notify);
    model.closeConversation(key);
  }
  void cutPrivateRows(std::string_view key, bool keepText) override { model.cutPrivateRows(key, keepText); }
  void pushNotice(app::RoomNotice notice) override {
    if (notices.size() < 24) notices.push_back(std::move(notice));
  }
  void playSound(std::string_view name) override { sounds.emplace_back(name); }
  void showToast(std::u16string text) override { toasts.push_back(std::move(text)); }
  void showMessage(std::u16string text, std::u16string caption, std::string messageId) override {
    if (!isClosing) messages.push_back({std::move(text), std::move(caption), std::move(messageId)});
  }
  bool askYesNo(std::u16string text) override {
    if (isClosing) return false;
    questions.push_back(std::move(text));
    return answerYes;
  }
  int modalDepth() const override { return modal; }
  // As the room does: counted while it runs, refused while closing.
  int runModal(const std::function<int()>& run) override {
    if (isClosing) return 0;
    ++modal;
    ++modalRuns;
    const int result = run();
    --modal;
    return result;
  }
  void deferCall(std::function<void()> call) override {
    if (alive && *alive) deferred.push_back(std::move(call));
  }
  net::AliveFlag aliveToken() const override { return alive; }
  void postJson(std::string path, std::string body, net::ReplyCallback onOk) override {
    if (!isClosing) posts.push_back({std::move(path), std::move(body), std::move(onOk)});
  }
  std::vector<std::string> sendErrors;
  std::string colour;                                   // the room state's colour text
  std::optional<std::array<uint32_t, 5>> themeColours;  // the active desktop colours
  void showSendError(std::string errorCode) override {
    if (!isClosing) sendErrors.push_back(std::move(errorCode));
  }
  std::string roomColour() const override { return colour; }
  std::optional<std::array<uint32_t, 5>> desktopColours() const override { return themeColours; }
};

}  // namespace room_test
