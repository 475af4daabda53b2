// The camera windows' portable rules: the watcher list, view requests and their expiry, the fit
// arithmetic and sizes, the publisher's answers, and the room's camera entry points and events.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "webcam/cam_desk.h"
#include "webcam/my_cam_model.h"
#include "webcam/view_cam_model.h"

namespace {

// EXPECT is used because ASSERT cannot be used in a function that returns a value. After a parse
// failure the test goes on with whatever the parser left.
JsonValue parse(const std::string& text) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(text, v)) << text;
  return v;
}

TEST(MyCamModel, WatchersSkipTheOwnSessionAndClampAvatars) {
  const JsonValue state =
      parse(R"({"watchers":[{"userId":"u-1","username":"Rami","avatar":7},{"userId":"s-own","username":"me"},)"
            R"({"userId":"","username":"nobody"},{"userId":"u-2","username":"\u0633\u0627\u0631\u0629","avatar":99},)"
            R"({"userId":"u-3","avatar":0.5},{"userId":"u-4","avatar":-3},"junk"]})");
  const std::vector<app::CamWatcher> w = app::parseWatchers(state, "s-own");
  // Seven entries go in and four come out: the own session, the entry without an id and the plain
  // string are dropped. The order of the rest is kept, which the indexes below depend on.
  ASSERT_EQ(w.size(), 4u);
  EXPECT_EQ(w[0], (app::CamWatcher{"u-1", u"Rami", 7}));
  // Avatar 99 is limited to 44, the highest number. Below, 0.5 and -3 both become 0, so a bad
  // number costs the picture but not the watcher.
  EXPECT_EQ(w[1], (app::CamWatcher{"u-2", u"\u0633\u0627\u0631\u0629", 44}));
  EXPECT_EQ(w[2].avatar, 0);
  EXPECT_EQ(w[3].avatar, 0);
  EXPECT_TRUE(app::parseWatchers(parse("{}"), "s-own").empty());
  // The list compares by id, name and avatar per position: an unchanged reply is no change.
  EXPECT_EQ(app::parseWatchers(state, "s-own"), w);
  // A change in a single field has to make the lists differ, since the comparison decides whether
  // a reply counts as a change.
  std::vector<app::CamWatcher> moved = w;
  moved[0].avatar = 8;
  EXPECT_NE(moved, w);
}

TEST(MyCamModel, RequestsAreUniqueAnsweredInOrderAndExpire) {
  app::CamRequestQueue q;
  EXPECT_FALSE(q.add({"", "u-1", u"a", 0}));
  EXPECT_TRUE(q.add({"r1", "u-1", u"a", 1000}));
  EXPECT_FALSE(q.add({"r1", "u-9", u"again", 2000})) << "a second request with the same id is ignored";
  EXPECT_TRUE(q.add({"r2", "u-2", u"b", 30000}));
  EXPECT_EQ(q.oldest()->name, u"a");

  // An age of exactly 60000 ms is still allowed; one more drops the request. At that moment r2 is
  // 31001 ms old and stays.
  EXPECT_FALSE(q.expire(1000 + 60000));
  EXPECT_TRUE(q.expire(1000 + 60001)) << "dropped at 60001 ms without an answer";
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q.oldest()->requestId, "r2");
  // The tick counter wraps: ages are unsigned differences.
  app::CamRequestQueue wrap;
  wrap.add({"w", "u", u"w", 0xFFFFFF00u});
  // From 0xFFFFFF00 to 0x100 the unsigned difference is 0x200, or 512 ms. A signed or widened
  // subtraction would see a huge or negative age instead.
  EXPECT_FALSE(wrap.expire(0x100u));

  EXPECT_TRUE(q.add({"r3", "u-3", u"c", 40000}));
  app::CamRequest first;
  // Takes r2, the older of the two, and leaves r3 for takeAll. Both calls remove what they return,
  // so the queue is empty afterwards.
  ASSERT_TRUE(q.takeFirst(first));
  EXPECT_EQ(first.requestId, "r2");
  EXPECT_EQ(q.takeAll().size(), 1u);
  EXPECT_TRUE(q.empty());
  EXPECT_FALSE(q.takeFirst(first));

  EXPECT_STREQ(app::autoAnswer(app::kAskMe), "");
  EXPECT_STREQ(app::autoAnswer(app::kAcceptAll), "accept");
  EXPECT_STREQ(app::autoAnswer(app::kRejectAll), "reject");
  EXPECT_EQ(app::myCamClientHeight(true), 255);
  EXPECT_EQ(app::myCamClientHeight(false), 218);
}

