/*
 * Turns the settings object into key=value lines and back, and holds the rules that decide which
 * values are accepted. Loading runs in steps: resetSettingsForLoad empties the lists,
 * applySettingsText feeds each line to applyLine, and makeMissingIdentity fills what is still
 * empty. Values that fail their check are dropped or clamped, so a damaged line does not stop the
 * rest from loading. Emoji knowledge and secret protection come in through SettingsCodec, which
 * keeps this code free of platform calls. The same file also ranks emoji by use and splits a path
 * into the folders to create.
 */
#include "core/settings.h"

#include <algorithm>
#include <cstdint>

#include "base/decimal.h"
#include "base/hex.h"
#include "base/json.h"
#include "base/secure_wipe.h"
#include "base/text.h"

namespace app {

// Shared by loading, saving and the UI without a lock, which is why it must stay on one thread.
Settings settings;

namespace {

// Flags that default to off need an exact "1", and those that default to on need an exact "0" to
// go off. A garbled value therefore falls back to the default.
bool isTrue(std::string_view v) { return v == "1"; }
bool isNotZero(std::string_view v) { return v != "0"; }

int clampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// "%d:%d": the colon must follow the first number at once.
bool readEmojiUse(std::string_view v, int64_t& code, int64_t& count) {
  // "17:5" gives code 17 and count 5, while "17 :5" fails at the space. The outputs are written
  // only when both numbers were read.
  size_t pos = 0;
  auto a = scanDecimal(v, pos);
  if (!a || pos >= v.size() || v[pos] != ':') return false;
  ++pos;
  auto b = scanDecimal(v, pos);
  if (!b) return false;
  code = *a;
  count = *b;
  return true;
}

// Unknown keys are ignored. A repeated single-value key overwrites the earlier one, while list
// keys such as "name" and "fav" append, so the order of lines matters.
void applyLine(Settings& s, std::string_view key, std::string_view value, const SettingsCodec& codec,
               SettingsReadResult& result) {
  auto number = [&] { return readDecimalInt(value); };
  // The range test comes before the narrowing to int, so a huge code cannot wrap round to a known
  // one. Without an isKnownEmoji function no code is known.
  auto known = [&](int64_t code) {
    return code >= INT32_MIN && code <= INT32_MAX && codec.isKnownEmoji && codec.isKnownEmoji(int(code));
  };
  if (key == "clientId") {
    if (isLowerHexId(value)) s.clientId = std::string(value);
  } else if (key == "privateRejoinSecret") {
    if (isLowerHexId(value)) {
      s.privateRejoinSecret = std::string(value);
      // Tells loadSettings to save at once, which rewrites the file without the plain line.
      result.plainSecretRead = true;
    }
  } else if (key == kProtectedSecretKey) {
    if (codec.unprotectSecret) {
      std::string plain = codec.unprotectSecret(value);
      // A value that could not be unprotected fails this test and leaves the member as it was.
      if (isLowerHexId(plain)) s.privateRejoinSecret = plain;
      secureWipe(plain);
    }
  } else if (key == "language") {
    s.language = number() == 1 ? 1 : 0;
    // A language line alone counts as a choice. settingsText writes languageChosen after language,
    // so the stored flag has the last word.
    s.languageChosen = true;
  } else if (key == "languageChosen") {
    s.languageChosen = isTrue(value);
  } else if (key == "avatar") {
    s.avatar = clampInt(number(), 0, kMaxAvatar);
  } else if (key == "loginMode") {
    s.loginMode = LoginMode(clampInt(number(), 0, 2));
  } else if (key == "username") {
    s.username = utf8ToUtf16(value);
  } else if (key == "name") {
    s.names.push_back(utf8ToUtf16(value));
  } else if (key == "st") {
    if (s.savedTexts.size() < size_t(kMaxSavedTexts)) s.savedTexts.push_back(utf8ToUtf16(value));
  } else if (key == "stJson") {
    // Shares the list and its limit of 12 with "st". The JSON quoting lets a text keep line
    // breaks, which a plain line cannot hold.
    JsonValue v;
    if (parseJson(value, v) && v.isString() && s.savedTexts.size() < size_t(kMaxSavedTexts))
      s.savedTexts.push_back(utf8ToUtf16(v.text()));
  } else if (key == "fav") {
    s.favRooms.emplace_back(value);
  } else if (key == "soundAlerts") {
    s.soundAlerts = isNotZero(value);
  } else if (key == "roomNotices") {
    s.roomNotices = isNotZero(value);
  } else if (key == "rejectPrivate") {
    s.rejectPrivate = isTrue(value);
  } else if (key == "rejectWarnings") {
    s.rejectWarnings = isTrue(value);
  } else if (key == "noSoundWhileTalking") {
    s.noSoundWhileTalking = isTrue(value);
  } else if (key == "noAdminNotices") {
    s.noAdminNotices = isTrue(value);
  } else if (key == "noAutoPause") {
    s.noAutoPause = isTrue(value);
  } else if (key == "lobbyFeaturedOnly") {
    s.lobbyFeaturedOnly = isTrue(value);
  } else if (key == "musicMode") {
    s.musicMode = isTrue(value);
  } else if (key == "msgBold") {
    s.msgBold = isTrue(value);
  } else if (key == "msgItalic") {
    s.msgItalic = isTrue(value);
  } else if (key == "msgUnderline") {
    s.msgUnderline = isTrue(value);
  } else if (key == "emo") {
    int code = number();
    if (known(code) && s.recentEmoji.size() < size_t(kMaxRecentEmoji)) s.recentEmoji.push_back(code);
  } else if (key == "emoUse") {
    int64_t code = 0, count = 0;
    // The cap is applied in 64 bits before narrowing: "17:5000000" is stored as 1000000.
    if (readEmojiUse(value, code, count) && known(code) && count >= 1)
      s.emojiUseCounts[int(code)] = int(std::min<int64_t>(count, kMaxEmojiUseCount));
  } else if (key == "chatFont") {
    s.chatFont = utf8ToUtf16(value);
  } else if (key == "chatFontSize") {
    s.chatFontSize = clampInt(number(), 8, 30);
  } else if (key == "inputDevice") {
    s.inputDevice = number();
  } else if (key == "outputDevice") {
    s.outputDevice = number();
  } else if (key == "inputVolume") {
    s.inputVolume = number();
  } else if (key == "outputVolume") {
    s.outputVolume = number();
  } else if (key == "inputBoost") {
    s.inputBoost = number();
  } else if (key == "msgColor") {
    s.msgColor = number();
  } else if (key == "pmKey") {
    const size_t colon = value.find(':');
    // Peer, colon and key make exactly 64 + 1 + 130 = 195 characters. Testing the colon's place
    // first also ensures that substr(65) starts inside the value or at its end. Once 256 peers are
    // held, further lines are ignored.
    if (colon == 64 && isHex(value.substr(0, 64), HexCase::Lower) && value.size() == 64 + 1 + 130 &&
        isHex(value.substr(65), HexCase::Lower) && s.confirmedPrivateKeys.size() < kMaxConfirmedPrivateKeys)
      s.confirmedPrivateKeys[std::string(value.substr(0, 64))] = std::string(value.substr(65));
  }
}

}  // namespace

bool isLowerHexId(std::string_view v) { return v.size() == 32 && isHex(v, HexCase::Lower); }

void resetSettingsForLoad(Settings& s) {
  s.apiBaseUrl = defaultApiBaseUrl;
  // applyLine appends to these lists, so a second load without this clearing would double their
  // entries.
  s.names.clear();
  s.savedTexts.clear();
  s.favRooms.clear();
  s.recentEmoji.clear();
  s.emojiUseCounts.clear();
  s.confirmedPrivateKeys.clear();
}

SettingsReadResult applySettingsText(Settings& s, std::string_view text, const SettingsCodec& codec) {
  SettingsReadResult result;
  size_t start = 0;
  // Start may equal the size: after a final line break one empty line is looked at, found to have
  // no '=' and skipped. A last line without a break is read like the others.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    size_t stop = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = text.substr(start, stop - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // Only the first '=' splits the line, so a value may contain more of them. Lines without one
    // are skipped.
    size_t eq = line.find('=');
    if (eq != std::string_view::npos) applyLine(s, line.substr(0, eq), line.substr(eq + 1), codec, result);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return result;
}

bool makeMissingIdentity(Settings& s) {
  bool made = false;
  if (s.clientId.empty()) {
    std::string id = randomHexId();
    // Anything but 32 hex digits is refused, so clientId stays empty and the next load tries
    // again.
    if (isLowerHexId(id)) {
      s.clientId = id;
      made = true;
    }
  }
  if (s.privateRejoinSecret.empty()) {
    unsigned char bytes[16];
    if (secureRandom(bytes, sizeof bytes)) {
      s.privateRejoinSecret = lowerHex(bytes, sizeof bytes);
      made = true;
    }
    // Wiped on failure too, as the buffer may have been partly filled.
    secureWipe(bytes, sizeof bytes);
  }
  return made;
}

std::string settingsText(const Settings& s, const SettingsCodec& codec) {
  std::string out;
  // A line break inside a value would end its line and be read as further keys: dropped.
  auto line = [&](std::string_view key, std::string_view value) {
    out.append(key);
    out.push_back('=');
    for (char c : value)
      if (c != '\n' && c != '\r') out.push_back(c);
    out.push_back('\n');
  };
  auto flag = [&](std::string_view key, bool v) { line(key, v ? "1" : "0"); };
  auto num = [&](std::string_view key, int v) { line(key, std::to_string(v)); };
  auto known = [&](int code) { return codec.isKnownEmoji && codec.isKnownEmoji(code); };

  line("clientId", s.clientId);
  if (!s.privateRejoinSecret.empty() && codec.protectSecret) {
    std::string sealed = codec.protectSecret(s.privateRejoinSecret);
    // An empty result writes no line at all, never the plain secret. The next load of this text
    // then finds none and makes a new one.
    if (!sealed.empty()) line(kProtectedSecretKey, sealed);
  }
  num("language", s.language);
  flag("languageChosen", s.languageChosen);
  num("avatar", s.avatar);
  num("loginMode", loginModeNumber(s.loginMode));
  line("username", utf16ToUtf8(s.username));
  for (const auto& n : s.names) line("name", utf16ToUtf8(n));
  // The closing quote also keeps trailing spaces, which applySettingsText would cut from a bare
  // value.
  for (const auto& t : s.savedTexts) line("stJson", jsonQuote(utf16ToUtf8(t)));
  for (const auto& f : s.favRooms) line("fav", f);
  flag("soundAlerts", s.soundAlerts);
  flag("roomNotices", s.roomNotices);
  flag("rejectPrivate", s.rejectPrivate);
  flag("rejectWarnings", s.rejectWarnings);
  flag("noSoundWhileTalking", s.noSoundWhileTalking);
  flag("noAdminNotices", s.noAdminNotices);
  flag("noAutoPause", s.noAutoPause);
  flag("lobbyFeaturedOnly", s.lobbyFeaturedOnly);
  for (int e : s.recentEmoji) num("emo", e);
  for (const auto& [code, count] : s.emojiUseCounts)
    if (known(code) && count > 0) line("emoUse", std::to_string(code) + ":" + std::to_string(count));
  line("chatFont", utf16ToUtf8(s.chatFont));
  num("chatFontSize", s.chatFontSize);
  num("inputDevice", s.inputDevice);
  num("outputDevice", s.outputDevice);
  num("inputVolume", s.inputVolume);
  num("outputVolume", s.outputVolume);
  num("inputBoost", s.inputBoost);
  flag("musicMode", s.musicMode);
  num("msgColor", s.msgColor);
  flag("msgBold", s.msgBold);
  flag("msgItalic", s.msgItalic);
  flag("msgUnderline", s.msgUnderline);
  // Must keep the form that applyLine checks: peer, one colon, key.
  for (const auto& [peer, key] : s.confirmedPrivateKeys) line("pmKey", peer + ":" + key);
  return out;
}

std::vector<int> mostUsedEmoji(const Settings& s, const std::function<bool(int)>& isKnownEmoji) {
  std::vector<std::pair<int, int>> used;  // (code, count)
  for (const auto& [code, count] : s.emojiUseCounts)
    if (count > 1 && isKnownEmoji && isKnownEmoji(code)) used.emplace_back(code, count);
  // Codes are unique map keys, so the tie rule gives one fixed order. Counts {2:3, 5:3, 8:1, 9:7}
  // give 9, 2, 5; code 8 was left out for its count of 1.
  std::sort(used.begin(), used.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::vector<int> out;
  for (size_t i = 0; i < used.size() && i < size_t(kMaxRecentEmoji); ++i) out.push_back(used[i].first);
  return out;
}

std::vector<std::u16string> folderChain(std::u16string_view path) {
  auto separator = [](char16_t c) { return c == u'\\' || c == u'/'; };
  while (path.size() > 1 && separator(path.back())) path.remove_suffix(1);
  // The part that is not a folder to create: "C:", a root separator, or "\\host\share".
  size_t start = 0;
  // For "C:\a\b" the start moves past the drive and its separator to 3, and the chain is "C:\a",
  // "C:\a\b". A bare "C:" leaves nothing to create.
  if (path.size() >= 2 && path[1] == u':') {
    start = 2;
  } else if (path.size() >= 2 && separator(path[0]) && separator(path[1])) {
    size_t seen = 0;
    // Stops on the separator after the share, or at the end when there is none. "\\host\share\x"
    // therefore yields only itself, and "\\host\share" yields nothing.
    for (start = 2; start < path.size() && seen < 2; ++start)
      if (separator(path[start]) && ++seen == 2) break;
  }
  while (start < path.size() && separator(path[start])) ++start;
  std::vector<std::u16string> chain;
  for (size_t i = start; i <= path.size(); ++i) {
    if (i == path.size() || separator(path[i])) {
      // A doubled separator ends no new folder: "C:\a\\b" gives "C:\a" and "C:\a\\b", not a second
      // entry for "C:\a\".
      if (i > start && !separator(path[i - 1])) chain.emplace_back(path.substr(0, i));
    }
  }
  return chain;
}

}  // namespace app
