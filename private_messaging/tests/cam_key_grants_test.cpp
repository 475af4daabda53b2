#include "private_messaging/cam_key_grants.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "e2ee/frame_crypto.h"

namespace {

const char* kStream = "5f0c7a9e-3b1d-4c2a-9e8f-1a2b3c4d5e6f";
const char* kOtherStream = "6a1d8b0f-4c2e-4d3b-8f90-2b3c4d5e6f70";

struct FakeTarget : app::CamKeyTarget {
  std::shared_ptr<ivra::e2ee::FrameCrypto> cipher;
  int cryptoCalls = 0;
  bool keyReady = false;
  std::vector<std::string> subscribers;
  JsonValue publication;
  bool hasPublication = true;

  void setCrypto(std::shared_ptr<ivra::e2ee::FrameCrypto> c) override {
    cipher = std::move(c);
    keyReady = false;  // as the publisher: a new cipher waits for its key to be confirmed
    ++cryptoCalls;
  }
  void setKeyReady(bool r) override { keyReady = r; }
  void setSubscribers(const std::vector<std::string>& ids) override { subscribers = ids; }
  const JsonValue* encryptedPublication() const override { return hasPublication ? &publication : nullptr; }
};

struct Grant {
  std::string user;
  app::CamStream stream;
  std::vector<uint8_t> key;
  app::GrantCompletion done;
};

JsonValue parse(const std::string& text) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(text, v)) << text;
  return v;
}

std::string publication(const char* stream, int revision, bool active, const char* protocol = "ivra-vp8-1") {
  return std::string("{\"streamId\":\"") + stream + "\",\"revision\":" + std::to_string(revision) + ",\"protocol\":\"" +
         protocol + "\",\"active\":" + (active ? "true" : "false") + "}";
}

JsonValue state(const char* stream, int revision, bool active, const char* protocol = "ivra-vp8-1") {
  return parse("{\"encryptedPublication\":" + publication(stream, revision, active, protocol) + "}");
}

struct KeyGrantsTest : ::testing::Test {
  FakeTarget* target = nullptr;
  std::set<std::string> verified = {"u-a", "u-b"};
  bool privateMedia = true;
  bool randomOk = true;
  uint8_t nextKeyByte = 1;
  std::vector<Grant> grants;
  std::vector<std::pair<std::string, std::function<void()>>> readies;
  std::vector<std::string> errors;
  int pollSoon = 0;
  // Held derivations (holdDerive): the key and the completion, run when the test says.
  bool holdDerive = false;
  std::vector<std::pair<std::vector<uint8_t>, std::function<void(std::shared_ptr<ivra::e2ee::FrameCrypto>)>>> derives;
  std::unique_ptr<app::CamKeyGrants> g;

  static std::shared_ptr<ivra::e2ee::FrameCrypto> cipherOf(const std::vector<uint8_t>& key) {
    return std::make_shared<ivra::e2ee::FrameCrypto>(std::span<const uint8_t>(key.data(), 16), 0);
  }

  void SetUp() override {
    app::CamGrantHost host;
    host.sessionId = "s-own";
    host.hasPrivateMedia = [this] { return privateMedia; };
    host.isVerified = [this](const std::string& id) { return verified.count(id) > 0; };
    host.grantCameraKey = [this](const std::string& id, const app::CamStream& s, const std::vector<uint8_t>& key,
                                 app::GrantCompletion done) {
      grants.push_back({id, s, key, std::move(done)});
    };
    host.randomKey = [this](std::vector<uint8_t>& key) {
      if (!randomOk) return false;
      for (uint8_t& b : key) b = nextKeyByte;
      ++nextKeyByte;
      return true;
    };
    host.deriveCrypto = [this](const std::vector<uint8_t>& key,
                               std::function<void(std::shared_ptr<ivra::e2ee::FrameCrypto>)> done) {
      if (holdDerive)
        derives.emplace_back(key, std::move(done));
      else
        done(cipherOf(key));
    };
    host.postReady = [this](const std::string& body, std::function<void()> done) {
      readies.emplace_back(body, std::move(done));
    };
    host.showError = [this](const std::string& e) { errors.push_back(e); };
    host.pollSoon = [this] { ++pollSoon; };
    g = std::make_unique<app::CamKeyGrants>(std::move(host));
    auto t = std::make_unique<FakeTarget>();
    t->publication = parse(publication(kStream, 1, false));
    target = t.get();
    g->setTarget(std::move(t));
  }

