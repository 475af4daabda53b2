/*
 * Shows a user's profile and photo album in a modal window over the room. showUserProfile loads
 * the form, creates a window object and a viewer that refer to each other, joins them with bind,
 * starts the viewer and blocks until something ends the modal loop. Meanwhile the viewer calls the
 * window to send requests, run page scripts and update native controls, while clicks, keys and
 * page messages travel back to the viewer. Both work on the viewer's album, whose bitmaps the
 * native photo panel only borrows. A shared liveness flag, expired right after the loop, cuts off
 * replies and deferred calls that come too late.
 */
#include "profile/profile_viewer_win32.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "base/text.h"
#include "base/text_win32.h"
#include "core/display_texts.h"
#include "core/error_texts.h"
#include "core/net_client.h"
#include "core/net_request.h"
#include "graphics/bitmap.h"
#include "profile/album_upload_win32.h"
#include "profile/photo_grid_win32.h"
#include "profile/profile_viewer.h"
#include "resources/asset_pack.h"
#include "resources/language.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/room_win32.h"
#include "shell/dialogs.h"
#include "shell/html_view.h"
#include "toolkit/buttons.h"
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/native_controls.h"
#include "toolkit/panels.h"

namespace app {
namespace {

// The album buttons the viewer adds to the button bar, in ViewerNativeView order.
enum Button { kToggle, kReport, kUpload, kSetPhoto, kDelete, kButtonCount };

// The order is construct, bind, then start the viewer: several overrides read viewer_ without a
// null check. Controls looked up by name may be absent from the form, so their uses are guarded.
class ViewerWindow final : public ViewerPort {
 public:
  ViewerWindow(RoomWin& room, vcl::Form& form) : room_(room), form_(form) {}
  ~ViewerWindow() override {
    // Images hold plain bitmap pointers, so they are cleared before the portrait is deleted. The
    // form is still alive at this point because showUserProfile declares it before this object.
    if (ppic_) ppic_->picture = nullptr;
    if (photoImage_) photoImage_->picture = nullptr;
    if (portrait_) vcl::deleteBitmap(portrait_);
  }

  void bind(ProfileViewer& viewer, int clientWidth, int clientHeight) {
    viewer_ = &viewer;
    ppic_ = form_.findImage("ppic");
    btnbar_ = form_.findByName("btnbar");
    // The native album: the grid, the single photo with its caption, and the info text.
    grid_ = UpGrid::create(&form_);
    // The grid reads the viewer's own photo vector through this pointer, so the viewer must tell
    // it about a new list through repaintGrid.
    grid_->photos = &viewer.album.photos;
    grid_->onItemClick = [this](int index) { viewer_->openPhoto(index); };
    grid_->setVisible(false);
    photoPanel_ = vcl::addPanel(&form_, 8, 29, 512, 480);
    photoPanel_->Color = vcl::rgb(30, 30, 30);
    photoPanel_->ParentColor = false;
    photoPanel_->setVisible(false);
    photoImage_ = vcl::addImage(photoPanel_, 0, 0, 512, 480);
    photoImage_->Center = true;
    caption_ = addTextLabel(8, 513, 512, 36, -12, vcl::rgb(34, 34, 34));
    caption_->WordWrap = true;
    info_ = addTextLabel(8, 229, 512, 40, -13, vcl::rgb(120, 120, 120));
    info_->WordWrap = true;
    // The browser view covers the same area as the native controls: 8 pixels free on each side, 29
    // above and 43 below (72 - 29), where the button bar stays usable. The anchors keep these
    // margins when the form is resized.
    view_ = vcl::addHtmlView(&form_, 8, 29, clientWidth - 16, clientHeight - 72);
    view_->Anchors = vcl::Anchor::Left | vcl::Anchor::Top | vcl::Anchor::Right | vcl::Anchor::Bottom;
    view_->setVisible(false);
    view_->onReady = [this](bool ok) {
      if (roomTestLogActive())
        roomTestLog("profile-timing browser-ready " + std::to_string(ivra::steadyMs() - openedAt));
      viewer_->onPageReady(ok);
    };
    // The paint probe sent by runScript comes back on the same channel as the page's messages. It
    // is picked out here so that the viewer never sees it.
    view_->onWebMessage = [this](const std::string& m) {
      if (m == kPaintedProbe) return onPainted();
      viewer_->onPageMessage(m);
    };
    // Keys pressed inside the browser view and keys pressed on the form end in the same onKey, so
    // Escape and the arrows act alike in both.
    view_->onKey = [this](int key) { return onKey(key); };
    if (btnbar_) {
      // The rows must stay in the order of enum Button, which indexes them. Upload and Set as
      // profile photo both start at x 10, so they would overlap if a view showed both.
      static const struct {
        const char16_t* caption;
        int left, width;
      } specs[kButtonCount] = {{u"Photos", 335, 90},
                               {u"Report", 257, 72},
                               {u"Upload photo", 10, 130},
                               {u"Set as profile photo", 10, 170},
                               {u"Delete", 188, 72}};
      for (int i = 0; i < kButtonCount; ++i) {
        vcl::GlossyBtn* b = vcl::addGlossyBtn(btnbar_, specs[i].left, 7, specs[i].width, 30);
        styleButton(b, tr(specs[i].caption));
        b->setVisible(false);
        buttons_[i] = b;
      }
      buttons_[kToggle]->onClick = [this](vcl::Ctl*) { viewer_->onToggleClick(); };
      // The mode is read at the moment of the click: mode 2 reports the photo, any other mode
      // reports the user.
      buttons_[kReport]->onClick = [this](vcl::Ctl*) { viewer_->report(viewer_->mode == 2 ? "photo" : "user"); };
      buttons_[kUpload]->onClick = [this](vcl::Ctl*) { viewer_->onUploadClick(); };
      buttons_[kSetPhoto]->onClick = [this](vcl::Ctl*) { viewer_->setProfilePhoto(); };
      buttons_[kDelete]->onClick = [this](vcl::Ctl*) { viewer_->deletePhoto(); };
    }
  }

