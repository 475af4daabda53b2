// The profile viewer against a fake window: requests and replies, the album and photo flows,
// comments and reports, the page bridge's messages and render models, modes and keys.
#include "profile/profile_viewer.h"

#include <gtest/gtest.h>

#include <deque>

#include "resources/language.h"

namespace {

constexpr char kBase[] = "https://api.ivra.app";

// One request the viewer has sent and not yet had answered. Its callback waits here until the test
// calls answer(), so the test decides when replies arrive and in which order.
struct Sent {
  std::string method, path, body;
  bool raw = false;
  app::ViewerPort::Callback done;
};

// Records what the viewer asks of its window and answers requests only through answer().
// Questions, reports and uploads are answered at once from the fields below, which a test sets
// beforehand.
class FakeViewerPort : public app::ViewerPort {
 public:
  void get(std::string path, bool raw, Callback done) override { sent.push_back({"GET", path, "", raw, done}); }
  void post(std::string path, std::string body, Callback done) override {
    sent.push_back({"POST", path, body, false, done});
  }
  std::string apiBase() const override { return kBase; }
  bool hasPage(bool) const override { return pages; }
  void setPage(bool photo) override { loadedPages.push_back(photo); }
  void runScript(std::string script) override { scripts.push_back(script); }
  void showBrowser(bool shown) override { browserShown = shown; }
  void showNative(const app::ViewerNativeView& v) override { native = v; }
  void showProfileCard() override { ++cards; }
  void showPhoto(int index) override { shownPhoto = index; }
  void repaintGrid() override {}
  void pictureArrived(app::AlbumPhoto&, std::string_view) override { ++pictures; }
  void portraitArrived(std::string_view) override { ++portraits; }
  void enableButton(int, bool) override {}
  bool askYesNo(std::u16string text) override {
    // The question is kept before the answer is given, so a test can tell "asked and refused" from
    // "not asked".
    questions.push_back(text);
    return yes;
  }
  void showMessage(std::u16string text) override { messages.push_back(text); }
  std::optional<app::ReportInput> askReport(std::u16string) override { return reportInput; }
  bool runUpload() override {
    ++uploads;
    return uploaded;
  }
  void openUrl(const std::string& url) override { opened.push_back(url); }
  void openGifts() override { ++gifts; }
  // Held until runDeferred(), which lets a test check that nothing happened inside the page
  // message itself.
  void deferCall(std::function<void()> call) override { deferred.push_back(std::move(call)); }
  bool roomClosing() const override { return false; }
  void close() override { ++closes; }

  // Answers the oldest request whose path begins with prefix.
  void answer(std::string_view prefix, int status, std::string body, bool raw = false) {
    // Goes from the oldest on, so of two requests with the same prefix the earlier one is answered
    // and the later one stays.
    for (auto it = sent.begin(); it != sent.end(); ++it) {
      if (it->path.compare(0, prefix.size(), prefix) != 0) continue;
      Sent s = std::move(*it);
      // The request leaves the queue before its callback runs. The callback may send new requests,
      // which would make the iterator invalid, and the counts taken afterwards must not include
      // the answered one.
      sent.erase(it);
      net::Reply r;
      // Status 0 stands for a request that got no answer at all.
      r.transportOk = status != 0;
      r.status = status;
      r.body = std::move(body);
      // Raw replies carry picture bytes and are not parsed; an empty body also leaves jsonOk
      // false.
      r.jsonOk = !raw && !r.body.empty() && app::parseJson(r.body, r.json);
      s.done(r);
      return;
    }
    // The test goes on after this failure, only without the reply it wanted.
    ADD_FAILURE() << "no request " << prefix;
  }
  size_t count(std::string_view prefix) const {
    size_t n = 0;
    // The comparison counts as 0 or 1. A path shorter than the prefix does not match.
    for (const Sent& s : sent) n += s.path.compare(0, prefix.size(), prefix) == 0;
    return n;
  }
  // The pointer refers into the queue, so it must be used before the next answer(), which erases
  // an element.
  const Sent* find(std::string_view prefix) const {
    for (const Sent& s : sent)
      if (s.path.compare(0, prefix.size(), prefix) == 0) return &s;
    return nullptr;
  }
  void runDeferred() {
    // Calls deferred by a running call are run too. Each is taken off the queue before it runs, so
    // it can add others without touching itself.
    while (!deferred.empty()) {
      auto call = std::move(deferred.front());
      deferred.pop_front();
      call();
    }
  }