// The picture is scaled to the side that limits it and centred on the other. An area or a picture
// without extent gives an empty rectangle, which also avoids a division by zero.
TEST(ViewCamModel, FitKeepsTheAspectAndCentres) {
  struct Case {
    app::CamRect area;
    int w, h;
    app::CamRect want;
  };
  // In the first case width limits: 176 x 240 / 320 = 132 rows, and (144 - 132) / 2 = 6 rows of
  // bar. In the third, height limits: 100 x 320 / 240 gives 133 columns, and 10 + (300 - 133) / 2
  // gives 93 with the half dropped. The last case multiplies 2000000 by 1000000, which needs more
  // than 32 bits.
  const std::vector<Case> cases = {
      {{0, 0, 176, 144}, 320, 240, {0, 6, 176, 132}},      // 4:3 in 11:9: bars above and below
      {{0, 0, 200, 150}, 320, 240, {0, 0, 200, 150}},      // exact
      {{10, 20, 300, 100}, 320, 240, {93, 20, 133, 100}},  // wide area: bars left and right
      {{0, 0, 528, 432}, 320, 240, {0, 18, 528, 396}},     // size level 3
      {{0, 0, 100, 100}, 4000, 1, {0, 49, 100, 1}},        // a sliver keeps one row
      {{0, 0, 0, 100}, 320, 240, {}},
      {{0, 0, 100, 100}, 0, 240, {}},
      {{0, 0, 2000000, 2000000}, 2000000, 1000000, {0, 500000, 2000000, 1000000}},  // no overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::fitPicture(c.area, c.w, c.h), c.want)
        << c.w << "x" << c.h << " in " << c.area.width << "x" << c.area.height;
  }
}

TEST(ViewCamModel, SizeLevels) {
  // Level 2 doubles a 176 x 144 picture to 352 x 288. The client area adds 2 columns and 63 rows
  // around it, giving 354 x 351; level 1 gives 178 x 207 in the same way.
  const app::ViewCamLayout two = app::viewCamLayout(2);
  EXPECT_EQ(two.video, (app::CamRect{1, 61, 352, 288}));
  EXPECT_EQ(two.clientWidth, 354);
  EXPECT_EQ(two.clientHeight, 351);
  // Centred on the video: (352 - 174) / 2 + 1 = 90 and (288 - 144) / 2 + 61 = 133.
  EXPECT_EQ(two.loading, (app::CamRect{90, 133, 174, 144}));
  const app::ViewCamLayout one = app::viewCamLayout(1);
  EXPECT_EQ(one.clientWidth, 178);
  EXPECT_EQ(one.clientHeight, 207) << "the designed client area";
  // Levels outside 1 to 3 are moved to the nearest valid one.
  EXPECT_EQ(app::viewCamLayout(0).level, 1);
  EXPECT_EQ(app::viewCamLayout(9).level, 3);

  // The longer side decides: the factor is the smallest whole divisor that brings it to 1024 or
  // less. 4096 / 4 is exactly 1024, while 4097 needs 5.
  EXPECT_EQ(app::shrinkFactor(1024, 768), 1);
  EXPECT_EQ(app::shrinkFactor(1025, 10), 2);
  EXPECT_EQ(app::shrinkFactor(100, 4096), 4);
  EXPECT_EQ(app::shrinkFactor(100, 4097), 5);
}