  bool onKey(int key) {
    if (!viewer_) return false;
    return viewer_->onKey(key == VK_ESCAPE  ? ViewerKey::Escape
                          : key == VK_LEFT  ? ViewerKey::Left
                          : key == VK_RIGHT ? ViewerKey::Right
                                            : ViewerKey::Other);
  }

  void get(std::string path, bool raw, Callback done) override {
    net::RequestOptions o;
    o.rawBody = raw;
    // The flag goes along with the request so that a reply arriving after the viewer has closed
    // does not reach the callback, which would touch destroyed objects.
    net::httpRequest("GET", path, "", o, std::move(done), alive);
  }
  void post(std::string path, std::string body, Callback done) override {
    net::postJson(path, body, std::move(done), alive);
  }
  std::string apiBase() const override { return net::baseUrl(); }

  bool hasPage(bool photo) const override {
    size_t size = 0;
    // An entry that exists but holds zero bytes counts as no page.
    return vcl::findAsset(viewerPageEntry(photo), &size) && size > 0;
  }
  void setPage(bool photo) override {
    size_t size = 0;
    const uint8_t* bytes = vcl::findAsset(viewerPageEntry(photo), &size);
    if (bytes && view_) view_->setPage(std::string(reinterpret_cast<const char*>(bytes), size));
  }
  void runScript(std::string script) override {
    if (!view_) return;
    view_->runScript(script);
    // Timings for the room log: the first profile render with data, and the album once complete.
    if (!roomTestLogActive() || viewer_->photoPage) return;
    // The album is complete when its list is in state 2, nothing is downloading and each photo is
    // either finished or has no URL. With two finished photos and one without a URL this is true.
    // It is also true for an empty list, which is why the probe condition below tests for photos
    // separately.
    const bool albumDone = viewer_->albumState == 2 && viewer_->album.inFlight() == 0 &&
                           std::all_of(viewer_->album.photos.begin(), viewer_->album.photos.end(),
                                       [](const AlbumPhoto& p) { return p.finished || p.mediaUrl.empty(); });
    if ((viewer_->profileLoaded && !paintedLogged_) || (albumDone && !albumLogged_ && !viewer_->album.photos.empty())) {
      // Remembered for onPainted, because the answer to the probe arrives later, as a page
      // message.
      probeAlbum_ = albumDone && !albumLogged_;
      // The first animation callback runs before the coming paint and the second one a frame
      // later, so the message is posted once the new content has had a frame to be painted. The
      // call goes straight to the view, not through this method, so a probe cannot trigger another
      // probe.
      view_->runScript(std::string("requestAnimationFrame(()=>requestAnimationFrame(()=>chrome.webview.postMessage('") +
                       kPaintedProbe + "')));");
    }
  }
  void onPainted() {
    // Several probes can be under way at once, since the logged flags are set only here. The flags
    // keep each timing to one log line, and a single probe may answer for both.
    const long long ms = ivra::steadyMs() - openedAt;
    if (viewer_->profileLoaded && !paintedLogged_) {
      paintedLogged_ = true;
      roomTestLog("profile-timing first-page " + std::to_string(ms));
    }
    if (probeAlbum_ && !albumLogged_) {
      albumLogged_ = true;
      roomTestLog("profile-timing album-complete " + std::to_string(viewer_->album.photos.size()) + " " +
                  std::to_string(ms));
    }
  }
  long long openedAt = 0;
  void showBrowser(bool shown) override {
    if (view_) view_->setVisible(shown);
  }