  std::deque<Sent> sent;
  std::vector<std::string> scripts;
  std::vector<bool> loadedPages;
  std::vector<std::u16string> questions, messages;
  std::vector<std::string> opened;
  std::deque<std::function<void()>> deferred;
  std::optional<app::ReportInput> reportInput = app::ReportInput{"spam", ""};
  app::ViewerNativeView native;
  bool pages = true, browserShown = false, yes = true, uploaded = false;
  // shownPhoto starts at -2 because -1 already means "no photo" in the viewer, so an untouched
  // value stays distinct.
  int cards = 0, shownPhoto = -2, pictures = 0, portraits = 0, uploads = 0, gifts = 0, closes = 0;
};

app::RoomUser userNamed(std::string id, std::string username) {
  app::RoomUser u;
  u.id = std::move(id);
  u.username = username;
  // Widens byte by byte, which is right only for ASCII names; a test that needs other letters sets
  // displayName itself.
  u.displayName = std::u16string(username.begin(), username.end());
  return u;
}

constexpr char kProfilePath[] = "/api/v1/room/user/profile";
constexpr char kAlbumPath[] = "/api/v1/room/user/album";
// The question mark limits the prefix to requests for the list. Posting a comment uses the same
// path without a query, and deleting uses a longer path, so neither is counted here.
constexpr char kCommentsPath[] = "/api/v1/room/profile/photo/comments?";

// Builds an album whose ids follow the positions: albumReply(2) holds p0 and p1, each with a
// picture on the API host. A photo's index in the tests can thus be read from its id.
std::string albumReply(int count) {
  std::string s = R"({"ok":true,"album":[)";
  for (int i = 0; i < count; ++i) {
    if (i) s += ",";
    s += R"({"id":"p)" + std::to_string(i) + R"(","caption":"cap","mediaUrl":"https://api.ivra.app/uploads/p)" +
         std::to_string(i) + R"(.jpg"})";
  }
  return s + "]}";
}

struct Viewer {
  // The session is "me", so the default id "u2" gives another user's profile and the id "me" gives
  // the own one. With pages false the viewer has no page to load and draws natively.
  explicit Viewer(int firstPage = 0, std::string pending = "", std::string id = "u2", bool pages = true) {
    // The language is a global; it is set before the viewer exists because the tests compare
    // English texts.
    app::uiLanguage = 0;
    port.pages = pages;
    v = std::make_unique<app::ProfileViewer>(port, userNamed(id, "lina"), firstPage, "me", pending, "", false,
                                             "#112233");
    // Sends the first requests, so they are already in port.sent when a test body begins.
    v->start();
  }
  // The page reports ready for the page it has.
  void ready() {
    // The detail must name the page the viewer is waiting for, so it is taken from photoPage.
    // After a change between the profile and photo pages, ready() has to be called again.
    v->onPageReady(true);
    v->onPageMessage(std::string(R"({"action":"viewerDocumentReady","detail":)") + (v->photoPage ? "true" : "false") +
                     "}");
  }
  // Declared before the viewer, so it is destroyed after it and the viewer's reference stays valid
  // to the end.
  FakeViewerPort port;
  std::unique_ptr<app::ProfileViewer> v;
};

TEST(ProfileViewer, FirstRequests) {
  Viewer profile;
  ASSERT_EQ(profile.port.sent.size(), 1u);
  EXPECT_EQ(profile.port.sent[0].path, "/api/v1/room/user/profile?sessionId=me&userId=u2&recordView=1");
  EXPECT_EQ(profile.v->page, 0);

  Viewer albumFirst(1);
  EXPECT_EQ(albumFirst.port.count(kProfilePath), 1u);
  EXPECT_EQ(albumFirst.port.count(kAlbumPath), 1u);
  // Starting at 1 shows page 2, the album, and asks for it along with the profile.
  EXPECT_EQ(albumFirst.v->page, 2);
  albumFirst.v->requestAlbum();  // a second album request while the first is in flight sends nothing
  EXPECT_EQ(albumFirst.port.count(kAlbumPath), 1u);

  // A notice for another user's photo fetches only that photo and opens it when it arrives.
  Viewer notice(2, "p9");
  EXPECT_TRUE(notice.v->photoOnly);
  EXPECT_EQ(notice.port.count(kProfilePath), 0u);
  ASSERT_EQ(notice.port.sent.size(), 1u);
  EXPECT_EQ(notice.port.sent[0].path, "/api/v1/room/profile/photo/comments?sessionId=me&username=lina&photoId=p9");
  // The same path serves twice here: its first reply brings the photo itself, and opening that
  // photo then asks for its comments.
  notice.port.answer(kCommentsPath, 200, R"({"ok":true,"photo":{"id":"p9","caption":"x"}})");
  EXPECT_EQ(notice.v->photoId, "p9");
  EXPECT_EQ(notice.v->mode, 2);
  EXPECT_EQ(notice.port.count(kCommentsPath), 1u);  // the photo's comments

  // The own photo from a notice: the profile is requested too.
  Viewer ownNotice(2, "p9", "me");
  EXPECT_FALSE(ownNotice.v->photoOnly);
  EXPECT_EQ(ownNotice.port.count(kProfilePath), 1u);
}