TEST(ViewCamModel, PublisherAnswers) {
  using app::ViewAnswer;
  // The first three fields are what the viewer knows; action and id come from the event.
  struct Case {
    int32_t state;
    bool closing;
    const char* stored;
    const char* action;
    const char* id;
    ViewAnswer want;
  };
  // An answer is accepted or rejected in state 0 only, so a late rejection cannot undo an accepted
  // view. A closing window ignores even a matching answer, and state 3 ignores a second close.
  const std::vector<Case> cases = {
      {0, false, "r1", "accepted", "r1", ViewAnswer::kAccept},
      {0, false, "r1", "accepted", "r2", ViewAnswer::kIgnore},  // another request's answer
      {0, false, "", "accepted", "r2", ViewAnswer::kAccept},    // the request reply has not come yet
      {0, false, "r1", "accepted", "", ViewAnswer::kAccept},
      {1, false, "r1", "rejected", "r1", ViewAnswer::kIgnore},  // rejected after accepted
      {0, false, "r1", "rejected", "r1", ViewAnswer::kReject},
      {2, false, "r1", "closed", "", ViewAnswer::kClosed},
      {3, false, "r1", "closed", "", ViewAnswer::kIgnore},
      {0, true, "r1", "accepted", "r1", ViewAnswer::kIgnore},
      {0, false, "r1", "requested", "r1", ViewAnswer::kIgnore},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::viewAnswer(c.state, c.closing, c.stored, c.action, c.id), c.want)
        << c.action << " in state " << c.state;
  }
  EXPECT_STREQ(app::publisherClosedText(false, "02"), "The user is no longer in the room.");
  // The reason matters only while the user is still in the room: the same "02" gives the
  // left-the-room text above and the paused text here.
  EXPECT_STREQ(app::publisherClosedText(true, "02"), "The user paused the webcam.");
  EXPECT_STREQ(app::publisherClosedText(true, "01"), "The user stopped the webcam.");
  EXPECT_STREQ(app::publisherClosedText(true, ""), "The user stopped the webcam.");
}

TEST(ViewCamModel, StateRepliesCannotDowngradeAnEncryptedViewer) {
  // Stands in for the real grant reader and is passed in, so the rules can be checked without it.
  // Returning nullopt means that the entry exists but cannot be used.
  const app::GrantParser grantOf = [](const JsonValue& g) -> std::optional<app::CamGrantInfo> {
    if (g.getString("protocol") != "ivra-vp8-1") return std::nullopt;
    return app::CamGrantInfo{g.getString("streamId"), g.getInt("revision"), g.getBool("active")};
  };
  const std::string plain = R"({"approvedCameraUserIds":["u-9","u-1"],"encryptedCameraGrants":[]})";
  // Another user's grant comes first on purpose: code that takes the first entry without comparing
  // ids would return stream s and fail the check at the end.
  const std::string grant =
      R"({"encryptedCameraGrants":[{"userId":"u-2","streamId":"s","revision":1,"protocol":"ivra-vp8-1"},)"
      R"({"userId":"u-1","streamId":"s1","revision":4,"protocol":"ivra-vp8-1","active":true}]})";
  struct Case {
    const char* name;
    std::string reply;
    bool encryptedBefore;
    bool encrypted, plainApproved, grant;
  };
  // Encryption can be switched on by a reply but not off. In the second case the window was
  // encrypted before, so the same reply that approves a plain viewer in the first case no longer
  // does. In the fourth, the grant is unusable, yet the approval in the same reply is still
  // refused.
  const std::vector<Case> cases = {
      {"plain room, approved", plain, false, false, true, false},
      {"private-media room: the plain approval is refused", plain, true, true, false, false},
      {"the publisher's grant", grant, false, true, false, true},
      {"a grant of another protocol still makes the window encrypted",
       R"({"cameraEncryption":"ivra-vp8-1",)"
       R"("encryptedCameraGrants":[{"userId":"u-1","streamId":"s","revision":1,"protocol":"x"}],)"
       R"("approvedCameraUserIds":["u-1"]})",
       false, true, false, false},
      {"not approved", R"({"approvedCameraUserIds":["u-2"]})", false, false, false, false},
  };
  for (const Case& c : cases) {
    const app::ViewStateReading r = app::readViewState(parse(c.reply), "u-1", c.encryptedBefore, grantOf);
    EXPECT_EQ(r.encrypted, c.encrypted) << c.name;
    EXPECT_EQ(r.plainApproved, c.plainApproved) << c.name;
    EXPECT_EQ(r.grant.has_value(), c.grant) << c.name;
  }
  const app::ViewStateReading g = app::readViewState(parse(grant), "u-1", false, grantOf);
  // Stops the test here if there is no grant, since the next lines read through the optional.
  ASSERT_TRUE(g.grant);
  EXPECT_EQ(g.grant->streamId, "s1") << "the publisher's own grant, not another user's";
  EXPECT_EQ(g.grant->revision, 4);
}

