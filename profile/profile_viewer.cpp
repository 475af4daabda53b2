/*
 * Runs the profile viewer as a state machine behind ViewerPort, which does the window, browser and
 * network work. Replies and page messages change the members, and render() sends them as one JSON
 * model to the loaded page; when no page can be shown, nativeView() derives the native controls
 * from the same members. start() loads the profile page and asks for the data, opening a photo
 * swaps in the photo page, and a page gets models only after its viewerDocumentReady message. A
 * 401 to a profile, album, comment, photo or report request marks the session expired and closes
 * the viewer.
 */
#include "profile/profile_viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "core/display_texts.h"
#include "core/error_texts.h"
#include "core/service_address.h"
#include "profile/image_data_url.h"
#include "profile/json_text.h"
#include "resources/language.h"

namespace app {
namespace {

constexpr char kApi[] = "/api/v1/room/";
constexpr size_t kMaxCommentBytes = 4000;

// Accepts a null object, so the reply handlers can read from an absent profile, stats or user
// without testing first.
std::string memberText(const JsonValue* obj, std::string_view key) {
  if (!obj) return {};
  const JsonValue* v = obj->find(key);
  if (!v) return {};
  if (v->isNumber()) return jsonNumberText(v->number());
  return v->isString() ? v->text() : std::string();
}

const char* boolText(bool b) { return b ? "true" : "false"; }

// A number member truncated, or the default when missing or not a number.
int numberOr(const JsonValue& msg, std::string_view key, int fallback) {
  const JsonValue* v = msg.find(key);
  if (!v || !v->isNumber()) return fallback;
  return jsonNumberToInt(v->number());
}

// Stricter than memberText: a number reads as empty here.
std::string stringOf(const JsonValue& msg, std::string_view key) {
  const JsonValue* v = msg.find(key);
  return v && v->isString() ? v->text() : std::string();
}

bool isLoopbackBase(std::string_view base) {
  // The colon after localhost makes a port required and keeps longer host names with the same
  // beginning from matching.
  for (std::string_view p : {"http://127.", "http://localhost:", "http://[::1]"})
    if (base.substr(0, p.size()) == p) return true;
  return false;
}

// A comment's portrait, when it lies in the uploads of the API host (or of the local test server).
std::string commentPortrait(std::string_view url, std::string_view apiBase) {
  if (url.substr(0, commentPortraitPrefix().size()) == commentPortraitPrefix()) return std::string(url);
  // Trailing slashes go first, so the prefix below has a single slash before uploads. The slash at
  // its end keeps a sibling folder such as uploads2 from matching.
  std::string base(apiBase);
  while (!base.empty() && base.back() == '/') base.pop_back();
  const std::string local = base + "/uploads/";
  if (isLoopbackBase(base) && url.substr(0, local.size()) == local && isAllowedMediaUrl(url, base))
    return std::string(url);
  return {};
}

// A portrait address that commentPortrait refuses becomes an empty text and the comment itself
// stays. The avatar number is clamped, so 80 becomes 54 and -1 becomes 0. When the reply says the
// photo is the session's own, each comment is marked deletable.
std::string commentObject(const JsonValue& c, bool replyOwn, std::string_view apiBase) {
  std::string portrait = commentPortrait(memberText(&c, "profilePhotoUrl"), apiBase);
  const int avatar = std::clamp(jsonNumberToInt(c.getNumber("avatar")), 0, 54);
  return "{\"id\":" + jsonQuote(memberText(&c, "id")) + ",\"username\":" + jsonQuote(memberText(&c, "username")) +
         ",\"text\":" + jsonQuote(memberText(&c, "text")) + ",\"createdAt\":" + jsonQuote(memberText(&c, "createdAt")) +
         ",\"parentId\":" + jsonQuote(memberText(&c, "parentId")) + ",\"portrait\":" + jsonQuote(portrait) +
         ",\"avatar\":" + std::to_string(avatar) + ",\"canReply\":" + boolText(c.getBool("canReply")) +
         ",\"canDelete\":" + boolText(replyOwn || c.getBool("canDelete")) + "}";
}

}  // namespace

std::string commentPortraitPrefix() {
  std::string base = defaultApiBaseUrl;  // "https://" + the built-in API host
  return base + "/uploads/";
}

const char* viewerPageEntry(bool photo) { return photo ? "H:PHOTO_MOBILE" : "H:PROFILE_MOBILE"; }

// Both colours hold red in the lowest byte, so the bytes are written in reverse for CSS: 0x336699
// becomes "#996633". The buffer fits the sign, six digits and the terminator exactly.
std::string viewerAccent(bool themeApplied, uint32_t themeAccent, uint32_t formColour) {
  const uint32_t c = themeApplied ? themeAccent : formColour;
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", unsigned(c & 0xFF), unsigned((c >> 8) & 0xFF),
                unsigned((c >> 16) & 0xFF));
  return text;
}

