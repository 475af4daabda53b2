// Private chats end to end in one process: clients with their own fake room and engine handle of
// the native encryption library, one in-process relay, and a clock the test moves.
#include "private_messaging/private_chat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "e2ee/frame_crypto.h"
#include "private_messaging/cam_stream.h"
#include "private_messaging/private_helpers.h"
#include "private_messaging/tests/fake_relay.h"
#include "private_messaging/tests/native_crypto_module.h"
#include "private_messaging/tests/test_users.h"
#include "room_state/tests/fake_room_port.h"
#include "room_state/tests/room_test_support.h"
#include "webcam/cam_support.h"

namespace {

using pm_test::FakeRelay;

using pm_test::user;

app::Session session(const std::string& id) {
  app::Session s;
  s.sessionId = id;
  s.username = "user-" + id;
  s.privateMediaAuthToken = ivra::SecretString("token-" + id);
  return s;
}

struct Client {
  room_test::FakeRoomPort port;
  uint64_t clock = 0;
  bool rejectPrivate = false;
  int flushes = 0;
  std::set<std::string> cameraPeers;
  // What the chat told the room: blinks, changed text limits, hidden picture viewers, cut
  // conversations (key, text rows kept) and reports of the private tabs.
  int blinks = 0, privateStates = 0;
  std::vector<std::string> limitChanged, viewersHidden;
  std::vector<std::pair<std::string, bool>> cut;
  // Camera key ciphers: made at once, or held until the test completes them.
  bool holdDerive = false;
  std::vector<std::function<void()>> derives;
  std::unique_ptr<app::PrivateMlsChat> chat;

  Client(const std::string& id, FakeRelay& relay) : port(session(id)) {
    app::PrivateChatHost host;
    host.room = &port;
    host.relay = &relay;
    host.openEngine = [] { return std::make_unique<app::CryptoEngine>(pm_test::nativeCryptoModule()); };
    host.now = [this] { return clock; };
    host.rejectPrivate = [this] { return rejectPrivate; };
    host.flushOutgoing = [this] { ++flushes; };
    host.tabKeys = [this] {
      std::vector<std::string> keys;
      for (auto& t : port.model.privateTabs) keys.push_back(t->key);
      return keys;
    };
    host.cameraPeers = [this] { return cameraPeers; };
    host.currentKey = [this] { return port.model.currentTab; };
    host.startPrivateBlink = [this] { ++blinks; };
    host.postPrivateState = [this] { ++privateStates; };
    host.textLimitChanged = [this](const std::string& key) { limitChanged.push_back(key); };
    host.hidePictureViewers = [this](const std::string& key) { viewersHidden.push_back(key); };
    host.conversationCut = [this](const std::string& key, bool keepText) { cut.emplace_back(key, keepText); };
    host.deriveCameraCrypto = [this](std::vector<uint8_t> key,
                                     std::function<void(std::shared_ptr<ivra::e2ee::FrameCrypto>)> done) {
      auto make = [key, done] { done(app::makeCameraCrypto(key)); };
      if (holdDerive)
        derives.push_back(make);
      else
        make();
    };
    chat = std::make_unique<app::PrivateMlsChat>(std::move(host));
  }
  void completeDerives() {
    auto pending = std::move(derives);
    derives.clear();
    for (auto& d : pending) d();
  }
  const std::string& id() { return port.model.session.sessionId; }
  void sees(const std::string& other) { port.model.users.push_back(user(other)); }
  app::PrivateTab* tab(const std::string& key) { return port.model.findPrivateTab(key); }
};

struct PrivateChat : ::testing::Test {
  FakeRelay relay;
  std::vector<std::unique_ptr<Client>> clients;
  JsonValue groups;

