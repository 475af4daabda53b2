// The profile and album dialogs' test hooks (environment values read when a dialog opens). They
// are honoured only in runs against a local test server; elsewhere they read as switched off.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "profile/profile_card.h"

namespace app {

struct ProfileTestMode {
  std::string mode;                      // "", "profile", "pw", "editor-photos", "editor-profile"
  std::string oldPassword, newPassword;  // "pw:" + old + ":" + new
};

ProfileTestMode readProfileTestMode(std::string_view value, bool localServer);

struct AlbumTestHooks {
  std::string file;     // picture loaded when the dialog shows
  bool upload = false;  // test upload mode
};

AlbumTestHooks readAlbumTestHooks(std::string_view file, std::string_view upload, bool localServer);

// The fixture the "profile" mode puts into the editor's controls; style from IVRA_PROFILE_STYLE.
void applyProfileFixture(ProfileForm& form, std::optional<int> style);

// Result lines of the test logs.
std::string uploadOkLine(std::string_view replyBody);  // "upload-ok " + the first 300 bytes

// The extra header lines of an album upload; the caption header only for a non-blank caption.
std::string albumUploadHeaders(std::string_view sessionId, std::string_view roomKey, std::u16string_view caption);

}  // namespace app