TEST(ProfileViewer, ProfileReply) {
  Viewer t;
  // The reply has a blank-padded name, empty and absent fields, a stats member that is empty, and
  // three social entries of which the last names a foreign host.
  t.port.answer(kProfilePath, 200, R"({"ok":true,"user":{"profileMood":"from user","profilePhotoUrl":"null"},
    "profile":{"realName":"  Lina ","gender":"","birthPlace":"Syria","aboutMe":"a_Cfb","gifts":[{"giftId":"rose","count":2}],
      "stats":{"views":12,"presence":"40%","talk":"7","talkMinutes":"9","bans":""},
      "social":[{"enabled":true,"value":"/lina"},{"enabled":false,"value":"/x"},{"enabled":true,"value":"https://evil.example/"}]}})");
  const app::ProfileViewer& v = *t.v;
  EXPECT_TRUE(v.profileLoaded && v.profileOk);
  // The label is trimmed and an empty field shows "-", while fieldsJson below keeps the values as
  // they came.
  EXPECT_EQ(v.labels[0], u"Lina");
  EXPECT_EQ(v.labels[1], u"-");
  EXPECT_EQ(v.labels[3], u"Syria");
  // The page gets its own names: birthPlace goes out as nationality and livesIn as location.
  EXPECT_EQ(v.fieldsJson, R"({"realName":"  Lina ","gender":"","birthDate":"","nationality":"Syria","location":"",)"
                          R"("relationship":"","work":""})");
  // talkMinutes goes to the page; the badge keeps "talk"; an empty member takes its default.
  EXPECT_EQ(v.statsJson, R"({"views":"12","active":"40%","talking":"9","bans":"","presenceLevel":""})");
  EXPECT_EQ(v.badges[2], u"7");
  // The empty bans value shows as "0" on the badge, though statsJson passes it to the page empty.
  EXPECT_EQ(v.badges[3], u"0");
  // The profile has no mood of its own, so the user's profileMood fills the status line.
  EXPECT_EQ(v.statusLine, "from user");
  EXPECT_EQ(v.message, "a\r\nb");
  // The native memo joins the status line and the message with CRLF, and the "_Cf" mark has become
  // a line break too.
  EXPECT_EQ(v.memo, u"from user\r\na\r\nb");
  EXPECT_EQ(v.giftsJson, R"([{"giftId":"rose","count":2}])");
  EXPECT_EQ(v.socialLinks[0], "https://www.facebook.com/lina");
  EXPECT_EQ(v.socialLinks[2], "");  // not a YouTube host
  // A link that fails the host rule is switched off but keeps its text. The three entries of the
  // reply are filled up to five with disabled, empty ones.
  EXPECT_EQ(v.socialJson, R"([{"enabled":true,"value":"/lina"},{"enabled":false,"value":"/x"},)"
                          R"({"enabled":false,"value":"https://evil.example/"},{"enabled":false,"value":""},)"
                          R"({"enabled":false,"value":""}])");
  EXPECT_TRUE(t.port.sent.empty());  // a "null" portrait fetches nothing
  EXPECT_EQ(v.pending, 0);

  Viewer noStats;
  noStats.port.answer(kProfilePath, 200,
                      R"({"ok":true,"user":{"profilePhotoUrl":"https://api.ivra.app/uploads/a.png"},"profile":{}})");
  // Without a stats object each value falls back to "0"; the badge for activity adds the percent
  // sign itself.
  EXPECT_EQ(noStats.v->statsJson, R"({"views":"0","active":"0","talking":"0","bans":"0","presenceLevel":"0"})");
  EXPECT_EQ(noStats.v->badges, (std::array<std::u16string, 4>{u"0", u"0%", u"0", u"0"}));
  ASSERT_NE(noStats.port.find("https://api.ivra.app/uploads/a.png"), nullptr);
  EXPECT_TRUE(noStats.port.find("https://")->raw);
  // The picture request counts as pending until its reply arrives, whether or not the profile is
  // already shown.
  EXPECT_EQ(noStats.v->pending, 1);
  // The length is given because the data holds a zero byte, where a plain C string would end. Nine
  // bytes make exactly twelve base64 characters, so there is no padding.
  noStats.port.answer("https://", 200, std::string("\x89PNG\r\n\x1a\n\0", 9), true);
  EXPECT_EQ(noStats.v->portrait, "data:image/png;base64,iVBORw0KGgoA");
  EXPECT_EQ(noStats.v->pending, 0);

  // A portrait on another host, or over http, is never fetched.
  for (const char* url : {"https://cdn.example/a.png", "http://api.ivra.app/uploads/a.png"}) {
    Viewer foreign;
    foreign.port.answer(kProfilePath, 200,
                        std::string(R"({"ok":true,"user":{"profilePhotoUrl":")") + url + R"("},"profile":{}})");
    EXPECT_TRUE(foreign.port.sent.empty()) << url;
  }
}

TEST(ProfileViewer, ProfileFailures) {
  Viewer first;
  first.port.answer(kProfilePath, 0, "");
  // With nothing loaded yet there is nothing to show, so a failed first request closes the viewer
  // and leaves the reason in closeError.
  EXPECT_EQ(first.v->closeError, "network-error");
  EXPECT_EQ(first.port.closes, 1);

  Viewer expired;
  expired.port.answer(kProfilePath, 401, R"({"ok":false,"error":"room-session-expired"})");
  // A 401 sets sessionExpired as well as closing, so the caller can tell it from other failures.
  EXPECT_TRUE(expired.v->sessionExpired);
  EXPECT_EQ(expired.port.closes, 1);

  // Registered-only: an empty card and no toggle button.
  Viewer guest;
  guest.ready();
  guest.port.answer(kProfilePath, 403, R"({"ok":false,"error":"registered-account-required"})");
  // This refusal counts as a finished load without data: the viewer stays open, and profileOk
  // separates it from a real profile.
  EXPECT_TRUE(guest.v->profileLoaded);
  EXPECT_FALSE(guest.v->profileOk);
  EXPECT_EQ(guest.port.closes, 0);
  EXPECT_EQ(guest.v->labels[0], u"-");
  // With both flags off the viewer is in its native mode, the state in which the toggle button
  // would matter.
  guest.v->pageReady = guest.v->pageLoading = false;
  EXPECT_FALSE(guest.v->nativeView().toggle);

  // A failed reload changes nothing.
  Viewer reload;
  reload.port.answer(kProfilePath, 200, R"({"ok":true,"profile":{"realName":"A"}})");
  reload.v->requestProfile();
  reload.port.answer(kProfilePath, 500, R"({"ok":false,"error":"server-error"})");
  // The same 500 on a first load would have no profile to fall back on; here the old one stays and
  // only the pending count goes down.
  EXPECT_EQ(reload.port.closes, 0);
  EXPECT_EQ(reload.v->labels[0], u"A");
  EXPECT_EQ(reload.v->pending, 0);
}

TEST(ProfileViewer, AlbumAndPhotos) {
  Viewer t(2, "p3", "me");  // the own album, opening the pending photo
  t.port.answer(kAlbumPath, 200, albumReply(6));
  EXPECT_EQ(t.v->albumState, 2);
  // The pending photo can be opened only once the album is there, since its index comes from the
  // album: p3 is at 3.
  EXPECT_EQ(t.v->photoId, "p3");
  EXPECT_EQ(t.v->photoIndex, 3);
  EXPECT_EQ(t.port.count("https://api.ivra.app/uploads/"), 3u);  // three pictures at a time

  // Opening photo 5 before the comments of photo 3 arrive: the late reply is ignored.
  t.v->openPhoto(5);
  t.port.answer(kCommentsPath, 200, R"({"ok":true,"canComment":true,"comments":[{"id":"c1","text":"late"}]})");
  EXPECT_EQ(t.v->commentsJson, "[]");
  EXPECT_FALSE(t.v->commentsAllowed);
  // The remaining request is for p5, the open photo, so this reply counts.
  t.port.answer(kCommentsPath, 200,
                R"({"ok":true,"canComment":true,"own":false,"comments":[
                     {"id":"c2","username":"sam","text":"hi","createdAt":"t","avatar":99.7,"canReply":true,
                      "profilePhotoUrl":"https://api.ivra.app/uploads/sam.jpg"},
                     {"id":"c3","parentId":"c2","avatar":-4,"canDelete":true,"profilePhotoUrl":"https://evil.example/uploads/x.jpg"}]})");
  EXPECT_TRUE(t.v->commentsAllowed);
  // Avatar numbers are cut to whole ones and held within 0 to 54: 99.7 gives 54 and -4 gives 0.
  // Absent texts become empty, and the portrait on a foreign host is emptied.
  EXPECT_EQ(t.v->commentsJson,
            R"([{"id":"c2","username":"sam","text":"hi","createdAt":"t","parentId":"",)"
            R"("portrait":"https://api.ivra.app/uploads/sam.jpg","avatar":54,"canReply":true,"canDelete":false},)"
            R"({"id":"c3","username":"","text":"","createdAt":"","parentId":"c2","portrait":"","avatar":0,)"
            R"("canReply":false,"canDelete":true}])");
  // Only portraits that passed the host rule enter the set, which later decides what the page may
  // ask to load.
  EXPECT_EQ(t.v->portraitUrls, (std::set<std::string>{"https://api.ivra.app/uploads/sam.jpg"}));

  // Arrow keys wrap in mode 2; Esc goes back to the grid natively, then closes.
  t.v->pageReady = t.v->pageLoading = false;
  // Six photos: Right from index 5 wraps to 0, and Left from 0 wraps back to 5.
  EXPECT_TRUE(t.v->onKey(app::ViewerKey::Right));
  EXPECT_EQ(t.v->photoIndex, 0);
  EXPECT_TRUE(t.v->onKey(app::ViewerKey::Left));
  EXPECT_EQ(t.v->photoIndex, 5);
  // False tells the caller that the key was not used.
  EXPECT_FALSE(t.v->onKey(app::ViewerKey::Other));
  EXPECT_TRUE(t.v->onKey(app::ViewerKey::Escape));
  EXPECT_EQ(t.v->mode, 1);
  EXPECT_EQ(t.port.closes, 0);
  EXPECT_TRUE(t.v->onKey(app::ViewerKey::Escape));
  EXPECT_EQ(t.port.closes, 1);
}