  Client& add(const std::string& id) {
    clients.push_back(std::make_unique<Client>(id, relay));
    return *clients.back();
  }
  // Everybody sees everybody in the room.
  void allSeeEachOther() {
    for (auto& a : clients)
      for (auto& b : clients)
        if (a != b) a->sees(b->id());
  }
  // One periodic step of every client, then the relay answers everything.
  void step(int times = 1) {
    for (int i = 0; i < times; ++i) {
      for (auto& c : clients) {
        c->clock += 1200;
        c->chat->tick(groups);
      }
      relay.deliver();
    }
  }
  bool sendText(Client& c, const std::string& key, const std::string& text) {
    int result = -1;
    c.chat->sendText(key, text, "#102030", true, [&](bool ok) { result = ok; });
    relay.deliver();
    return result == 1;
  }
  static std::vector<const app::ChatMsg*> rows(app::PrivateTab* tab, app::ChatKind kind) {
    std::vector<const app::ChatMsg*> out;
    if (tab)
      for (const auto& r : tab->rows)
        if (r.kind == kind) out.push_back(&r);
    return out;
  }
};

TEST_F(PrivateChat, TwoMembersEstablishCompareCodesAndExchangeText) {
  Client& a = add("sa");
  Client& b = add("sb");
  allSeeEachOther();
  a.port.model.openPrivateTab(user("sb"));
  step(5);
  ASSERT_TRUE(a.chat->rosterMatched("sb"));
  ASSERT_TRUE(b.chat->rosterMatched("sa"));
  EXPECT_EQ(a.chat->contextId("sb"), b.chat->contextId("sa"));
  EXPECT_EQ(a.chat->securityCode("sb").size(), 39u);
  EXPECT_EQ(a.chat->securityCode("sb"), b.chat->securityCode("sa"));
  EXPECT_GE(a.flushes, 1);

  // Registration and the frame of every request.
  const auto regs = relay.sentOps("register");
  ASSERT_FALSE(regs.empty());
  EXPECT_EQ(regs[0]->headers,
            "X-Ivra-Session-Id: sa\r\nX-Ivra-Private-Token: token-sa\r\nX-Ivra-Private-Text-Limit: 350\r\n");
  const auto states = relay.sentOps("state");
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states[0]->body, "{\"input\":{}}");
  const auto transitions = relay.sentOps("transition");
  ASSERT_EQ(transitions.size(), 1u);
  EXPECT_TRUE(std::ranges::equal(transitions[0]->input.keys(),
            std::vector<std::string>{"id", "operationId", "commit", "epoch", "revision", "members", "welcomes"}));
  EXPECT_EQ(transitions[0]->input.find("members")->items().size(), 2u);
  EXPECT_EQ(transitions[0]->input.find("welcomes")->items().size(), 1u);

  const std::string arabic = "مرحبا يا صديقي";
  ASSERT_TRUE(sendText(a, "sb", arabic));
  const auto appends = relay.sentOps("append");
  ASSERT_EQ(appends.size(), 1u);
  EXPECT_TRUE(std::ranges::equal(appends[0]->input.keys(), std::vector<std::string>{"id", "operationId", "packet", "epoch", "revision"}));
  EXPECT_EQ(appends[0]->body.find(arabic), std::string::npos);
  EXPECT_EQ(appends[0]->body.find(app::base64Encode(arabic)), std::string::npos);
  step(2);
  const auto got = rows(b.tab("sa"), app::ChatKind::User);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->body, app::utf8ToUtf16(arabic));
  EXPECT_FALSE(got[0]->own);
  EXPECT_TRUE(got[0]->bold);
  EXPECT_EQ(b.port.sounds, std::vector<std::string>{"IM"});
  // The sender's own payload comes back from the log without a second row.
  EXPECT_EQ(rows(a.tab("sb"), app::ChatKind::User).size(), 1u);
  ASSERT_TRUE(sendText(b, "sa", "and back"));
  step(2);
  EXPECT_EQ(rows(a.tab("sb"), app::ChatKind::User).size(), 2u);
  EXPECT_TRUE(a.chat->rosterMatched("sb"));
}

TEST_F(PrivateChat, SendingNeedsAnEstablishedContextAndAFittingText) {
  Client& a = add("sa");
  add("sb");
  allSeeEachOther();
  EXPECT_EQ(a.chat->textLimit("nobody"), 250);
  EXPECT_FALSE(sendText(a, "sb", "too early"));
  a.port.model.openPrivateTab(user("sb"));
  step(5);
  EXPECT_EQ(a.chat->textLimit("sb"), 350);
  EXPECT_FALSE(sendText(a, "sb", ""));
  EXPECT_FALSE(sendText(a, "sb", std::string(351, 'x')));
  EXPECT_TRUE(sendText(a, "sb", std::string(350, 'x')));
}

