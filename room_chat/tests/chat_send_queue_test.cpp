// The outgoing queue: checks, order, the encrypted waits, refusals and the stuck-send time-out.
#include "room_chat/chat_send_queue.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"

namespace {

// A text that does not parse marks the test as failed but does not stop it, so the checks after it
// still run on whatever v holds.
JsonValue parsed(std::string_view text) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(text, v)) << text;
  return v;
}

using app::ChatSendQueue;
using app::RoomPostOutcome;

// An encrypted transport that records each text and keeps its completion instead of calling it. A
// send therefore stays in flight until the test calls completions[i] with true or false, which
// lets a test look at the queue in between.
struct FakeEncrypted : app::EncryptedChats {
  bool ready = true;
  // With 0 the queue's own limit of 250 characters still applies; 100 lowers it.
  int limit = 0;
  std::vector<std::pair<std::string, std::string>> sent;
  // Has the same index as sent: completions[1] ends the send of sent[1].
  std::vector<std::function<void(bool)>> completions;
  bool canSend(std::string_view) const override { return ready; }
  int textLimit(std::string_view) const override { return limit; }
  void sendText(const std::string& key, std::string text, std::string, bool, std::function<void(bool)> done) override {
    sent.emplace_back(key, text);
    completions.push_back(std::move(done));
  }
};

// A queue whose host callbacks write into plain members, so a test reads effects from lists and
// answers requests by hand. The callbacks capture this, so a Harness must stay where it was built
// and not be copied or moved. The queue is declared last: the members its callbacks use are built
// before it and destroyed after it.
struct Harness {
  app::Session session;
  std::vector<std::string> errors;
  std::vector<std::u16string> messages;
  // The sequence number must be handed back to onPlainReply; it ties a reply to its post.
  std::vector<std::pair<uint64_t, std::string>> posts;
  // Reception checks not yet answered. Calling the function with true means that the peer rejects
  // private messages, false that it does not.
  std::vector<std::pair<std::string, std::function<void(bool)>>> checks;
  std::u16string composer;
  // The key of the conversation on screen. It starts empty, which is the key of the public chat.
  std::string current;
  bool peerGone = false;
  bool tabExists = true;
  ChatSendQueue queue;

  // The session id is set after the queue is built, yet posted bodies carry "s1", so the queue
  // must look at the session when it sends and not keep an earlier copy.
  Harness() : queue(session, host()) {
    session.sessionId = "s1";
    queue.findTab = [this](const std::string&, bool& gone) {
      gone = peerGone;
      return tabExists;
    };
  }
  app::ChatSendHost host() {
    app::ChatSendHost h;
    h.showError = [this](const std::string& c) { errors.push_back(c); };
    h.showMessage = [this](const std::u16string& t) { messages.push_back(t); };
    h.postPlain = [this](uint64_t seq, const std::string& body) { posts.emplace_back(seq, body); };
    h.checkReception = [this](const std::string& key, std::function<void(bool)> done) {
      checks.emplace_back(key, std::move(done));
    };
    h.composerEmpty = [this] { return composer.empty(); };
    h.composerText = [this] { return composer; };
    h.setComposer = [this](const std::u16string& t) { composer = t; };
    h.isCurrent = [this](const std::string& key) { return key == current; };
    return h;
  }
  // The at() call throws when there is no such post, so a missing send fails the test instead of
  // reading past the end.
  std::string postedText(size_t i) const { return parsed(posts.at(i).second).getString("text"); }
};