// The upper limits are applied last and win over the 280 minimum. A work area of 1366 by 728 on a
// screen 768 high gives 529 by 576: the width is capped at 529, and the height of 658 at three
// quarters of the screen.
std::pair<int, int> viewerClientSize(int workWidth, int workHeight, int screenHeight) {
  const int w = std::min(std::max(workWidth - 24, 280), 529);
  const int h = std::min(std::max(workHeight - 70, 280), std::min(screenHeight * 3 / 4, 810));
  return {w, h};
}

namespace {
std::set<const void*>& openOwners() {
  static std::set<const void*> owners;  // UI thread only
  return owners;
}
}  // namespace

// insert().second is true only for the first claim on an owner. A second claim made meanwhile is
// not held, and its destructor leaves the entry alone, so the first claim stays in force until it
// ends itself.
ViewerOwnerClaim::ViewerOwnerClaim(const void* owner) : owner_(owner), held_(openOwners().insert(owner).second) {}

ViewerOwnerClaim::~ViewerOwnerClaim() {
  if (held_) openOwners().erase(owner_);
}

ProfileViewer::ProfileViewer(ViewerPort& port, RoomUser viewed, int first, std::string ownSession,
                             std::string pendingPhoto, std::string focusComment, bool arabic, std::string accent)
    : user(std::move(viewed)),
      ownSessionId(std::move(ownSession)),
      firstPage(first),
      pendingPhotoId(std::move(pendingPhoto)),
      focusCommentId(std::move(focusComment)),
      port_(port) {
  // An empty user id never counts as the own one, even if the session id is empty too.
  own = !user.id.empty() && user.id == ownSessionId;
  // A given photo of another user is fetched alone: the profile is not requested and the album
  // holds just that photo.
  photoOnly = !pendingPhotoId.empty() && !own;
  page = firstPage >= 1 ? 2 : 0;
  pageLoading = true;
  // Ends in a comma because both models put it straight after their opening brace.
  pagePrefix = std::string("\"language\":") + (arabic ? "\"ar\"" : "\"en\"") + ",\"accent\":" + jsonQuote(accent) + ",";
}

void ProfileViewer::start() {
  // The page is tried first: the flags it leaves decide what setMode below shows. While it loads,
  // the native controls stay hidden; if there is none, they take over at once.
  if (!loadPage(false)) {
    pageLoading = false;
    pageReady = false;
    port_.showBrowser(false);
  }
  setMode(firstPage >= 1 ? 1 : 0);
  if (!photoOnly) requestProfile();
  if (firstPage >= 1) requestAlbum();
}

void ProfileViewer::closeViewer() {
  // Several replies can ask for the close; the port is told once.
  if (closed) return;
  closed = true;
  port_.close();
}

// ---- profile ----

void ProfileViewer::requestProfile() {
  // pending counts the profile, album and picture requests under way, so each path through their
  // handlers must lower it once. Comment requests and posts are not counted.
  ++pending;
  port_.get("/api/v1/room/user/profile?sessionId=" + net::percentEncode(ownSessionId) +
                "&userId=" + net::percentEncode(user.id) + "&recordView=1",
            false, [this](const net::Reply& r) { onProfileReply(r); });
}

