// Which context entries of the relay's state a client adopts: every rule of an entry, one case
// each, against a registered client whose relay answers the state the case describes.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "private_messaging/private_chat.h"
#include "private_messaging/private_helpers.h"
#include "private_messaging/tests/fake_relay.h"
#include "private_messaging/tests/native_crypto_module.h"
#include "private_messaging/tests/test_users.h"
#include "room_state/tests/fake_room_port.h"
#include "room_state/tests/room_test_support.h"

namespace {

using pm_test::FakeRelay;

// Runs a registered chat client against a scripted relay and checks which listed contexts it takes
// on, refuses or closes. A test fills the entries string, step() moves the clock, ticks the client
// and delivers the relay's replies, and contextId() then shows what the client holds for a
// conversation key. Registration in SetUp has to come first, since the client's own key is read
// back from the relay's device list and put in wherever an entry says SELF. The table test
// rebuilds this whole state for each case, while the other two follow one client through several
// replies.
struct Participant {
  std::string sessionId, identity, publicKey, deviceId;
};

// Builds a participant whose four fields agree with each other, so a case can break exactly one of
// them. The key is "04" plus 128 hex digits, the length of an uncompressed P-256 point, and the
// device id is derived from both session id and key, so changing either means deriving it again.
Participant peer(const std::string& id, char fill) {
  const std::string key = "04" + std::string(128, fill);
  return {id, "ivra-room/" + id, key, app::mlsDeviceId(id, key)};
}

std::string entryText(const std::string& id, const std::string& owner, const std::string& type,
                      const std::string& group, const std::vector<Participant>& parts) {
  std::string list = "[";
  for (const Participant& p : parts) {
    // The list starts as "[", so a size above 1 means a participant is already in it and a comma
    // is due; an empty list stays valid JSON.
    if (list.size() > 1) list += ",";
    list += app::jsonObject(
        {{"sessionId", p.sessionId}, {"identity", p.identity}, {"publicKey", p.publicKey}, {"deviceId", p.deviceId}});
  }
  // The participants are an array already in JSON form, so they are appended as a raw member
  // instead of passing through jsonObject as a string value.
  return app::appendJsonMembers(app::jsonObject({{"id", id}, {"owner", owner}, {"type", type}, {"roomGroupId", group}}),
                                "\"participants\":" + list + "]");
}

using pm_test::user;

struct ConversationSet : ::testing::Test {
  FakeRelay relay;
  std::unique_ptr<room_test::FakeRoomPort> port;
  std::unique_ptr<app::PrivateMlsChat> chat;
  // The client reads time only from here through host.now, so nothing becomes due until a test
  // adds to it.
  uint64_t clock = 0;
  bool rejectPrivate = false;
  std::string entries;  // the contexts array the relay answers, without brackets
  JsonValue groups;
  Participant self;
  // The group id is a real UUID and its conversation key is "group:" plus this id.
  const std::string gid = "6f9619ff-8b86-4011-b42d-00c04fc964ff";