// Each case gets a fresh queue, so an accepted text is posted at once and the post count is 1 or
// 0. A blank text is refused without an error. The 350 Arabic letters take 700 bytes in UTF-8 and
// still pass, so the limit does not count bytes.
TEST(ChatSendQueue, ChecksBeforeQueueing) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string key;
    bool sendText, sendPublic, sendPrivate, italic, underline, encrypted;
    bool queued;
    const char* error;
  } cases[] = {
      {"blank", u" \r\n\t ", "", true, true, true, false, false, false, false, ""},
      {"no text right", u"hi", "", false, true, true, false, false, false, false, "text-sending-disabled"},
      {"no public right", u"hi", "", true, false, true, false, false, false, false, "public-message-not-allowed"},
      {"no private right", u"hi", "u2", true, true, false, false, false, true, false, "private-messages-disabled"},
      {"350 code points", std::u16string(350, u'\u0645'), "", true, true, true, false, false, false, true, ""},
      {"351 code points", std::u16string(351, u'a'), "", true, true, true, false, false, false, false,
       "message-too-long"},
      // The limit counts what was written: 350 characters go with "^U^^I^" in front (356 sent).
      {"350 with prefixes", std::u16string(350, u'a'), "", true, true, true, true, true, false, true, ""},
      {"351 with prefixes", std::u16string(351, u'a'), "", true, true, true, true, true, false, false,
       "message-too-long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    FakeEncrypted enc;
    // Set for the private case, so that its refusal comes from the missing right and not from the
    // lack of encrypted transport.
    if (c.encrypted) h.queue.setEncrypted(&enc);
    h.session.sendText = c.sendText;
    h.session.sendPublic = c.sendPublic;
    h.session.sendPrivate = c.sendPrivate;
    app::SendStyle style;
    style.italic = c.italic;
    style.underline = c.underline;
    EXPECT_EQ(h.queue.send(c.text, c.key, style, true, 1000), c.queued);
    EXPECT_EQ(h.errors.empty() ? std::string() : h.errors[0], c.error);
    EXPECT_EQ(h.posts.size(), c.queued ? 1u : 0u);
  }
}

// The text is trimmed and CR LF becomes LF. Underline and italic travel as prefixes in the text,
// underline first, while bold and colour are fields of their own. The colour has red in its low
// byte, so 0x1000FF is written as "#FF0010".
TEST(ChatSendQueue, PlainBodyPrefixesAndStyle) {
  Harness h;
  app::SendStyle style;
  style.italic = style.underline = true;
  style.bold = true;
  style.color = 0x1000FF;  // red 255, green 0, blue 16
  // Filled first, so that the check after the send shows the composer being cleared.
  h.composer = u"x";
  ASSERT_TRUE(h.queue.send(u"  hello\r\nworld  ", "", style, true, 1));
  EXPECT_TRUE(h.composer.empty());
  ASSERT_EQ(h.posts.size(), 1u);
  const JsonValue body = parsed(h.posts[0].second);
  EXPECT_EQ(body.getString("sessionId"), "s1");
  EXPECT_EQ(body.getString("text"), "^U^^I^hello\nworld");
  EXPECT_EQ(body.getString("textColor"), "#FF0010");
  EXPECT_TRUE(body.getBool("textBold"));
  EXPECT_EQ(body.find("toUserId"), nullptr);

  Harness plain;
  ASSERT_TRUE(plain.queue.send(u"x", "", {}, false, 1));
  const JsonValue b2 = parsed(plain.posts[0].second);
  EXPECT_EQ(b2.find("textColor"), nullptr);  // colour -1: none
  EXPECT_EQ(b2.find("textBold"), nullptr);
}

TEST(ChatSendQueue, SendsInOrderOneAtATime) {
  Harness h;
  for (const char16_t* t : {u"one", u"two", u"three"}) ASSERT_TRUE(h.queue.send(t, "", {}, true, 10));
  ASSERT_EQ(h.posts.size(), 1u);
  EXPECT_EQ(h.postedText(0), "one");
  // The reply itself starts the next post; no flush is needed between them.
  h.queue.onPlainReply(h.posts[0].first, RoomPostOutcome::Ok, "", 20);
  ASSERT_EQ(h.posts.size(), 2u);
  EXPECT_EQ(h.postedText(1), "two");
  // A stale reply (an older sequence) changes nothing.
  h.queue.onPlainReply(h.posts[0].first, RoomPostOutcome::Ok, "", 21);
  EXPECT_EQ(h.posts.size(), 2u);
  h.queue.onPlainReply(h.posts[1].first, RoomPostOutcome::Ok, "", 30);
  ASSERT_EQ(h.posts.size(), 3u);
  EXPECT_EQ(h.postedText(2), "three");
}