void ProfileViewer::onProfileReply(const net::Reply& reply) {
  if (reply.status == 401) {
    sessionExpired = true;
    --pending;
    closeViewer();
    return;
  }
  const bool ok = reply.ok() && reply.jsonOk;
  const std::string error = ok ? std::string() : reply.errorCode();
  // A refusal with registered-account-required is not a failure: the viewer stays open with
  // profileOk false, dashes for the texts and zeros for the counters. Another error closes the
  // viewer, but only before a first profile has been loaded; a failed refresh keeps what is shown.
  if (!ok && error != "registered-account-required") {
    --pending;
    if (profileLoaded) return;
    closeError = error.empty() ? "network-error" : error;
    closeViewer();
    return;
  }
  profileLoaded = true;
  profileOk = ok;
  if (ok && reply.json.getBool("own")) own = true;
  const JsonValue* profile = ok ? reply.json.find("profile") : nullptr;
  const JsonValue* userObj = ok ? reply.json.find("user") : nullptr;
  // A member of the wrong type is treated as missing, which memberText handles.
  if (profile && !profile->isObject()) profile = nullptr;
  if (userObj && !userObj->isObject()) userObj = nullptr;

  if (const JsonValue* gifts = profile ? profile->find("gifts") : nullptr) giftsJson = jsonStringify(*gifts);

  static const char* const keys[] = {"realName", "gender",       "birthdate", "birthPlace",
                                     "livesIn",  "relationship", "work"};
  // Same order as keys above, but the page has its own names for some: birthPlace goes out as
  // nationality and livesIn as location. Change both arrays together.
  static const char* const pageKeys[] = {"realName", "gender",       "birthDate", "nationality",
                                         "location", "relationship", "work"};
  fieldsJson = "{";
  for (int i = 0; i < 7; ++i) {
    const std::string v = memberText(profile, keys[i]);
    const std::string t = trim(v);
    // The native labels show a dash for a blank value, while the page gets the value as the server
    // sent it.
    labels[static_cast<size_t>(i)] = t.empty() ? u"-" : utf8ToUtf16Repaired(t);
    if (i) fieldsJson += ",";
    fieldsJson += jsonQuote(pageKeys[i]) + ":" + jsonQuote(v);
  }
  fieldsJson += "}";

  const JsonValue* stats = profile ? profile->find("stats") : nullptr;
  if (stats && !stats->isObject()) stats = nullptr;
  auto badge = [&](const char* key, const char* fallback) {
    std::string v = memberText(stats, key);
    return utf8ToUtf16(v.empty() ? fallback : v);
  };
  badges = {badge("views", "0"), badge("presence", "0%"), badge("talk", "0"), badge("bans", "0")};
  if (stats) {
    // The page prefers talkMinutes, whereas the native badge above reads talk. With talk "2h" and
    // talkMinutes 120, the page gets "120" and the badge shows "2h".
    const char* talking = stats->find("talkMinutes") ? "talkMinutes" : "talk";
    statsJson = "{\"views\":" + jsonQuote(memberText(stats, "views")) +
                ",\"active\":" + jsonQuote(memberText(stats, "presence")) +
                ",\"talking\":" + jsonQuote(memberText(stats, talking)) +
                ",\"bans\":" + jsonQuote(memberText(stats, "bans")) +
                ",\"presenceLevel\":" + jsonQuote(memberText(stats, "presenceLevel")) + "}";
  } else {
    statsJson = R"({"views":"0","active":"0","talking":"0","bans":"0","presenceLevel":"0"})";
  }

  statusLine = trim(memberText(profile, "mood"));
  if (statusLine.empty()) statusLine = trim(memberText(userObj, "profileMood"));
  message = utf16ToUtf8(profileTextToWide(memberText(profile, "aboutMe")));

  const JsonValue* social = profile ? profile->find("social") : nullptr;
  socialJson = "[";
  for (int i = 0; i < kSocialLinkCount; ++i) {
    const JsonValue* e = social && social->isArray() && static_cast<size_t>(i) < social->items().size()
                             ? &social->items()[static_cast<size_t>(i)]
                             : nullptr;
    const std::string value = memberText(e, "value");
    // An empty link means that the entry is off or normalizeSocialLink gave nothing. The page's
    // enabled flag is taken from this result, so it agrees with what socialOpen can open.
    socialLinks[static_cast<size_t>(i)] = e && e->getBool("enabled") ? normalizeSocialLink(i, value) : std::string();
    if (i) socialJson += ",";
    socialJson += std::string("{\"enabled\":") + boolText(!socialLinks[static_cast<size_t>(i)].empty()) +
                  ",\"value\":" + jsonQuote(value) + "}";
  }
  socialJson += "]";

  const std::u16string status = utf8ToUtf16Repaired(statusLine), text = utf8ToUtf16(message);
  // The line break is added only when both parts have text, so a lone status or message gets no
  // empty line.
  memo = status.empty() ? text : (text.empty() ? status : status + u"\r\n" + text);
  port_.showProfileCard();

  const std::string url = trim(memberText(userObj, "profilePhotoUrl"));
  if (url.empty() || url == "null" || !isAllowedMediaUrl(url, port_.apiBase())) {
    portrait.clear();
  } else {
    // Raised before this handler lowers its own count, so pending does not touch zero between the
    // profile and its portrait. The old portrait stays until the new one arrives, and also if the
    // download fails.
    ++pending;
    port_.get(url, true, [this](const net::Reply& r) {
      if (r.ok() && !r.body.empty()) {
        portrait = imageDataUrl(r.body);
        render();
        port_.portraitArrived(r.body);
      }
      --pending;
    });
  }
  // The mode is unchanged, but profileOk decides whether the native toggle is shown, so the
  // controls are worked out again.
  setMode(mode);
  render();
  --pending;
}

// ---- album ----

void ProfileViewer::requestAlbum() {
  // albumState is 0 before a request, 1 while one is under way, 2 when the album is known and 3
  // after an error. Code that needs a fresh list sets 0 first, which lets the request through.
  if (albumState == 1) return;
  albumState = 1;
  ++pending;
  if (photoOnly)
    port_.get("/api/v1/room/profile/photo/comments?sessionId=" + net::percentEncode(ownSessionId) +
                  "&username=" + net::percentEncode(user.username) + "&photoId=" + net::percentEncode(pendingPhotoId),
              false, [this](const net::Reply& r) { onAlbumReply(r); });
  else
    port_.get("/api/v1/room/user/album?sessionId=" + net::percentEncode(ownSessionId) +
                  "&userId=" + net::percentEncode(user.id),
              false, [this](const net::Reply& r) { onAlbumReply(r); });
}