TEST(ViewCamModel, GrantSteps) {
  using app::GrantStep;
  // Revisions are compared within one stream only. Against s1 at revision 4, revision 3 is stale
  // and 5 is new, but s2 at revision 1 is new as well. A change of the active flag alone still
  // counts as the same grant.
  const std::optional<app::CamGrantInfo> stored = app::CamGrantInfo{"s1", 4, true};
  EXPECT_EQ(app::grantStep(std::nullopt, {"s1", 4, true}), GrantStep::kNew);
  EXPECT_EQ(app::grantStep(stored, {"s1", 3, true}), GrantStep::kStale);
  EXPECT_EQ(app::grantStep(stored, {"s1", 4, false}), GrantStep::kSame);
  EXPECT_EQ(app::grantStep(stored, {"s1", 5, true}), GrantStep::kNew);
  EXPECT_EQ(app::grantStep(stored, {"s2", 1, true}), GrantStep::kNew) << "another stream starts over";
}

// --- the room's camera entry points ---

struct Journal {
  std::vector<std::string> lines;
  void add(const std::string& s) { lines.push_back(s); }
};

// Answers with fields a test can set and writes each call to the journal, its own destruction
// included. The journal is held by reference and must outlive the window.
struct FakeOwn : app::OwnCamWindow {
  Journal& j;
  bool buildOk = true, enc = true, closingFlag = false, pausedFlag = false;
  std::set<std::string> watchers;
  explicit FakeOwn(Journal& journal) : j(journal) {}
  ~FakeOwn() override { j.add("own destroyed"); }
  bool build() override { return buildOk; }
  void raise() override { j.add("own raise"); }
  void restartGrants() override { j.add("own restart"); }
  void addRequest(const std::string& id, const std::string& from, const std::u16string& name) override {
    // Narrows each UTF-16 unit to one char, so the names in these tests have to be ASCII.
    j.add("request " + id + " " + from + " " + std::string(name.begin(), name.end()));
  }
  bool encrypted() const override { return enc; }
  bool closing() const override { return closingFlag; }
  bool paused() const override { return pausedFlag; }
  std::set<std::string> watcherIds() const override { return watchers; }
};

struct FakeViewer : app::ViewerCamWindow {
  Journal& j;
  std::string publisher;
  bool buildOk = true, closingFlag = false, enc = true, stream = true;
  int32_t st = 0;
  FakeViewer(Journal& journal, std::string p) : j(journal), publisher(std::move(p)) {}
  ~FakeViewer() override { j.add("viewer destroyed " + publisher); }
  bool build() override { return buildOk; }
  void raise() override { j.add("viewer raise " + publisher); }
  // Sets the flag without a journal line. The window remains in the desk's list until the desk
  // removes it.
  void close() override { closingFlag = true; }
  void onResult(const std::string& a, const std::string& id) override {
    j.add("result " + publisher + " " + a + " " + id);
  }
  void onPublisherLeft() override {
    j.add("left " + publisher);
    // Marks the viewer as closing, as a viewer does when its publisher has gone; the prune test
    // then expects it to be destroyed in the same pass.
    closingFlag = true;
  }
  void onAudienceChanged() override { j.add("audience " + publisher); }
  std::string publisherId() const override { return publisher; }
  bool closing() const override { return closingFlag; }
  bool encrypted() const override { return enc; }
  int32_t state() const override { return st; }
  bool hasStream() const override { return stream; }
};

// The desk is declared last and so destroyed first. Its windows write to the journal from their
// destructors, and its host functions read the other fields, so both must still exist then.
struct DeskTest : ::testing::Test {
  Journal j;
  bool roomClosing = false, maySend = true, ownBuilds = true;
  std::set<std::string> present = {"u-1", "u-2"};
  std::vector<std::string> errors;
  // Viewers in the order of their creation. The desk owns them, so an entry must not be read
  // through once the desk has destroyed that viewer.
  std::vector<FakeViewer*> made;
  std::unique_ptr<app::CameraDesk> desk;