TEST_F(PrivateChat, ThreeMemberGroupWaitsForEveryKeyPackage) {
  Client& a = add("sa");
  Client& b = add("sb");
  Client& c = add("sc");
  allSeeEachOther();
  const std::string gid = app::newUuid();
  groups = room_test::json(R"({"groups":[{"id":")" + gid + R"(","members":[{"id":"sa"},{"id":"sb"},{"id":"sc"}]}]})");
  a.port.model.openPrivateTab(user("group:" + gid));
  // The third member's key package does not reach the relay at first.
  int refused = 0;
  relay.script = [&](const FakeRelay::Sent& s, net::Reply& r) {
    if (s.op != "accept" || s.session != "sc" || refused >= 3) return false;
    ++refused;
    r = FakeRelay::reply(503, "{\"ok\":false}");
    return true;
  };
  step(4);
  EXPECT_GT(refused, 0);
  EXPECT_TRUE(relay.sentOps("transition").empty());
  EXPECT_FALSE(a.chat->rosterMatched("group:" + gid));
  step(4);
  const auto transitions = relay.sentOps("transition");
  ASSERT_EQ(transitions.size(), 1u);
  const JsonValue& in = transitions[0]->input;
  std::vector<std::string> devices;
  for (const JsonValue& d : in.find("members")->items()) devices.push_back(d.text());
  const auto& devs = relay.devices;
  EXPECT_EQ(devices,
            (std::vector<std::string>{devs.at("sa").deviceId, devs.at("sb").deviceId, devs.at("sc").deviceId}));
  const JsonValue* welcomes = in.find("welcomes");
  ASSERT_EQ(welcomes->items().size(), 2u);
  EXPECT_TRUE(std::ranges::equal(welcomes->keys(), std::vector<std::string>{devs.at("sb").deviceId, devs.at("sc").deviceId}));
  EXPECT_EQ(welcomes->items()[0].text(), welcomes->items()[1].text());
  for (Client* m : {&a, &b, &c}) EXPECT_TRUE(m->chat->rosterMatched("group:" + gid)) << m->id();
  EXPECT_EQ(a.chat->securityCode("group:" + gid), c.chat->securityCode("group:" + gid));
  ASSERT_TRUE(sendText(c, "group:" + gid, "hello group"));
  step(2);
  EXPECT_EQ(rows(a.tab("group:" + gid), app::ChatKind::User).size(), 1u);
}

TEST_F(PrivateChat, AJoinerWhosePinnedKeyDiffersFromTheRosterTearsTheContextDown) {
  Client& a = add("sa");
  Client& b = add("sb");
  add("sc");
  allSeeEachOther();
  const std::string gid = app::newUuid();
  groups = room_test::json(R"({"groups":[{"id":")" + gid + R"(","members":[{"id":"sa"},{"id":"sb"},{"id":"sc"}]}]})");
  a.port.model.openPrivateTab(user("group:" + gid));
  step(6);
  ASSERT_TRUE(b.chat->rosterMatched("group:" + gid));
  // A direct context whose entry, as the joiner sees it, gives the owner another key: the
  // joiner pins that key, and the roster the owner commits does not match it.
  Client& cc = *clients[2];
  cc.port.model.openPrivateTab(user("sb"));
  const std::string otherKey = "04" + std::string(128, 'c');
  relay.script = [&](const FakeRelay::Sent& s, net::Reply& r) {
    if (s.op != "state" || s.session != "sb") return false;
    auto devices = relay.devices;
    devices["sc"] = {otherKey, app::mlsDeviceId("sc", otherKey)};
    std::string list = "[";
    for (const std::string& id : relay.contextOrder) {
      const pm_test::RelayContext& ctx = relay.contexts[id];
      if (ctx.closed) continue;
      if (list.size() > 1) list += ",";
      list += FakeRelay::entryOf(ctx, ctx.type == "direct" ? devices : relay.devices);
    }
    r = FakeRelay::reply(200, "{\"ok\":true,\"contexts\":" + list + "]}");
    return true;
  };
  step(6);
  EXPECT_TRUE(b.chat->contextId("sc").empty());
  bool closedByB = false;
  for (const auto* s : relay.sentOps("close"))
    closedByB |= s->session == "sb" && s->input.getString("reason") == "transport-unavailable";
  EXPECT_TRUE(closedByB);
  EXPECT_TRUE(b.chat->rosterMatched("group:" + gid)) << "the group is not touched";
}

