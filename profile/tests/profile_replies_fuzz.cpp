// Server replies and page messages of the profile viewer and the editor: any bytes go through the
// profile, album and comments replies, the page messages, the render models, the card reader and
// the social link rules, without faults.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json.h"
#include "profile/editor_bridge.h"
#include "profile/image_data_url.h"
#include "profile/profile_card.h"
#include "profile/profile_viewer.h"
#include "profile/social_links.h"

namespace {

// Answers nothing; every request callback is dropped, as after the viewer closed.
class QuietPort final : public app::ViewerPort {
 public:
  // Since no callback runs, the replies reach the viewer only through the direct calls in the fuzz
  // entry point.
  void get(std::string, bool, Callback) override {}
  void post(std::string, std::string, Callback) override {}
  std::string apiBase() const override { return "https://api.ivra.app"; }
  bool hasPage(bool) const override { return true; }
  void setPage(bool) override {}
  void runScript(std::string) override {}
  void showBrowser(bool) override {}
  void showNative(const app::ViewerNativeView&) override {}
  void showProfileCard() override {}
  void showPhoto(int) override {}
  void repaintGrid() override {}
  void pictureArrived(app::AlbumPhoto&, std::string_view) override {}
  void portraitArrived(std::string_view) override {}
  void enableButton(int, bool) override {}
  // Yes, so that the code behind a confirmation is reached as well.
  bool askYesNo(std::u16string) override { return true; }
  void showMessage(std::u16string) override {}
  // A filled-in report lets the viewer go on to build the report body; an empty optional would
  // count as cancelled.
  std::optional<app::ReportInput> askReport(std::u16string) override { return app::ReportInput{"d", ""}; }
  bool runUpload() override { return false; }
  void openUrl(const std::string&) override {}
  void openGifts() override {}
  // Runs the call at once, inside the viewer method that deferred it, so nothing is left waiting
  // when the input ends.
  void deferCall(std::function<void()> call) override { call(); }
  bool roomClosing() const override { return false; }
  void close() override {}
};

net::Reply replyOf(const std::string& text, int status) {
  net::Reply r;
  r.transportOk = true;
  r.status = status;
  r.body = text;
  // The body need not be JSON; jsonOk then tells the viewer so, while the transport still counts
  // as good.
  r.jsonOk = app::parseJson(text, r.json);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The size picks the status, so the same input takes the same path again: 6 bytes give 200, 7
  // give 403 and 8 give 500.
  const int status = size % 3 == 0 ? 200 : size % 3 == 1 ? 403 : 500;
  QuietPort port;
  app::RoomUser user;
  user.id = "u2";
  user.username = "lina";
  // The first page follows the same remainder as the status, so page 0 goes with 200. An odd size
  // adds a pending photo. The id "u2" differs from the session "me", so this is another user's
  // profile.
  app::ProfileViewer v(port, user, static_cast<int>(size % 3), "me", size % 2 ? "p1" : "", "", size % 2 == 0,
                       "#112233");
  v.start();
  const net::Reply r = replyOf(text, status);
  v.onProfileReply(r);
  v.onAlbumReply(r);
  // No page exists to send its ready message, so the flag is set by hand to let the page's render
  // path run.
  v.pageReady = true;
  // Four pictures at most keep an input with a long album quick.
  for (size_t i = 0; i < v.album.photos.size() && i < 4; ++i) v.onPictureReply(v.album.photos[i].id, r);
  if (!v.album.photos.empty()) v.openPhoto(0);
  // The viewer's own current photo id is passed, because a reply for another photo would be
  // ignored.
  v.onCommentsReply(v.photoId, r);
  v.onPageMessage(text);
  v.render();
  (void)v.profileModel();
  (void)v.photoModel();

  app::LoadedProfile loaded;
  // Only a reply the reader accepts goes on to the save body and the size rule.
  if (app::readProfileReply(r.json, loaded)) {
    app::ProfileSave save = app::collectProfileSave(loaded.form, size % 2 == 0);
    (void)app::legacyProfileLength(save);
    (void)app::profileSaveBody("s", loaded.revision, save);
  }
  app::ProfileForm form;
  app::PasswordFields pw;
  (void)app::readEditorMessage(text, false, true, form, pw);
  // Runs from one below the first link index to one past the last, so both ends of the range check
  // are tried.
  for (int i = -1; i <= app::kSocialLinkCount; ++i) {
    // The stored form is fed back to the display rule, as happens when a saved profile is loaded
    // again.
    const std::string stored = app::storeSocialLink(i, text);
    (void)app::displaySocialLink(i, stored);
    (void)app::normalizeSocialLink(i, text);
  }
  (void)app::formatExpiryDate(text);
  (void)app::aboutMeForEdit(text);
  (void)app::imageDataUrl(text);
  // Zero is the normal result for libFuzzer, which may then keep the input in its corpus.
  return 0;
}