  void completeAll(bool ok) {
    auto pendingGrants = std::move(grants);
    grants.clear();
    for (Grant& gr : pendingGrants) gr.done(ok);
  }
};

TEST_F(KeyGrantsTest, ActivePublicationGrantsVerifiedWatchersAndAllowsOnlyThem) {
  g->sync(state(kStream, 1, true), {"u-a", "u-b", "u-unverified"});
  ASSERT_NE(target->cipher, nullptr);
  EXPECT_EQ(g->key().size(), 32u);
  ASSERT_EQ(grants.size(), 2u) << "the unverified watcher is not granted";
  EXPECT_EQ(grants[0].user, "u-a");
  EXPECT_EQ(grants[0].stream.revision, 1);
  EXPECT_EQ(grants[0].key, g->key());
  EXPECT_TRUE(target->subscribers.empty());
  EXPECT_FALSE(target->keyReady) << "no frames before a grant completed";

  grants[0].done(true);
  EXPECT_EQ(target->subscribers, std::vector<std::string>{"u-a"});
  EXPECT_TRUE(target->keyReady);
  grants[1].done(false);  // a failed grant leaves the user out
  EXPECT_EQ(target->subscribers, std::vector<std::string>{"u-a"});
  grants.clear();

  // The next reply grants the failed one again; the key stays for the same revision.
  const std::vector<uint8_t> key = g->key();
  g->sync(state(kStream, 1, true), {"u-a", "u-b", "u-unverified"});
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].user, "u-b");
  EXPECT_EQ(g->key(), key);
  grants[0].done(true);
  EXPECT_EQ(target->subscribers, (std::vector<std::string>{"u-a", "u-b"}));

  // A watcher that left is no longer allowed; with nobody left no frames leave.
  g->sync(state(kStream, 1, true), {"u-b"});
  EXPECT_EQ(target->subscribers, std::vector<std::string>{"u-b"});
  g->sync(state(kStream, 1, true), {});
  EXPECT_TRUE(target->subscribers.empty());
  EXPECT_FALSE(target->keyReady);

  // A watcher that comes back (its viewing window dropped the key) is granted the key again, and
  // subscribes once that grant went through.
  grants.clear();
  g->sync(state(kStream, 1, true), {"u-a"});
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].user, "u-a");
  EXPECT_EQ(grants[0].key, key);
  EXPECT_FALSE(target->keyReady);
  completeAll(true);

  // A watcher whose conversation stopped being verified may not subscribe.
  EXPECT_TRUE(target->keyReady);
  verified.erase("u-a");
  g->updateSubscribers();
  EXPECT_FALSE(target->keyReady);
}

TEST_F(KeyGrantsTest, RevisionsAndStreams) {
  struct Step {
    const char* name;
    const char* stream;
    int revision;
    bool newKey;   // a new key was made and everybody is granted again
    bool ignored;  // nothing at all changes
  };
  // The target's own publication is re-pointed for the second stream.
  const std::vector<Step> steps = {
      {"first", kStream, 2, true, false},
      {"same revision keeps the key", kStream, 2, false, false},
      {"lower revision is stale", kStream, 1, false, true},
      {"higher revision", kStream, 3, true, false},
      {"another stream", kOtherStream, 1, true, false},
  };
  std::vector<uint8_t> key;
  for (const Step& s : steps) {
    target->publication = parse(publication(s.stream, 1, false));
    const int cryptoBefore = target->cryptoCalls;
    grants.clear();
    g->sync(state(s.stream, s.revision, true), {"u-a"});
    if (s.ignored) {
      EXPECT_EQ(target->cryptoCalls, cryptoBefore) << s.name;
      EXPECT_TRUE(grants.empty()) << s.name;
      EXPECT_EQ(g->key(), key) << s.name;
      continue;
    }
    if (s.newKey) {
      EXPECT_NE(g->key(), key) << s.name;
      ASSERT_EQ(grants.size(), 1u) << s.name;
      EXPECT_EQ(grants[0].stream.revision, s.revision) << s.name;
      completeAll(true);
    } else {
      EXPECT_EQ(g->key(), key) << s.name;
      EXPECT_TRUE(grants.empty()) << s.name << ": already granted";
    }
    key = g->key();
    EXPECT_EQ(target->subscribers, std::vector<std::string>{"u-a"}) << s.name;
  }
}