// Two users who watch each other's encrypted cameras get their conversation without a tab, even
// while both reject private messages, and it is not closed as unwanted.
TEST_F(PrivateChat, CameraPeersHaveConversationsWithoutTabs) {
  Client& a = add("sa");
  Client& b = add("sb");
  allSeeEachOther();
  a.rejectPrivate = b.rejectPrivate = true;
  step(3);
  EXPECT_TRUE(relay.sentOps("create").empty()) << "no tab, no camera: nothing to make";
  a.cameraPeers = {"sb"};
  b.cameraPeers = {"sa"};
  step(5);
  EXPECT_TRUE(a.chat->rosterMatched("sb"));
  EXPECT_TRUE(b.chat->rosterMatched("sa"));
  EXPECT_EQ(a.chat->securityCode("sb"), b.chat->securityCode("sa"));
  EXPECT_FALSE(a.tab("sb"));
  EXPECT_FALSE(b.tab("sa"));
  EXPECT_TRUE(relay.sentOps("close").empty()) << "a create for a camera peer is wanted";
  EXPECT_EQ(a.chat->conversationKeys(), std::vector<std::string>{"sb"});
  // Without the camera the same entry is not adopted by a user who rejects private messages.
  Client& c = add("sc");
  allSeeEachOther();
  c.rejectPrivate = true;
  a.cameraPeers = {"sb", "sc"};
  step(5);
  EXPECT_TRUE(c.chat->contextId("sa").empty());
  EXPECT_FALSE(a.chat->contextId("sc").empty());
}

// A camera relation that lapses for a moment drops a conversation owned by the side that lost it
// without telling the relay; when the relation is back, the relay hands out that same
// conversation, which is never adopted again: it is closed there and a new one is made.
TEST_F(PrivateChat, ACameraConversationDroppedForAMomentIsMadeAgain) {
  Client& a = add("sa");
  Client& b = add("sb");
  allSeeEachOther();
  a.rejectPrivate = b.rejectPrivate = true;
  a.cameraPeers = {"sb"};
  b.cameraPeers = {"sa"};
  step(5);
  const std::string first = a.chat->contextId("sb");
  ASSERT_TRUE(a.chat->rosterMatched("sb"));
  ASSERT_EQ(relay.contexts[first].owner, "sa");
  a.cameraPeers.clear();
  step(1);
  ASSERT_TRUE(a.chat->contextId("sb").empty()) << "not wanted any more";
  a.cameraPeers = {"sb"};
  step(8);
  EXPECT_TRUE(relay.contexts[first].closed);
  EXPECT_TRUE(a.chat->rosterMatched("sb"));
  EXPECT_TRUE(b.chat->rosterMatched("sa"));
  EXPECT_NE(a.chat->contextId("sb"), first);
  EXPECT_EQ(a.chat->contextId("sb"), b.chat->contextId("sa"));
}

struct Established : PrivateChat {
  Client* a = nullptr;
  Client* b = nullptr;
  void SetUp() override {
    a = &add("sa");
    b = &add("sb");
    allSeeEachOther();
    a->port.model.openPrivateTab(user("sb"));
    step(5);
    ASSERT_TRUE(a->chat->rosterMatched("sb"));
    ASSERT_TRUE(b->chat->rosterMatched("sa"));
  }
  pm_test::RelayContext& context() { return relay.contexts[a->chat->contextId("sb")]; }
  bool closedWithReason(const std::string& who) {
    for (const auto* s : relay.sentOps("close"))
      if (s->session == who && s->input.getString("reason") == "transport-unavailable") return true;
    return false;
  }
};

TEST_F(Established, ARevisionThatSkipsOrRepeatsTearsTheContextDown) {
  for (int skip : {2, 0}) {
    SCOPED_TRACE(skip);
    if (skip == 0) {
      relay.script = nullptr;
      clients.clear();
      relay = FakeRelay();
      SetUp();
    }
    ASSERT_TRUE(sendText(*a, "sb", "one"));
    ASSERT_TRUE(sendText(*a, "sb", "two"));
    step(2);
    ASSERT_EQ(rows(b->tab("sa"), app::ChatKind::User).size(), 2u);
    // Now the log is replayed with a gap, or the last message again.
    pm_test::RelayContext& ctx = context();
    pm_test::LogEntry moved = ctx.log.back();
    moved.revision += skip == 2 ? 2 : 0;
    if (skip == 2) {
      ctx.log.push_back(moved);
    } else {
      relay.script = [&, moved](const FakeRelay::Sent& s, net::Reply& r) {
        if (s.op != "read" || s.session != "sb") return false;
        r = FakeRelay::reply(200, "{\"ok\":true,\"epoch\":1,\"ready\":true,\"rekeyRequired\":false,\"messages\":[" +
                                      app::jsonObject({{"kind", moved.kind},
                                                       {"from", moved.from},
                                                       {"packet", moved.packet},
                                                       {"operationId", moved.operationId}},
                                                      {{"revision", moved.revision}, {"epoch", moved.epoch}}) +
                                      "]}");
        return true;
      };
    }
    step(2);
    EXPECT_TRUE(b->chat->contextId("sa").empty());
    EXPECT_TRUE(closedWithReason("sb"));
    EXPECT_EQ(rows(b->tab("sa"), app::ChatKind::User).size(), 0u) << "the conversation's rows go with it";
  }
}

