// What a client does with payloads it receives, from a peer driven by hand: the peer owns the
// context, commits the client's key package itself and seals any payload the test writes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/hex.h"
#include "base/text.h"
#include "private_messaging/private_chat.h"
#include "private_messaging/private_helpers.h"
#include "private_messaging/tests/fake_relay.h"
#include "private_messaging/tests/native_crypto_module.h"
#include "private_messaging/tests/test_users.h"
#include "room_state/tests/fake_room_port.h"

namespace {

using pm_test::FakeRelay;

using pm_test::user;

// Drives a real client, chat, with messages from peer, a bare crypto engine that the test operates
// by hand through the fake relay. SetUp registers the client, places a context owned by the peer
// in the relay and commits the client into the group, so a test starts with a matched roster. A
// test then builds a payload, and receive seals it, appends it to the context's log and steps the
// client once. The outcome is read from the rows of the peer's tab, from the state of the chat and
// from the operations the relay recorded.
struct Received : ::testing::Test {
  // The chat's host holds plain pointers to relay and port. Members are destroyed in reverse
  // order, so declaring chat after both lets it go first.
  FakeRelay relay;
  std::unique_ptr<room_test::FakeRoomPort> port;
  std::unique_ptr<app::PrivateMlsChat> chat;
  std::unique_ptr<app::CryptoEngine> peer;
  // The chat reads its time from here, and it moves only in step, so the tests do not depend on
  // real time.
  uint64_t clock = 0;
  std::string id, peerKey, peerDevice;

  void SetUp() override {
    app::Session s;
    s.sessionId = "me";
    s.privateMediaAuthToken = ivra::SecretString("t");
    port = std::make_unique<room_test::FakeRoomPort>(s);
    port->model.users.push_back(user("peer"));
    app::PrivateChatHost host;
    host.room = port.get();
    host.relay = &relay;
    host.openEngine = [] { return std::make_unique<app::CryptoEngine>(pm_test::nativeCryptoModule()); };
    host.now = [this] { return clock; };
    host.tabKeys = [this] {
      std::vector<std::string> keys;
      for (auto& t : port->model.privateTabs) keys.push_back(t->key);
      return keys;
    };
    chat = std::make_unique<app::PrivateMlsChat>(std::move(host));
    // The first step registers the client with the relay. The pin below needs the device entry
    // that this creates.
    step();
    ASSERT_TRUE(chat->registered());

    peer = std::make_unique<app::CryptoEngine>(pm_test::nativeCryptoModule());
    // The identity is the session id behind a fixed prefix; the member list further down must
    // spell it the same way.
    peerKey = peer->call(R"({"method":"init","identity":"ivra-room/peer"})").getString("publicKey");
    peerDevice = app::mlsDeviceId("peer", peerKey);
    relay.devices["peer"] = {peerKey, peerDevice};
    id = app::newUuid();
    pm_test::RelayContext ctx;
    ctx.id = id;
    ctx.owner = "peer";
    ctx.type = "direct";
    ctx.participants = {"peer", "me"};
    // The context is written straight into the relay's tables, as if the peer had created it
    // there; it goes into both the map and the order list.
    relay.contexts[id] = ctx;
    relay.contextOrder.push_back(id);
    step(2);  // adopted, key package accepted
    // Checked here because the lookup for the add below uses operator[], which would quietly
    // insert an empty key package if the client had not sent one.
    ASSERT_EQ(relay.contexts[id].keyPackages.count("me"), 1u);

    const auto& me = relay.devices.at("me");
    // The peer's engine learns the client's key and the expected members before it adds the
    // client's key package.
    call("pin", app::jsonObject({{"identity", "ivra-room/me"}, {"publicKey", me.publicKey}}));
    call("begin", app::jsonObject({{"id", id}, {"group", id}}));
    // jsonObject writes its first list as JSON strings, so the member array is appended as raw
    // JSON.
    call("expect-members",
         app::appendJsonMembers(app::jsonObject({{"id", id}}), R"("members":["ivra-room/peer","ivra-room/me"])"));
    JsonValue add = call("add", app::jsonObject({{"id", id}, {"keyPackage", relay.contexts[id].keyPackages["me"]}}));
    // The peer passes its own packets back through its engine: first the add, so that the commit
    // can include it, then the commit, which has to take effect before the peer can seal for the
    // new epoch.
    call("handle", app::jsonObject({{"id", id}, {"packet", add.getString("packet")}}));
    JsonValue commit = call("commit", app::jsonObject({{"id", id}}));
    call("handle", app::jsonObject({{"id", id}, {"packet", commit.getString("packet")}}));
    pm_test::LogEntry e;
    e.revision = 1;
    e.kind = "commit";
    e.from = peerDevice;
    // The engine speaks hex and the relay log holds base64, so packets are converted on the way.
    e.packet = app::hexToBase64(commit.getString("packet"));
    e.operationId = app::newUuid();
    // The client is not yet in the group and cannot process the commit itself; it joins through
    // the welcome, filed under its device id.
    e.welcomes[me.deviceId] = app::hexToBase64(commit.getString("welcome"));
    relay.contexts[id].log.push_back(e);
    // The relay's epoch has to follow the commit by hand. No later commit is made, so the payloads
    // that receive logs carry epoch 1 too.
    relay.contexts[id].epoch = 1;
    relay.contexts[id].ready = true;
    step();
    // The client has joined and accepted the member list; without this the tests would show
    // nothing about payload handling.
    ASSERT_TRUE(chat->rosterMatched("peer"));
  }