// A refused plain send empties the queue, so that no later message goes out before it; the refused
// text goes back to the empty composer.
TEST(ChatSendQueue, RefusedSendEmptiesTheQueueAndRestoresItsText) {
  Harness h;
  ASSERT_TRUE(h.queue.send(u"first", "", {}, true, 1));
  ASSERT_TRUE(h.queue.send(u"second", "", {}, true, 1));
  // Both texts leave the queue but just the refused one returns to the composer; "second" is
  // dropped.
  h.queue.onPlainReply(h.posts[0].first, RoomPostOutcome::ShowError, "muted", 2);
  EXPECT_EQ(h.errors, std::vector<std::string>{"muted"});
  EXPECT_EQ(h.composer, u"first");
  EXPECT_TRUE(h.queue.queued().empty());
  h.queue.flush(3);
  EXPECT_EQ(h.posts.size(), 1u);
  // An answer of 401 keeps the text for the silent re-login, which puts it back into the composer.
  Harness r;
  ASSERT_TRUE(r.queue.send(u"one", "", {}, true, 1));
  r.queue.onPlainReply(r.posts[0].first, RoomPostOutcome::Reconnect, "", 2);
  // The kept text is looked for after reset(), the step that puts it back.
  r.queue.reset();
  EXPECT_EQ(r.composer, u"one");
}

TEST(ChatSendQueue, StuckSendTimesOutAndReloginResets) {
  Harness h;
  ASSERT_TRUE(h.queue.send(u"a", "", {}, true, 1000));
  ASSERT_TRUE(h.queue.send(u"b", "", {}, true, 1000));
  // One millisecond short of the limit nothing changes. At exactly the limit the same flush gives
  // up on "a" and posts "b"; "a" is not posted again.
  h.queue.flush(1000 + app::kSendTimeoutMs - 1);
  EXPECT_EQ(h.posts.size(), 1u);
  h.queue.flush(1000 + app::kSendTimeoutMs);
  ASSERT_EQ(h.posts.size(), 2u);
  EXPECT_EQ(h.postedText(1), "b");
  // The late reply of the first send is ignored: the second is still in flight.
  h.queue.onPlainReply(h.posts[0].first, RoomPostOutcome::Ok, "", 30000);
  EXPECT_TRUE(h.queue.sending());

  ASSERT_TRUE(h.queue.send(u"c", "", {}, true, 30001));
  EXPECT_EQ(h.queue.reset(), 2u);  // "b" in flight and "c" queued
  EXPECT_FALSE(h.queue.sending());
  EXPECT_TRUE(h.queue.queued().empty());
  EXPECT_EQ(h.composer, u"b");  // the first dropped text returns to the empty composer
  // After a reset the queue takes and posts new texts at once, with no reply to the dropped one.
  ASSERT_TRUE(h.queue.send(u"d", "", {}, true, 30002));
  EXPECT_EQ(h.postedText(h.posts.size() - 1), "d");
}

// With neither encrypted transport nor a postGroupPlain callback, direct and group texts are both
// refused with a message. The empty post list shows that they do not fall back to the public chat.
TEST(ChatSendQueue, PrivateTextIsNeverSentPlain) {
  Harness h;  // no encrypted conversations
  EXPECT_FALSE(h.queue.send(u"secret", "u2", {}, true, 1));
  EXPECT_FALSE(h.queue.send(u"secret", "group:g1", {}, true, 1));
  EXPECT_TRUE(h.posts.empty());
  EXPECT_EQ(h.messages.size(), 2u);
}

