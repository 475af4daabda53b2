// Album records, picture downloads, data URLs and the photo grid geometry.
#include "profile/album.h"

#include <gtest/gtest.h>

#include "profile/image_data_url.h"

namespace {

// The picture addresses built by albumJson share this scheme and host. The two have to change
// together, because a record whose address does not match the base is marked finished without a
// download, and the tests that count downloads would then see fewer.
constexpr char kBase[] = "https://api.ivra.app";

// A parse failure is reported with the offending text but does not stop the test, since
// EXPECT_TRUE goes on and v is returned as it stands. The callers keep the result in a named
// variable because merge takes a pointer.
JsonValue json(std::string_view text) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(text, v)) << text;
  return v;
}

// Ids run upward from firstId and also serve as caption and file name, so a test can tell from the
// address alone which record it got. For example, count 3 with firstId 4 gives the ids 4, 5 and 6,
// and count 0 gives an empty array.
std::string albumJson(int count, int firstId = 1) {
  std::string s = "[";
  for (int i = 0; i < count; ++i) {
    if (i) s += ",";
    const std::string id = std::to_string(firstId + i);
    s += R"({"id":")" + id + R"(","caption":"c)" + id + R"(","mediaUrl":"https://api.ivra.app/uploads/)" + id +
         R"(.jpg"})";
  }
  return s + "]";
}

// Counts the live thumbnails through the caller's integer, so a test can see when the album frees
// one. The integer must outlive the album: declare it first, as the merge test does, because the
// destructor writes to it.
struct Thumb : app::PhotoThumb {
  explicit Thumb(int* alive) : alive(alive) { ++*alive; }
  ~Thumb() override { --*alive; }
  int* alive;
};

TEST(ImageDataUrl, MagicBytesAndCaps) {
  EXPECT_EQ(app::imageDataUrl(""), "");
  EXPECT_EQ(app::imageDataUrl("GIF"), "");
  // The picture type comes from the leading bytes, not from a name or header. Seven input bytes
  // are two groups of three plus one left over, hence twelve base64 characters ending in two
  // padding signs.
  EXPECT_EQ(app::imageDataUrl("GIF89a!"), "data:image/gif;base64,R0lGODlhIQ==");
  // The length is given because the ninth byte is a NUL. Built from the bare literal, the view
  // would stop before it and hold just the eight signature bytes, which the next check expects to
  // be refused.
  EXPECT_EQ(app::imageDataUrl(std::string_view("\x89PNG\r\n\x1a\n\0", 9)), "data:image/png;base64,iVBORw0KGgoA");
  EXPECT_EQ(app::imageDataUrl(std::string_view("\x89PNG\r\n\x1a\n", 8)), "");  // PNG needs more than 8 bytes
  EXPECT_EQ(app::imageDataUrl("\xFF\xD8\xFF\xE0"), "data:image/jpeg;base64,/9j/4A==");
  EXPECT_EQ(app::imageDataUrl("\xFF\xD8\xFF"), "");
  EXPECT_EQ(app::imageDataUrl("RIFF....WEBP"), "");
  // The size limit is inclusive: a buffer of exactly the maximum is accepted, and one byte more
  // gives an empty string. Only the first two bytes are set, so the third is an 'x' and the buffer
  // still counts as a JPEG.
  std::string big(app::kImageDataUrlMaxBytes, 'x');
  big[0] = '\xFF';
  big[1] = '\xD8';
  EXPECT_FALSE(app::imageDataUrl(big).empty());
  big.push_back('x');
  EXPECT_EQ(app::imageDataUrl(big), "");
}