  // The label starts hidden and showNative decides when it appears. AutoSize is off so that the
  // text is centred and wrapped within the given rectangle. A negative font height is the
  // character height in pixels, without the internal leading.
  vcl::Label* addTextLabel(int left, int top, int width, int height, int fontHeight, vcl::Color color) {
    vcl::Label* l = vcl::addLabel(&form_, left, top, width, height);
    l->ownFont = true;
    l->Font.name = u"Tahoma";
    l->Font.height = fontHeight;
    l->Font.color = color;
    l->Alignment = vcl::TextAlignment::Center;
    l->AutoSize = false;
    l->Transparent = true;
    l->setVisible(false);
    return l;
  }

  void showNative(const ViewerNativeView& v) override {
    if (grid_) grid_->setVisible(v.grid);
    if (photoPanel_) photoPanel_->setVisible(v.photoPanel);
    if (caption_) caption_->setVisible(v.photoPanel);
    if (info_) {
      info_->setCaption(v.infoText);
      info_->setVisible(v.info);
    }
    for (const char* name : {"pnlBorder", "pnl9", "pnlInfo"})
      if (vcl::Ctl* c = form_.findByName(name)) c->setVisible(v.profilePanels);
    // This list is empty until showProfileCard has created the labels.
    for (vcl::Ctl* label : socialLabels_) label->setVisible(v.profilePanels);
    // bind creates all the buttons or none, so testing one pointer covers the rest.
    if (!buttons_[kToggle]) return;
    buttons_[kToggle]->setVisible(v.toggle);
    if (v.toggle) buttons_[kToggle]->setCaption(v.toggleCaption);
    buttons_[kReport]->setVisible(v.report);
    buttons_[kUpload]->setVisible(v.upload);
    buttons_[kSetPhoto]->setVisible(v.setPhoto);
    buttons_[kDelete]->setVisible(v.deletePhoto);
  }

