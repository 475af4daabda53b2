/*
 * Turns the hook values into dialog test settings, and supplies the fixture form, a log line and
 * the upload headers. Both readers test localServer before they look at a value, so the caller
 * decides once whether hooks count and gets the switched-off default otherwise.
 */
#include "profile/profile_test_hooks.h"

#include "base/text.h"

namespace app {

ProfileTestMode readProfileTestMode(std::string_view value, bool localServer) {
  ProfileTestMode m;
  if (!localServer || value.empty()) return m;
  if (value.substr(0, 3) == "pw:") {
    const std::string_view rest = value.substr(3);
    const size_t colon = rest.find(':');
    // The first colon splits the rest, so "pw:a:b:c" gives old "a" and new "b:c"; without a second
    // colon the mode stays off.
    if (colon == std::string_view::npos) return m;
    m.mode = "pw";
    m.oldPassword = rest.substr(0, colon);
    m.newPassword = rest.substr(colon + 1);
    return m;
  }
  m.mode = value;
  return m;
}

AlbumTestHooks readAlbumTestHooks(std::string_view file, std::string_view upload, bool localServer) {
  if (!localServer) return {};
  return {std::string(file), !upload.empty()};
}

void applyProfileFixture(ProfileForm& form, std::optional<int> style) {
  form.texts = {u"Test Name", u"Male", u"01/01/2000", u"Syria", u"Damascus", u"Single", u"Developer"};
  form.aboutMe = u"Line one\r\nLine two";
  form.mood = u"Feeling good";
  // Without a style the form keeps the one it had, while the texts and links are overwritten.
  if (style) form.style = *style;
  form.socialText = {u"https://www.facebook.com/ivra.test", u"instagram.com/ivra.test", u"https://youtu.be/ivra123",
                     u"https://twitter.com/ivra_test", u"https://www.tiktok.com/@ivra.test"};
  form.socialOn = {true, true, true, false, true};
}

std::string uploadOkLine(std::string_view replyBody) { return "upload-ok " + std::string(replyBody.substr(0, 300)); }

std::string albumUploadHeaders(std::string_view sessionId, std::string_view roomKey, std::u16string_view caption) {
  std::string h =
      "X-Ivra-Session-Id: " + std::string(sessionId) + "\r\nX-Ivra-Room-Key: " + std::string(roomKey) + "\r\n";
  const std::string c = utf16ToUtf8(trimWide(caption));
  // Percent-encoding keeps line breaks and Arabic letters out of the raw header line.
  if (!c.empty()) h += "X-Ivra-Photo-Caption: " + net::percentEncode(c) + "\r\n";
  return h;
}

}  // namespace app
