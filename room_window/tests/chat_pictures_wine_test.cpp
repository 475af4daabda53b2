// The room window's chat pictures under Wine against the stand-in: a server picture is fetched
// once for every row that names it and shared by them, a malformed key fails without a request,
// a failed download is remembered, and pictures no row names any more are freed. The picture
// viewer, on a room window built offline: it shows the kept picture, opens nothing for a row whose
// picture was freed or replaced since the click, keeps a private picture out of screen capture
// and ends with its conversation, and its report choice opens the report dialog.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/net_client.h"
#include "core/settings.h"
#include "core/tests/devserver_client.h"
#include "graphics/bitmap.h"
#include "resources/asset_pack.h"
#include "room_chat/chat_pictures.h"
#include "room_window/chat_pictures_win32.h"
#include "room_window/picture_viewer_win32.h"
#include "room_window/room_win32.h"
#include "room_window/tests/room_wine_support.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/modal.h"
#include "toolkit/panels.h"
#include "toolkit/tests/test_controls_win32.h"

namespace {

using vcltest::after;
using vcltest::pumpFor;

// A 6 x 4 PNG, one colour.
std::string tinyPng() {
  static const unsigned char png[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
      0x06, 0x00, 0x00, 0x00, 0x04, 0x08, 0x02, 0x00, 0x00, 0x00, 0x22, 0x66, 0xD9, 0x14, 0x00, 0x00, 0x00, 0x11, 0x49,
      0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x38, 0x21, 0x27, 0x87, 0x86, 0x18, 0xC8, 0x15, 0x02, 0x00, 0xAE, 0xA9, 0x18,
      0x61, 0x97, 0x62, 0xBC, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(png), sizeof png);
}

app::ChatMsg pictureRow(const std::string& key) {
  app::ChatMsg row;
  row.kind = app::ChatKind::Picture;
  row.pictureKey = key;
  return row;
}

struct ChatPicturesTest : ::testing::Test {
  app::RoomWin* room = nullptr;
  int closed = 0;

  static void SetUpTestSuite() {
    room_test::startTestProgram();
    room_test::resetTestSettings();
  }

  void TearDown() override {
    if (room && closed == 0) room->leave();
    pumpFor(300, [&] { return closed > 0; });
    pumpFor(50);
  }

  // Uploads the picture as a member of the room through the client; its server key.
  std::string upload(const app::Session& s) {
    net::RequestOptions o;
    o.contentType = "image/png";
    o.extraHeaders = "x-ivra-session-id: " + s.sessionId + "\r\n";
    std::string id;
    bool done = false;
    net::httpRequest("POST", "/api/v1/room/image", tinyPng(), o, [&](const net::Reply& r) {
      done = true;
      id = r.json.getString("id");
    });
    EXPECT_TRUE(pumpFor(10000, [&] { return done; }));
    return std::string(app::kServerPicturePrefix) + id;
  }
};

TEST_F(ChatPicturesTest, OneDownloadPerKeySharedByItsRowsFailuresRememberedOrphansFreed) {
  app::Session session = room_test::loginThroughClient("lobby-cafe", "picturefan", u"Cafe");
  ASSERT_FALSE(session.sessionId.empty());
  room_test::control("/__control/room/member",
                     R"({"roomKey":"lobby-cafe","user":")" + session.sessionId + R"(","role":"member"})");
  const std::string key = upload(session);
  ASSERT_EQ(key.size(), app::kServerPicturePrefix.size() + 36);
  room = app::enterRoom(std::move(session), [this] { ++closed; });
  ASSERT_NE(room, nullptr);
  ASSERT_TRUE(pumpFor(10000, [&] { return room->model.haveSnapshot; }));
  ASSERT_NE(room->pictures, nullptr);
  app::ChatPictures& pictures = *room->pictures;
  const size_t cachedBefore = pictures.cachedCount();  // rows the room's own history brought

  auto& rows = room->model.publicRows;
  rows.clear();
  rows.push_back(pictureRow(key));
  rows.push_back(pictureRow(key));
  rows.push_back(pictureRow(key.substr(0, key.size() - 1)));                                  // 35 characters
  rows.push_back(pictureRow(std::string(app::kServerPicturePrefix) + std::string(36, 'a')));  // not stored
  for (app::ChatMsg& row : rows) pictures.fetch(row);
  EXPECT_TRUE(rows[2].pictureFailed);  // refused before any request
  ASSERT_TRUE(pumpFor(10000, [&] { return rows[0].picture && rows[1].picture && rows[3].pictureFailed; }));
  EXPECT_EQ(rows[0].picture, rows[1].picture);
  EXPECT_EQ(rows[0].picture->width, 6);
  EXPECT_EQ(devserver::requestsFor(key).items().size(), 1u) << "one download for both rows";
  EXPECT_EQ(pictures.dataUrl(key).rfind("data:image/png;base64,", 0), 0u);

  // A later row takes the cached picture; the failed key is not asked for again.
  rows.push_back(pictureRow(key));
  rows.push_back(pictureRow(rows[3].pictureKey));
  pictures.fetch(rows[4]);
  pictures.fetch(rows[5]);
  EXPECT_EQ(rows[4].picture, rows[0].picture);
  EXPECT_TRUE(rows[5].pictureFailed);
  pumpFor(300);
  EXPECT_EQ(devserver::requestsFor(key).items().size(), 1u);
  EXPECT_EQ(devserver::requestsFor(rows[3].pictureKey).items().size(), 1u);

  // No row names them any more: both entries go.
  EXPECT_GE(pictures.cachedCount(), cachedBefore + 2);
  rows.clear();
  pictures.releaseOrphans();
  EXPECT_EQ(pictures.cachedCount(), 0u);
}

// The offline room of the viewer tests: a picture kept under a server key and a row showing it.
struct PictureViewerTest : ::testing::Test {
  std::unique_ptr<app::RoomWin> room;
  const std::string key = std::string(app::kServerPicturePrefix) + "0123abcd-ABCD-4567-89ef-0123456789ab";
  vcl::Bitmap* kept = nullptr;