  void SetUp() override {
    app::Session s;
    s.sessionId = "me";
    s.privateMediaAuthToken = ivra::SecretString("t");
    port = std::make_unique<room_test::FakeRoomPort>(s);
    for (const char* id : {"p1", "p2", "p3", "p4", "p5", "ignored"}) port->model.users.push_back(user(id));
    // The ignore list is given the text user-ignored, while the session id of that user is plain
    // "ignored".
    port->model.setIgnored(u"user-ignored", true);
    app::PrivateChatHost host;
    host.room = port.get();
    host.relay = &relay;
    host.openEngine = [] { return std::make_unique<app::CryptoEngine>(pm_test::nativeCryptoModule()); };
    host.now = [this] { return clock; };
    host.rejectPrivate = [this] { return rejectPrivate; };
    // Reads the tabs at each call, so a tab opened or closed in the middle of a test counts at the
    // client's next look.
    host.tabKeys = [this] {
      std::vector<std::string> keys;
      for (auto& t : port->model.privateTabs) keys.push_back(t->key);
      return keys;
    };
    chat = std::make_unique<app::PrivateMlsChat>(std::move(host));
    // Only the state request is scripted. Returning false for the rest leaves them to the fake
    // relay itself, which is how registration gets its answer and the device list its entry for
    // "me".
    relay.script = [this](const FakeRelay::Sent& s, net::Reply& r) {
      if (s.op != "state") return false;
      r = FakeRelay::reply(200, "{\"ok\":true,\"contexts\":[" + entries + "]}");
      return true;
    };
    // This first step runs with no entries listed, so the client registers before any context can
    // be judged.
    step();
    ASSERT_TRUE(chat->registered());
    const auto& d = relay.devices.at("me");
    self = {"me", "ivra-room/me", d.publicKey, d.deviceId};
    // The members are listed as me, p2, p1 on purpose: neither the order of an entry's
    // participants nor the order of peers in a create request follows this list.
    groups = room_test::json(R"({"groups":[{"id":")" + gid + R"(","members":[{"id":"me"},{"id":"p2"},{"id":"p1"}]}]})");
  }
  // Entries name this client as "SELF"; its key is known only once it registered.
  std::string entry(const std::string& id, const std::string& owner, const std::string& type, const std::string& group,
                    std::vector<Participant> parts) {
    for (Participant& p : parts)
      if (p.publicKey == "SELF") p = self;
    return entryText(id, owner, type, group, parts);
  }
  void step() {
    clock += 1200;
    chat->tick(groups);
    relay.deliver();
  }
};

TEST_F(ConversationSet, EntryRulesDecideAdoption) {
  const Participant p1 = peer("p1", 'a');
  struct Case {
    const char* what;
    std::function<std::string(const std::string& id)> entry;
    std::string key;
    bool adopted;
    std::function<void()> before = {};
  };
  const Participant me{"me", "", "SELF", ""};
  // The participants and the owner are captured by value because the entry is built much later, in
  // the loop, after another SetUp has registered a new client. SELF is resolved at that moment and
  // so gets the key of the client under test.
  auto direct = [&](std::vector<Participant> parts, std::string owner = "p1") {
    return [=, this](const std::string& id) { return entry(id, owner, "direct", "", parts); };
  };
  Participant wrongDevice = p1;
  // The device id is well formed but derived from p2, so only its tie to session p1 is broken.
  wrongDevice.deviceId = app::mlsDeviceId("p2", p1.publicKey);
  Participant wrongIdentity = p1;
  wrongIdentity.identity = "ivra-room/p2";
  Participant upperKey = p1;
  upperKey.publicKey = "04" + std::string(128, 'A');
  // Derived again from the changed key, so that the upper-case digits are the one thing wrong; the
  // same is done for the "05" key below.
  upperKey.deviceId = app::mlsDeviceId("p1", upperKey.publicKey);
  Participant notAPoint = p1;
  notAPoint.publicKey = "05" + std::string(128, 'a');
  notAPoint.deviceId = app::mlsDeviceId("p1", notAPoint.publicKey);
  // This participant is consistent in itself, yet its key is not the one this client registered.
  Participant otherSelf = peer("me", 'e');
  std::vector<Participant> six{me, p1, peer("p2", 'b'), peer("p3", 'c'), peer("p4", 'd'), peer("p5", 'f')};

  // For a direct entry the key is the other side's session id, for a group it is "group:" plus the
  // group id. Where adoption is false, the lookup must give an empty string.
  const std::vector<Case> cases = {
      {"a direct one from a peer", direct({me, p1}), "p1", true},
      {"the same while private messages are rejected", direct({me, p1}), "p1", false, [&] { rejectPrivate = true; }},
      {"rejected, but the tab is open", direct({me, p1}), "p1", true,
       [&] {
         rejectPrivate = true;
         port->model.openPrivateTab(user("p1"));
       }},
      {"owned by self without a tab", direct({me, p1}, "me"), "p1", false},
      {"owned by self with a tab", direct({me, p1}, "me"), "p1", true, [&] { port->model.openPrivateTab(user("p1")); }},
      {"one participant", direct({self}), "p1", false},
      {"six participants", [&, this](const std::string& id) { return entry(id, "p1", "group", gid, six); },
       "group:" + gid, false},
      {"a device id of another session", direct({me, wrongDevice}), "p1", false},
      {"an identity of another session", direct({me, wrongIdentity}), "p1", false},
      {"an upper-case key", direct({me, upperKey}), "p1", false},
      {"a key that is not an uncompressed point", direct({me, notAPoint}), "p1", false},
      {"another key for self", direct({otherSelf, p1}), "p1", false},
      {"the same session twice", direct({me, p1, p1}), "p1", false},
      {"an owner who takes no part", direct({me, p1}, "p2"), "p1", false},
      {"a peer who is not in the room", direct({me, peer("gone", 'a')}, "gone"), "gone", false},
      {"an ignored peer", direct({me, peer("ignored", 'a')}, "ignored"), "ignored", false},
      {"a direct one naming a group",
       [&, this](const std::string& id) {
         return entry(id, "p1", "direct", gid, {me, p1});
       },
       "p1", false},
      {"a group as the groups say",
       [&, this](const std::string& id) {
         // The order differs from the group's me, p2, p1, and the entry is still adopted: members
         // are compared as a set.
         return entry(id, "p1", "group", gid, {me, p1, peer("p2", 'b')});
       },
       "group:" + gid, true},
      {"a group with other members",
       [&, this](const std::string& id) {
         // Three participants, as many as the group has, but p3 stands in for p2, so comparing
         // counts would not be enough.
         return entry(id, "p1", "group", gid, {me, p1, peer("p3", 'c')});
       },
       "group:" + gid, false},
      {"an unknown type",
       [&, this](const std::string& id) {
         return entry(id, "p1", "pair", "", {me, p1});
       },
       "p1", false},
      {"an id that is not a UUID",
       [&, this](const std::string&) {
         return entry("ctx-1", "p1", "direct", "", {me, p1});
       },
       "p1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    // The relay is replaced before SetUp, because SetUp installs the script and registers with it.
    // The clock, the reject flag and the entries are not reset by SetUp and would otherwise carry
    // over from the previous case.
    relay = FakeRelay();
    clock = 0;
    rejectPrivate = false;
    entries.clear();
    SetUp();
    // Runs after SetUp, since the tabs belong to the room port made there, and before the step
    // that judges the entry.
    if (c.before) c.before();
    const std::string id = app::newUuid();
    entries = c.entry(id);
    step();
    EXPECT_EQ(chat->contextId(c.key), c.adopted ? id : "") << entries;
  }
}

TEST_F(ConversationSet, ATornDownContextIsNeverAdoptedAgain) {
  const Participant p1 = peer("p1", 'a');
  const std::string id = app::newUuid();
  entries = entryText(id, "p1", "direct", "", {self, p1});
  step();
  ASSERT_EQ(chat->contextId("p1"), id);
  // The relay stops listing it, then lists it again.
  entries.clear();
  step();
  EXPECT_EQ(chat->contextId("p1"), "");
  entries = entryText(id, "p1", "direct", "", {self, p1});
  step();
  EXPECT_EQ(chat->contextId("p1"), "");
  // A new context for the same conversation is adopted.
  const std::string next = app::newUuid();
  entries = entryText(next, "p1", "direct", "", {self, p1});
  step();
  EXPECT_EQ(chat->contextId("p1"), next);
}

TEST_F(ConversationSet, OpenTabsWithoutContextAskForOne) {
  port->model.openPrivateTab(user("p1"));
  port->model.openPrivateTab(user("group:" + gid));
  relay.sent.clear();
  // Keeps a copy of the fixture's script, so the new one can add an answer for create and pass
  // everything else on.
  auto state = relay.script;
  std::string created = app::newUuid();
  relay.script = [&](const FakeRelay::Sent& s, net::Reply& r) {
    if (s.op != "create") return state(s, r);
    r = FakeRelay::reply(200, app::jsonObject({{"id", created}}));
    return true;
  };
  clock += 1200;
  chat->tick(groups);
  // Delivering a single reply leaves both create requests unanswered, which gives the test room to
  // close a tab in between.
  relay.deliver(1);  // the state reply: both tabs ask for a context
  const auto creates = relay.sentOps("create");
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(creates[0]->body.find("\"roomGroupId\""), std::string::npos);
  EXPECT_NE(creates[0]->body.find("\"peers\":[\"p1\"]"), std::string::npos) << creates[0]->body;
  EXPECT_EQ(creates[1]->input.getString("roomGroupId"), gid);
  // The peers are sorted and leave out the client itself: me, p2, p1 in the group becomes p1, p2.
  EXPECT_NE(creates[1]->body.find("\"peers\":[\"p1\",\"p2\"]"), std::string::npos) << creates[1]->body;
  // The tab of the first closes before its context is made: the new context is closed again,
  // without a reason; the group's stays.
  port->model.closeConversation("p1");
  relay.deliver(1);
  ASSERT_EQ(relay.sentOps("close").size(), 1u);
  EXPECT_TRUE(std::ranges::equal(relay.sentOps("close")[0]->input.keys(), std::vector<std::string>{"id"}));
  EXPECT_EQ(relay.sentOps("close")[0]->input.getString("id"), created);
  // Delivers what is left, including the answer to the group's create; its tab is still open, so
  // no second close follows.
  relay.deliver();
  EXPECT_EQ(relay.sentOps("close").size(), 1u);
  // The closed id is never adopted.
  entries = entry(created, "p1", "direct", "", {Participant{"me", "", "SELF", ""}, peer("p1", 'a')});
  // The peer owns the entry, the participants are valid and the tab is open, so the remembered id
  // is the only ground for refusing it.
  port->model.openPrivateTab(user("p1"));
  step();
  EXPECT_EQ(chat->contextId("p1"), "");
}

}  // namespace