TEST_F(Established, AppendIsTriedThreeTimesOnConflict) {
  relay.script = [](const FakeRelay::Sent& s, net::Reply& r) {
    if (s.op != "append") return false;
    r = FakeRelay::reply(409, "{\"ok\":false,\"error\":\"stale-revision\"}");
    return true;
  };
  EXPECT_FALSE(sendText(*a, "sb", "lost"));
  EXPECT_EQ(relay.sentOps("append").size(), 3u);
  EXPECT_EQ(relay.sentOps("head").size(), 3u);
  EXPECT_TRUE(rows(a->tab("sb"), app::ChatKind::User).empty());
  EXPECT_TRUE(a->chat->canSend("sb"));
  // A transport failure is retried as well; another refusal is not.
  relay.sent.clear();
  int calls = 0;
  relay.script = [&](const FakeRelay::Sent& s, net::Reply& r) {
    if (s.op != "append" || calls++ > 0) return false;
    r = FakeRelay::reply(0, "");
    return true;
  };
  EXPECT_TRUE(sendText(*a, "sb", "second try"));
  EXPECT_EQ(relay.sentOps("append").size(), 2u);
  relay.sent.clear();
  relay.script = [](const FakeRelay::Sent& s, net::Reply& r) {
    if (s.op != "append") return false;
    r = FakeRelay::reply(400, "{\"ok\":false,\"error\":\"invalid-packet\"}");
    return true;
  };
  EXPECT_FALSE(sendText(*a, "sb", "refused"));
  EXPECT_EQ(relay.sentOps("append").size(), 1u);
}

TEST_F(Established, ImagesAreChunkedAtHalfAMebibyte) {
  for (size_t size : {size_t(524288), size_t(524289)}) {
    SCOPED_TRACE(size);
    relay.sent.clear();
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    int result = -1;
    a->chat->sendImage("sb", bytes, "image/png", [&](bool ok) { result = ok; });
    relay.deliver();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(relay.sentOps("append").size(), size == 524288 ? 1u : 2u);
    step(2);
    const auto pictures = rows(b->tab("sa"), app::ChatKind::Picture);
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(pictures.back()->mediaBase64, app::base64Encode(bytes));
    EXPECT_EQ(pictures.back()->mediaType, "image/png");
    EXPECT_EQ(pictures.back()->pictureKey.rfind("ivra-mls-image:" + b->chat->contextId("sa") + ":", 0), 0u);
    EXPECT_EQ(rows(a->tab("sb"), app::ChatKind::Picture).size(), pictures.size());
  }
  int result = -1;
  a->chat->sendImage("sb", "x", "image/svg+xml", [&](bool ok) { result = ok; });
  EXPECT_EQ(result, 0);
}

TEST_F(Established, AChunkWithoutItsStartIsIgnored) {
  // The relay loses the first chunk but says it was stored.
  bool dropped = false;
  relay.script = [&](const FakeRelay::Sent& s, net::Reply& r) {
    if (s.op != "append" || dropped) return false;
    dropped = true;
    r = FakeRelay::reply(200, "{\"ok\":true,\"duplicate\":true,\"revision\":1}");
    return true;
  };
  int result = -1;
  a->chat->sendImage("sb", std::string(524289, 'p'), "image/jpeg", [&](bool ok) { result = ok; });
  relay.deliver();
  EXPECT_EQ(result, 1);
  step(2);
  EXPECT_TRUE(rows(b->tab("sa"), app::ChatKind::Picture).empty());
  EXPECT_TRUE(b->chat->rosterMatched("sa")) << "not an error";
  ASSERT_TRUE(sendText(*a, "sb", "after the picture"));
  step(2);
  EXPECT_EQ(rows(b->tab("sa"), app::ChatKind::User).size(), 1u);
}

