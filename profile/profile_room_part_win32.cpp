#include "profile/profile_room_part_win32.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/net_client.h"
#include "core/net_request.h"
#include "core/settings.h"
#include "profile/album_upload_win32.h"
#include "profile/name_background_win32.h"
#include "profile/own_profile_dialog_win32.h"
#include "profile/private_state.h"
#include "profile/profile_cache.h"
#include "profile/profile_card.h"
#include "profile/profile_viewer_win32.h"
#include "resources/language.h"
#include "room_state/room_user.h"
#include "room_window/room_win32.h"

namespace app {
namespace {

std::string environment(const wchar_t* name) {
  wchar_t buf[512];
  const DWORD n = GetEnvironmentVariableW(name, buf, 512);
  return n > 0 && n < 512 ? wideToUtf8(std::wstring(buf, n)) : std::string();
}

class ProfileRoomPart final : public RoomFeatures {
 public:
  explicit ProfileRoomPart(RoomWin& room) : room_(room) { startViewHook(); }
  ~ProfileRoomPart() override {
    *alive_ = false;
    dropOwnProfileCache(room_);
  }

  // The own profile kept for the own-profile dialog, so that its card opens without waiting: asked
  // when the room's state says so, unless a reply is kept or a save holds the ask back.
  bool prefetchOwnProfile(const std::string& path) override {
    ProfileCache& cache = ownProfileCache(room_);
    if (!cache.prefetchDue(uint64_t(ivra::steadyMs()))) {
      room_.model.ownProfileDone(cache.storedAt() != 0);
      return true;
    }
    net::RequestOptions o;
    o.extraHeaders = profileHeaders(room_.session.sessionId, room_.session.privateMediaAuthToken.view());
    RoomWin& room = room_;
    net::httpRequest(
        "GET", path, "", o,
        [&room](const net::Reply& r) {
          const JsonValue* profile = r.ok() && r.jsonOk ? r.json.find("profile") : nullptr;
          const bool kept = profile && profile->isObject();
          if (kept) ownProfileCache(room).store(std::make_shared<const net::Reply>(r), uint64_t(ivra::steadyMs()));
          room.model.ownProfileDone(kept);
        },
        alive_);
    secureWipe(o.extraHeaders);
    return true;
  }

  bool openProfileViewer(const RoomUser& user) override {
    RoomWin& room = room_;
    RoomUser copy = user;
    // After the menu has closed, so the viewer's modal loop does not run inside the menu's.
    room.deferCall([&room, copy] { showUserProfile(room, copy, 0, nullptr); });
    return true;
  }

  // The test hook's profile, once its user is listed.
  void onStateReply() override {
    if (pendingView_.empty() || room_.port().closing()) return;
    openTestView();
  }

  // A comment on the own photo, or a reply to the own comment: a notice that opens the photo's
  // owner's album on that photo and comment.
  void onProfilePhotoComment(const JsonValue& e) override {
    const bool reply = e.getString("type") == "profilePhotoReply";
    const bool arabic = uiLanguage == 1;
    RoomUser owner;
    owner.id = reply ? e.getString("ownerUserId") : room_.session.sessionId;
    if (const RoomUser* known = room_.port().findUser(owner.id)) {
      owner = *known;
    } else {
      owner.username = reply ? e.getString("ownerUsername") : room_.session.username;
      owner.displayName = utf8ToUtf16(owner.username);
    }
    RoomNotice notice;
    if (reply)
      notice.text = arabic ? u"\u062A\u0645 \u0627\u0644\u0631\u062F \u0639\u0644\u0649 \u062A\u0639\u0644\u064A\u0642\u0643\u060C \u0627\u0636\u063A\u0637 \u0644\u0631\u0624\u064A\u0629 \u0627\u0644\u0631\u062F"
                           : u"Someone replied to your comment. Tap to view the reply.";
    else
      notice.text = arabic ? u"\u0647\u0646\u0627\u0643 \u062A\u0639\u0644\u064A\u0642 \u0639\u0644\u0649 \u0635\u0648\u0631\u062A\u0643\u060C \u0627\u0636\u063A\u0637 \u0644\u0631\u0624\u064A\u0629 \u0627\u0644\u062A\u0639\u0644\u064A\u0642"
                           : u"There is a comment on your photo. Open the comment.";
    RoomWin& room = room_;
    const std::string photo = e.getString("photoId"), comment = e.getString("commentId");
    notice.onOpen = [&room, owner, photo, comment] {
      room.deferCall([&room, owner, photo, comment] { showUserProfile(room, owner, 2, nullptr, photo, comment); });
    };
    room_.port().pushNotice(std::move(notice));
  }