void ProfileViewer::onAlbumReply(const net::Reply& reply) {
  if (reply.status == 401) {
    sessionExpired = true;
    --pending;
    closeViewer();
    return;
  }
  if (reply.ok() && reply.jsonOk) {
    if (reply.json.getBool("own")) own = true;
    if (photoOnly) {
      // The single photo is wrapped in an array, so that merge and all that follows work as for a
      // full album.
      JsonValue list = JsonValue::makeArray();
      if (const JsonValue* p = reply.json.find("photo"); p && p->isObject()) list.append(*p);
      album.merge(&list);
    } else {
      album.merge(reply.json.find("album"));
    }
    albumState = 2;
  } else {
    album.merge(nullptr);
    // An account refusal counts as a known album, so the native view says there are no photos
    // instead of showing a loading error.
    albumState = reply.errorCode() == "registered-account-required" ? 2 : 3;
  }
  // autoOpened makes this happen once: a reload after an upload must not pull the user back into a
  // photo. If the wanted photo is not in the list, indexOf gives a negative value and photo 0
  // opens.
  if (albumState == 2 && firstPage == 2 && !autoOpened && !album.photos.empty()) {
    autoOpened = true;
    const int i = album.indexOf(pendingPhotoId);
    openPhoto(i < 0 ? 0 : i);
  } else {
    setMode(mode);
  }
  port_.repaintGrid();
  downloadPictures();
  render();
  --pending;
  port_.albumArrived();
}

// nextDownloads chooses what to fetch now. onPictureReply calls this again after each picture, so
// the fetching goes on until it returns nothing.
void ProfileViewer::downloadPictures() {
  for (const PictureDownload& d : album.nextDownloads(port_.apiBase())) {
    ++pending;
    std::string id = d.id;
    port_.get(d.url, true, [this, id](const net::Reply& r) { onPictureReply(id, r); });
  }
}

void ProfileViewer::onPictureReply(const std::string& id, const net::Reply& reply) {
  const bool ok = reply.ok();
  if (AlbumPhoto* p = album.finishDownload(id, ok, reply.body)) {
    if (ok && !reply.body.empty()) {
      port_.pictureArrived(*p, reply.body);
      // render() does nothing without a ready page, so the native photo view must be told that the
      // picture of its open photo has come.
      if (p->id == photoId && mode == 2 && !pageReady) port_.showPhoto(album.indexOf(id));
    }
  }
  port_.repaintGrid();
  render();
  downloadPictures();
  // Lowered after downloadPictures has counted the next ones, so pending does not reach zero while
  // pictures remain to be fetched.
  --pending;
}

// ---- photos and comments ----

void ProfileViewer::openPhoto(int index) {
  if (index < 0 || static_cast<size_t>(index) >= album.photos.size()) return;
  photoIndex = index;
  const AlbumPhoto& p = album.photos[static_cast<size_t>(index)];
  port_.showPhoto(index);
  photoId = p.id;
  page = 2;
  // The last photo's comments and permission must not show under this one; they stay empty until
  // onCommentsReply fills them.
  commentsJson = "[]";
  commentsAllowed = false;
  portraitUrls.clear();
  // Sent before the page is loaded. If the reply comes first, its render is skipped, and the
  // render on viewerDocumentReady shows the stored comments.
  requestComments();
  // Going from photo to photo reuses the loaded photo page; coming from the album needs a page
  // change, with the native photo view as fallback.
  if (pageReady && photoPage) {
    render();
  } else if (!pageReady || !photoPage) {
    if (!loadPage(true)) {
      pageLoading = false;
      pageReady = false;
      port_.showBrowser(false);
    }
  }
  setMode(2);
  if (album.photos[static_cast<size_t>(index)].dataUrl.empty()) downloadPictures();
}

void ProfileViewer::backToAlbum() {
  photoIndex = -1;
  // With the id empty, a comments reply still on its way no longer matches and is dropped.
  photoId.clear();
  busy = false;
  page = 2;
  // Set before the load, because a page that later fails makes onPageReady show the native
  // controls of the current mode.
  setMode(1);
  if (!loadPage(false)) {
    pageLoading = false;
    pageReady = false;
    port_.showBrowser(false);
    // Needed a second time: the call above still saw the old page flags and may have hidden the
    // native grid.
    setMode(1);
  }
}