  void SetUp() override {
    app::CamDeskHost h;
    h.ownId = "s-own";
    // The functions read the fixture's fields at each call, so a test can change a condition after
    // the desk exists.
    h.roomClosing = [this] { return roomClosing; };
    h.maySendCamera = [this] { return maySend; };
    h.userPresent = [this](const std::string& id) { return present.count(id) > 0; };
    h.knownName = [](const std::string& id) { return id == "u-1" ? std::u16string(u"Remembered") : std::u16string(); };
    h.newOwnWindow = [this] {
      auto w = std::make_unique<FakeOwn>(j);
      // Copied when the window is made: changing ownBuilds later affects the next window, not this
      // one.
      w->buildOk = ownBuilds;
      return w;
    };
    h.newViewer = [this](const std::string& id, const std::u16string&) {
      auto v = std::make_unique<FakeViewer>(j, id);
      made.push_back(v.get());
      return v;
    };
    h.showSendError = [this](const std::string& e) { errors.push_back(e); };
    h.log = [this](const std::string& l) { j.add("log " + l); };
    desk = std::make_unique<app::CameraDesk>(std::move(h));
  }
  // Needs an open own window. The cast holds because the host above creates no other type.
  FakeOwn& own() { return static_cast<FakeOwn&>(*desk->ownWindow()); }
};

TEST_F(DeskTest, OpeningTheOwnCamera) {
  maySend = false;
  desk->openMyCamera();
  EXPECT_EQ(errors, std::vector<std::string>{"camera-start-not-allowed"});
  maySend = true;
  ownBuilds = false;
  desk->openMyCamera();
  EXPECT_EQ(errors.back(), "camera-open-failed");
  // A window that fails to build is not kept, so the next attempt starts afresh and does not try
  // to raise it.
  EXPECT_EQ(desk->ownWindow(), nullptr);
  ownBuilds = true;
  desk->openMyCamera();
  app::OwnCamWindow* first = desk->ownWindow();
  ASSERT_NE(first, nullptr);
  // Clears the line left by the destroyed window of the failed attempt, so the next check sees the
  // raise alone.
  j.lines.clear();
  desk->openMyCamera();
  EXPECT_EQ(desk->ownWindow(), first) << "a second open raises the existing window";
  EXPECT_EQ(j.lines, std::vector<std::string>{"own raise"});
  // Set before the windows are closed, so the open that follows is refused by this flag and not by
  // an existing window.
  roomClosing = true;
  desk->closeCameraWindows();
  desk->openMyCamera();
  EXPECT_EQ(desk->ownWindow(), nullptr) << "a closing room opens no camera window";
}

TEST_F(DeskTest, OpeningViewers) {
  desk->openCameraViewer("s-own", u"me");
  EXPECT_EQ(desk->viewerCount(), 0u) << "no viewer of oneself";
  desk->openCameraViewer("u-1", u"One");
  desk->openCameraViewer("u-1", u"One");
  EXPECT_EQ(desk->viewerCount(), 1u);
  EXPECT_EQ(j.lines.back(), "viewer raise u-1");
  made[0]->closingFlag = true;  // a closing window does not count: a new one opens
  desk->openCameraViewer("u-1", u"One");
  // The closing viewer still counts until it is removed, so both are in the list.
  EXPECT_EQ(desk->viewerCount(), 2u);
}