  void showProfileCard() override {
    showProfileLine();
    // The test hook needs a photo to open, so the album is requested here if nothing has asked for
    // it yet. albumArrived then opens the first photo.
    if (openFirstPhoto && viewer_->albumState == 0) viewer_->requestAlbum();
    // The array counts from 0 and the control names from 1: labels[0] goes to Label1, labels[6] to
    // Label7. A control the form lacks is skipped.
    for (int i = 0; i < 7; ++i)
      if (vcl::Label* l = form_.findLabel("Label" + std::to_string(i + 1))) l->setCaption(viewer_->labels[size_t(i)]);
    static const char* const badges[] = {"lblViews", "lblDuration", "lblTalkTime", "lblBans"};
    for (int i = 0; i < 4; ++i)
      if (vcl::Ctl* b = form_.findByName(badges[i])) b->setCaption(viewer_->badges[size_t(i)]);
    if (vcl::Edit* memo = form_.findEdit("mmoABT")) memo->setText(viewer_->memo);
    // The social link labels, once, for the links that open.
    if (socialLabelsMade_ || !btnbar_) return;
    // Set before the links are looked at, so later calls add no labels, even if this one found no
    // link.
    socialLabelsMade_ = true;
    int x = 10;
    for (int i = 0; i < kSocialLinkCount; ++i) {
      const std::string url = viewer_->socialLinks[size_t(i)];
      if (url.empty()) continue;
      const std::u16string caption = utf8ToUtf16(socialServiceName(i));
      // The width is estimated at 7 pixels per character. A caption of 8 characters gives 56, so
      // its label is 58 wide and the next one starts 72 further on, at 82 after a first label at
      // 10.
      const int width = int(caption.size()) * 7;
      vcl::Label* l = vcl::addLabel(btnbar_, x, 9, width + 2, 16);
      l->ownFont = true;
      l->Font.name = u"Tahoma";
      l->Font.height = -11;
      l->Font.color = vcl::rgb(0, 70, 200);
      l->Font.underline = true;
      l->Transparent = true;
      l->Cursor = -21;
      l->Hint = utf8ToUtf16(url);
      l->ShowHint = true;
      l->setCaption(caption);
      // The handler holds its own copy of the URL, so a click opens the link as it was when the
      // label was made.
      l->onClick = [this, url](vcl::Ctl*) { openUrl(url); };
      socialLabels_.push_back(l);
      x += width + 16;
    }
  }

  void showPhoto(int index) override {
    if (!photoImage_) return;
    const auto& photos = viewer_->album.photos;
    // An index of -1 or one past the end gives no photo, which clears both the picture and the
    // caption.
    const AlbumPhoto* p = index >= 0 && size_t(index) < photos.size() ? &photos[size_t(index)] : nullptr;
    // A photo whose picture has not arrived has no thumbnail. The cast then yields null, and the
    // panel stays empty under the photo's caption.
    const auto* thumb = p ? dynamic_cast<const BitmapThumb*>(p->thumbnail.get()) : nullptr;
    photoImage_->picture = thumb ? thumb->bitmap : nullptr;
    photoImage_->invalidate();
    if (caption_) caption_->setCaption(p ? utf8ToUtf16Repaired(p->caption) : std::u16string());
  }
  void repaintGrid() override {
    if (!grid_) return;
    // A new album list may have dropped the thumbnail the photo panel showed.
    if (photoImage_ && viewer_->photoIndex < 0) photoImage_->picture = nullptr;
    grid_->albumChanged();
  }
  void pictureArrived(AlbumPhoto& photo, std::string_view body) override {
    vcl::Bitmap* b = vcl::decodeImage(reinterpret_cast<const uint8_t*>(body.data()), body.size(), false, kGridTile);
    // Data that cannot be decoded leaves the photo with whatever thumbnail it had.
    if (!b) return;
    // Storing the new thumbnail destroys the old one, which the panel may be showing, so the panel
    // lets go of it first. It stays empty until showPhoto runs again.
    if (photoImage_ && viewer_->album.indexOf(photo.id) == viewer_->photoIndex) photoImage_->picture = nullptr;
    photo.thumbnail = std::make_unique<BitmapThumb>(b);
  }
  void portraitArrived(std::string_view body) override {
    if (!ppic_) return;
    vcl::Bitmap* b = vcl::decodeImage(reinterpret_cast<const uint8_t*>(body.data()), body.size(), false, 160);
    if (!b) return;
    // The image is switched to the new bitmap before the old portrait is deleted, so it never
    // points at freed memory. On the first portrait portrait_ is still null, and the pack's avatar
    // picture that was showing is not deleted.
    ppic_->picture = b;
    if (portrait_) vcl::deleteBitmap(portrait_);
    portrait_ = b;
    ppic_->invalidate();
  }
  void enableButton(int which, bool enabled) override {
    // Zero selects the set-photo button and any other value the delete button. The pointer is null
    // when the form has no button bar.
    vcl::Ctl* b = buttons_[which == 0 ? kSetPhoto : kDelete];
    if (b) b->setEnabled(enabled);
  }