// Without encrypted transport a group text goes to the group through the server in the clear; a
// direct text still does not, and once encrypted transport runs the group text is encrypted too.
TEST(ChatSendQueue, GroupTextWithoutEncryptedTransportIsServerRelayed) {
  Harness h;
  h.session.privateMediaAuthToken = ivra::SecretString("pm-token");
  std::vector<std::pair<uint64_t, std::string>> groupPosts;
  // Setting this callback opens the group route. The direct text to "u2" just below is refused all
  // the same.
  h.queue.host().postGroupPlain = [&](uint64_t seq, const std::string& body) { groupPosts.emplace_back(seq, body); };
  app::SendStyle style;
  style.italic = true;
  style.bold = true;
  style.color = 0x0000FF;
  EXPECT_FALSE(h.queue.send(u"secret", "u2", style, true, 1));
  ASSERT_TRUE(h.queue.send(u"hello group", "group:g1", style, true, 1));
  ASSERT_EQ(groupPosts.size(), 1u);
  EXPECT_TRUE(h.posts.empty()) << "not the public chat";
  const JsonValue body = parsed(groupPosts[0].second);
  EXPECT_EQ(body.getString("sessionId"), "s1");
  // The "group:" in front of the key is cut off for the server.
  EXPECT_EQ(body.getString("groupId"), "g1");
  EXPECT_EQ(body.getString("authToken"), "pm-token");
  EXPECT_EQ(body.getString("text"), "^I^hello group") << "a plain text keeps its style prefixes";
  EXPECT_EQ(body.getString("textColor"), "#FF0000");
  EXPECT_TRUE(body.getBool("textBold"));
  // Its reply frees the queue like a public send; a refusal puts the text back.
  ASSERT_TRUE(h.queue.send(u"second", "group:g1", {}, false, 2));
  // "second" waits, as group posts share the one-at-a-time rule and the sequence numbers of public
  // posts.
  EXPECT_EQ(groupPosts.size(), 1u);
  h.queue.onPlainReply(groupPosts[0].first, RoomPostOutcome::Ok, "", 3);
  ASSERT_EQ(groupPosts.size(), 2u);
  // Emptied so that the text found below can come only from the refusal.
  h.composer.clear();
  h.queue.onPlainReply(groupPosts[1].first, RoomPostOutcome::ShowError, "private-group-not-found", 4);
  EXPECT_EQ(h.errors, std::vector<std::string>{"private-group-not-found"});
  EXPECT_EQ(h.composer, u"second");
  EXPECT_FALSE(h.queue.sending());

  FakeEncrypted enc;
  h.queue.setEncrypted(&enc);
  ASSERT_TRUE(h.queue.send(u"now sealed", "group:g1", {}, true, 5));
  // Still 2: with encrypted transport set, the group text no longer takes the plain route.
  EXPECT_EQ(groupPosts.size(), 2u);
  ASSERT_EQ(enc.sent.size(), 1u);
  EXPECT_EQ(enc.sent[0].second, "now sealed");
}

// Refusals come in two forms: passing the built-in 250 shows a message, passing a lower limit of
// the transport gives an error code. Styles are left out of encrypted texts, so 250 letters with
// italic and underline still fit; six prefix characters would make 256.
TEST(ChatSendQueue, EncryptedLimitsAndPrefixes) {
  Harness h;
  FakeEncrypted enc;
  h.queue.setEncrypted(&enc);
  app::SendStyle style;
  style.italic = style.underline = true;
  EXPECT_FALSE(h.queue.send(std::u16string(251, u'a'), "u2", style, true, 1));
  EXPECT_EQ(h.messages.size(), 1u);
  EXPECT_TRUE(h.errors.empty());  // the 250 message, not "message-too-long"
  ASSERT_TRUE(h.queue.send(std::u16string(250, u'a'), "u2", style, true, 1));
  ASSERT_EQ(enc.sent.size(), 1u);
  EXPECT_EQ(enc.sent[0].second, std::string(250, 'a'));  // no style prefixes
  enc.limit = 100;
  EXPECT_FALSE(h.queue.send(std::u16string(101, u'a'), "u3", {}, true, 1));
  EXPECT_EQ(h.errors, std::vector<std::string>{"message-too-long"});
  // The text is one letter long, so the refusal can come only from the peer having left.
  h.peerGone = true;
  EXPECT_FALSE(h.queue.send(u"x", "u2", {}, true, 1));
  EXPECT_EQ(h.errors.back(), "recipient-not-in-room");
}

