// The wipe helpers leave nothing of a secret in memory they release, shorter later values included.
#include "base/secure_wipe.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/secret_json.h"
#include "base/tests/freed_watch.h"

namespace {

using wipe_watch::FreedWatch;

constexpr std::string_view kSecret = "wipe watch 7d41c0a9e6 secret text held on the heap";
constexpr std::u16string_view kSecret16 = u"wipe watch 7d41c0a9e6 secret text held on the heap";
// What a shorter value leaves of the secret behind its end.
constexpr std::string_view kTail = kSecret.substr(20);
constexpr std::u16string_view kTail16 = kSecret16.substr(20);

TEST(Wipe, StringsAreWipedToTheirCapacity) {
  {
    FreedWatch watch(kTail);
    {
      std::string plain(kSecret);
      plain = "short";  // fits: the buffer is kept with the secret's tail behind the new end
    }
    EXPECT_EQ(watch.unwiped(), 1);  // what a wipe of the characters in use alone would leave
    {
      std::string s(kSecret);
      s = "short";
      app::secureWipe(s);
      EXPECT_TRUE(s.empty());
      s = "after";  // the buffer stays usable
      EXPECT_EQ(s, "after");
    }
    EXPECT_EQ(watch.unwiped(), 1);
  }
  FreedWatch watch(kTail16);
  {
    std::u16string s(kSecret16);
    s = u"short";
    app::secureWipe(s);
    EXPECT_TRUE(s.empty());
  }
  EXPECT_EQ(watch.unwiped(), 0);
}

// A string that fills up piece by piece (a reply body as it arrives) leaves no copy of its earlier
// buffers; a plain append does.
TEST(Wipe, GrowthLeavesNoCopyBehind) {
  const std::string_view head = kSecret.substr(0, 30);
  FreedWatch watch(head);
  {
    std::string plain;
    for (char c : kSecret) plain.push_back(c);
    app::secureWipe(plain);
  }
  EXPECT_GE(watch.unwiped(), 1);
  const int before = watch.unwiped();
  {
    std::string grown;
    for (size_t at = 0; at < kSecret.size(); at += 7) app::appendWiped(grown, kSecret.substr(at, 7));
    EXPECT_EQ(grown, kSecret);
    app::resizeWiped(grown, 4 * kSecret.size());
    EXPECT_EQ(std::string_view(grown).substr(0, kSecret.size()), kSecret);
    app::resizeWiped(grown, 3);  // shrinking keeps the buffer
    EXPECT_EQ(grown, kSecret.substr(0, 3));
    app::secureWipe(grown);
  }
  EXPECT_EQ(watch.unwiped(), before);
}

TEST(Wipe, ByteVectorsAndTheGuard) {
  const auto* secret = reinterpret_cast<const uint8_t*>(kSecret.data());
  FreedWatch watch(kTail);
  {
    std::vector<uint8_t> bytes(secret, secret + kSecret.size());
    bytes.resize(4);  // the tail stays in the buffer
    app::secureWipe(bytes);
    EXPECT_TRUE(bytes.empty());
  }
  EXPECT_EQ(watch.unwiped(), 0);
  {
    std::vector<uint8_t> bytes(secret, secret + kSecret.size());
    {
      app::WipeOnExit guard(bytes);
      bytes.resize(4);
    }
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(wipe_watch::contains(bytes.data(), bytes.capacity(), kTail));
  }
  EXPECT_EQ(watch.unwiped(), 0);
  std::vector<uint8_t> empty;
  app::secureWipe(empty);  // no buffer at all
  EXPECT_TRUE(empty.empty());
}

// A parsed tree that is wiped leaves no copy of its texts in memory the reader or the tree freed:
// short ones (held in the nodes, which wait on the reader's stack), long ones, escaped ones, with
// enough elements that the stack grows.
TEST(Wipe, ParsedTreesLeaveNoCopyOfTheirTexts) {
  for (std::string_view secret : {std::string_view("pw-7d41c0a9"), kSecret}) {
    FreedWatch watch(secret);
    {
      std::string text;
      text.reserve(4096);  // built in place: no grown copy of the secret is freed here
      text += "{\"list\":[";
      for (int i = 0; i < 300; ++i) text.append(std::to_string(i)).append(",");
      text.append("\"").append(secret).append("\",\"").append(secret).append("\\n\"],\"s\":\"").append(secret).append("\"}");
      JsonValue tree;
      ASSERT_TRUE(app::parseJson(text, tree));
      app::secureWipe(text);
      JsonValue copy = *tree.find("list");
      app::secureWipe(tree);
      app::secureWipe(copy);
      EXPECT_EQ(tree.getString("s"), "");
    }
    EXPECT_EQ(watch.unwiped(), 0) << secret;
  }
}

// A JSON text carrying a secret (with characters to escape) leaves no copy of it in freed memory:
// neither the quoted value nor the text while it is put together.
TEST(Wipe, SecretJsonObjectsLeaveNoCopies) {
  const std::string secret = std::string(kSecret) + " \"quoted\"\n and more " + std::string(kSecret);
  const std::string expected = "{\"schema\":\"s\",\"text\":" + app::jsonQuote(secret) + ",\"bold\":true}";
  FreedWatch watch(kTail);
  {
    std::string text = app::secretObject({{"schema", "s"}, {"text", secret}, {"", "\"bold\":true", true}});
    EXPECT_TRUE(text == expected);
    app::secureWipe(text);
  }
  EXPECT_EQ(watch.unwiped(), 0);
  EXPECT_EQ(app::secretObject({}), "{}");
  EXPECT_EQ(app::secretObject({{"", "\"n\":1", true}, {"a", "\t"}}), "{\"n\":1,\"a\":\"\\t\"}");
}

}  // namespace