TEST_F(Established, OwnPayloadsAreKnownByWhatWasSealedNotByTheRelaysWord) {
  ASSERT_TRUE(sendText(*b, "sa", "from b"));
  // The relay claims the peer's message came from this device: it is opened, not skipped
  // quietly, and the mismatch between the claimed and the authenticated sender ends the context.
  const std::string ownDevice = relay.devices.at("sa").deviceId;
  context().log.back().from = ownDevice;
  step(2);
  EXPECT_TRUE(a->chat->contextId("sb").empty());
  EXPECT_TRUE(closedWithReason("sa"));
}

TEST_F(Established, ARekeyOrEpochChangeEndsTheContext) {
  context().rekeyRequired = true;
  step(1);
  EXPECT_TRUE(a->chat->contextId("sb").empty());
  EXPECT_TRUE(b->chat->contextId("sa").empty());
  EXPECT_TRUE(closedWithReason("sa"));
}

// A peer's row sounds "IM" and blinks only when its conversation is not the one on screen.
TEST_F(Established, APeersRowIsAnnouncedOnlyOffScreen) {
  ASSERT_TRUE(sendText(*a, "sb", "first"));
  step(2);
  ASSERT_TRUE(b->tab("sa"));
  EXPECT_EQ(b->port.sounds, std::vector<std::string>{"IM"});
  EXPECT_EQ(b->blinks, 1);
  b->port.model.currentTab = "sa";
  ASSERT_TRUE(sendText(*a, "sb", "second, on screen"));
  step(2);
  EXPECT_EQ(rows(b->tab("sa"), app::ChatKind::User).size(), 2u);
  EXPECT_EQ(b->port.sounds.size(), 1u);
  EXPECT_EQ(b->blinks, 1);
  EXPECT_TRUE(a->port.sounds.empty()) << "own rows are never announced";
}

// The relay changes the longest text: the composer is laid out again for the conversation on
// screen only.
TEST_F(Established, AChangedTextLimitReachesTheComposerOnScreen) {
  a->port.model.currentTab = "sb";
  context().textLimit = 250;
  step(1);
  EXPECT_EQ(a->chat->textLimit("sb"), 250);
  EXPECT_EQ(a->limitChanged, std::vector<std::string>{"sb"});
  EXPECT_EQ(b->chat->textLimit("sa"), 250);
  EXPECT_TRUE(b->limitChanged.empty()) << "not on screen at the peer";
  step(1);
  EXPECT_EQ(a->limitChanged.size(), 1u) << "an unchanged limit lays out nothing";
}

// Teardown does the room's side too: picture viewers, the paused rows, the composer and the
// chat view (the room's hooks), and an ended tab is reported to the server.
TEST_F(Established, TeardownTellsTheRoom) {
  ASSERT_TRUE(sendText(*a, "sb", "opens b's tab"));
  step(2);
  ASSERT_TRUE(sendText(*b, "sa", "kept after the end"));
  step(2);
  // a's chat is paused: b's next text and picture are held back.
  a->port.model.setChatPaused(true);
  ASSERT_TRUE(sendText(*b, "sa", "held back"));
  int sent = -1;
  b->chat->sendImage("sa", std::string("\x89PNG held"), "image/png", [&](bool ok) { sent = ok; });
  relay.deliver();
  ASSERT_EQ(sent, 1);
  step(2);
  ASSERT_EQ(a->port.model.heldRows.size(), 2u);
  // sb leaves a's room: the conversation ends with its text rows kept, held ones too.
  auto& users = a->port.model.users;
  users.erase(std::remove_if(users.begin(), users.end(), [](const app::RoomUser& u) { return u.id == "sb"; }),
              users.end());
  step(1);
  EXPECT_TRUE(a->chat->contextId("sb").empty());
  EXPECT_EQ(a->viewersHidden, std::vector<std::string>{"sb"});
  EXPECT_EQ(a->cut, (std::vector<std::pair<std::string, bool>>{{"sb", true}}));
  ASSERT_TRUE(a->tab("sb"));
  EXPECT_TRUE(a->tab("sb")->ended);
  EXPECT_EQ(a->privateStates, 1);
  EXPECT_EQ(rows(a->tab("sb"), app::ChatKind::User).size(), 2u);
  ASSERT_EQ(a->port.model.heldRows.size(), 1u) << "the held picture went, the held text stays";
  a->port.model.setChatPaused(false);
  EXPECT_EQ(rows(a->tab("sb"), app::ChatKind::User).size(), 3u);
  EXPECT_TRUE(rows(a->tab("sb"), app::ChatKind::Picture).empty()) << "the cut picture does not come back";
  const app::RoomChanges changes = a->port.model.takeChanges();
  EXPECT_EQ(std::count(changes.rowsCut.begin(), changes.rowsCut.end(), "sb"), 1) << "the window shows it again";
  // A rekey ends b's side without the mark: everything but the notice goes, nothing is reported.
  ASSERT_TRUE(b->tab("sa"));
  relay.contexts[b->chat->contextId("sa")].rekeyRequired = true;
  step(1);
  EXPECT_EQ(b->cut, (std::vector<std::pair<std::string, bool>>{{"sa", false}}));
  EXPECT_EQ(b->privateStates, 0);
  EXPECT_TRUE(rows(b->tab("sa"), app::ChatKind::User).empty());
}