// At most eight texts wait for one conversation. They share one reception check and leave together
// when the wait runs out.
TEST(ChatSendQueue, EncryptedWaitsNinthRefusedAndExpiry) {
  Harness h;
  FakeEncrypted enc;
  enc.ready = false;
  h.queue.setEncrypted(&enc);
  // The conversation must be on screen for the expired texts to return to the composer.
  h.current = "u2";
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(h.queue.send(u"m" + std::u16string(1, u'0' + i), "u2", {}, true, 100));
  EXPECT_TRUE(h.queue.waiting("u2"));
  ASSERT_EQ(h.checks.size(), 1u);  // one reception check for the new wait
  EXPECT_FALSE(h.queue.send(u"ninth", "u2", {}, true, 100));
  EXPECT_EQ(h.messages.size(), 1u);
  EXPECT_EQ(h.queue.queued().size(), 8u);
  EXPECT_TRUE(enc.sent.empty());
  // The wait runs out: the messages leave the queue, the conversation on screen is told, and
  // their texts are back in its composer, one a line, not thrown away.
  h.queue.flush(100 + app::kEncryptedWaitMs + 1);
  EXPECT_FALSE(h.queue.waiting("u2"));
  EXPECT_TRUE(h.queue.queued().empty());
  // The first message was for the ninth text, the second is for the expiry.
  EXPECT_EQ(h.messages.size(), 2u);
  EXPECT_EQ(h.composer, u"m0\r\nm1\r\nm2\r\nm3\r\nm4\r\nm5\r\nm6\r\nm7");
  h.composer.clear();

  // Ready again: the queued text goes once canSend holds.
  ASSERT_TRUE(h.queue.send(u"later", "u2", {}, true, 50000));
  enc.ready = true;
  // Turning ready on sends nothing by itself; the queue asks canSend again when it is flushed.
  h.queue.flush(50001);
  ASSERT_EQ(enc.sent.size(), 1u);
  EXPECT_EQ(enc.sent[0].second, "later");
  EXPECT_TRUE(h.queue.sending());
  enc.completions[0](true);
  EXPECT_FALSE(h.queue.sending());
}

// A returned text goes in front of what was typed since, parted by CR LF. If another conversation
// is on screen its composer is left alone, even when empty, so private text does not land in the
// public chat's input.
TEST(ChatSendQueue, TextsThatCouldNotGoReturnToTheirConversationsComposer) {
  struct Case {
    const char* name;
    std::string current;        // the conversation on screen when the send fails
    std::u16string typedSince;  // what the composer holds by then
    bool sendFails;             // the encrypted send fails (else the wait runs out)
    std::u16string composer;    // afterwards
  } cases[] = {
      {"wait runs out, empty composer", "u2", u"", false, u"hello"},
      {"wait runs out, new text typed since", "u2", u"more", false, u"hello\r\nmore"},
      {"wait runs out on another conversation", "", u"public", false, u"public"},
      {"failed send", "u2", u"", true, u"hello"},
      {"failed send, text typed since", "u2", u"next", true, u"hello\r\nnext"},
      {"failed send on another conversation", "", u"", true, u""},
  };
  for (const Case& c : cases) {
    Harness h;
    FakeEncrypted enc;
    // Picks the path: when ready, the text goes to the transport at once and fails later; when
    // not, it waits until the time runs out.
    enc.ready = c.sendFails;
    h.queue.setEncrypted(&enc);
    h.current = "u2";
    ASSERT_TRUE(h.queue.send(u"hello", "u2", {}, true, 10)) << c.name;
    // Changed after the send, as when the user switches conversation and types while the text is
    // pending.
    h.current = c.current;
    h.composer = c.typedSince;
    if (c.sendFails) {
      ASSERT_EQ(enc.completions.size(), 1u) << c.name;
      // A failed direct send first asks whether the peer takes private messages; the text comes
      // back once that is answered.
      enc.completions[0](false);
      ASSERT_EQ(h.checks.size(), 1u) << c.name;
      h.checks[0].second(false);  // the peer takes private messages: the send itself failed
    } else {
      h.queue.flush(10 + app::kEncryptedWaitMs + 1);
    }
    EXPECT_EQ(h.composer, c.composer) << c.name;
    EXPECT_TRUE(h.queue.queued().empty()) << c.name;
    EXPECT_FALSE(h.queue.sending()) << c.name;
  }
}

