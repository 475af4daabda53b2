// The user's settings: the one process-wide app::settings object, the text form of the settings
// file ivra.cfg (one key=value pair a line, UTF-8) and the rules that read and write it.
// Portable: wide texts are UTF-16 in std::u16string. The file itself, the data directory and the
// atomic write are in settings_win32.h.
#pragma once

#include "core/login_mode.h"
#include "core/service_address.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr int kMaxAvatar = 44;
inline constexpr int kMaxSavedTexts = 12;
inline constexpr int kMaxRecentEmoji = 48;
inline constexpr int kMaxEmojiUseCount = 1000000;
inline constexpr size_t kMaxConfirmedPrivateKeys = 256;

struct Settings {
  std::string clientId;                        // 32 lower-case hex digits, made at load when missing
  std::string privateRejoinSecret;             // 32 lower-case hex digits; kept protected in the file
  std::string apiBaseUrl = defaultApiBaseUrl;  // not stored
  int language = 0;                            // 0 English, 1 Arabic
  bool languageChosen = false;
  int avatar = 0;  // 0..44
  LoginMode loginMode = LoginMode::Guest;
  std::u16string username;
  std::vector<std::u16string> names;
  std::vector<std::u16string> savedTexts;  // at most 12
  std::vector<std::string> favRooms;
  bool soundAlerts = true;
  bool roomNotices = true;
  bool rejectPrivate = false;
  bool rejectWarnings = false;
  bool noSoundWhileTalking = false;
  bool noAdminNotices = false;
  bool noAutoPause = false;
  std::vector<int> recentEmoji;       // at most 48 known codes
  std::map<int, int> emojiUseCounts;  // code -> count, count capped at 1000000
  std::u16string chatFont = u"Tahoma";
  int chatFontSize = 10;  // 8..30
  bool lobbyFeaturedOnly = false;
  int inputDevice = 0;
  int outputDevice = 0;
  int inputVolume = 100;
  int outputVolume = 100;
  int inputBoost = 1000;
  bool musicMode = false;
  int msgColor = -1;  // -1: no colour
  bool msgBold = false;
  bool msgItalic = false;
  bool msgUnderline = false;
  // Private chats: peer (64 hex) -> the identity key (130 hex) whose security code the user confirmed.
  std::map<std::string, std::string> confirmedPrivateKeys;

  bool operator==(const Settings&) const = default;
};

// The process-wide settings; UI thread only.
extern Settings settings;

// What reading and writing the settings text needs from the rest of the program.
struct SettingsCodec {
  std::function<bool(int)> isKnownEmoji;
  // Protects the rejoin secret for the file (empty result: the secret is not written).
  std::function<std::string(std::string_view plain)> protectSecret;
  // Reverses protectSecret (empty result: the stored value is unusable).
  std::function<std::string(std::string_view stored)> unprotectSecret;
};

// Key of the protected rejoin secret; a plain "privateRejoinSecret" line is still read.
inline constexpr char kProtectedSecretKey[] = "privateRejoinSecretProtected";

struct SettingsReadResult {
  bool plainSecretRead = false;  // the file held the rejoin secret in the clear
};

// Step one of loading: the API base address back to the built-in one, the lists emptied; every
// other member keeps its value.
void resetSettingsForLoad(Settings& s);

// Applies the lines of a settings text to s.
SettingsReadResult applySettingsText(Settings& s, std::string_view text, const SettingsCodec& codec);

// Makes a missing client id (32 hex digits from the cryptographic random source) and a missing
// rejoin secret (16 random bytes as hex). True when either was made. A failing random source
// leaves the member empty.
bool makeMissingIdentity(Settings& s);

// The text of the settings file, in its fixed key order.
std::string settingsText(const Settings& s, const SettingsCodec& codec);

// Up to 48 known codes with a use count above 1: highest count first, then lowest code.
std::vector<int> mostUsedEmoji(const Settings& s, const std::function<bool(int)>& isKnownEmoji);

// Exactly 32 characters, each 0-9 or a-f.
bool isLowerHexId(std::string_view v);

// The folders to create, outermost first, so that a Windows path exists as a folder: every
// ancestor and the path itself, without a drive ("C:", "C:\"), a UNC share ("\\host\share") or
// a root, and without a trailing separator. Both separators are accepted.
std::vector<std::u16string> folderChain(std::u16string_view path);

}  // namespace app