TEST_F(DeskTest, EventRouting) {
  desk->openMyCamera();
  desk->openCameraViewer("u-1", u"One");
  desk->openCameraViewer("u-2", u"Two");
  // The states differ so that the same audience event reaches the first viewer and is withheld
  // from the second.
  made[0]->st = 1;
  made[1]->st = 0;  // still requesting: an audience change does not concern it
  j.lines.clear();

  struct Case {
    const char* event;
    std::vector<std::string> want;
  };
  // A requester's name comes from the event if it has one, then from the remembered names, and is
  // otherwise left empty; the request is passed on in all three cases. Requests from oneself or
  // for somebody else are logged as ignored. A result goes to the viewer of the user who sent it,
  // so the one from u-9, who has no viewer, leaves just its log line.
  const std::vector<Case> cases = {
      {R"({"type":"cameraAudience","publisherId":"s-own"})", {"own restart"}},
      {R"({"type":"cameraAudience","publisherId":"u-1"})", {"audience u-1"}},
      {R"({"type":"cameraAudience","publisherId":"u-2"})", {}},
      {R"({"type":"cameraRequest","fromUserId":"u-2","toUserId":"s-own","action":"requested","requestId":"r1","from":{"username":"Sara"}})",
       {"log event cameraRequest requested from=u-2 to=s-own", "request r1 u-2 Sara"}},
      {R"({"type":"cameraRequest","fromUserId":"u-1","toUserId":"s-own","action":"requested","requestId":"r2"})",
       {"log event cameraRequest requested from=u-1 to=s-own", "request r2 u-1 Remembered"}},
      {R"({"type":"cameraRequest","fromUserId":"u-7","toUserId":"s-own","action":"requested","requestId":"r3"})",
       {"log event cameraRequest requested from=u-7 to=s-own", "request r3 u-7 "}},
      {R"({"type":"cameraRequest","fromUserId":"s-own","toUserId":"s-own","action":"requested","requestId":"r4"})",
       {"log event ignored (me=s-own) cameraRequest from=s-own to=s-own"}},
      {R"({"type":"cameraRequest","fromUserId":"u-1","toUserId":"u-2","action":"requested","requestId":"r5"})",
       {"log event ignored (me=s-own) cameraRequest from=u-1 to=u-2"}},
      {R"({"type":"cameraRequestResult","fromUserId":"u-2","toUserId":"s-own","action":"accepted","requestId":"q1"})",
       {"log event cameraRequestResult accepted from=u-2 to=s-own", "result u-2 accepted q1"}},
      {R"({"type":"cameraRequestResult","fromUserId":"u-9","toUserId":"s-own","action":"accepted","requestId":"q2"})",
       {"log event cameraRequestResult accepted from=u-9 to=s-own"}},
  };
  for (const Case& c : cases) {
    j.lines.clear();
    desk->onCameraEvent(parse(c.event));
    EXPECT_EQ(j.lines, c.want) << c.event;
  }
}

TEST_F(DeskTest, PruneCloseAndPeers) {
  desk->openMyCamera();
  own().watchers = {"u-5", "u-6"};
  desk->openCameraViewer("u-1", u"One");
  desk->openCameraViewer("u-2", u"Two");
  desk->openCameraViewer("u-3", u"Three");  // not in the room
  desk->openCameraViewer("u-4", u"Four");
  made[0]->st = 2;
  made[1]->st = 1;  // its stream is between two revisions: still a peer
  made[2]->st = 1;
  made[3]->st = 1;
  made[3]->stream = false;  // no grant yet
  // The peers are the own camera's watchers plus the publishers of viewers that have a stream. u-3
  // counts although absent from the room, while u-4 is left out because it has no stream.
  EXPECT_EQ(desk->cameraPeers(), (std::set<std::string>{"u-1", "u-2", "u-3", "u-5", "u-6"}));
  own().pausedFlag = true;
  made[0]->enc = false;
  // Pausing the own camera removes its watchers u-5 and u-6, and an unencrypted viewer removes
  // u-1.
  EXPECT_EQ(desk->cameraPeers(), (std::set<std::string>{"u-2", "u-3"}));
  own().pausedFlag = false;
  made[0]->enc = true;
  made[3]->closingFlag = true;

  j.lines.clear();
  desk->pruneCameraViewers();
  // u-3 is absent, so it is told that its publisher left and is then destroyed. u-4 is absent too
  // but was already closing, so it goes without that notice.
  EXPECT_EQ(j.lines, (std::vector<std::string>{"left u-3", "viewer destroyed u-3", "viewer destroyed u-4"}));
  ASSERT_EQ(desk->viewerCount(), 2u);
  // Removal keeps the order of the remaining viewers, so the indexes stay in opening order.
  EXPECT_EQ(desk->viewer(0)->publisherId(), "u-1");
  EXPECT_EQ(desk->viewer(1)->publisherId(), "u-2");

  desk->removeCameraViewer(made[0]);
  ASSERT_EQ(desk->viewerCount(), 1u);
  EXPECT_EQ(desk->viewer(0)->publisherId(), "u-2");
  desk->removeCameraViewer(made[0]);  // already gone
  j.lines.clear();
  desk->closeCameraWindows();
  // The own window goes first, then the viewers. u-1 is missing from the list because it was
  // removed before the journal was cleared.
  EXPECT_EQ(j.lines, (std::vector<std::string>{"own destroyed", "viewer destroyed u-2"}));
  EXPECT_EQ(desk->viewerCount(), 0u);
  EXPECT_TRUE(desk->cameraPeers().empty());
}

}  // namespace