// A rejection ends the wait at once, without the time-out: the text returns, the error is shown
// and the conversation no longer counts as waiting.
TEST(ChatSendQueue, RejectedPeerGetsTextBackAndTheError) {
  Harness h;
  FakeEncrypted enc;
  enc.ready = false;
  h.queue.setEncrypted(&enc);
  h.current = "u2";
  ASSERT_TRUE(h.queue.send(u"hello", "u2", {}, true, 1));
  ASSERT_EQ(h.checks.size(), 1u);
  h.checks[0].second(true);
  EXPECT_EQ(h.composer, u"hello");
  EXPECT_EQ(h.errors, std::vector<std::string>{"private-message-rejected"});
  EXPECT_TRUE(h.queue.queued().empty());
  EXPECT_FALSE(h.queue.waiting("u2"));
}

TEST(ChatSendQueue, FailedEncryptedSendChecksReception) {
  Harness h;
  FakeEncrypted enc;
  h.queue.setEncrypted(&enc);
  ASSERT_TRUE(h.queue.send(u"x", "u2", {}, true, 1));
  enc.completions[0](false);
  ASSERT_EQ(h.checks.size(), 1u);
  // The failed send holds the queue until the reception check is answered, so no other text
  // overtakes it.
  EXPECT_TRUE(h.queue.sending());
  h.checks[0].second(false);
  EXPECT_FALSE(h.queue.sending());
  EXPECT_EQ(h.messages.size(), 1u);  // "could not be sent"
  // A group failure reports at once.
  ASSERT_TRUE(h.queue.send(u"y", "group:g", {}, true, 2));
  enc.completions[1](false);
  EXPECT_FALSE(h.queue.sending());
  EXPECT_EQ(h.messages.size(), 2u);
}

// The peer id is escaped as JSON, so a quote in it cannot end the string early, and each header
// line ends in CR LF. A rejection arrives with status 200 and is read from the error field:
// "user-not-in-room" is a failure too, but does not count as one.
TEST(ChatSendQueue, ReceptionCheckRequestAndAnswer) {
  EXPECT_EQ(app::receptionCheckBody("u\"2"), "{\"input\":{\"peerId\":\"u\\\"2\"}}");
  EXPECT_EQ(app::receptionCheckHeaders("s1", "tok"), "X-Ivra-Session-Id: s1\r\nX-Ivra-Private-Token: tok\r\n");
  net::Reply r;
  r.transportOk = true;
  r.status = 200;
  ASSERT_TRUE(app::parseJson(R"({"ok":false,"error":"private-message-rejected"})", r.json));
  r.jsonOk = true;
  EXPECT_TRUE(app::receptionRejected(r));
  ASSERT_TRUE(app::parseJson(R"({"ok":false,"error":"user-not-in-room"})", r.json));
  EXPECT_FALSE(app::receptionRejected(r));
  ASSERT_TRUE(app::parseJson(R"({"ok":true})", r.json));
  EXPECT_FALSE(app::receptionRejected(r));
}

}  // namespace
