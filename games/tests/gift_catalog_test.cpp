// Catalogue entries, the video checks and names, the player payload and the gift-link ticket.
#include "games/gift_catalog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/device_identity.h"

namespace {

// It is 41 bytes long, the size given in the parsing test. The content check works on size and
// digest, so no real video is needed.
const std::string kVideo = "not really an mp4, but bytes all the same";

// The id and digest are pasted in unescaped, so they must not contain quotes or backslashes.
std::string entryJson(const std::string& id, const std::string& sha, long long bytes) {
  return R"({"id":")" + id + R"(","name":"الاسد","nameEn":"Lion","price":100,"durationMs":7197,"chroma":false,)" +
         R"("alphaPacked":true,"sha256":")" + sha + R"(","bytes":)" + std::to_string(bytes) + "}";
}

TEST(GiftCatalog, ParsesEntriesInOrderAndSkipsOnesWithoutId) {
  const std::string sha = app::sha256Hex(kVideo);
  // The object without an id and the bare 7 are skipped while the order of the rest is kept, so
  // "car" becomes the second entry.
  auto c = app::parseGiftCatalog("[" + entryJson("lion", sha, 41) + R"(,{"name":"x"},7,{"id":"car","price":90}])");
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].id, "lion");
  EXPECT_EQ(c[0].nameEn, "Lion");
  EXPECT_EQ(c[0].durationMs, 7197);
  EXPECT_TRUE(c[0].alphaPacked);
  EXPECT_FALSE(c[1].alphaPacked);  // absent is false
  // The result points into the catalogue vector, so it holds as long as that vector is not changed
  // or destroyed.
  EXPECT_EQ(app::findGift(c, "car"), &c[1]);
  EXPECT_EQ(app::findGift(c, "cat"), nullptr);
  EXPECT_TRUE(app::parseGiftCatalog("{").empty());
  EXPECT_TRUE(app::parseGiftCatalog("{}").empty());
}

// Sizes from 1 to 16777216 bytes pass, and one more is refused. The digest must be exactly 64
// lower-case hex digits; the "G" and "A" cases keep that length, so the character alone decides.
TEST(GiftCatalog, PlayableEntries) {
  const std::string sha(64, 'a');
  struct Case {
    std::string id, sha;
    long long bytes;
    bool playable;
  } cases[] = {
      {"lion", sha, 1, true},
      {"cat_princess", sha, 16777216, true},
      {"lion", sha, 0, false},
      {"lion", sha, 16777217, false},
      {"lion", sha.substr(1), 10, false},
      {"lion", sha + "a", 10, false},
      {"lion", std::string(63, 'a') + "G", 10, false},
      {"lion", std::string(63, 'a') + "A", 10, false},  // upper case is not the digest's form
      {"../x", sha, 10, false},                         // the id becomes a file name
      {"", sha, 10, false},
  };
  for (const Case& c : cases) {
    // The empty id is parsed as "z" and cleared afterwards, because the parser skips entries
    // without an id and the check would have nothing to look at.
    auto e = app::parseGiftCatalog("[" + entryJson(c.id.empty() ? "z" : c.id, c.sha, c.bytes) + "]");
    ASSERT_EQ(e.size(), 1u);
    if (c.id.empty()) e[0].id.clear();
    EXPECT_EQ(app::giftEntryPlayable(e[0]), c.playable) << c.id << " " << c.sha << " " << c.bytes;
  }
}

TEST(GiftCatalog, VideoNamesAndContentCheck) {
  const std::string sha = app::sha256Hex(kVideo);
  auto c = app::parseGiftCatalog("[" + entryJson("lion", sha, static_cast<long long>(kVideo.size())) + "]");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(app::giftCacheFileName(c[0]), "lion-" + sha + ".mp4");
  // The server path carries the first 16 characters of the digest, the cache file name all 64.
  EXPECT_EQ(app::giftVideoPath(c[0]), "/api/v1/room/gifts/video/lion-" + sha.substr(0, 16) + ".mp4");
  EXPECT_TRUE(app::giftVideoMatches(c[0], kVideo));
  EXPECT_FALSE(app::giftVideoMatches(c[0], kVideo.substr(1)));  // one byte short
  std::string other = kVideo;
  // Flipping one bit keeps the length at 41, so the digest alone can refuse it.
  other[3] ^= 1;  // right size, other digest
  EXPECT_FALSE(app::giftVideoMatches(c[0], other));
}

TEST(GiftCatalog, PayloadMembersInOrderAndNamesAsText) {
  auto c = app::parseGiftCatalog("[" + entryJson("lion", std::string(64, 'b'), 5) + "]");
  ASSERT_EQ(c.size(), 1u);
  // The three flags are preview, Arabic and muted, in that order.
  const std::string p = app::giftPlayerPayload(c[0], "ivra.local", false, true, true, "<b>A</b>", "B\"");
  JsonValue v;
  ASSERT_TRUE(app::parseJson(p, v));
  ASSERT_TRUE(std::ranges::equal(v.keys(), std::vector<std::string>{"gift", "url", "preview", "language", "muted", "fromName", "toName"}));
  EXPECT_EQ(v.find("gift")->getString("id"), "lion");
  // The address is the same fixed name for each gift, not the cache file's name; the port maps it
  // to the right file.
  EXPECT_EQ(v.getString("url"), "https://ivra.local/gift-video.mp4");
  EXPECT_FALSE(v.getBool("preview"));
  EXPECT_EQ(v.getString("language"), "ar");
  EXPECT_TRUE(v.getBool("muted"));
  // Markup and quotes come back unchanged after parsing: the payload escapes them for JSON and
  // leaves the names as they are.
  EXPECT_EQ(v.getString("fromName"), "<b>A</b>");
  EXPECT_EQ(v.getString("toName"), "B\"");
}

TEST(GiftCatalog, LinkTicket) {
  // 40 letters and three more characters make 43, the one accepted length. The cases with "#" and
  // "=" keep that length, so the last character alone decides.
  const std::string good = std::string(40, 'A') + "z_-";
  EXPECT_TRUE(app::giftLinkTicketValid(good));
  EXPECT_FALSE(app::giftLinkTicketValid(good.substr(1)));  // 42
  EXPECT_FALSE(app::giftLinkTicketValid(good + "A"));      // 44
  EXPECT_FALSE(app::giftLinkTicketValid(std::string(42, 'A') + "#"));
  EXPECT_FALSE(app::giftLinkTicketValid(std::string(42, 'A') + "="));
  auto reply = [](const std::string& t) {
    JsonValue v;
    EXPECT_TRUE(app::parseJson(t, v));
    return app::giftLinkTicketOf(v);
  };
  EXPECT_EQ(reply(R"({"ok":true,"ticket":")" + good + "\"}"), good);
  // A valid ticket counts for nothing without ok, and a short one is refused even with it.
  EXPECT_FALSE(reply(R"({"ok":false,"ticket":")" + good + "\"}"));
  EXPECT_FALSE(reply(R"({"ok":true,"ticket":")" + good.substr(1) + "\"}"));
  EXPECT_FALSE(reply(R"({"ok":true})"));
  // The ticket stands after the "#", a part of the address that browsers do not send to the
  // server.
  EXPECT_EQ(app::giftLinkAddress("https://ivra.app", good), "https://ivra.app/account/#gift=" + good);
}

}  // namespace
