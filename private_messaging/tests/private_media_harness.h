// A room for the private-media tests: a fake room port, an HTTP fake that keeps every POST until
// the test answers it, a clock the test moves, and the host functions wired to the room model.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "private_messaging/private_chat.h"
#include "private_messaging/private_groups.h"
#include "private_messaging/private_media_facade.h"
#include "private_messaging/tests/fake_relay.h"
#include "private_messaging/tests/test_users.h"
#include "room_state/tests/fake_room_port.h"

namespace pm_test {

struct Posted {
  std::string path, body;
  JsonValue json;
  net::ReplyCallback callback;
  net::AliveFlag alive;
  bool answered = false;
};

// The transport always counts as working, so a test simulates failure through the status or
// through a body that does not parse, which leaves jsonOk false.
inline net::Reply jsonReply(const std::string& body, int status = 200) {
  net::Reply r;
  r.transportOk = true;
  r.status = status;
  r.body = body;
  r.jsonOk = app::parseJson(body, r.json);
  return r;
}

// The room port that also tells the groups when a tab closes, as the window does.
class GroupRoomPort : public room_test::FakeRoomPort {
 public:
  using FakeRoomPort::FakeRoomPort;
  // Not owned, and null unless a test sets it; closing a tab then reaches the fake port alone.
  // With it set, the port handles the close first and the groups hear of it afterwards.
  app::PrivateGroups* groups = nullptr;
  void closeConversation(std::string_view key, bool notify) override {
    FakeRoomPort::closeConversation(key, notify);
    if (groups) groups->onConversationClosed(key, notify);
  }
};

// The id also forms the name and the token: "me" gives "user-me" and "tok-me", which the tests
// spell out in the request bodies they expect.
inline app::Session mediaSession(const std::string& id) {
  app::Session s;
  s.sessionId = id;
  s.username = "user-" + id;
  s.privateMediaAuthToken = ivra::SecretString("tok-" + id);
  return s;
}

// The host functions capture this object's address, and the chats it makes point to its port and
// relay. It must therefore stay in place and outlive whatever was built from host().
struct MediaRoom {
  GroupRoomPort port;
  uint64_t clock = 10000;
  std::vector<Posted> posts;
  int blinks = 0;
  int chatsMade = 0;
  int encryptionNotices = 0;
  int layoutChanges = 0;
  std::vector<std::string> selected;
  std::vector<std::string> sendErrors;
  FakeRelay relay;

  explicit MediaRoom(const std::string& self = "me") : port(mediaSession(self)) {}

  app::PrivateMediaHost host() {
    app::PrivateMediaHost h;
    h.room = &port;
    // Only stores the request and never calls back from here, so a test can inspect what is in
    // flight before it chooses the reply.
    h.post = [this](const std::string& path, const std::string& body, net::ReplyCallback cb, net::AliveFlag alive) {
      Posted p{path, body, {}, std::move(cb), std::move(alive)};
      app::parseJson(body, p.json);
      posts.push_back(std::move(p));
    };
    h.now = [this] { return clock; };
    h.tabs = [this] {
      std::vector<app::PrivateTab*> out;
      for (auto& t : port.model.privateTabs) out.push_back(t.get());
      return out;
    };
    h.currentKey = [this] { return port.model.currentTab; };
    // Records the choice and also moves the model's current tab, so currentKey agrees with it at
    // once.
    h.selectConversation = [this](std::string_view key) {
      selected.emplace_back(key);
      port.model.currentTab = std::string(key);
    };
    h.startPrivateBlink = [this] { ++blinks; };
    h.addEncryptionNotice = [this](std::string_view key) {
      ++encryptionNotices;
      app::ChatMsg row;
      row.encryptionNotice = true;
      port.model.addChatMessage(key, std::move(row));
    };
    h.makeChat = [this] {
      ++chatsMade;
      app::PrivateChatHost c;
      c.room = &port;
      c.relay = &relay;
      return std::make_unique<app::PrivateMlsChat>(std::move(c));
    };
    // Gives the plain number instead of a clock time, so 900 becomes "900" and results do not
    // depend on the time zone.
    h.localTime = [](int64_t ms) { return ms < 0 ? std::u16string(u"now") : app::utf8ToUtf16(std::to_string(ms)); };
    h.apiBase = [] { return std::string("https://api.example"); };
    h.queuedNotices = [this] { return port.notices.size(); };
    h.removeNotices = [this](const std::function<bool(const app::RoomNotice&)>& pick) {
      std::erase_if(port.notices, pick);
    };
    h.privateLayoutChanged = [this] { ++layoutChanges; };
    h.showSendError = [this](const std::string& code) { sendErrors.push_back(code); };
    return h;
  }

  app::PrivateTab* openTab(const std::string& id, bool inRoom = true) {
    if (inRoom) port.model.users.push_back(user(id));
    return port.model.openPrivateTab(user(id));
  }
  // Matches the end of the path, so "/key" also finds "/group/key". The length is compared first
  // because the unsigned subtraction would wrap for a shorter path. The pointers lead into posts,
  // and a later request may move its elements, so fetch them again after polling.
  std::vector<const Posted*> sent(const std::string& pathEnd) const {
    std::vector<const Posted*> out;
    for (const Posted& p : posts)
      if (p.path.size() >= pathEnd.size() &&
          p.path.compare(p.path.size() - pathEnd.size(), pathEnd.size(), pathEnd) == 0)
        out.push_back(&p);
    return out;
  }
  // Answers the oldest unanswered request to the path with the body.
  bool answer(const std::string& pathEnd, const std::string& body, int status = 200) {
    for (Posted& p : posts) {
      if (p.answered || p.path.size() < pathEnd.size() ||
          p.path.compare(p.path.size() - pathEnd.size(), pathEnd.size(), pathEnd) != 0)
        continue;
      // Marked before the callback runs, so an answer given from inside it would go to the next
      // matching request.
      p.answered = true;
      // When the owner is gone the reply is dropped, yet the result is still true: it tells that a
      // waiting request was found, not that a callback ran.
      if (p.alive && *p.alive && p.callback) p.callback(jsonReply(body, status));
      return true;
    }
    return false;
  }
  size_t unanswered(const std::string& pathEnd) const {
    size_t n = 0;
    for (const Posted* p : sent(pathEnd)) n += !p->answered;
    return n;
  }
};

}  // namespace pm_test