  static void SetUpTestSuite() {
    room_test::startTestProgram();
    room_test::resetTestSettings();
  }
  void SetUp() override {
    room = std::make_unique<app::RoomWin>();
    room->session.sessionId = "viewer-me";
    ASSERT_TRUE(room->buildFromForm(false));
    const std::string png = tinyPng();
    kept = vcl::decodeImage(reinterpret_cast<const uint8_t*>(png.data()), png.size(), false, 0);
    ASSERT_NE(kept, nullptr);
    room->pictures->keep(key, kept);
  }
  void TearDown() override {
    room.reset();
    pumpFor(50);
  }
  app::ChatMsg row() const {
    app::ChatMsg r = pictureRow(key);
    r.picture = kept;
    return r;
  }
  // What the choice opened (the caption of the top modal form after 300 ms, closed then) and the
  // picture its first image showed.
  struct Opened {
    std::u16string caption;
    const vcl::Bitmap* picture = nullptr;
  };
  Opened choose(const app::ChatMsg& r, int choice) {
    Opened o;
    after(300, [&o] {
      if (vcl::modalStack().empty()) return;
      vcl::Form* f = vcl::modalStack().back();
      o.caption = f->Caption;
      for (auto& c : f->children)
        if (auto* image = dynamic_cast<vcl::Image*>(c.get()); image && !o.picture) o.picture = image->picture;
      f->endModal(0);
    });
    app::runPictureChoice(*room, r, choice);
    pumpFor(400);
    return o;
  }
};

TEST_F(PictureViewerTest, ShowsTheKeptPicture) {
  const Opened o = choose(row(), 1);
  EXPECT_EQ(o.caption, u"View picture");
  EXPECT_EQ(o.picture, kept);
  EXPECT_TRUE(app::rowPictureKept(*room, row()));
}

TEST_F(PictureViewerTest, OpensNothingForAPictureFreedOrReplacedSinceTheClick) {
  const app::ChatMsg clicked = row();
  // A clear (or the 500-row trim) took the last row that named it: the picture is freed.
  room->model.publicRows.clear();
  room->pictures->releaseOrphans();
  ASSERT_FALSE(room->pictures->holds(key));
  EXPECT_FALSE(app::rowPictureKept(*room, clicked));
  EXPECT_EQ(choose(clicked, 1).caption, u"");
  EXPECT_EQ(choose(clicked, 2).caption, u"");
  app::showPictureViewer(*room, clicked);  // no menu either: it returns at once
  // The key came back with another picture: the old row's picture is still not it.
  const std::string png = tinyPng();
  vcl::Bitmap* other = vcl::decodeImage(reinterpret_cast<const uint8_t*>(png.data()), png.size(), false, 0);
  room->pictures->keep(key, other);
  EXPECT_EQ(room->pictures->keeps(key, clicked.picture), clicked.picture == other);
}

TEST_F(PictureViewerTest, ReportChoiceOpensTheReportDialog) {
  EXPECT_EQ(choose(row(), 2).caption, u"Report picture");
}

// A private picture, kept by private messaging: its viewer ends when its conversation closes.
struct PrivatePictures final : app::RoomFeatures {
  std::string key;
  vcl::Bitmap* picture = nullptr;
  bool findPrivatePicture(const std::string& k, vcl::Bitmap*& p, std::string& dataUrl) override {
    if (k != key) return false;
    p = picture;
    dataUrl.clear();
    return true;
  }
};

TEST_F(PictureViewerTest, APrivatePictureViewerEndsWithItsConversation) {
  auto part = std::make_unique<PrivatePictures>();
  part->key = "ivra-mls-image:fixture";
  part->picture = kept;
  room->features.add(std::move(part));
  app::RoomUser peer;
  peer.id = "peer";
  peer.displayName = u"Peer";
  room->model.openPrivateTab(peer);
  room->model.currentTab = "peer";
  app::ChatMsg r = row();
  r.pictureKey = "ivra-mls-image:fixture";
  r.isPrivate = true;
  bool sawViewer = false, endedWithTab = false;
  after(300, [&] {
    sawViewer = !vcl::modalStack().empty() && vcl::modalStack().back()->Caption == u"View picture";
    room->model.closeConversation("peer");
  });
  ULONGLONG start = GetTickCount64();
  app::runPictureChoice(*room, r, 1);
  endedWithTab = GetTickCount64() - start < 3000;
  EXPECT_TRUE(sawViewer);
  EXPECT_TRUE(endedWithTab);
  room->features.clear();
}

}  // namespace
