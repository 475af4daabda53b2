/*
 * Checks the settings text format and the rules around it without touching a file. Most tests feed
 * key=value lines to read(), or write an object with settingsText and read it back. Emoji
 * knowledge and secret protection come in through a SettingsCodec, so simple reversible functions
 * can stand in for the system's. When an object already in use is loaded, resetSettingsForLoad has
 * to run before applySettingsText, because it empties the lists that repeated lines fill.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/text.h"
#include "core/settings.h"

namespace {

// Code 500 lies outside this set and serves as the unknown code in the tests below.
bool knownEmoji(int code) { return (code >= 1 && code <= 192) || code == 209 || code == 326; }

// A reversible stand-in for the data protection of the rejoin secret.
std::string fakeProtect(std::string_view plain) {
  // The prefix marks a sealed value, so that fakeUnprotect can tell it from foreign text. XOR with
  // 0x20 undoes itself: 'a' (0x61) becomes 'A' (0x41) and back again.
  std::string out = "sealed:";
  for (char c : plain) out.push_back(char(c ^ 0x20));
  return out;
}
std::string fakeUnprotect(std::string_view stored) {
  // An empty result is how the codec reports that a value did not open; the 7 below is the length
  // of the prefix.
  if (stored.rfind("sealed:", 0) != 0) return {};
  std::string out;
  for (char c : stored.substr(7)) out.push_back(char(c ^ 0x20));
  return out;
}

app::SettingsCodec codec() { return {knownEmoji, fakeProtect, fakeUnprotect}; }

// Reading starts from a fresh object, so a refused or missing line shows up as the default value.
app::Settings read(std::string_view text) {
  app::Settings s;
  app::applySettingsText(s, text, codec());
  return s;
}

// Two different valid ids of 32 lower-case hex digits, so that a mix-up of the client id and the
// secret would show.
const std::string kIdA = "0123456789abcdef0123456789abcdef";
const std::string kIdB = "fedcba9876543210fedcba9876543210";

TEST(Settings, NumbersAreClampedAndReadLikeTheCLibrary) {
  // Leading blanks are skipped and reading stops at the first non-digit, so "  7x" gives 7 and
  // "abc" gives 0. A number too big for an int is held at the int limit and then clamped, which
  // gives avatar 44. The input volume is not clamped further on reading and stays at INT32_MIN.
  struct Case {
    const char* line;
    std::function<int(const app::Settings&)> get;
    int expected;
  } cases[] = {
      {"avatar=99", [](auto& s) { return s.avatar; }, 44},
      {"avatar=-3", [](auto& s) { return s.avatar; }, 0},
      {"avatar=abc", [](auto& s) { return s.avatar; }, 0},
      {"avatar=  7x", [](auto& s) { return s.avatar; }, 7},
      {"avatar=999999999999999999999999", [](auto& s) { return s.avatar; }, 44},
      {"loginMode=5", [](auto& s) { return app::loginModeNumber(s.loginMode); }, 2},
      {"loginMode=-1", [](auto& s) { return app::loginModeNumber(s.loginMode); }, 0},
      {"chatFontSize=5", [](auto& s) { return s.chatFontSize; }, 8},
      {"chatFontSize=31", [](auto& s) { return s.chatFontSize; }, 30},
      {"chatFontSize=12", [](auto& s) { return s.chatFontSize; }, 12},
      {"inputVolume=-999999999999", [](auto& s) { return s.inputVolume; }, INT32_MIN},
      {"msgColor=16711680", [](auto& s) { return s.msgColor; }, 16711680},
      {"inputBoost=+250", [](auto& s) { return s.inputBoost; }, 250},
  };
  for (const auto& c : cases) EXPECT_EQ(c.get(read(c.line)), c.expected) << c.line;
}

TEST(Settings, FlagsFollowTheirOwnDefaults) {
  // A flag that is on by default survives any value but "0", even an empty one; a flag that is off
  // by default needs exactly "1".
  EXPECT_TRUE(read("soundAlerts=false").soundAlerts);  // only "0" turns it off
  EXPECT_FALSE(read("soundAlerts=0").soundAlerts);
  EXPECT_TRUE(read("roomNotices=").roomNotices);
  EXPECT_FALSE(read("musicMode=true").musicMode);  // only "1" turns it on
  EXPECT_TRUE(read("musicMode=1").musicMode);
  EXPECT_TRUE(read("languageChosen=1").languageChosen);
  EXPECT_FALSE(read("languageChosen=yes").languageChosen);

  // A language out of range falls back to 0 instead of being clamped to 1, yet the line still
  // counts as a choice made.
  app::Settings two = read("language=2");
  EXPECT_EQ(two.language, 0);
  EXPECT_TRUE(two.languageChosen);
  app::Settings ar = read("language=1");
  EXPECT_EQ(ar.language, 1);
  EXPECT_TRUE(ar.languageChosen);
}

TEST(Settings, LinesAreSplitAndTrimmedAsStored) {
  // The mixed run of blanks and CRs after the first value must go as a whole, and the last line
  // has no LF.
  app::Settings s = read("username=a=b=c \r\r \n avatar=5\nchatFont=Arial  \r\nfav=k1\nfav=k1\nfav=k2");
  EXPECT_EQ(s.username, u"a=b=c");  // everything after the first "="; trailing CR and spaces go
  EXPECT_EQ(s.avatar, 0);           // a leading space keeps the key from matching
  EXPECT_EQ(s.chatFont, u"Arial");
  EXPECT_EQ(s.favRooms, (std::vector<std::string>{"k1", "k1", "k2"}));  // last line without LF counts
  EXPECT_EQ(read("no equals sign\nloginMode=1").loginMode, app::LoginMode::Member);
  EXPECT_EQ(read("avatar=3\navatar=4").avatar, 4);  // a later line wins
  EXPECT_EQ(read("username=\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85").username, u"سلام");
}

TEST(Settings, SavedTextsStopAtTwelveAndNeedQuotedJson) {
  // The first line is refused, the next two are taken as "A" plus a line break and "plain", and
  // then t0 to t9 fill the twelve places. t10 and t11 no longer fit.
  std::string text = "stJson=not json\nstJson=\"\\u0041\\n\"\nst=plain\n";
  for (int i = 0; i < 12; ++i) {
    text += "stJson=\"t";
    text += std::to_string(i);
    text += "\"\n";
  }
  app::Settings s = read(text);
  ASSERT_EQ(s.savedTexts.size(), 12u);
  EXPECT_EQ(s.savedTexts[0], u"A\n");
  EXPECT_EQ(s.savedTexts[1], u"plain");
  EXPECT_EQ(s.savedTexts[11], u"t9");
  // Valid JSON is not enough: the value must be a string, and a closed one.
  EXPECT_TRUE(read("stJson=42").savedTexts.empty());
  EXPECT_TRUE(read("stJson=\"open").savedTexts.empty());
}

TEST(Settings, EmojiListsKeepOnlyKnownCodes) {
  std::string text;
  // The limit keeps the first 48 lines, so codes 49 to 60 are the ones left out.
  for (int i = 0; i < 60; ++i) text += "emo=" + std::to_string(1 + i) + "\n";
  text += "emo=500\n";
  app::Settings s = read(text);
  ASSERT_EQ(s.recentEmoji.size(), 48u);
  EXPECT_EQ(s.recentEmoji.back(), 48);

  app::Settings u = read(
      "emoUse=5:0\nemoUse=6:2000000\nemoUse=500:3\nemoUse=7:3\nemoUse=8 :2\n"
      "emoUse= 9: 4\nemoUse=10:-1\nemoUse=11:99999999999999999999");
  // Counts of zero or less and unknown codes are dropped, and counts above 1000000 are held there,
  // even one with twenty digits. Blanks before a number are fine, but the blank between 8 and its
  // colon spoils that line.
  EXPECT_EQ(u.emojiUseCounts, (std::map<int, int>{{6, 1000000}, {7, 3}, {9, 4}, {11, 1000000}}));
}

TEST(Settings, IdentityValuesMustBeLowerHex) {
  app::Settings s = read("clientId=" + kIdA + "\nprivateRejoinSecret=" + kIdB);
  EXPECT_EQ(s.clientId, kIdA);
  EXPECT_EQ(s.privateRejoinSecret, kIdB);
  // The result tells whether anything had to be made; with both values valid nothing changes.
  EXPECT_FALSE(app::makeMissingIdentity(s));

  std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  // Upper case, too few digits, and 33 digits instead of 32: each is refused and leaves its member
  // empty, so that makeMissingIdentity fills it.
  app::Settings bad = read("clientId=" + upper + "\nclientId=abc\nprivateRejoinSecret=" + kIdB + "0");
  EXPECT_TRUE(bad.clientId.empty());
  EXPECT_TRUE(bad.privateRejoinSecret.empty());
  EXPECT_TRUE(app::makeMissingIdentity(bad));
  EXPECT_TRUE(app::isLowerHexId(bad.clientId));
  EXPECT_TRUE(app::isLowerHexId(bad.privateRejoinSecret));
  EXPECT_NE(bad.clientId, bad.privateRejoinSecret);

  // A second object must get another id, so the value cannot be a constant.
  app::Settings other;
  app::makeMissingIdentity(other);
  EXPECT_NE(other.clientId, bad.clientId);
}

TEST(Settings, RejoinSecretIsStoredOnlyProtected) {
  app::Settings s;
  s.clientId = kIdA;
  s.privateRejoinSecret = kIdB;
  std::string text = app::settingsText(s, codec());
  EXPECT_EQ(text.find(kIdB), std::string::npos);
  EXPECT_NE(text.find(std::string(app::kProtectedSecretKey) + "=sealed:"), std::string::npos);
  EXPECT_EQ(read(text).privateRejoinSecret, kIdB);

  // A protection that fails leaves the secret out rather than writing it in the clear.
  app::SettingsCodec failing = codec();
  // An empty result from protectSecret stands for failure, and the whole line is then left out.
  failing.protectSecret = [](std::string_view) { return std::string(); };
  std::string unprotected = app::settingsText(s, failing);
  EXPECT_EQ(unprotected.find(kIdB), std::string::npos);
  EXPECT_EQ(unprotected.find("privateRejoinSecret"), std::string::npos);

  // A plain line of an older file is read and reported, so the caller saves it protected.
  app::Settings legacy;
  auto result = app::applySettingsText(legacy, "privateRejoinSecret=" + kIdB, codec());
  EXPECT_TRUE(result.plainSecretRead);
  EXPECT_EQ(legacy.privateRejoinSecret, kIdB);

  // A protected value that does not open (another user's file) is dropped.
  app::Settings foreign;
  app::applySettingsText(foreign, std::string(app::kProtectedSecretKey) + "=garbage", codec());
  EXPECT_TRUE(foreign.privateRejoinSecret.empty());
}

// Sets values that are hard to store, such as a line break, quotes, a tab and Arabic text. It also
// holds the unknown emoji code 500 and an API address, neither of which is written to the settings
// text.
app::Settings sample() {
  app::Settings s;
  s.clientId = kIdA;
  s.privateRejoinSecret = kIdB;
  s.apiBaseUrl = "http://127.0.0.1:9000";
  s.language = 1;
  s.languageChosen = true;
  s.avatar = 12;
  s.loginMode = app::LoginMode::Registered;
  s.username = u"أحمد";
  s.names = {u"one", u"two"};
  s.savedTexts = {u"line\nbreak \"q\"", u"\t"};
  s.favRooms = {"r1", "r2"};
  s.soundAlerts = false;
  s.rejectPrivate = true;
  s.noAutoPause = true;
  s.recentEmoji = {3, 1};
  s.emojiUseCounts = {{4, 2}, {2, 9}, {500, 3}};
  s.chatFont = u"Segoe UI";
  s.chatFontSize = 14;
  s.inputDevice = 2;
  s.outputVolume = 55;
  s.musicMode = true;
  s.msgColor = 255;
  s.msgUnderline = true;
  return s;
}

TEST(Settings, SaveWritesEveryKeyInItsFixedOrder) {
  // The text is compared in full, so a new, renamed or moved key fails here. Members that sample()
  // leaves alone show their defaults, such as roomNotices=1 and inputBoost=1000. The use counts
  // come out sorted by code, 2:9 before 4:2, because they are kept in a map.
  const std::string expected =
      "clientId=" + kIdA + "\n" + app::kProtectedSecretKey + "=" + fakeProtect(kIdB) +
      "\n"
      "language=1\nlanguageChosen=1\navatar=12\nloginMode=2\nusername=\xD8\xA3\xD8\xAD\xD9\x85\xD8\xAF\n"
      "name=one\nname=two\nstJson=\"line\\nbreak \\\"q\\\"\"\nstJson=\"\\t\"\nfav=r1\nfav=r2\n"
      "soundAlerts=0\nroomNotices=1\nrejectPrivate=1\nrejectWarnings=0\nnoSoundWhileTalking=0\n"
      "noAdminNotices=0\nnoAutoPause=1\nlobbyFeaturedOnly=0\nemo=3\nemo=1\nemoUse=2:9\nemoUse=4:2\n"
      "chatFont=Segoe UI\nchatFontSize=14\ninputDevice=2\noutputDevice=0\ninputVolume=100\n"
      "outputVolume=55\ninputBoost=1000\nmusicMode=1\nmsgColor=255\nmsgBold=0\nmsgItalic=0\nmsgUnderline=1\n";
  EXPECT_EQ(app::settingsText(sample(), codec()), expected);

  app::Settings empty;
  std::string text = app::settingsText(empty, codec());
  // Searching backwards from position 0 can match only at the start, which makes this a "starts
  // with" check.
  EXPECT_EQ(text.rfind("clientId=\nlanguage=0\n", 0), 0u);  // no secret line when there is none
}

TEST(Settings, SaveAndLoadRoundTrip) {
  app::Settings original = sample();
  original.emojiUseCounts.erase(500);  // unknown codes are not written
  app::Settings loaded;
  // The API address is not part of the text, so the reset has to bring back its default. It is
  // copied over by hand afterwards so that the last comparison covers all the other members.
  loaded.apiBaseUrl = "changed";
  app::resetSettingsForLoad(loaded);
  app::applySettingsText(loaded, app::settingsText(original, codec()), codec());
  EXPECT_EQ(loaded.apiBaseUrl, app::defaultApiBaseUrl);
  loaded.apiBaseUrl = original.apiBaseUrl;
  EXPECT_EQ(loaded, original);
}

TEST(Settings, LineBreaksInValuesCannotAddKeys) {
  app::Settings s;
  // The writer strips CR and LF from values, so "eve", LF and "language=1" end up as one user name
  // on one line. The favourite likewise stays a single fav line and sets no client id.
  s.username = u"eve\nlanguage=1\r";
  s.favRooms = {"k\nclientId=" + kIdB};
  app::Settings loaded = read(app::settingsText(s, codec()));
  EXPECT_EQ(loaded.language, 0);
  EXPECT_EQ(loaded.username, u"evelanguage=1");
  EXPECT_TRUE(loaded.clientId.empty());
}

TEST(Settings, LoadResetKeepsSingleValuedMembers) {
  app::Settings s = sample();
  app::resetSettingsForLoad(s);
  EXPECT_TRUE(s.names.empty() && s.savedTexts.empty() && s.favRooms.empty());
  EXPECT_TRUE(s.recentEmoji.empty() && s.emojiUseCounts.empty());
  // Single values outlive the reset, so a setting that the file does not name keeps what it had.
  EXPECT_EQ(s.avatar, 12);
  EXPECT_EQ(s.apiBaseUrl, app::defaultApiBaseUrl);
}

TEST(Settings, MostUsedEmojiOrdersByCountThenCode) {
  app::Settings s;
  s.emojiUseCounts = {{10, 5}, {3, 5}, {7, 9}, {8, 1}, {500, 99}, {2, 2}};
  // Code 7 leads with 9 uses, 3 and 10 tie at 5 so the lower code goes first, and 2 follows with
  // 2. A single use is not enough, which drops 8, and 500 is unknown despite its high count.
  EXPECT_EQ(app::mostUsedEmoji(s, knownEmoji), (std::vector<int>{7, 3, 10, 2}));
  s.emojiUseCounts.clear();
  // The counts fall from 99 to 40 as the codes rise, so only the limit of 48 cuts the list, right
  // after code 48.
  for (int i = 1; i <= 60; ++i) s.emojiUseCounts[i] = 100 - i;
  auto top = app::mostUsedEmoji(s, knownEmoji);
  ASSERT_EQ(top.size(), 48u);
  EXPECT_EQ(top.front(), 1);
  EXPECT_EQ(top.back(), 48);
}

}  // namespace

namespace {

// The chain runs from the outermost folder to the full path, the order in which missing folders
// have to be made. A drive root and a host with its share are left out, as they cannot be created
// like folders. Separators stay as typed; a trailing or doubled one adds no empty step.
TEST(Settings, FolderChainOfADataDirectory) {
  using Chain = std::vector<std::u16string>;
  struct Case {
    std::u16string path;
    Chain chain;
  } cases[] = {
      {u"C:\\Users\\a\\AppData\\Ivra",
       {u"C:\\Users", u"C:\\Users\\a", u"C:\\Users\\a\\AppData", u"C:\\Users\\a\\AppData\\Ivra"}},
      {u"Z:\\tmp\\x\\", {u"Z:\\tmp", u"Z:\\tmp\\x"}},
      {u"C:\\", {}},
      {u"C:", {}},
      {u"\\\\host\\share\\data\\ivra", {u"\\\\host\\share\\data", u"\\\\host\\share\\data\\ivra"}},
      {u"\\\\host\\share", {}},
      {u".\\Ivra", {u".", u".\\Ivra"}},
      {u"rel/sub//deeper", {u"rel", u"rel/sub", u"rel/sub//deeper"}},
      {u"\\root-folder", {u"\\root-folder"}},
      {u"", {}},
  };
  // Copying the path character by character into a narrow string works because these paths are
  // plain ASCII.
  for (const Case& c : cases) EXPECT_EQ(app::folderChain(c.path), c.chain) << std::string(c.path.begin(), c.path.end());
}

}  // namespace

namespace {

TEST(Settings, ConfirmedPrivateKeysAreLowerHexPairs) {
  // The peer id has 64 hex digits and the key has 130, "04" plus 128 more.
  const std::string peer(64, 'a'), key = "04" + std::string(128, 'b');
  app::Settings s;
  s.confirmedPrivateKeys[peer] = key;
  EXPECT_EQ(read(app::settingsText(s, codec())).confirmedPrivateKeys, s.confirmedPrivateKeys);
  const std::string refused[] = {
      "pmKey=" + peer + key,                                    // no separator
      "pmKey=" + std::string(64, 'A') + ":" + key,              // upper case
      "pmKey=" + peer + ":" + key.substr(1),                    // a short key
      "pmKey=" + peer.substr(1) + ":" + key + "0",              // the colon elsewhere
  };
  // The last refused line has 63 + 1 + 131 = 195 characters, as many as a good 64 + 1 + 130, so
  // checking the total length alone would let it through.
  for (const std::string& line : refused) EXPECT_TRUE(read(line).confirmedPrivateKeys.empty()) << line;
}

}  // namespace