void ProfileViewer::requestComments() {
  if (photoId.empty()) return;
  // The id travels with the request, since photoId may have changed when the reply comes.
  std::string id = photoId;
  port_.get("/api/v1/room/profile/photo/comments?sessionId=" + net::percentEncode(ownSessionId) +
                "&username=" + net::percentEncode(user.username) + "&photoId=" + net::percentEncode(id),
            false, [this, id](const net::Reply& r) { onCommentsReply(id, r); });
}

void ProfileViewer::onCommentsReply(const std::string& requestedId, const net::Reply& reply) {
  if (requestedId != photoId) return;  // a late reply for a photo that is no longer open
  if (reply.status == 401) {
    sessionExpired = true;
    closeViewer();
    return;
  }
  // A failed reload leaves the comments already shown in place.
  if (!reply.ok() || !reply.jsonOk) return;
  commentsAllowed = reply.json.getBool("canComment");
  const bool replyOwn = reply.json.getBool("own");
  portraitUrls.clear();
  commentsJson = "[";
  const JsonValue* list = reply.json.find("comments");
  bool first = true;
  if (list && list->isArray()) {
    for (const JsonValue& c : list->items()) {
      if (!c.isObject()) continue;
      if (!first) commentsJson += ",";
      first = false;
      commentsJson += commentObject(c, replyOwn, port_.apiBase());
      std::string portraitUrl = commentPortrait(memberText(&c, "profilePhotoUrl"), port_.apiBase());
      // Remembers which addresses the page may ask for with loadCommentPortrait.
      if (!portraitUrl.empty()) portraitUrls.insert(portraitUrl);
    }
  }
  commentsJson += "]";
  render();
  port_.commentsArrived();
}

void ProfileViewer::submitComment(const JsonValue& msg) {
  if (!photoPage || busy || photoId.empty() || !commentsAllowed) return;
  const std::string text = trim(stringOf(msg, "text"));
  // The limit is in UTF-8 bytes after trimming: 2000 two-byte Arabic letters just fit, one more is
  // dropped without a message.
  if (text.empty() || text.size() > kMaxCommentBytes) return;
  // Blocks a second comment, a delete or a change of profile photo from the page until the reply;
  // the render passes the flag on to the page.
  busy = true;
  render();
  port_.post(std::string(kApi) + "profile/photo/comments",
             jsonObject({{"sessionId", ownSessionId},
                         {"username", user.username},
                         {"photoId", photoId},
                         {"text", text},
                         {"commentId", stringOf(msg, "commentId")},
                         {"parentId", stringOf(msg, "parentId")}}),
             [this](const net::Reply& r) { onCommentReply(true, r); });
}

void ProfileViewer::deleteComment(const JsonValue& msg) {
  if (!photoPage || busy || photoId.empty() || !own) return;
  if (!port_.askYesNo(uiLanguage == 1 ? u"\u0647\u0644 \u062a\u0631\u064a\u062f \u062d\u0630\u0641 \u0647\u0630\u0627 "
                                        u"\u0627\u0644\u062a\u0639\u0644\u064a\u0642 \u061f"
                                      : u"Do you want to delete this comment?"))
    return;
  busy = true;
  render();
  port_.post(std::string(kApi) + "profile/photo/comments/delete",
             jsonObject({{"sessionId", ownSessionId},
                         {"username", user.username},
                         {"photoId", photoId},
                         {"text", trim(stringOf(msg, "text"))},
                         {"commentId", stringOf(msg, "commentId")},
                         {"parentId", stringOf(msg, "parentId")}}),
             [this](const net::Reply& r) { onCommentReply(false, r); });
}

void ProfileViewer::onCommentReply(bool post, const net::Reply& reply) {
  busy = false;
  if (reply.ok()) {
    if (post) {
      // There is no render here on success. The one in onCommentsReply brings the new list
      // together with the cleared busy flag, the emptied draft and the focus on the new comment.
      resetDraft = true;
      if (const JsonValue* c = reply.json.find("comment"); c && c->isObject()) focusCommentId = memberText(c, "id");
    }
    requestComments();
    return;
  }
  render();
  if (reply.status == 401) {
    sessionExpired = true;
    closeViewer();
    return;
  }
  port_.showMessage(errorText(reply.errorCode()));
}

void ProfileViewer::setProfilePhoto() {
  if (photoIndex < 0 || static_cast<size_t>(photoIndex) >= album.photos.size()) return;
  port_.enableButton(0, false);
  port_.post(std::string(kApi) + "profile/photo/set",
             jsonObject({{"sessionId", ownSessionId}, {"photoId", album.photos[static_cast<size_t>(photoIndex)].id}}),
             [this](const net::Reply& r) {
               port_.enableButton(0, true);
               if (r.status == 401) {
                 sessionExpired = true;
                 closeViewer();
               } else if (r.ok()) {
                 port_.showMessage(tr(u"Photo has been set"));
                 // Read again for the new portrait; once a profile has been loaded, a failure of
                 // this request does not close the viewer.
                 requestProfile();
               } else {
                 port_.showMessage(errorText(r.errorCode()));
               }
             });
}

