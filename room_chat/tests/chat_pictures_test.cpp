// The chat picture rules: keys, formats, orphans and the checks of sending a file.
#include "room_chat/chat_pictures.h"

#include <gtest/gtest.h>

namespace {

// Has 36 characters in groups of 8, 4, 4, 4 and 12, with hex digits of both cases, so the accepted
// key also shows that case does not matter.
const std::string kId = "0123abcd-ABCD-4567-89ef-0123456789ab";

TEST(ChatPictures, ServerKeysAreCheckedBeforeTheyFormAPath) {
  struct Case {
    std::string key;
    bool ok;
  };
  // A key passes when the fixed path is followed by exactly one id. The case ending in a question
  // mark keeps the length of 36, so it fails on the character alone.
  const Case cases[] = {
      {"/api/v1/room/image/" + kId, true},
      {"/api/v1/room/image/" + kId.substr(1), false},  // 35 characters
      {"/api/v1/room/image/" + kId + "0", false},
      {"/api/v1/room/image/../../../admin/0123456789ab", false},
      {"/api/v1/room/image/0123abcd-ABCD-4567-89ef-0123456789a?", false},
      {"ivra-mls-image:" + kId, false},  // never downloaded
      {"https://elsewhere/" + kId, false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(app::isServerPictureKey(c.key), c.ok) << c.key;
}

TEST(ChatPictures, FormatsAndDataUrls) {
  // Three bytes are enough to name a JPEG; with two the answer is Other.
  EXPECT_EQ(app::sniffPicture("\xFF\xD8\xFF"), app::PictureFormat::Jpeg);
  EXPECT_EQ(app::sniffPicture("\xFF\xD8"), app::PictureFormat::Other);  // too short
  // The explicit length keeps the closing zero byte, which a plain C string would lose. The eight
  // signature bytes alone are not accepted below, so a PNG needs at least one byte more.
  const std::string png("\x89PNG\r\n\x1A\n\x00", 9);
  EXPECT_EQ(app::sniffPicture(png), app::PictureFormat::Png);
  EXPECT_EQ(app::sniffPicture(png.substr(0, 8)), app::PictureFormat::Other);
  EXPECT_EQ(app::sniffPicture("GIF89a...."), app::PictureFormat::Other);
  // The bytes FF D8 FF split into the six-bit values 63, 61, 35 and 63, which Base64 writes as
  // /9j/.
  EXPECT_EQ(app::pictureDataUrl("\xFF\xD8\xFF"), "data:image/jpeg;base64,/9j/");
  EXPECT_EQ(app::pictureDataUrl("GIF89a"), "");
}

TEST(ChatPictures, OrphansAreTheUnusedServerAndEncryptedPictures) {
  // The third key has neither the server path nor the encrypted prefix, so it is not reported as
  // an orphan even when no row uses it.
  const std::string a = "/api/v1/room/image/" + kId, e = "ivra-mls-image:x1", other = "P:ROOM_LOGO";
  const std::vector<std::string> cache = {a, e, other, "ivra-mls-image:x2"};
  EXPECT_EQ(app::orphanPictureKeys(cache, {a}), (std::vector<std::string>{e, "ivra-mls-image:x2"}));
  EXPECT_TRUE(app::orphanPictureKeys(cache, {a, e, "ivra-mls-image:x2"}).empty());
}

TEST(ChatPictures, SendingAFileChecksTypeSizeAndRecipient) {
  // The type comes from the last extension, in either case. A dot in a folder name does not count,
  // as the noext path shows.
  EXPECT_EQ(app::pictureContentType(u"C:\\pics\\Holiday.JPG"), "image/jpeg");
  EXPECT_EQ(app::pictureContentType(u"a.jpeg"), "image/jpeg");
  EXPECT_EQ(app::pictureContentType(u"a.png"), "image/png");
  EXPECT_EQ(app::pictureContentType(u"a.GIF"), "image/gif");
  EXPECT_EQ(app::pictureContentType(u"a.webp"), "image/webp");
  EXPECT_EQ(app::pictureContentType(u"a.bmp"), "");
  EXPECT_EQ(app::pictureContentType(u"C:\\my.pics\\noext"), "");

  // The limit is 4 x 1024 x 1024 = 4194304 bytes, inclusive. An empty file gets the same error as
  // one that is too large.
  EXPECT_EQ(app::pictureSizeError(4194304), "");
  EXPECT_EQ(app::pictureSizeError(4194305), "image-too-large");
  EXPECT_EQ(app::pictureSizeError(0), "image-too-large");

  // For a single peer the first flag must be set, the second clear and the third set. A group
  // recipient is accepted with the third flag clear.
  app::PictureRecipient ok{true, false, true};
  EXPECT_EQ(app::pictureRecipientError("peer-1", ok), "");
  EXPECT_EQ(app::pictureRecipientError("peer-1", {true, false, false}), "recipient-not-in-room");
  EXPECT_EQ(app::pictureRecipientError("group:g1", {true, false, false}), "");  // groups need no room user
  EXPECT_EQ(app::pictureRecipientError("peer-1", {false, false, true}), "recipient-not-in-room");
  EXPECT_EQ(app::pictureRecipientError("peer-1", {true, true, true}), "recipient-not-in-room");
  // The recipient becomes a header value on upload, so a line break in it would start a header of
  // its own.
  EXPECT_EQ(app::pictureRecipientError("peer\r\nx-evil: 1", ok), "recipient-not-in-room");
}

TEST(ChatPictures, UploadHeadersAndPath) {
  // The colour holds red in its lowest byte: 0x00336699 has red 99, green 66 and blue 33, hence
  // #996633. A negative colour is written as black.
  EXPECT_EQ(app::pictureUploadHeaders("s1", 0x00336699, "", "tok"),
            "x-ivra-session-id: s1\r\nx-ivra-text-color: #996633\r\n");
  EXPECT_EQ(app::pictureUploadHeaders("s1", -1, "peer", "tok"),
            "x-ivra-session-id: s1\r\nx-ivra-text-color: #000000\r\nx-ivra-recipient-id: peer\r\n");
  // The token is passed in all three calls but is written just for a group recipient.
  EXPECT_EQ(app::pictureUploadHeaders("s1", 0, "group:g", "tok"),
            "x-ivra-session-id: s1\r\nx-ivra-text-color: #000000\r\nx-ivra-recipient-id: group:g\r\n"
            "x-ivra-private-token: tok\r\n");
  // The path depends on whether there is a recipient, the same condition that adds the recipient
  // header.
  EXPECT_EQ(app::pictureUploadPath(""), "/api/v1/room/image");
  EXPECT_EQ(app::pictureUploadPath("peer"), "/api/v1/room/private-image");
}

}  // namespace

namespace {

// The page's picture URLs: one per picture identity; a new picture at a reused address under
// another key is made anew; pictures no row of the shown conversation holds are dropped.
TEST(ChatPictureUrls, KeptByPictureIdentityAndDroppedWithTheirRows) {
  app::ChatPictureUrls urls;
  int made = 0;
  // Builds a factory that counts its runs, so a test can tell a kept URL from one made again. The
  // URL is captured by value because the parameter ends before the factory runs.
  auto make = [&made](std::string url) {
    return [&made, url] {
      ++made;
      return url;
    };
  };
  // Only the addresses of these two matter; they stand for pictures and their values are not read.
  int first = 0, second = 0;
  EXPECT_EQ(urls.get("ivra-mls-image:a", &first, make("data:a")), "data:a");
  EXPECT_EQ(urls.get("ivra-mls-image:a", &first, make("data:other")), "data:a");  // kept
  EXPECT_EQ(made, 1);
  // The first picture was freed and a new one got its address: another key, another URL.
  EXPECT_EQ(urls.get("ivra-mls-image:b", &first, make("data:b")), "data:b");
  EXPECT_EQ(urls.get("ivra-mls-image:a", &second, make("data:a2")), "data:a2");
  EXPECT_EQ(made, 3);
  EXPECT_EQ(urls.get("ivra-mls-image:c", nullptr, make("data:c")), "");  // no picture yet
  // Entries are kept by key and address together, so the one for key a at the second address goes.
  // The next get returns data:b and not data:x, which proves that the kept entry survived.
  urls.keepOnly({{"ivra-mls-image:b", &first}});
  EXPECT_EQ(urls.size(), 1u);
  EXPECT_EQ(urls.get("ivra-mls-image:b", &first, make("data:x")), "data:b");
  urls.keepOnly({});
  EXPECT_EQ(urls.size(), 0u);
}

}  // namespace