TEST_F(Established, DestroyedChatCompletesNothing) {
  int result = -1;
  a->chat->sendText("sb", "in flight", "#000000", false, [&](bool ok) { result = ok; });
  a->chat.reset();
  relay.deliver();
  EXPECT_EQ(result, -1);
}

// Camera keys: the owner sends the key of a stream revision through the direct conversation and
// the peer's cipher for exactly that stream decrypts the owner's frames.
struct CameraKeys : Established {
  std::string streamId = app::newUuid();
  std::vector<uint8_t> key = std::vector<uint8_t>(32, 0x11);

  app::CamStream stream(int64_t revision) const {
    app::CamStream s;
    s.streamId = streamId;
    s.revision = revision;
    return s;
  }
  int grant(const std::string& key32, int64_t revision) {
    int result = -1;
    a->chat->grantCameraKey("sb", stream(revision), std::vector<uint8_t>(key32.begin(), key32.end()),
                            [&](bool ok) { result = ok; });
    relay.deliver();
    step(2);
    return result;
  }
  // A frame the owner encrypts with the key decrypts with the peer's cipher of that revision.
  bool peerDecrypts(const std::string& key32, int64_t revision) {
    auto peer = b->chat->cameraCrypto("sa", stream(revision));
    if (!peer) return false;
    const std::vector<uint8_t> frame(64, 0x01);
    auto owner = app::makeCameraCrypto(std::vector<uint8_t>(key32.begin(), key32.end()));
    try {
      return peer->decrypt(owner->encrypt(frame)) == frame;
    } catch (const std::exception&) {
      return false;
    }
  }
};

TEST_F(CameraKeys, AGrantReachesThePeerBoundToItsStream) {
  const std::string k1(32, '\x11');
  ASSERT_EQ(grant(k1, 4), 1);
  const auto appends = relay.sentOps("append");
  ASSERT_EQ(appends.size(), 1u);
  const JsonValue* binding = appends[0]->input.find("cameraBinding");
  ASSERT_TRUE(binding && binding->isObject());
  EXPECT_EQ(binding->getString("streamId"), streamId);
  EXPECT_EQ(binding->getNumber("revision"), 4);
  EXPECT_TRUE(peerDecrypts(k1, 4));
  EXPECT_FALSE(b->chat->cameraCrypto("sa", stream(5))) << "another revision";
  app::CamStream other = stream(4);
  other.streamId = app::newUuid();
  EXPECT_FALSE(b->chat->cameraCrypto("sa", other)) << "another stream";
  EXPECT_FALSE(a->chat->cameraCrypto("sb", stream(4))) << "the owner holds no peer key";
  EXPECT_TRUE(b->chat->rosterMatched("sa"));
  EXPECT_TRUE(rows(b->tab("sa"), app::ChatKind::User).empty()) << "a grant is no chat row";
}

TEST_F(CameraKeys, LaterGrantsReplaceTheCipherOnlyWhenTheyAreNewer) {
  const std::string k1(32, '\x11'), k2(32, '\x22'), k3(32, '\x33');
  ASSERT_EQ(grant(k1, 4), 1);
  auto first = b->chat->cameraCrypto("sa", stream(4));
  // The same grant again keeps the cipher.
  ASSERT_EQ(grant(k1, 4), 1);
  EXPECT_EQ(b->chat->cameraCrypto("sa", stream(4)), first);
  // An older revision is stale.
  ASSERT_EQ(grant(k2, 3), 1);
  EXPECT_FALSE(b->chat->cameraCrypto("sa", stream(3)));
  EXPECT_TRUE(peerDecrypts(k1, 4));
  // The owner started over with a new key while the server kept stream and revision.
  ASSERT_EQ(grant(k2, 4), 1);
  EXPECT_TRUE(peerDecrypts(k2, 4));
  EXPECT_FALSE(peerDecrypts(k1, 4));
  // A new revision (a watcher was removed) replaces it.
  ASSERT_EQ(grant(k3, 5), 1);
  EXPECT_TRUE(peerDecrypts(k3, 5));
  EXPECT_FALSE(b->chat->cameraCrypto("sa", stream(4)));
}