void ProfileViewer::deletePhoto() {
  if (!own || busy) return;
  // The page knows its photo by id, and an album reload can move it, so the index is looked up
  // again before use.
  if (pageReady && photoPage) photoIndex = album.indexOf(photoId);
  if (photoIndex < 0 || static_cast<size_t>(photoIndex) >= album.photos.size()) return;
  if (!port_.askYesNo(tr(u"Photo will be deleted\r\nAre you sure?"))) return;
  busy = true;
  render();
  port_.enableButton(1, false);
  port_.post(std::string(kApi) + "profile/photo/delete",
             jsonObject({{"sessionId", ownSessionId}, {"photoId", album.photos[static_cast<size_t>(photoIndex)].id}}),
             [this](const net::Reply& r) {
               busy = false;
               port_.enableButton(1, true);
               if (r.status == 401) {
                 sessionExpired = true;
                 closeViewer();
               } else if (r.ok()) {
                 photoIndex = -1;
                 port_.showPhoto(-1);
                 // Reset before backToAlbum, so the native view does not show the text for an
                 // empty album while the list is on its way.
                 albumState = 0;
                 backToAlbum();
                 requestAlbum();
                 requestProfile();
               } else {
                 render();
                 port_.showMessage(errorText(r.errorCode()));
               }
             });
}

void ProfileViewer::report(const char* type) {
  std::optional<ReportInput> input =
      port_.askReport(uiLanguage == 1 ? u"\u0625\u0631\u0633\u0627\u0644 \u0628\u0644\u0627\u063a" : u"Send report");
  if (!input) return;
  sendReport(type, *input);
}

void ProfileViewer::sendReport(const char* type, const ReportInput& input) {
  std::string body =
      jsonObject({{"sessionId", ownSessionId},
                  {"type", type},
                  {"targetUserId", user.id},
                  {"targetUsername", user.username.empty() ? utf16ToUtf8(user.displayName) : user.username},
                  {"description", input.description}});
  // Takes off the closing brace so that the optional members can be added; it is put back after
  // them.
  body.pop_back();
  if (!input.evidenceBase64.empty()) body += ",\"evidenceBase64\":" + jsonQuote(input.evidenceBase64);
  // Compared as string_view, since comparing the pointers would not compare the text. The index
  // test keeps a report without an open photo from reading outside the album.
  if (std::string_view(type) == "photo" && photoIndex >= 0 && static_cast<size_t>(photoIndex) < album.photos.size())
    body += ",\"photoId\":" + jsonQuote(album.photos[static_cast<size_t>(photoIndex)].id);
  body += "}";
  port_.post(std::string(kApi) + "report", std::move(body), [this](const net::Reply& r) {
    if (r.status == 401) {
      sessionExpired = true;
      closeViewer();
    } else {
      port_.showMessage(r.ok() ? tr(u"Reported") : errorText(r.errorCode()));
    }
  });
}

void ProfileViewer::onUploadClick() {
  const bool uploaded = port_.runUpload();
  // The viewer or the room may have begun to close while the upload ran, so both are checked
  // before a new request.
  if (closed) return;
  if (port_.roomClosing()) {
    closeViewer();
    return;
  }
  if (uploaded) {
    albumState = 0;
    requestAlbum();
  }
}

// ---- native views ----

ViewerNativeView ProfileViewer::nativeView() const {
  ViewerNativeView v;
  // While a page is loading or shown, the default view is returned, which hides the native
  // controls. A caller that falls back must therefore clear both flags before it calls setMode.
  if (pageLoading || pageReady) return v;
  v.profilePanels = mode == 0;
  v.grid = mode == 1;
  v.photoPanel = mode == 2;
  v.infoText = albumState == 3 ? errorText("error-loading-photos")
                               : tr(own ? u"No photos added, add new one." : u"No photos yet");
  v.info = mode == 1 && (albumState == 2 || albumState == 3) && album.photos.empty();
  // On the profile the toggle leads to the photos, so it needs a profile that was read; in the
  // other modes it is the way back.
  v.toggle = mode != 0 || profileOk;
  v.toggleCaption = tr(mode == 0 ? u"Photos" : mode == 1 ? u"Profile" : u"Back");
  v.report = !own && mode != 1;
  v.upload = mode == 1 && own;
  v.setPhoto = v.deletePhoto = mode == 2 && own;
  return v;
}

void ProfileViewer::setMode(int m) {
  mode = m;
  port_.showNative(nativeView());
}