  bool askYesNo(std::u16string text) override { return room_.port().askYesNo(text); }
  void showMessage(std::u16string text) override { room_.showMessage(text, {}, form_.hwnd); }
  std::optional<ReportInput> askReport(std::u16string title) override {
    std::u16string text;
    // The lambda turns the box's answer into the modal result, 1 for confirmed and 0 for
    // cancelled, and the text is filled in through the captured reference.
    const bool given =
        room_.runModal([&] { return vcl::inputBox(form_.hwnd, title, tr(u"Description"), text) ? 1 : 0; }) == 1;
    // The room may have begun to close while the box was open, and then the report is dropped as
    // if cancelled. A confirmed but empty description is still returned.
    if (!given || room_.loop.closing) return std::nullopt;
    return ReportInput{utf16ToUtf8(text), ""};
  }
  bool runUpload() override { return showMyAlbum(room_, form_.hwnd); }
  void openUrl(const std::string& url) override {
    ShellExecuteW(form_.hwnd, L"open", utf8ToWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  void openGifts() override { room_.features.openSocial("wallet", "", ""); }
  void deferCall(std::function<void()> call) override {
    // The deferred call carries its own copy of the shared flag, so it can test it even after this
    // window is destroyed. Reading the member at that time would be too late.
    net::AliveFlag flag = alive;
    room_.deferCall([flag, call = std::move(call)] {
      if (flag && *flag) call();
    });
  }
  bool roomClosing() const override { return room_.port().closing() || room_.port().ended(); }
  // Ends the modal loop in showUserProfile, which then does the cleanup. Nothing is destroyed
  // during this call.
  void close() override { form_.endModal(0); }
  // The test hook's picture: taken once nothing is in flight any more, then the viewer closes.
  void snapshotReady() override {
    // This can be called repeatedly while requests are running. Calls made with requests pending
    // do nothing, and captured_ lets just one picture be taken.
    if (snapshotPath.empty() || captured_ || viewer_->pending > 0 || !view_) return;
    captured_ = true;
    net::AliveFlag flag = alive;
    // The viewer closes whether or not the capture succeeded, so a failed picture does not leave
    // the run waiting.
    view_->capturePng(snapshotPath, [this, flag](bool) {
      if (flag && *flag) form_.endModal(0);
    });
  }

  std::u16string snapshotPath;

  // Test hooks, only against a local test server: the room log gets what the viewer shows, and a
  // comment text (IVRA_PROFILE_COMMENT) is posted once on the first photo.
  std::string autoComment;
  bool openFirstPhoto = false;  // IVRA_PROFILE_OPEN_PHOTO, or a comment to post
  bool commented_ = false;
  void showProfileLine() {
    if (!roomTestLogActive()) return;
    roomTestLog("profile-viewer " + viewer_->user.username + " realName=" + utf16ToUtf8(viewer_->labels[0]) +
                " album=" + std::to_string(viewer_->album.photos.size()));
  }
  void albumArrived() override {
    showProfileLine();
    // Opens a photo only when none is open, so a reloaded album does not replace the one being
    // viewed.
    if (openFirstPhoto && viewer_->photoIndex < 0 && !viewer_->album.photos.empty()) viewer_->openPhoto(0);
  }
  void commentsArrived() override {
    if (roomTestLogActive()) {
      JsonValue list;
      std::string texts;
      // The texts are joined with a bar: "hi" and "ok" are logged as hi|ok. If the JSON cannot be
      // parsed, the line is still written, with no texts.
      if (parseJson(viewer_->commentsJson, list))
        for (const JsonValue& c : list.items()) texts += (texts.empty() ? "" : "|") + c.getString("text");
      roomTestLog("profile-comments " + viewer_->photoId + " " + texts);
    }
    if (autoComment.empty() || commented_ || !viewer_->commentsAllowed) return;
    // Set before submitting, so that comments arriving again after the post do not post the text a
    // second time.
    commented_ = true;
    JsonValue msg = JsonValue::makeObject();
    msg.addMember("text", JsonValue::makeString(autoComment));
    // The real value is put back right after the call, because other code, such as runScript, also
    // decides by this flag.
    const bool page = viewer_->photoPage;
    viewer_->photoPage = true;  // the comment goes the page's way also on the native view
    viewer_->submitComment(msg);
    viewer_->photoPage = page;
  }

  // Requests and deferred calls hold copies of this pointer. showUserProfile expires the flag once
  // the modal loop ends, while the window and viewer still exist.
  net::AliveFlag alive = std::make_shared<bool>(true);

 private:
  static void styleButton(vcl::GlossyBtn* b, const std::u16string& caption) {
    b->Color = 0x00696F20;
    b->ColorFrame = 0x00404410;
    b->ColorDown = 0x00484C14;
    b->Flat = false;
    b->Glossy = false;
    b->ShadowStyle = vcl::ShadowStyle::None;
    b->TextAlign = vcl::TextAlignment::Center;
    b->ownFont = true;
    b->Font.name = u"Tahoma";
    b->Font.height = -12;
    b->Font.color = vcl::rgb(255, 255, 255);
    b->solidFace = true;
    b->setCaption(caption);
  }

  RoomWin& room_;
  vcl::Form& form_;
  ProfileViewer* viewer_ = nullptr;
  // The control pointers from here on are not owned: the controls are found on, or added to, the
  // form or one of its children.
  app::HtmlView* view_ = nullptr;
  UpGrid* grid_ = nullptr;
  vcl::Panel* photoPanel_ = nullptr;
  vcl::Image* photoImage_ = nullptr;
  vcl::Label *caption_ = nullptr, *info_ = nullptr;
  vcl::Image* ppic_ = nullptr;
  vcl::Ctl* btnbar_ = nullptr;
  vcl::Bitmap* portrait_ = nullptr;  // owned
  vcl::GlossyBtn* buttons_[kButtonCount] = {};
  std::vector<vcl::Ctl*> socialLabels_;
  bool socialLabelsMade_ = false;
  bool captured_ = false;
  bool paintedLogged_ = false, albumLogged_ = false, probeAlbum_ = false;
  static constexpr const char* kPaintedProbe = "ivra-viewer-painted";
};

// The open viewers' windows by owner, to bring one to the front.
std::vector<std::pair<HWND, HWND>>& openViewerWindows() {
  static std::vector<std::pair<HWND, HWND>> windows;  // owner, viewer; UI thread only
  return windows;
}

}  // namespace

void showUserProfile(RoomWin& room, RoomUser user, int firstPage, HWND owner, std::string pendingPhotoId,
                     std::string focusCommentId) {
  // Nothing is shown for a room that is closing or has ended, for a user without an id, or before
  // the room has its form.
  if (room.port().closing() || room.port().ended() || user.id.empty() || !room.form) return;
  if (!owner) owner = room.form->hwnd;
  // At most one viewer per owner: checked before anything is sent.
  ViewerOwnerClaim claim(owner);
  // A second request for the same owner brings the open viewer forward instead. The claim is
  // declared before the form, window and viewer, so it is given up only after they are destroyed.
  if (!claim.held()) {
    for (const auto& [o, w] : openViewerWindows())
      if (o == owner && IsWindow(w)) SetForegroundWindow(w);
    return;
  }
  vcl::Form form;
  if (!form.loadFromPack("TFRMUSERPROFILE", owner)) return;
  hookPreviewPage(form, true);  // a dialog preview run pictures it once shown
  // Used as the work area if the monitor query fails.
  RECT work{0, 0, 1024, 768};
  // The first member is the structure's size, which GetMonitorInfoW requires to be set.
  MONITORINFO mi{sizeof mi};
  if (GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &mi)) work = mi.rcWork;
  const auto [w, h] = viewerClientSize(work.right - work.left, work.bottom - work.top, GetSystemMetrics(SM_CYSCREEN));
  form.setClientSize(w, h);
  bindDialogTitleBar(&form, "Image2", "Image7");
  for (const char* name : {"imgBack", "WB", "pnlLoading", "Button1"})
    if (vcl::Ctl* c = form.findByName(name)) c->setVisible(false);
  if (vcl::Ctl* c = form.findByName("pnlBorder")) c->setBounds(181, 41, c->width(), c->height());
  if (vcl::Ctl* c = form.findByName("pnl9")) c->setBounds(51, 212, c->width(), c->height());
  if (vcl::Ctl* c = form.findByName("pnlInfo")) c->setBounds(51, 241, c->width(), c->height());
  if (vcl::Ctl* c = form.findByName("lblUN")) c->setCaption(user.displayName);
  if (vcl::Label* t = form.findLabel("lblTitle")) t->setCaption(user.displayName);
  if (vcl::Image* p = form.findImage("ppic")) {
    p->Center = true;
    p->Stretch = p->Proportional = false;
    // The avatar number is forced into 0 to 44 to name a picture: 50 gives U44 and -1 gives U0. It
    // shows until portraitArrived puts a downloaded portrait in its place.
    p->picture = vcl::getPackBitmap("U" + std::to_string(std::clamp(user.avatar, 0, 44)));
  }
  if (vcl::GlossyBtn* c = form.findGlossyBtn("btnCancel")) c->onClick = [&form](vcl::Ctl*) { form.endModal(0); };