TEST(ProfileViewer, AlbumFailureAndRetry) {
  Viewer t(1);
  t.ready();
  t.port.answer(kAlbumPath, 500, R"({"ok":false,"error":"server-error"})");
  EXPECT_EQ(t.v->albumState, 3);
  // Only page 2 shows the album, so only going there tries the failed request again.
  t.v->onPageMessage(R"({"action":"page","page":1})");
  EXPECT_EQ(t.v->page, 1);
  EXPECT_EQ(t.port.count(kAlbumPath), 0u);
  t.v->onPageMessage(R"({"action":"page","page":2})");
  EXPECT_EQ(t.port.count(kAlbumPath), 1u);
  t.port.answer(kAlbumPath, 403, R"({"ok":false,"error":"registered-account-required"})");
  // Unlike the 500 above, which leaves state 3 and a retry, this refusal ends as loaded.
  EXPECT_EQ(t.v->albumState, 2);  // an empty loaded album
  t.v->pageReady = t.v->pageLoading = false;
  t.v->setMode(1);
  EXPECT_TRUE(t.port.native.info);
  EXPECT_EQ(t.port.native.infoText, u"No photos yet");
}

TEST(ProfileViewer, PageMessages) {
  Viewer t;
  // A ready message for the other page is ignored.
  t.v->onPageReady(true);
  // The script sent to a freshly loaded page names the page the viewer expects; false is the
  // profile page.
  EXPECT_NE(t.port.scripts.back().find("detail:false"), std::string::npos);
  t.v->onPageMessage(R"({"action":"viewerDocumentReady","detail":true})");
  EXPECT_FALSE(t.v->pageReady);
  // Text that does not parse is dropped, and the good message after it still works.
  t.v->onPageMessage("not json");
  t.v->onPageMessage(R"({"action":"viewerDocumentReady","detail":false})");
  EXPECT_TRUE(t.v->pageReady);
  EXPECT_TRUE(t.port.browserShown);
  // rfind() with position 0 looks only at the start, so this checks that the script begins with
  // the call.
  EXPECT_EQ(t.port.scripts.back().rfind("window.ivraRender(", 0), 0u);

  // Entry 0 is a good link, entry 1 has no members and entry 2 is enabled but empty.
  t.port.answer(kProfilePath, 200, R"({"ok":true,"profile":{"social":[{"enabled":true,"value":"/a"},{},
    {"enabled":true,"value":""}]}})");
  // Index 5 is one past the last link, -1 is below the first, and 2 is in range but has no address
  // to open.
  for (const char* m : {R"({"action":"socialOpen","index":5})", R"({"action":"socialOpen","index":-1})",
                        R"({"action":"socialOpen","index":2})"})
    t.v->onPageMessage(m);
  EXPECT_TRUE(t.port.opened.empty());
  t.v->onPageMessage(R"({"action":"socialOpen"})");  // index defaults to 0
  EXPECT_EQ(t.port.opened, std::vector<std::string>{"https://www.facebook.com/a"});

  t.v->onPageMessage(R"({"action":"page","page":2})");
  ASSERT_EQ(t.port.count(kAlbumPath), 1u);
  t.port.answer(kAlbumPath, 200, albumReply(2));
  t.v->onPageMessage(R"({"action":"photoOpen","index":2})");  // equal to the album size
  EXPECT_EQ(t.v->photoIndex, -1);
  // The index is cut to a whole number, so 1.9 opens photo 1, the last of two.
  t.v->onPageMessage(R"({"action":"photoOpen","index":1.9})");
  EXPECT_EQ(t.v->photoIndex, 1);
  EXPECT_TRUE(t.v->photoPage);
  // The photo page is a different document, so the viewer must wait for a new ready message before
  // it renders again.
  EXPECT_FALSE(t.v->pageReady);  // the photo page loads
  t.ready();
  EXPECT_EQ(t.port.scripts.back().rfind("window.ivraImageRender(", 0), 0u);
  // Profile-page actions do nothing on the photo page.
  t.v->onPageMessage(R"({"action":"photoOpen","index":0})");
  EXPECT_EQ(t.v->photoIndex, 1);

  t.v->onPageMessage(R"({"action":"openGifts"})");
  EXPECT_EQ(t.port.gifts, 0);
  // The gifts open only now, after the page message has returned.
  t.port.runDeferred();
  EXPECT_EQ(t.port.gifts, 1);

  // Snapshot answers count only with the current token.
  t.v->previewPending = true;
  t.v->render();
  // Read after render(), so that it is the token the viewer currently accepts.
  const int token = t.v->pageGeneration;
  t.v->onPageMessage(R"({"action":"viewerSnapshotReady","token":)" + std::to_string(token - 1) + "}");
  EXPECT_FALSE(t.v->snapshotReady);
  // A message without a token is refused like one with a stale token.
  t.v->onPageMessage(R"({"action":"viewerSnapshotReady"})");
  EXPECT_FALSE(t.v->snapshotReady);
  t.v->onPageMessage(R"({"action":"viewerSnapshotReady","token":)" + std::to_string(token) + "}");
  EXPECT_TRUE(t.v->snapshotReady);

  t.v->onPageMessage(R"({"action":"back"})");
  EXPECT_FALSE(t.v->photoPage);
  // Going back also closes the photo, and mode 1 returns to the album grid rather than the
  // profile.
  EXPECT_EQ(t.v->photoIndex, -1);
  EXPECT_EQ(t.v->mode, 1);
}