void ProfileViewer::onToggleClick() {
  if (mode == 0) {
    setMode(1);
    // The album is fetched when first looked at, and a failed load is tried again by toggling back
    // to it.
    if (albumState == 0 || albumState == 3) requestAlbum();
  } else {
    setMode(mode == 1 ? 0 : 1);
  }
}

bool ProfileViewer::onKey(ViewerKey key) {
  if (key == ViewerKey::Escape) {
    // Leaving the photo page means loading the profile page again, while the native photo view
    // just changes mode. Anywhere else Escape closes the viewer.
    if (pageReady && photoPage)
      backToAlbum();
    else if (mode == 2)
      setMode(1);
    else
      closeViewer();
    return true;
  }
  const int count = static_cast<int>(album.photos.size());
  if ((key == ViewerKey::Left || key == ViewerKey::Right) && mode == 2 && count >= 2) {
    // Wraps at both ends. With 3 photos, Left from 0 gives (0 + 2) % 3 = 2 and Right from 2 gives
    // 0; adding count first keeps the remainder from being negative.
    openPhoto(key == ViewerKey::Right ? (photoIndex + 1) % count : (photoIndex + count - 1) % count);
    return true;
  }
  return false;
}

// ---- page bridge ----

bool ProfileViewer::loadPage(bool photo) {
  // Nothing has changed when this returns false; the caller must clear the page flags and hide the
  // browser itself. Otherwise the page is not ready until its document reports back.
  if (!port_.hasPage(photo)) return false;
  photoPage = photo;
  pageLoading = true;
  pageReady = false;
  snapshotReady = false;
  // A snapshot message from the page before now carries an old number and is ignored.
  ++pageGeneration;
  port_.showNative(ViewerNativeView{});
  port_.setPage(photo);
  return true;
}

void ProfileViewer::onPageReady(bool ok) {
  if (ok) {
    // A loaded document is not yet taken as ready: it posts a message that returns through
    // onPageMessage. The detail tells which of the two pages was current at this moment.
    port_.runScript(std::string("chrome.webview.postMessage(JSON.stringify({action:'viewerDocumentReady',detail:") +
                    boolText(photoPage) + "}));");
    return;
  }
  pageLoading = false;
  pageReady = false;
  port_.showBrowser(false);
  setMode(mode);
}

std::string ProfileViewer::profileModel() const {
  std::string albumJson = "[";
  // A photo whose picture has not come yet keeps its place with an empty dataUrl, so the index in
  // the page's photoOpen message fits album.photos.
  for (size_t i = 0; i < album.photos.size(); ++i) {
    if (i) albumJson += ",";
    albumJson += "{\"dataUrl\":" + jsonQuote(album.photos[i].dataUrl) + "}";
  }
  albumJson += "]";
  // The fields, stats, social, album and gifts parts are inserted as they are and must already be
  // valid JSON; plain texts go through jsonQuote.
  return "{" + pagePrefix + "\"name\":" + jsonQuote(utf16ToUtf8(user.displayName)) +
         ",\"portrait\":" + jsonQuote(portrait) + ",\"premium\":" + boolText(user.identityKind == "premium") +
         ",\"cover\":" + jsonQuote(portrait) + ",\"message\":" + jsonQuote(message) +
         ",\"statusLine\":" + jsonQuote(statusLine) + ",\"fields\":" + fieldsJson + ",\"stats\":" + statsJson +
         ",\"social\":" + socialJson + ",\"album\":" + albumJson + ",\"own\":" + boolText(own) +
         ",\"page\":" + std::to_string(page) + ",\"gifts\":" + giftsJson + "}";
}

std::string ProfileViewer::photoModel() const {
  const int i = album.indexOf(photoId);
  // The photo may have left the album since it was opened; the model then has an empty picture,
  // caption and date.
  const AlbumPhoto* p = i >= 0 ? &album.photos[static_cast<size_t>(i)] : nullptr;
  return "{" + pagePrefix + "\"dataUrl\":" + jsonQuote(p ? p->dataUrl : "") +
         ",\"caption\":" + jsonQuote(p ? p->caption : "") + ",\"date\":" + jsonQuote(p ? p->createdAt : "") +
         ",\"own\":" + boolText(own) + ",\"commentsAllowed\":" + boolText(commentsAllowed) +
         ",\"comments\":" + commentsJson + ",\"busy\":" + boolText(busy) + ",\"photoId\":" + jsonQuote(photoId) +
         ",\"focusCommentId\":" + jsonQuote(focusCommentId) + ",\"resetDraft\":" + boolText(resetDraft) +
         ",\"capabilities\":{\"deletePhoto\":" + boolText(own) +
         ",\"submitComment\":true,\"legacyFlag\":" + boolText(!own) + "}}";
}

