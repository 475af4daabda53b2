// The own profile card: its values as the editor's controls hold them, read from the profile
// reply, the save body with the legacy size rule, the password change checks and body, the
// request headers and the room capabilities shown on the permissions page.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"
#include "profile/social_links.h"

namespace app {

// The seven single-line texts, in control order edtP1..edtP7 and server key order.
inline constexpr int kProfileTextCount = 7;
inline constexpr size_t kLegacyProfileMax = 700;  // UTF-16 units

struct ProfileForm {
  std::array<std::u16string, kProfileTextCount> texts;  // realName .. work
  std::u16string aboutMe;                               // CR LF line breaks, as the memo holds it
  std::u16string mood;
  int style = 0;  // name background 0..100
  std::array<bool, kSocialLinkCount> socialOn{};
  std::array<std::u16string, kSocialLinkCount> socialText;  // display form
  bool hideFromFriends = false;
};

struct LoadedProfile {
  ProfileForm form;
  std::string revision;               // profileRevision as text; a number becomes its decimal text
  std::u16string expiry;              // "DD/MM/YYYY" or "-"
  const JsonValue* wallet = nullptr;  // "giftWallet" of the reply, when present
};

// The server's key of text i ("realName" .. "work").
const char* profileTextKey(int i);

// Reads a load reply's root; false when it has no "profile" object.
bool readProfileReply(const JsonValue& root, LoadedProfile& out);

// The legacy record a save must fit in (UTF-16 units); the values are the collected ones.
struct ProfileSave {
  std::array<std::string, kProfileTextCount> texts;  // trimmed UTF-8
  std::string aboutMe;                               // trimmed, LF line breaks
  std::string mood;                                  // empty unless premium
  int style = 0;                                     // 0 unless premium
  std::array<bool, kSocialLinkCount> socialOn{};
  std::array<std::string, kSocialLinkCount> socialStored;
  bool hideFromFriends = false;
};

ProfileSave collectProfileSave(const ProfileForm& form, bool premium);
size_t legacyProfileLength(const ProfileSave& save);
std::string profileSaveBody(std::string_view sessionId, std::string_view revision, const ProfileSave& save);

// The first failing check's error code, or empty: current password, account code, new password
// longer than 5 characters, confirmation equal.
std::string checkPasswordChange(std::u16string_view current, std::u16string_view code, std::u16string_view fresh,
                                std::u16string_view confirm);
std::string passwordChangeBody(std::string_view sessionId, std::u16string_view current, std::u16string_view fresh,
                               std::u16string_view confirm, std::u16string_view code);

// "X-Ivra-Session-Id" and "X-Ivra-Private-Token" lines, each ending in CR LF.
std::string profileHeaders(std::string_view sessionId, std::string_view privateToken);
std::string ownProfilePath(std::string_view sessionId);

// The 15 permissions in page order: device ban, mute, kick, voice, clear text, public, unban,
// log (login or admin), accounts, members, admins, super admins, masters, settings, admin reports.
inline constexpr int kPermissionCount = 15;
std::array<bool, kPermissionCount> readCapabilities(const JsonValue* capabilities);

}  // namespace app