TEST(Album, MergeKeepsPicturesById) {
  int thumbs = 0;
  app::Album album;
  // Four entries go in and two come out. The object without an id and the bare number 7 are
  // skipped, while the numeric id 5 is kept as the text "5".
  JsonValue first = json(R"([{"id":"a","mediaUrl":"https://api.ivra.app/uploads/a.jpg"},{"caption":"no id"},7,
                             {"id":5,"caption":"numbered","createdAt":"2026-12-01T10:00:00Z"}])");
  album.merge(&first);
  ASSERT_EQ(album.photos.size(), 2u);
  EXPECT_EQ(album.photos[1].id, "5");
  album.photos[0].thumbnail = std::make_unique<Thumb>(&thumbs);
  album.photos[0].dataUrl = "data:image/jpeg;base64,AA==";
  album.photos[0].finished = true;
  album.photos[1].thumbnail = std::make_unique<Thumb>(&thumbs);

  // The order is changed on purpose: "a" moves from index 0 to index 1 behind a new record, so
  // state carried over by position would land on the wrong photo. "5" is left out to show that its
  // thumbnail goes with it.
  JsonValue second = json(R"([{"id":"new"},{"id":"a"}])");
  album.merge(&second);
  ASSERT_EQ(album.photos.size(), 2u);
  EXPECT_EQ(album.photos[1].id, "a");
  EXPECT_NE(album.photos[1].thumbnail, nullptr);
  EXPECT_TRUE(album.photos[1].finished);
  EXPECT_EQ(album.photos[1].dataUrl, "data:image/jpeg;base64,AA==");
  EXPECT_EQ(album.photos[0].thumbnail, nullptr);
  EXPECT_EQ(thumbs, 1);  // the dropped record's thumbnail is freed

  // A null list counts as an empty one: every record is dropped along with its thumbnail, rather
  // than the old list being kept.
  album.merge(nullptr);
  EXPECT_TRUE(album.photos.empty());
  EXPECT_EQ(thumbs, 0);
}

TEST(Album, AtMostThreeDownloads) {
  app::Album album;
  JsonValue six = json(albumJson(6));
  album.merge(&six);
  // Records start in list order until three are in flight. Asking again without finishing one
  // yields nothing, so callers can ask as often as they like.
  std::vector<app::PictureDownload> started = album.nextDownloads(kBase);
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[0].id, "1");
  EXPECT_EQ(started[2].url, "https://api.ivra.app/uploads/3.jpg");
  EXPECT_TRUE(album.nextDownloads(kBase).empty());  // the fourth waits

  // Downloads may finish in any order. Finishing "2" while "1" and "3" are still running frees one
  // slot, and the next call hands out "4".
  const app::AlbumPhoto* done = album.finishDownload("2", true, "GIF89a!");
  ASSERT_NE(done, nullptr);
  EXPECT_TRUE(done->finished);
  EXPECT_EQ(done->dataUrl, "data:image/gif;base64,R0lGODlhIQ==");
  started = album.nextDownloads(kBase);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].id, "4");

  // A failed download finishes its record without a picture and is never fetched again.
  EXPECT_TRUE(album.finishDownload("1", false, "GIF89a!")->dataUrl.empty());
  EXPECT_EQ(album.nextDownloads(kBase).size(), 1u);  // "5"
  // A record that vanished meanwhile still frees its slot.
  JsonValue rest = json(albumJson(3, 4));  // 4, 5, 6
  // At this point "3", "4" and "5" are in flight. The merge removes the record of "3" but not its
  // slot, so "6" can start only after finishDownload has been called for "3", even though that
  // call has no record to return.
  album.merge(&rest);
  EXPECT_EQ(album.finishDownload("3", true, "GIF89a!"), nullptr);
  started = album.nextDownloads(kBase);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].id, "6");
}

TEST(Album, ReloadFetchesOnlyTheNewPhoto) {
  app::Album album;
  JsonValue two = json(albumJson(2));
  album.merge(&two);
  // Two photos fit within the limit of three, so a single call starts both and the loop finishes
  // both. The second merge must carry that finished state over by id, or "1" and "2" would be
  // fetched again beside "3".
  for (const app::PictureDownload& d : album.nextDownloads(kBase)) album.finishDownload(d.id, true, "GIF89a!");
  JsonValue three = json(albumJson(3));
  album.merge(&three);
  std::vector<app::PictureDownload> started = album.nextDownloads(kBase);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].id, "3");
}