TEST(ProfileViewer, RenderModels) {
  Viewer t;
  t.ready();
  // Before any reply the model is already complete: fields and stats are empty objects and the
  // lists are empty, so the page can render at once.
  EXPECT_EQ(
      t.v->profileModel(),
      R"({"language":"en","accent":"#112233","name":"lina","portrait":"","premium":false,"cover":"",)"
      R"("message":"","statusLine":"","fields":{},"stats":{},"social":[],"album":[],"own":false,"page":0,"gifts":[]})");
  t.port.answer(kProfilePath, 200, R"({"ok":true,"profile":{}})");
  JsonValue model;
  ASSERT_TRUE(app::parseJson(t.v->profileModel(), model));
  EXPECT_EQ(model.find("social")->items().size(), 5u);  // always five entries
  EXPECT_EQ(model.keys().back(), "gifts");

  // The id is in no album, as when a photo has gone away while open. The model must still be valid
  // JSON, with the picture and caption empty.
  t.v->photoId = "gone";
  JsonValue photo;
  ASSERT_TRUE(app::parseJson(t.v->photoModel(), photo));
  EXPECT_EQ(photo.getString("dataUrl"), "");
  EXPECT_EQ(photo.getString("caption"), "");
  const JsonValue* caps = photo.find("capabilities");
  ASSERT_NE(caps, nullptr);
  // Deleting is offered only for one's own photos, while the report action is there for this
  // user's.
  EXPECT_FALSE(caps->getBool("deletePhoto"));
  EXPECT_TRUE(caps->getBool("legacyFlag"));
}