  // A test run's previews: the album upload and the profile viewer of a user at a page.
  bool openPreviewDialog(const std::string& page, const RoomUser* user, int value) override {
    if (page == "upload") {
      showMyAlbum(room_, nullptr);
      return true;
    }
    if ((page == "photos" || page == "userprofile" || page == "photo") && user) {
      showUserProfile(room_, *user, value, nullptr);
      return true;
    }
    return false;
  }

  // Mode 0 is the room's Me window, 1 the profile card, 2 the password, 3 the permissions.
  bool openOwnProfile(int mode) override {
    showOwnProfile(room_, mode);
    return true;
  }

  // The dialog previews of the profiles: "namebg" is the name-background picker on the style
  // of IVRA_NAMEBG_STYLE (37 when unset).
  bool previewDialogPage(const std::string& page) override {
    if (page != "namebg") return false;
    const std::string given = environment(L"IVRA_NAMEBG_STYLE");
    int style = given.empty() ? 37 : std::atoi(given.c_str());
    pickNameBackground(room_, nullptr, style);
    return true;
  }

  // The session's private conversations and whether it takes private messages; the reply is not read.
  void postPrivateState() override {
    const Session& s = room_.session;
    if (room_.port().ended() || s.sessionId.empty()) return;
    std::vector<std::string> keys;
    for (const auto& tab : room_.model.privateTabs)
      if (tab) keys.push_back(tab->key);
    std::string body = privateStateBody(s.sessionId, room_.settings.rejectPrivate, keys, s.privateMediaAuthToken.view(),
                                        settings.rejectWarnings);
    net::postJson(
        kPrivateStatePath, body, [](const net::Reply&) {}, room_.alive);
    secureWipe(body);
  }

 private:
  // Test hooks, only against a local test server: 4 s after the room is entered, with
  // IVRA_ALBUM_TEST_UPLOAD, the album upload dialog; with IVRA_PROFILE_VIEW the profile of that
  // user (the own name, or IVRA_PROFILE_VIEW_PAGE=1, opens the album), after
  // IVRA_PROFILE_VIEW_DELAY_MS (4000) ms, or once the user is listed when that is later.
  void startViewHook() {
    const std::string name = environment(L"IVRA_PROFILE_VIEW");
    const bool upload = !environment(L"IVRA_ALBUM_TEST_UPLOAD").empty();
    if ((name.empty() && !upload) || !net::baseIsLoopback()) return;
    const int delay = std::clamp(std::atoi(environment(L"IVRA_PROFILE_VIEW_DELAY_MS").c_str()), 0, 600000);
    const int page = std::clamp(std::atoi(environment(L"IVRA_PROFILE_VIEW_PAGE").c_str()), 0, 1);
    std::weak_ptr<bool> alive = room_.alive;
    RoomWin* room = &room_;
    auto later = [alive](int ms, std::function<void()> call) {
      std::thread([alive, ms, call = std::move(call)] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        net::postToUi([alive, call] {
          auto flag = alive.lock();
          if (flag && *flag) call();
        });
      }).detach();
    };
    // IVRA_ALBUM_TEST_UPLOAD: the upload dialog, which loads and sends the test file.
    if (upload) later(4000, [room] { showMyAlbum(*room, nullptr); });
    if (!name.empty()) {
      viewPage_ = page;
      std::weak_ptr<bool> part = alive_;
      later(delay > 0 ? delay : 4000, [this, part, name] {
        auto flag = part.lock();
        if (!flag || !*flag) return;
        pendingView_ = name;
        openTestView();
      });
    }
  }
  // Opens the test hook's profile when its user is in the list; otherwise the next state reply
  // tries again.
  void openTestView() {
    for (const RoomUser& u : room_.model.users)
      if (u.username == pendingView_) {
        pendingView_.clear();
        const bool own = u.id == room_.session.sessionId;
        showUserProfile(room_, u, own ? 1 : viewPage_, nullptr);
        return;
      }
  }

  RoomWin& room_;
  net::AliveFlag alive_ = std::make_shared<bool>(true);  // false once the part is gone
  std::string pendingView_;
  int viewPage_ = 0;
};

}  // namespace

std::unique_ptr<RoomFeatures> makeProfileRoomPart(RoomWin& room) { return std::make_unique<ProfileRoomPart>(room); }

}  // namespace app