TEST_F(KeyGrantsTest, ResetKeepingStreamAndRevisionMakesANewKeyThatIsGrantedAgain) {
  g->sync(state(kStream, 4, true), {"u-a", "u-b"});
  completeAll(true);
  const std::vector<uint8_t> first = g->key();
  auto firstCipher = target->cipher;

  // Kick u-b: the key rotates even though the server keeps the stream and revision; u-a receives
  // the new key under the same revision (receivers must compare keys, not only revisions).
  g->reset();
  EXPECT_EQ(target->cipher, nullptr);
  EXPECT_FALSE(target->keyReady);
  g->sync(state(kStream, 4, true), {"u-a"});
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].user, "u-a");
  EXPECT_EQ(grants[0].stream.revision, 4);
  EXPECT_NE(grants[0].key, first);
  EXPECT_NE(target->cipher, firstCipher);
  completeAll(true);
  EXPECT_EQ(target->subscribers, std::vector<std::string>{"u-a"});
}

// A viewer that opens a new window while still listed as a watcher (closed and reopened between
// two state replies) is granted again once its request is accepted.
TEST_F(KeyGrantsTest, AnAcceptedRequestGrantsTheKeyAgain) {
  g->sync(state(kStream, 1, true), {"u-a"});
  completeAll(true);
  ASSERT_EQ(g->granted(), std::set<std::string>{"u-a"});
  g->forgetGrant("u-a");
  g->restart();
  g->sync(state(kStream, 1, true), {"u-a"});
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].user, "u-a");
  EXPECT_EQ(grants[0].stream.revision, 1);
}

// The cipher of a new key is made off the UI thread: nothing is sent before it is installed,
// grants go out meanwhile, and a cipher made for a key that was reset since is dropped.
TEST_F(KeyGrantsTest, TheCipherIsMadeAsynchronously) {
  holdDerive = true;
  g->sync(state(kStream, 1, true), {"u-a"});
  ASSERT_EQ(derives.size(), 1u);
  EXPECT_TRUE(g->deriving());
  EXPECT_EQ(target->cipher, nullptr);
  ASSERT_EQ(grants.size(), 1u) << "the key goes out while its cipher is made";
  completeAll(true);
  EXPECT_EQ(target->cipher, nullptr);
  EXPECT_EQ(derives[0].first, g->key());
  auto made = cipherOf(derives[0].first);
  derives[0].second(made);
  EXPECT_EQ(target->cipher, made);
  EXPECT_TRUE(target->keyReady) << "installed with its grant already confirmed";
  EXPECT_FALSE(g->deriving());

  // A new revision while the next cipher is made: the older result is closed, not installed.
  g->sync(state(kStream, 2, true), {"u-a"});
  g->sync(state(kStream, 3, true), {"u-a"});
  ASSERT_EQ(derives.size(), 3u);
  auto stale = cipherOf(derives[1].first);
  derives[1].second(stale);
  EXPECT_EQ(target->cipher, nullptr);
  EXPECT_THROW(stale->encrypt(std::vector<uint8_t>(20, 1)), std::exception);
  // A cipher that could not be made resets the grants and says so.
  derives[2].second(nullptr);
  EXPECT_EQ(errors, std::vector<std::string>{"Camera key generation failed"});
  EXPECT_FALSE(g->hasPublication());
  EXPECT_EQ(target->cipher, nullptr);
}

TEST_F(KeyGrantsTest, CompletionAfterARestartIsIgnored) {
  g->sync(state(kStream, 1, true), {"u-a"});
  ASSERT_EQ(grants.size(), 1u);
  Grant stale = std::move(grants[0]);
  grants.clear();
  g->restart();
  EXPECT_GE(pollSoon, 1);
  stale.done(true);
  EXPECT_TRUE(g->granted().empty());
  EXPECT_FALSE(target->keyReady);
  // The restart grants again with the same key.
  const std::vector<uint8_t> key = g->key();
  g->sync(state(kStream, 1, true), {"u-a"});
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants[0].key, key);
}