  const Session& session = room.port().session();
  // The theme accent counts only when a palette was taken and a theme key is applied. Otherwise
  // the room form's own colour is used.
  const std::string accent = viewerAccent(room.themePalette.taken && !room.themeKeyApplied.empty(),
                                          room.themePalette.colours[kThemeAccent], room.form->Color);
  if (roomTestLogActive()) roomTestLog("profile-viewer accent " + accent);
  // Taken before the window object and the browser view exist, so the logged timings include the
  // time the browser needs to start.
  const long long openedAt = ivra::steadyMs();
  ViewerWindow window(room, form);
  window.openedAt = openedAt;
  // The user is moved into the viewer here, so the captions and avatar above had to be read from
  // it first.
  ProfileViewer viewer(window, std::move(user), firstPage, session.sessionId, std::move(pendingPhotoId),
                       std::move(focusCommentId), uiLanguage == 1, accent);
  // The viewer needed its port at construction, so the window learns of the viewer only now. This
  // must come before start, which makes the viewer call the window.
  window.bind(viewer, w, h);
  // Test hook, only against a local test server: a picture of the page, then the viewer closes.
  wchar_t snap[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"IVRA_PROFILE_VIEW_SNAP", snap, MAX_PATH);
  // The call returns 0 for an unset variable and the needed size when the buffer is too small, so
  // only a value that was copied completely passes. With MAX_PATH at 260, that is at most 259
  // characters.
  if (n > 0 && n < MAX_PATH && net::baseIsLoopback()) {
    window.snapshotPath = fromWide(std::wstring(snap, n));
    viewer.previewPending = true;
  }
  wchar_t comment[512];
  const DWORD cn = GetEnvironmentVariableW(L"IVRA_PROFILE_COMMENT", comment, 512);
  if (cn > 0 && cn < 512 && net::baseIsLoopback()) window.autoComment = wideToUtf8(std::wstring(comment, cn));
  // Only the returned length matters here, so the comment buffer is reused: its text has already
  // been copied into autoComment.
  window.openFirstPhoto =
      net::baseIsLoopback() &&
      (!window.autoComment.empty() || GetEnvironmentVariableW(L"IVRA_PROFILE_OPEN_PHOTO", comment, 512) > 0);
  form.onFormKeyDown = [&window](int key) { return window.onKey(key); };
  form.realignTree();
  form.realizeTree();
  // Recorded once the tree has been realized, so that a repeated request can find this window and
  // bring it forward.
  openViewerWindows().push_back({owner, form.hwnd});
  viewer.start();
  // Blocks until endModal is called by the cancel button, by close or by the snapshot callback.
  // What follows is the cleanup for each of these ways out.
  room.runDialogModal(form, owner);
  // Removing by owner is enough, because the claim allows one viewer per owner.
  std::erase_if(openViewerWindows(), [&](const auto& e) { return e.first == owner; });
  // Done before the reconnect or message below, which may let further events run: a late reply
  // must not reach a viewer that has finished.
  expireAliveFlag(window.alive);
  if (room.port().closing()) return;
  // An expired session goes first: the room reconnects and a close error, if there is one, is not
  // shown.
  if (viewer.sessionExpired)
    room.reconnectNow();
  else if (!viewer.closeError.empty())
    room.showMessage(errorText(viewer.closeError));
}

}  // namespace app