void ProfileViewer::render() {
  // Skipped updates are not lost: the state stays in the members, and the page's ready message
  // renders it.
  if (!pageReady) return;
  if (photoPage) {
    const int i = album.indexOf(photoId);
    // The album may have been reordered by a reload; the native code and reports use the index, so
    // it follows the id.
    if (i >= 0) photoIndex = i;
    port_.runScript("window.ivraImageRender(" + photoModel() + ");");
    // Sent once; a later render would otherwise clear a comment being typed.
    resetDraft = false;
  } else {
    port_.runScript("window.ivraRender(" + profileModel() + ");");
  }
  port_.showNative(ViewerNativeView{});
  if (previewPending) {
    snapshotReady = false;
    // A new number for each render lets only the latest snapshot message count. The script waits
    // for fonts and images, ignoring images that fail to decode, and then for two animation
    // frames, because the first callback runs before its frame is painted.
    ++pageGeneration;
    port_.runScript(
        "Promise.all([document.fonts.ready,...Array.from(document.images).map(img=>img.decode().catch(()=>{}))])"
        ".then(()=>requestAnimationFrame(()=>requestAnimationFrame(()=>chrome.webview.postMessage(JSON.stringify("
        "{action:'viewerSnapshotReady',token:" +
        std::to_string(pageGeneration) + "})))));");
  }
}

void ProfileViewer::onPageMessage(std::string_view text) {
  JsonValue msg;
  if (!parseJson(text, msg) || !msg.isObject()) return;
  const std::string action = stringOf(msg, "action");
  if (action == "openGifts") {
    port_.deferCall([this] { port_.openGifts(); });
  } else if (action == "viewerDocumentReady") {
    const JsonValue* d = msg.find("detail");
    // A ready message from the profile page carries false. If the photo page has been requested
    // meanwhile, photoPage is true and the late message is dropped.
    if (!d || !d->isBool() || d->boolean() != photoPage) return;
    pageLoading = false;
    pageReady = true;
    port_.showBrowser(true);
    render();
  } else if (action == "viewerSnapshotReady") {
    const JsonValue* token = msg.find("token");
    if (pageReady && token && token->isNumber() && jsonNumberToInt(token->number()) == pageGeneration) {
      snapshotReady = true;
      port_.snapshotReady();
    }
  } else if (action == "back") {
    if (photoPage) backToAlbum();
  } else if (action == "deletePhoto") {
    if (photoPage) deletePhoto();
  } else if (action == "legacyFlag") {
    if (photoPage && !own) report("photo");
  } else if (action == "socialOpen") {
    const int i = numberOr(msg, "index", 0);
    // The page sends just an index, and the link opened is the one kept from the profile reply. A
    // missing index counts as 0.
    if (!photoPage && i >= 0 && i < kSocialLinkCount && !socialLinks[static_cast<size_t>(i)].empty())
      port_.openUrl(socialLinks[static_cast<size_t>(i)]);
  } else if (action == "setProfilePhoto") {
    if (photoPage && own && !busy) {
      photoIndex = album.indexOf(photoId);
      setProfilePhoto();
    }
  } else if (action == "uploadPhoto") {
    if (photoPage || !own) return;
    // Runs later than this message, so the viewer and the room are checked before the upload as
    // well as after it. The album and profile are then read again whatever runUpload returned.
    port_.deferCall([this] {
      if (closed || port_.roomClosing()) return;
      port_.runUpload();
      if (closed || port_.roomClosing()) return;
      albumState = 0;
      requestAlbum();
      requestProfile();
    });
  } else if (action == "loadCommentPortrait") {
    const std::string url = stringOf(msg, "url");
    // An address works if the current comments listed it, and once: erase removes it, so a
    // repeated request does nothing until the comments are read again.
    if (!photoPage || portraitUrls.erase(url) == 0) return;
    port_.get(url, true, [this, url](const net::Reply& r) {
      // The user may have gone back to the album during the download, and the profile page is not
      // meant to get this call.
      if (pageReady && photoPage && r.ok())
        port_.runScript("window.ivraCommentPortrait(" + jsonQuote(url) + "," + jsonQuote(imageDataUrl(r.body)) + ");");
    });
  } else if (action == "submitComment") {
    submitComment(msg);
  } else if (action == "deleteComment") {
    deleteComment(msg);
  } else if (action == "page") {
    const int p = numberOr(msg, "page", 0);
    if (photoPage || p < 0 || p > 2) return;
    page = p;
    // As with the native toggle, opening the photos loads the album the first time and retries
    // after an error.
    if (p == 2 && (albumState == 0 || albumState == 3)) requestAlbum();
  } else if (action == "photoOpen") {
    const int i = numberOr(msg, "index", 0);
    if (!photoPage && i >= 0 && static_cast<size_t>(i) < album.photos.size()) openPhoto(i);
  } else if (action == "reportProfile") {
    if (!photoPage) report("user");
  }
}

}  // namespace app