TEST_F(KeyGrantsTest, UnusableRepliesBlockSubscribers) {
  g->sync(state(kStream, 1, true), {"u-a"});
  completeAll(true);
  ASSERT_TRUE(target->keyReady);
  struct Case {
    const char* name;
    std::string reply;
    bool publisherHasOne;
  };
  const std::vector<Case> cases = {
      {"no publication", "{}", true},
      {"wrong protocol", "{\"encryptedPublication\":" + publication(kStream, 1, true, "ivra-vp8-0") + "}", true},
      {"another stream than the publisher's", "{\"encryptedPublication\":" + publication(kOtherStream, 1, true) + "}",
       true},
      {"publisher holds none", "{\"encryptedPublication\":" + publication(kStream, 1, true) + "}", false},
  };
  for (const Case& c : cases) {
    target->keyReady = true;
    target->subscribers = {"u-a"};
    target->hasPublication = c.publisherHasOne;
    g->sync(parse(c.reply), {"u-a"});
    EXPECT_FALSE(target->keyReady) << c.name;
    EXPECT_TRUE(target->subscribers.empty()) << c.name;
  }
}

TEST_F(KeyGrantsTest, InactivePublicationRepeatsOneReadyRequestPerReply) {
  g->sync(state(kStream, 7, false), {"u-a"});
  EXPECT_TRUE(grants.empty());
  ASSERT_EQ(readies.size(), 1u);
  EXPECT_EQ(readies[0].first, "{\"sessionId\":\"s-own\",\"cameraEncryption\":\"ivra-vp8-1\",\"streamId\":\"" +
                                  std::string(kStream) + "\",\"revision\":7}");
  g->sync(state(kStream, 7, false), {"u-a"});
  EXPECT_EQ(readies.size(), 1u) << "one in flight";
  readies[0].second();
  g->sync(state(kStream, 7, false), {"u-a"});
  EXPECT_EQ(readies.size(), 2u) << "repeated after the reply";
  // A reply of an older generation does not free the slot of the new one.
  g->restart();
  g->sync(state(kStream, 7, false), {"u-a"});
  ASSERT_EQ(readies.size(), 3u);
  readies[1].second();
  g->sync(state(kStream, 7, false), {"u-a"});
  EXPECT_EQ(readies.size(), 3u);
}

TEST_F(KeyGrantsTest, RandomFailureShowsTheErrorAndSendsNothing) {
  randomOk = false;
  g->sync(state(kStream, 1, true), {"u-a"});
  EXPECT_EQ(errors, std::vector<std::string>{"Camera key generation failed"});
  EXPECT_EQ(target->cipher, nullptr);
  EXPECT_FALSE(target->keyReady);
  EXPECT_TRUE(grants.empty());
  EXPECT_FALSE(g->hasPublication());
  // A later reply makes the key.
  randomOk = true;
  g->sync(state(kStream, 1, true), {"u-a"});
  EXPECT_NE(target->cipher, nullptr);
  EXPECT_EQ(grants.size(), 1u);
}

TEST_F(KeyGrantsTest, WithoutPrivateMediaNobodyIsGranted) {
  privateMedia = false;
  g->sync(state(kStream, 1, true), {"u-a"});
  EXPECT_TRUE(grants.empty());
  EXPECT_FALSE(target->keyReady);
}

TEST_F(KeyGrantsTest, CompletionAfterDestructionIsSafe) {
  holdDerive = true;
  g->sync(state(kStream, 1, true), {"u-a"});
  ASSERT_EQ(grants.size(), 1u);
  ASSERT_EQ(derives.size(), 1u);
  g.reset();
  grants[0].done(true);
  auto late = cipherOf(derives[0].first);
  derives[0].second(late);
  EXPECT_THROW(late->encrypt(std::vector<uint8_t>(20, 1)), std::exception) << "closed, not kept";
}

}  // namespace