  // Members must be a JSON object; the method name is added to it, so callers pass only the
  // arguments.
  JsonValue call(const std::string& method, const std::string& members) {
    return peer->call(app::appendJsonMembers(members, "\"method\":" + app::jsonQuote(method)));
  }
  // The tick comes before the delivery, so that requests made in a tick can be answered within the
  // same step.
  void step(int times = 1) {
    for (int i = 0; i < times; ++i) {
      clock += 1200;
      chat->tick(JsonValue());
      relay.deliver();
    }
  }
  // The peer seals a payload and the relay logs it under the operation id.
  void receive(const std::string& payload, const std::string& op, std::string from = "") {
    JsonValue sealed = call("seal", app::jsonObject({{"id", id}, {"plaintext", app::lowerHex(payload)}}));
    pm_test::RelayContext& ctx = relay.contexts[id];
    pm_test::LogEntry e;
    // Revisions continue from the last entry: the commit is 1, so the first payload gets 2 and the
    // next 3. The log must not be empty here, which the commit from SetUp ensures.
    e.revision = ctx.log.back().revision + 1;
    e.kind = "application";
    e.epoch = 1;
    // Only the sender named by the relay can be changed. The packet is still sealed by the peer,
    // so another device id here contradicts its real sender.
    e.from = from.empty() ? peerDevice : from;
    e.packet = app::hexToBase64(sealed.getString("packet"));
    e.operationId = op;
    ctx.log.push_back(e);
    step();
  }
  // Builds a well-formed text payload. The operation inside must equal the id passed to receive,
  // unless a test wants the mismatch.
  std::string text(const std::string& op, const std::string& body) {
    return app::jsonObject({{"schema", "ivra-private-text-v1"},
                            {"conversation", id},
                            {"operation", op},
                            {"text", body},
                            {"color", "#ff0000"}});
  }
  // Counts only in the peer's tab and gives 0 when there is no such tab, so it can also show that
  // a payload was dropped.
  size_t rows(app::ChatKind kind) {
    size_t n = 0;
    if (auto* tab = port->model.findPrivateTab("peer"))
      for (const auto& r : tab->rows) n += r.kind == kind;
    return n;
  }
  // Looks for a close sent by the client itself with this reason; a close from another session
  // does not count.
  bool endedByMe() {
    for (const auto* s : relay.sentOps("close"))
      if (s->session == "me" && s->input.getString("reason") == "transport-unavailable") return true;
    return false;
  }
};

TEST_F(Received, TextsUpTo350CodePointsOpenTheTab) {
  std::string op = app::newUuid();
  std::string arabic;
  // This letter takes two bytes in UTF-8, so 350 of them are 700 bytes. A limit counted in bytes
  // would show up here.
  for (int i = 0; i < 350; ++i) arabic += "ع";
  receive(text(op, arabic), op);
  // Has to stop the test on failure, because the next line dereferences the tab and takes its last
  // row.
  ASSERT_EQ(rows(app::ChatKind::User), 1u);
  const app::ChatMsg& row = port->model.findPrivateTab("peer")->rows.back();
  EXPECT_EQ(row.body.size(), 350u);
  EXPECT_EQ(row.senderId, "peer");
  EXPECT_TRUE(row.isPrivate);
  EXPECT_TRUE(row.hasTextColor);
  op = app::newUuid();
  receive(text(op, arabic + "ع"), op);
  EXPECT_EQ(rows(app::ChatKind::User), 1u) << "351 code points are dropped";
  EXPECT_TRUE(chat->rosterMatched("peer"));
  // A text that is too long costs only itself: the next one still arrives and makes the second
  // row.
  op = app::newUuid();
  receive(text(op, "still here"), op);
  EXPECT_EQ(rows(app::ChatKind::User), 2u);
}

TEST_F(Received, PayloadsThatDoNotMatchTheirMessageEndTheContext) {
  struct Case {
    const char* what;
    std::function<void(Received&)> send;
  };
  const std::vector<Case> cases = {
      {"another operation id", [](Received& t) { t.receive(t.text(app::newUuid(), "x"), app::newUuid()); }},
      {"another conversation",
       [](Received& t) {
         const std::string op = app::newUuid();
         std::string p = t.text(op, "x");
         // Only the conversation inside the payload changes. The packet is still sealed in the
         // real group and logged in the real context.
         p.replace(p.find(t.id), t.id.size(), app::newUuid());
         t.receive(p, op);
       }},
      {"a sender the relay names wrongly",
       [](Received& t) {
         const std::string op = app::newUuid();
         // The peer seals the text, but the log entry names the client's own device as its sender.
         t.receive(t.text(op, "x"), op, t.relay.devices.at("me").deviceId);
       }},
      {"a blob with an extra member",
       [](Received& t) {
         const std::string op = app::newUuid();
         const std::string data = "abc";
         // The size, the chunk count and the digest all agree with the three bytes of data, so
         // none of them is the reason for the refusal.
         std::string p = app::jsonObject({{"schema", "ivra-private-blob-v1"},
                                          {"conversation", t.id},
                                          {"asset", app::newUuid()},
                                          {"operation", op},
                                          {"kind", "image"},
                                          {"mime", "image/png"},
                                          {"hash", app::privateSha256Hex(data)},
                                          {"data", app::base64Encode(data)},
                                          {"extra", "x"}},
                                         {{"chunk", 0}, {"totalBytes", 3}, {"totalChunks", 1}});
         t.receive(p, op);
       }},
      {"a camera key without a stream",
       [](Received& t) {
         const std::string op = app::newUuid();
         // The key has the full 32 bytes, which leaves the stream id as the malformed member.
         t.receive(app::jsonObject({{"schema", "ivra-camera-key-v1"},
                                    {"conversation", t.id},
                                    {"operation", op},
                                    {"key", app::base64Encode(std::string(32, 'k'))},
                                    {"streamId", "not-a-uuid"}},
                                   {{"revision", 1}}),
                   op);
       }},
      {"a camera key of 31 bytes",
       [](Received& t) {
         const std::string op = app::newUuid();
         // In base64, 31 and 32 bytes both take 44 characters, so the missing byte shows only
         // after decoding.
         t.receive(app::jsonObject({{"schema", "ivra-camera-key-v1"},
                                    {"conversation", t.id},
                                    {"operation", op},
                                    {"key", app::base64Encode(std::string(31, 'k'))},
                                    {"streamId", app::newUuid()}},
                                   {{"revision", 1}}),
                   op);
       }},
      {"a blob whose digest differs",
       [](Received& t) {
         const std::string op = app::newUuid();
         // The digest is well formed but belongs to abd, while the data is abc.
         std::string p = app::jsonObject({{"schema", "ivra-private-blob-v1"},
                                          {"conversation", t.id},
                                          {"asset", app::newUuid()},
                                          {"operation", op},
                                          {"kind", "image"},
                                          {"mime", "image/png"},
                                          {"hash", app::privateSha256Hex("abd")},
                                          {"data", app::base64Encode("abc")}},
                                         {{"chunk", 0}, {"totalBytes", 3}, {"totalChunks", 1}});
         t.receive(p, op);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before has ended its context, so the next needs a new one. The relay is emptied in
    // place and the clock set back before SetUp builds a new port, chat and peer; otherwise an
    // earlier close could satisfy endedByMe.
    TearDown();
    relay = FakeRelay();
    clock = 0;
    SetUp();
    c.send(*this);
    EXPECT_TRUE(chat->contextId("peer").empty());
    EXPECT_TRUE(endedByMe());
  }
}

TEST_F(Received, ASmallImageBecomesAPictureRow) {
  const std::string op = app::newUuid();
  // Starts with the first four bytes of the PNG signature. The whole is 12 bytes and travels as a
  // single chunk.
  const std::string data = "\x89PNG picture";
  receive(app::jsonObject({{"schema", "ivra-private-blob-v1"},
                           {"conversation", id},
                           {"asset", app::newUuid()},
                           {"operation", op},
                           {"kind", "image"},
                           {"mime", "image/png"},
                           {"hash", app::privateSha256Hex(data)},
                           {"data", app::base64Encode(data)}},
                          {{"chunk", 0}, {"totalBytes", static_cast<int>(data.size())}, {"totalChunks", 1}}),
          op);
  ASSERT_EQ(rows(app::ChatKind::Picture), 1u);
  // The picture key is made from the conversation and the operation id; the random asset id does
  // not appear in it.
  EXPECT_EQ(port->model.findPrivateTab("peer")->rows.back().pictureKey, "ivra-mls-image:" + id + ":" + op);
}

// Received recordings share one budget with every recording held in the rows of every private
// tab, also the tabs whose conversation has ended.
TEST_F(Received, RecordingsCountTheRowsOfEveryTab) {
  // The length 4 is given because the literal begins with zero bytes, which would otherwise end it
  // at once. With the 8 bytes of the type and brand and 52 of filler, the note is 64 bytes long
  // and begins like an MP4 file.
  std::string note = std::string("\0\0\0\x18", 4) + "ftypM4A " + std::string(52, 'n');
  auto recording = [&](const std::string& op) {
    return app::jsonObject({{"schema", "ivra-private-blob-v1"},
                            {"conversation", id},
                            {"asset", app::newUuid()},
                            {"operation", op},
                            {"kind", "recording"},
                            {"mime", "audio/mp4"},
                            {"hash", app::privateSha256Hex(note)},
                            {"data", app::base64Encode(note)}},
                           {{"chunk", 0},
                            {"totalBytes", static_cast<int>(note.size())},
                            {"totalChunks", 1},
                            {"durationMs", 1500}});
  };
  // An ended conversation's tab still holds almost the whole budget.
  port->model.users.push_back(user("gone"));
  // The list holds pointers to its tabs, so old stays usable when a received recording opens a tab
  // for the peer.
  app::PrivateTab* old = port->model.openPrivateTab(user("gone"));
  app::ChatMsg held;
  held.kind = app::ChatKind::VoiceNote;
  // 25165824 is 24 MiB, and this row holds 100 characters less, measured as base64 text.
  held.mediaBase64 = std::string(25165824 - 100, 'A');
  old->rows.push_back(std::move(held));
  std::string op = app::newUuid();
  receive(recording(op), op);
  EXPECT_EQ(rows(app::ChatKind::VoiceNote), 0u) << "over the budget with the other tab's recording";
  EXPECT_TRUE(chat->rosterMatched("peer")) << "dropped, not an error";
  // Emptying the rows is enough to make room, so the budget follows what the tabs hold now and not
  // a running total.
  old->rows.clear();
  // A new operation id makes this a new message and not a repeat of the dropped one.
  op = app::newUuid();
  receive(recording(op), op);
  EXPECT_EQ(rows(app::ChatKind::VoiceNote), 1u);
}

}  // namespace