TEST(Album, MediaOnlyFromTheApiHost) {
  struct Case {
    const char* url;
    const char* base;
    bool allowed;
  } cases[] = {
      {"https://api.ivra.app/uploads/a.jpg", "https://api.ivra.app", true},
      {"HTTPS://API.IVRA.APP/uploads/a.jpg", "https://api.ivra.app/", true},
      {"http://api.ivra.app/uploads/a.jpg", "https://api.ivra.app", false},
      {"https://api.ivra.app.evil.example/a.jpg", "https://api.ivra.app", false},
      {"https://api.ivra.app@evil.example/a.jpg", "https://api.ivra.app", false},
      {"https://cdn.example/a.jpg", "https://api.ivra.app", false},
      {"https://api.ivra.app", "https://api.ivra.app", false},
      {"http://127.0.0.1:8080/uploads/a.jpg", "http://127.0.0.1:8080", true},
      {"http://127.0.0.1:9090/uploads/a.jpg", "http://127.0.0.1:8080", false},
      {"http://example.com/uploads/a.jpg", "http://example.com", false},  // plain http only locally
      {"file:///c:/a.jpg", "https://api.ivra.app", false},
      {"https://api.ivra.app/a b.jpg", "https://api.ivra.app", false},
  };
  // Scheme and host are compared without regard to case, and a slash at the end of the base is
  // tolerated. The host must match as a whole: neither a longer name that begins with it nor the
  // same text in front of an @ is enough. The port counts too, a path is required, and a space in
  // the address is refused.
  for (const Case& c : cases) EXPECT_EQ(app::isAllowedMediaUrl(c.url, c.base), c.allowed) << c.url;

  app::Album album;
  JsonValue list = json(
      R"([{"id":"x","mediaUrl":"https://evil.example/x.jpg"},{"id":"y","mediaUrl":"https://api.ivra.app/uploads/y.jpg"}])");
  album.merge(&list);
  std::vector<app::PictureDownload> started = album.nextDownloads(kBase);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].id, "y");
  EXPECT_TRUE(album.photos[0].finished);  // drawn as failed
}

TEST(PhotoGrid, Geometry) {
  // Photos sit three to a row, 167 pixels apart, with 8 pixels added to the total height. Seven
  // photos need three rows, so 3 * 167 + 8 = 509.
  EXPECT_EQ(app::gridContentHeight(0), 8);
  EXPECT_EQ(app::gridContentHeight(7), 3 * 167 + 8);
  // The grid is 3 * 167 = 501 pixels wide and is centred: (540 - 501) / 2 rounds down to 19. A
  // window narrower than the grid gets 0, not a negative offset.
  EXPECT_EQ(app::gridOffset(540), 19);
  EXPECT_EQ(app::gridOffset(400), 0);
  const int off = app::gridOffset(540);
  EXPECT_EQ(app::gridItemAt(10, 50, off, 0, 7), -1);  // left of the grid
  EXPECT_EQ(app::gridItemAt(off, 2, off, 0, 7), -1);  // above the first row
  EXPECT_EQ(app::gridItemAt(off, 4, off, 0, 7), 0);
  EXPECT_EQ(app::gridItemAt(off + 500, 4, off, 0, 7), 2);
  EXPECT_EQ(app::gridItemAt(off + 501, 4, off, 0, 7), -1);
  EXPECT_EQ(app::gridItemAt(off + 5, 4 + 2 * 167, off, 0, 7), 6);  // the seventh: row 2, column 0
  // This point is in column 1 of row 2, which would be index 2 * 3 + 1 = 7. With seven photos the
  // last index is 6, so the empty cell counts as a miss.
  EXPECT_EQ(app::gridItemAt(off + 170, 4 + 2 * 167, off, 0, 7), -1);
  EXPECT_EQ(app::gridItemAt(off + 5, 4, off, 167, 7), 3);  // scrolled one row
  // Both numbers are rows that show, so the second is inclusive. Row 3 begins at 4 + 3 * 167 =
  // 505, just inside a height of 516. No photo count is passed, so the caller has to limit the
  // range to existing rows.
  EXPECT_EQ(app::gridVisibleRows(0, 516), std::make_pair(0, 3));
  EXPECT_EQ(app::gridVisibleRows(400, 516), std::make_pair(2, 5));
}

TEST(PhotoGrid, ThumbnailSizes) {
  // The larger overshoot sets the scale: 302 to 151 halves both sides, and 75.5 rounds up to 76.
  // Small pictures are not enlarged, a side that would round to 0 stays at 1, and a picture with a
  // zero side gives 0 by 0.
  EXPECT_EQ(app::fitSize(302, 151, 151, 151), std::make_pair(151, 76));
  EXPECT_EQ(app::fitSize(40, 20, 151, 151), std::make_pair(40, 20));
  EXPECT_EQ(app::fitSize(4000, 1, 151, 151), std::make_pair(151, 1));
  EXPECT_EQ(app::fitSize(0, 20, 151, 151), std::make_pair(0, 0));
}

}  // namespace