// A viewer on the photo page of the given profile, its comments loaded.
struct PhotoViewer : Viewer {
  // The order matters. The album must be loaded before a photo can be opened, ready() is needed
  // once for each of the two pages, and the last reply empties the queue of comment requests, so
  // tests count from zero. The open photo is p1.
  explicit PhotoViewer(std::string id) : Viewer(1, "", std::move(id)) {
    port.answer(kAlbumPath, 200, albumReply(2));
    ready();
    v->onPageMessage(R"({"action":"photoOpen","index":1})");
    ready();
    port.answer(kCommentsPath, 200, R"({"ok":true,"canComment":true,"comments":[]})");
  }
};

TEST(ProfileViewer, Comments) {
  PhotoViewer t("u2");
  t.v->onPageMessage(R"({"action":"submitComment","text":"  \t "})");  // blank: nothing
  // Text of 4001 characters is refused before anything is sent.
  t.v->onPageMessage(R"({"action":"submitComment","text":")" + std::string(4001, 'x') + R"("})");
  // The prefix has no question mark, so it also proves that no list request is left over.
  EXPECT_EQ(t.port.count("/api/v1/room/profile/photo/comments"), 0u);

  t.v->onPageMessage(R"({"action":"submitComment","text":" hello\r\n"})");
  ASSERT_EQ(t.port.count("/api/v1/room/profile/photo/comments"), 1u);
  // The text is trimmed at both ends, and the ids that do not apply are sent as empty strings.
  EXPECT_EQ(t.port.find("/api/v1/room/profile/photo/comments")->body,
            R"({"sessionId":"me","username":"lina","photoId":"p1","text":"hello","commentId":"","parentId":""})");
  EXPECT_TRUE(t.v->busy);
  t.v->onPageMessage(R"({"action":"submitComment","text":"again"})");  // busy
  EXPECT_EQ(t.port.count("/api/v1/room/profile/photo/comments"), 1u);
  t.port.answer("/api/v1/room/profile/photo/comments", 200, R"({"ok":true,"comment":{"id":"c7"}})");
  // The reply frees the viewer for the next action and asks the page to empty its draft and move
  // to the new comment c7.
  EXPECT_FALSE(t.v->busy);
  EXPECT_TRUE(t.v->resetDraft);
  EXPECT_EQ(t.v->focusCommentId, "c7");
  EXPECT_EQ(t.port.count(kCommentsPath), 1u);  // the list again
  t.port.answer(kCommentsPath, 200, R"({"ok":true,"canComment":true,"comments":[]})");
  EXPECT_NE(t.port.scripts.back().find("\"resetDraft\":true"), std::string::npos);
  // The render that carries the flag also clears it; otherwise the next render would wipe what the
  // user types meanwhile.
  EXPECT_FALSE(t.v->resetDraft);  // once

  t.v->onPageMessage(R"({"action":"submitComment","text":"re","parentId":"c7"})");
  EXPECT_NE(t.port.find("/api/v1/room/profile/photo/comments")->body.find(R"("parentId":"c7")"), std::string::npos);
  t.port.answer("/api/v1/room/profile/photo/comments", 500, R"({"ok":false,"error":"server-error"})");
  // A failed post tells the user with one message.
  EXPECT_EQ(t.port.messages.size(), 1u);

  // Deleting on another user's photo is refused even when the page offers it.
  t.v->onPageMessage(R"({"action":"deleteComment","commentId":"c7"})");
  // The refusal comes before the confirmation, so the user is not even asked.
  EXPECT_TRUE(t.port.questions.empty());
  EXPECT_EQ(t.port.count("/api/v1/room/profile/photo/comments/delete"), 0u);

  // Portraits: only listed ones, each once.
  t.v->portraitUrls = {"https://api.ivra.app/uploads/sam.jpg"};
  t.v->onPageMessage(R"({"action":"loadCommentPortrait","url":"https://evil.example/x.jpg"})");
  t.v->onPageMessage(R"({"action":"loadCommentPortrait","url":"https://api.ivra.app/uploads/sam.jpg"})");
  // The first request for this address is still waiting, so the repeat sends nothing.
  t.v->onPageMessage(R"({"action":"loadCommentPortrait","url":"https://api.ivra.app/uploads/sam.jpg"})");
  EXPECT_EQ(t.port.count("https://evil.example"), 0u);
  EXPECT_EQ(t.port.count("https://api.ivra.app/uploads/sam.jpg"), 1u);
  t.port.answer("https://api.ivra.app/uploads/sam.jpg", 200, "GIF89a!", true);
  // The type comes from the first bytes, not from the name: the address ends in .jpg, yet the GIF
  // signature gives image/gif.
  EXPECT_EQ(
      t.port.scripts.back(),
      R"(window.ivraCommentPortrait("https://api.ivra.app/uploads/sam.jpg","data:image/gif;base64,R0lGODlhIQ==");)");
}

TEST(ProfileViewer, OwnPhotoOperations) {
  PhotoViewer t("me");
  // The ids of user and session are both "me", which is what makes the profile the own one.
  EXPECT_TRUE(t.v->own);
  t.v->onPageMessage(R"({"action":"deleteComment","commentId":"c1"})");
  // On the own photo the viewer asks first and sends the request only after the yes.
  ASSERT_EQ(t.port.questions.size(), 1u);
  EXPECT_EQ(t.port.find("/api/v1/room/profile/photo/comments/delete")->body,
            R"({"sessionId":"me","username":"lina","photoId":"p1","text":"","commentId":"c1","parentId":""})");
  EXPECT_TRUE(t.v->busy);
  // While busy, setting the profile photo does nothing.
  t.v->onPageMessage(R"({"action":"setProfilePhoto"})");
  EXPECT_EQ(t.port.count("/api/v1/room/profile/photo/set"), 0u);
  t.port.answer("/api/v1/room/profile/photo/comments/delete", 200, R"({"ok":true})");
  // A deletion reloads the comments; answering that request leaves the queue clear for the steps
  // below.
  t.port.answer(kCommentsPath, 200, R"({"ok":true,"comments":[]})");

  t.v->onPageMessage(R"({"action":"setProfilePhoto"})");
  EXPECT_EQ(t.port.find("/api/v1/room/profile/photo/set")->body, R"({"sessionId":"me","photoId":"p1"})");
  t.port.answer("/api/v1/room/profile/photo/set", 200, R"({"ok":true})");
  EXPECT_EQ(t.port.messages.back(), u"Photo has been set");
  // The setup never answers the first profile request, so it is still queued next to the one sent
  // for the new photo.
  EXPECT_EQ(t.port.count(kProfilePath), 2u);  // the first one and the new one

  t.port.yes = false;
  // A refused confirmation sends nothing and leaves the viewer free for the second try.
  t.v->onPageMessage(R"({"action":"deletePhoto"})");
  EXPECT_EQ(t.port.count("/api/v1/room/profile/photo/delete"), 0u);
  t.port.yes = true;
  t.v->onPageMessage(R"({"action":"deletePhoto"})");
  ASSERT_EQ(t.port.count("/api/v1/room/profile/photo/delete"), 1u);
  t.port.answer("/api/v1/room/profile/photo/delete", 200, R"({"ok":true})");
  EXPECT_FALSE(t.v->photoPage);
  EXPECT_EQ(t.v->photoIndex, -1);
  // State 1 means the album is on its way again: the deleted photo must not stay in the grid, and
  // its old indexes no longer hold.
  EXPECT_EQ(t.v->albumState, 1);
  EXPECT_EQ(t.port.count(kAlbumPath), 1u);

  // Upload from the page: the dialog, then album and profile again.
  t.ready();
  // Earlier profile requests are still queued, so the check compares with this count.
  const size_t profiles = t.port.count(kProfilePath);
  // Answers the reload started by the deletion; while it is in flight a second album request would
  // send nothing.
  t.port.answer(kAlbumPath, 200, albumReply(1));
  t.v->onPageMessage(R"({"action":"uploadPhoto"})");
  // The upload dialog waits for the deferred call. Here runUpload() returns false, and the album
  // and the profile are requested again all the same.
  t.port.runDeferred();
  EXPECT_EQ(t.port.uploads, 1);
  EXPECT_EQ(t.port.count(kAlbumPath), 1u);
  EXPECT_EQ(t.port.count(kProfilePath), profiles + 1);
}

TEST(ProfileViewer, Reports) {
  Viewer t;
  t.v->user.username.clear();
  // Without a username the report names the user by the display name, written as UTF-8.
  t.v->user.displayName = u"\u0644\u064a\u0646\u0627";
  t.v->report("photo");  // no open photo: no photoId
  ASSERT_NE(t.port.find("/api/v1/room/report"), nullptr);
  // The report has no evidence and no open photo, so both members are left out rather than sent
  // empty.
  EXPECT_EQ(t.port.find("/api/v1/room/report")->body,
            "{\"sessionId\":\"me\",\"type\":\"photo\",\"targetUserId\":\"u2\",\"targetUsername\":\"\xD9\x84\xD9\x8A\xD9"
            "\x86\xD8\xA7\",\"description\":\"spam\"}");
  t.port.answer("/api/v1/room/report", 200, R"({"ok":true})");
  EXPECT_EQ(t.port.messages.back(), u"Reported");

  PhotoViewer p("u2");
  p.port.reportInput = app::ReportInput{"bad", "QUJD"};
  // The page's report action takes the open photo, so this body carries photoId p1 as well as the
  // evidence.
  p.v->onPageMessage(R"({"action":"legacyFlag"})");
  EXPECT_EQ(p.port.find("/api/v1/room/report")->body,
            R"({"sessionId":"me","type":"photo","targetUserId":"u2","targetUsername":"lina","description":"bad",)"
            R"("evidenceBase64":"QUJD","photoId":"p1"})");
  p.port.answer("/api/v1/room/report", 401, R"({"ok":false})");
  // An expired session is handled the same way for a report as for the profile: the viewer closes.
  EXPECT_TRUE(p.v->sessionExpired);
  EXPECT_EQ(p.port.closes, 1);

  p.port.reportInput.reset();  // cancelled: nothing sent
  p.v->report("user");
  EXPECT_EQ(p.port.count("/api/v1/room/report"), 0u);
}

TEST(ProfileViewer, NativeModes) {
  Viewer t(0, "", "u2", false);  // no page in the pack: native from the start
  // There is no page to wait for, so the native view is used at once.
  EXPECT_FALSE(t.v->pageLoading);
  t.port.answer(kProfilePath, 200, R"({"ok":true,"profile":{}})");
  EXPECT_TRUE(t.port.native.profilePanels);
  EXPECT_TRUE(t.port.native.toggle);
  EXPECT_EQ(t.port.native.toggleCaption, u"Photos");
  EXPECT_TRUE(t.port.native.report);
  // The toggle moves from the profile panels to the photo grid, and the first visit there requests
  // the album.
  t.v->onToggleClick();
  EXPECT_EQ(t.v->mode, 1);
  EXPECT_TRUE(t.port.native.grid);
  EXPECT_FALSE(t.port.native.report);
  EXPECT_EQ(t.port.count(kAlbumPath), 1u);
  t.port.answer(kAlbumPath, 200, albumReply(1));
  t.v->onToggleClick();
  EXPECT_EQ(t.v->mode, 0);

  Viewer own(1, "", "me", false);
  own.port.answer(kAlbumPath, 200, R"({"ok":true,"album":[]})");
  // The own album offers the upload button, and its empty text invites adding a photo instead of
  // only stating that there are none.
  EXPECT_TRUE(own.port.native.upload);
  EXPECT_TRUE(own.port.native.info);
  EXPECT_EQ(own.port.native.infoText, u"No photos added, add new one.");
}

TEST(ProfileViewer, OneViewerPerOwner) {
  // Only the addresses matter: they stand for two owner windows.
  int ownerA = 0, ownerB = 0;
  {
    app::ViewerOwnerClaim first(&ownerA);
    EXPECT_TRUE(first.held());
    // A claim on a taken owner does not fail loudly; held() has to be asked.
    app::ViewerOwnerClaim second(&ownerA);
    EXPECT_FALSE(second.held());
    app::ViewerOwnerClaim other(&ownerB);
    EXPECT_TRUE(other.held());
  }
  // The claims above ended with their block, so the owner is free again.
  app::ViewerOwnerClaim again(&ownerA);
  EXPECT_TRUE(again.held());
}

TEST(ProfileViewer, ClientSize) {
  // The width is 529 for a first argument of 1000 and of 1920, so it does not grow with the space;
  // 300 by 300 gives 280 by 280.
  EXPECT_EQ(app::viewerClientSize(1000, 700, 1000), std::make_pair(529, 630));
  EXPECT_EQ(app::viewerClientSize(300, 300, 1000), std::make_pair(280, 280));
  EXPECT_EQ(app::viewerClientSize(1920, 1040, 1080), std::make_pair(529, 810));
}

TEST(ProfileViewer, AccentIsTheThemesWhileOneIsApplied) {
  // Colours are 0x00BBGGRR; the page wants red, green, blue.
  EXPECT_EQ(app::viewerAccent(true, 0x00696F20, 0x00F0F0F0), "#206F69");
  // With false the third argument counts: 0x00F0E0D0 holds blue F0, green E0 and red D0, so red
  // first gives #D0E0F0.
  EXPECT_EQ(app::viewerAccent(false, 0x00696F20, 0x00F0E0D0), "#D0E0F0");
}

}  // namespace