// The viewing window ended: the conversation closes the cipher it owns and forgets the key, and
// the same grant sent again (to the window opened next) is taken again.
TEST_F(CameraKeys, ADroppedKeyIsTakenAgainWhenGrantedAgain) {
  const std::string k1(32, '\x11');
  ASSERT_EQ(grant(k1, 4), 1);
  auto first = b->chat->cameraCrypto("sa", stream(4));
  ASSERT_TRUE(first);
  b->chat->dropCameraCrypto("sa");
  EXPECT_FALSE(b->chat->cameraCrypto("sa", stream(4)));
  EXPECT_THROW(first->decrypt(std::vector<uint8_t>(64, 1)), std::exception) << "closed by its owner";
  ASSERT_EQ(grant(k1, 4), 1);
  EXPECT_TRUE(peerDecrypts(k1, 4));
  b->chat->dropCameraCrypto("nobody");  // no conversation: nothing
  EXPECT_TRUE(b->chat->rosterMatched("sa"));
}

// A received key's cipher is made off the UI thread: the current one serves until it is ready,
// and a result nobody wants any more (dropped, replaced, chat gone) is closed, not installed.
TEST_F(CameraKeys, ReceivedKeysAreMadeWhileTheCurrentCipherServes) {
  const std::string k1(32, '\x11'), k2(32, '\x22'), k3(32, '\x33');
  b->holdDerive = true;
  ASSERT_EQ(grant(k1, 4), 1);
  ASSERT_EQ(b->derives.size(), 1u);
  EXPECT_FALSE(b->chat->cameraCrypto("sa", stream(4))) << "not made yet";
  ASSERT_EQ(grant(k1, 4), 1);
  EXPECT_EQ(b->derives.size(), 1u) << "the same grant again while it is made";
  b->completeDerives();
  ASSERT_TRUE(peerDecrypts(k1, 4));
  auto first = b->chat->cameraCrypto("sa", stream(4));

  ASSERT_EQ(grant(k2, 5), 1);
  EXPECT_EQ(b->chat->cameraCrypto("sa", stream(4)), first) << "revision 4 still plays";
  EXPECT_TRUE(peerDecrypts(k1, 4));
  ASSERT_EQ(grant(k3, 6), 1);  // a newer one arrives before revision 5 was made
  b->completeDerives();
  EXPECT_FALSE(b->chat->cameraCrypto("sa", stream(5))) << "superseded";
  EXPECT_TRUE(peerDecrypts(k3, 6));
  EXPECT_THROW(first->decrypt(std::vector<uint8_t>(64, 1)), std::exception);

  // Dropped while made, then the chat goes while another is made: both results are discarded.
  ASSERT_EQ(grant(k1, 7), 1);
  b->chat->dropCameraCrypto("sa");
  b->completeDerives();
  EXPECT_FALSE(b->chat->cameraCrypto("sa", stream(7)));
  ASSERT_EQ(grant(k2, 8), 1);
  ASSERT_EQ(b->derives.size(), 1u);
  b->chat.reset();
  b->completeDerives();
}

TEST_F(CameraKeys, GrantsNeedADirectEstablishedConversationAnd32Bytes) {
  EXPECT_EQ(grant(std::string(31, 'k'), 1), 0);
  EXPECT_EQ(grant(std::string(33, 'k'), 1), 0);
  int result = -1;
  a->chat->grantCameraKey("nobody", stream(1), key, [&](bool ok) { result = ok; });
  EXPECT_EQ(result, 0);
  a->chat->grantCameraKey("group:g1", stream(1), key, [&](bool ok) { result = ok; });
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(relay.sentOps("append").empty());
  // Ending the conversation drops the peer's cipher.
  ASSERT_EQ(grant(std::string(32, 'k'), 1), 1);
  auto cipher = b->chat->cameraCrypto("sa", stream(1));
  ASSERT_TRUE(cipher);
  b->chat->forgetConversation("sa", false);
  EXPECT_FALSE(b->chat->cameraCrypto("sa", stream(1)));
  EXPECT_THROW(cipher->decrypt(std::vector<uint8_t>(64, 1)), std::exception) << "the cipher was closed";
}

}  // namespace
