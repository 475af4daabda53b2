// What the private-media facade calls verified, against the native encryption library: a
// conversation whose context was established with a checked roster is verified (and carries
// camera keys) without anybody confirming its security code; one whose peer never joins is not.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2ee/frame_crypto.h"
#include "private_messaging/cam_stream.h"
#include "private_messaging/private_helpers.h"
#include "private_messaging/private_media_facade.h"
#include "private_messaging/tests/fake_relay.h"
#include "private_messaging/tests/native_crypto_module.h"
#include "private_messaging/tests/private_media_harness.h"
#include "webcam/cam_support.h"

namespace {

constexpr const char* kEncryptedState = "{\"capabilities\":{\"encryptedTextTransport\":1}}";

// One room window's facade with the encrypted chat on the shared relay.
struct Party {
  pm_test::MediaRoom room;
  std::unique_ptr<app::PrivateMedia> media;

  Party(const std::string& id, pm_test::FakeRelay& relay) : room(id) {
    app::PrivateMediaHost host = room.host();
    host.makeChat = [this, &relay] {
      app::PrivateChatHost c;
      c.room = &room.port;
      c.relay = &relay;
      c.openEngine = [] { return std::make_unique<app::CryptoEngine>(pm_test::nativeCryptoModule()); };
      c.now = [this] { return room.clock; };
      c.tabKeys = [this] {
        std::vector<std::string> keys;
        for (const auto& t : room.port.model.privateTabs) keys.push_back(t->key);
        return keys;
      };
      return std::make_unique<app::PrivateMlsChat>(std::move(c));
    };
    media = std::make_unique<app::PrivateMedia>(std::move(host));
  }
  void step() {
    room.clock += 2000;
    media->poll();
    room.answer("/state", kEncryptedState);
  }
};

struct MediaVerified : ::testing::Test {
  pm_test::FakeRelay relay;
  Party me{"me", relay}, p{"p", relay}, q{"q", relay};
  app::CamStream stream;

  MediaVerified() {
    stream.streamId = app::newUuid();
    stream.revision = 3;
    // me talks with p and with q; p and q only with me.
    me.room.openTab("p");
    me.room.openTab("q");
    p.room.openTab("me");
    q.room.openTab("me");
  }
  void steps(int n) {
    for (int i = 0; i < n; ++i) {
      for (Party* party : {&me, &p, &q}) party->step();
      relay.deliver();
    }
  }
  int grant(const std::string& key) {
    int result = -1;
    me.media->grantCameraKey(key, stream, std::vector<uint8_t>(32, 0x5a), [&](bool ok) { result = ok; });
    relay.deliver();
    steps(2);
    return result;
  }
};

TEST_F(MediaVerified, AnEstablishedConversationIsVerifiedWithoutAConfirmedCode) {
  // q never joins nor commits: its conversation with me is made but never established.
  relay.script = [](const pm_test::FakeRelay::Sent& s, net::Reply& r) {
    if (s.session != "q" || (s.op != "accept" && s.op != "transition")) return false;
    r = pm_test::FakeRelay::reply(503, "{}");
    return true;
  };
  EXPECT_FALSE(me.media->isVerified("p")) << "no context yet";
  steps(8);
  ASSERT_NE(me.media->session().chat(), nullptr);
  ASSERT_FALSE(me.media->session().chat()->securityCode("p").empty()) << "established";

  EXPECT_TRUE(me.media->isVerified("p"));
  EXPECT_TRUE(p.media->isVerified("me"));
  EXPECT_EQ(grant("p"), 1);
  auto cipher = p.media->cameraCrypto("me", stream);
  ASSERT_NE(cipher, nullptr);
  const std::vector<uint8_t> frame(48, 0x07);
  EXPECT_EQ(cipher->decrypt(app::makeCameraCrypto(std::vector<uint8_t>(32, 0x5a))->encrypt(frame)), frame);

  EXPECT_FALSE(me.media->session().chat()->contextId("q").empty()) << "q's conversation exists";
  EXPECT_TRUE(me.media->session().chat()->securityCode("q").empty());
  EXPECT_FALSE(me.media->isVerified("q"));
  EXPECT_FALSE(q.media->isVerified("me"));
  EXPECT_EQ(grant("q"), 0);
  EXPECT_EQ(q.media->cameraCrypto("me", stream), nullptr);
  EXPECT_FALSE(me.media->isVerified("nobody"));
}

}  // namespace
