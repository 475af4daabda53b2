// The profile viewer's state and behaviour, apart from its window: the profile request and
// reply, the album and photo operations, comments and reports, the native mode switch and keys,
// and the bridge to the profile and photo pages (render models, page messages). The window face
// implements ViewerPort; the tests drive the viewer through a fake one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/net_reply.h"
#include "profile/album.h"
#include "profile/social_links.h"
#include "room_state/room_user.h"

namespace app {

// What the native views show for the current mode (all hidden while a page is loading or shown).
struct ViewerNativeView {
  bool profilePanels = false;  // pnlBorder, pnl9, pnlInfo and the social link labels
  bool grid = false;
  bool photoPanel = false;  // the photo panel and its caption
  bool info = false;
  std::u16string infoText;
  bool toggle = false;
  std::u16string toggleCaption;
  bool report = false, upload = false, setPhoto = false, deletePhoto = false;
  bool operator==(const ViewerNativeView&) const = default;
};

struct ReportInput {
  std::string description;  // UTF-8
  std::string evidenceBase64;
};

enum class ViewerKey { Escape, Left, Right, Other };

class ViewerPort {
 public:
  virtual ~ViewerPort() = default;
  using Callback = std::function<void(const net::Reply&)>;
  // Requests carry the viewer's liveness flag: callbacks never run after the viewer closed.
  virtual void get(std::string path, bool raw, Callback done) = 0;
  virtual void post(std::string path, std::string body, Callback done) = 0;
  virtual std::string apiBase() const = 0;
  // Pages: whether the pack has the page, handing it to the browser view, scripts, visibility.
  virtual bool hasPage(bool photo) const = 0;
  virtual void setPage(bool photo) = 0;
  virtual void runScript(std::string script) = 0;
  virtual void showBrowser(bool shown) = 0;
  // Native face.
  virtual void showNative(const ViewerNativeView& view) = 0;
  virtual void showProfileCard() = 0;     // labels, badges, memo and social labels from the viewer
  virtual void showPhoto(int index) = 0;  // the native photo panel, -1 clears it
  virtual void repaintGrid() = 0;
  virtual void pictureArrived(AlbumPhoto& photo, std::string_view body) = 0;  // makes the thumbnail
  virtual void portraitArrived(std::string_view body) = 0;
  virtual void enableButton(int which, bool enabled) = 0;  // 0 set as profile photo, 1 delete
  // Dialogs over the viewer window and the room.
  virtual bool askYesNo(std::u16string text) = 0;
  virtual void showMessage(std::u16string text) = 0;
  virtual std::optional<ReportInput> askReport(std::u16string title) = 0;
  virtual bool runUpload() = 0;  // the own album upload dialog; true when a photo was uploaded
  virtual void openUrl(const std::string& url) = 0;
  virtual void openGifts() = 0;
  virtual void deferCall(std::function<void()> call) = 0;  // later on the UI thread, while alive
  virtual bool roomClosing() const = 0;
  virtual void close() = 0;
  // A picture of the page was asked for and the page is ready for it (previewPending).
  virtual void snapshotReady() {}
  // The album or the open photo's comments were applied (test logs and automation).
  virtual void albumArrived() {}
  virtual void commentsArrived() {}
};

class ProfileViewer {
 public:
  ProfileViewer(ViewerPort& port, RoomUser user, int firstPage, std::string ownSessionId, std::string pendingPhotoId,
                std::string focusCommentId, bool arabic, std::string accent);

  // Loads the page, sets the native mode and sends the first requests.
  void start();

  // Requests and replies.
  void requestProfile();
  void onProfileReply(const net::Reply& reply);
  void requestAlbum();
  void onAlbumReply(const net::Reply& reply);
  void downloadPictures();
  void onPictureReply(const std::string& id, const net::Reply& reply);
  void requestComments();
  void onCommentsReply(const std::string& requestedId, const net::Reply& reply);

  // Operations.
  void openPhoto(int index);
  void backToAlbum();
  void setMode(int mode);
  void onToggleClick();
  bool onKey(ViewerKey key);
  void setProfilePhoto();
  void deletePhoto();
  void report(const char* type);
  void onUploadClick();
  void submitComment(const JsonValue& message);
  void deleteComment(const JsonValue& message);

  // The page bridge.
  bool loadPage(bool photo);
  void onPageReady(bool ok);
  void onPageMessage(std::string_view text);
  void render();
  std::string profileModel() const;
  std::string photoModel() const;
  ViewerNativeView nativeView() const;

  // State (read by the window face and the tests).
  RoomUser user;
  std::string ownSessionId;
  bool own = false;
  int mode = 0;
  int page = 0;
  int firstPage = 0;
  int albumState = 0;
  Album album;
  int photoIndex = -1;
  std::string photoId;
  std::string pendingPhotoId;
  std::string focusCommentId;
  bool photoOnly = false;
  bool autoOpened = false;
  bool pageLoading = false, pageReady = false, photoPage = false;
  int pageGeneration = 0;
  bool profileLoaded = false, profileOk = false;
  std::string fieldsJson = "{}", statsJson = "{}", socialJson = "[]", giftsJson = "[]";
  std::string message, statusLine, portrait;
  std::array<std::string, kSocialLinkCount> socialLinks;
  std::array<std::u16string, 7> labels;  // Label1..Label7
  std::array<std::u16string, 4> badges;  // views, presence, talk, bans
  std::u16string memo;                   // mmoABT
  std::string commentsJson = "[]";
  bool commentsAllowed = false, busy = false, resetDraft = false;
  std::set<std::string> portraitUrls;
  int pending = 0;
  bool sessionExpired = false;
  std::string closeError;
  bool previewPending = false, snapshotReady = false;
  std::string pagePrefix;
  bool closed = false;

 private:
  void closeViewer();
  void onCommentReply(bool post, const net::Reply& reply);
  void sendReport(const char* type, const ReportInput& input);

  ViewerPort& port_;
};

// The comment portrait prefix: https, the service's API host, "/uploads/".
std::string commentPortraitPrefix();

// The pack entry of the viewer's page: the photo page or the profile page (one document, two names).
const char* viewerPageEntry(bool photo);

// The page accent "#RRGGBB" (colours 0x00BBGGRR): the room's desktop-theme accent while a theme is
// applied, else the room form's own colour.
std::string viewerAccent(bool themeApplied, uint32_t themeAccent, uint32_t formColour);

// Client size of the viewer for a work area and screen height.
std::pair<int, int> viewerClientSize(int workWidth, int workHeight, int screenHeight);

// At most one viewer per owner window: a claim fails while another viewer of that owner is open,
// before the new one sends anything.
class ViewerOwnerClaim {
 public:
  explicit ViewerOwnerClaim(const void* owner);
  ~ViewerOwnerClaim();
  ViewerOwnerClaim(const ViewerOwnerClaim&) = delete;
  ViewerOwnerClaim& operator=(const ViewerOwnerClaim&) = delete;
  bool held() const { return held_; }

 private:
  const void* owner_;
  bool held_;
};

}  // namespace app
