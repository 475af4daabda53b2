/*
 * Checks that secrets kept on disk are sealed and that a file which cannot be read is not lost.
 * The tests go from the raw protect and unprotect pair up to the two files built on it, the saved
 * room logins and the tournament session. The app functions take no path, so a TempDataDir has to
 * exist before the first of them is called. Results are checked through the app's own loaders and
 * also through the raw bytes on disk.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "core/data_protection_win32.h"
#include "core/protected_files_win32.h"
#include "core/tests/win32_test_support.h"

namespace {

app::SavedLogin login(std::u16string user, std::string room, std::u16string roomSecret, int mode = 1) {
  app::SavedLogin r;
  r.username = std::move(user);
  r.roomKey = std::move(room);
  r.roomSecret = std::move(roomSecret);
  r.mode = mode;
  r.avatar = 9;
  return r;
}

TEST(DataProtection, RoundTripAndTamperedBlobs) {
  // The explicit length of 17 keeps the zero byte in the middle; without it the text would end
  // after "secret ".
  const std::string plain("secret \0 bytes \xD8\xA7", 17);
  auto blob = app::protectData(plain, L"Ivra test");
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->find("secret"), std::string::npos);
  auto back = app::unprotectData(*blob);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, plain);

  std::string tampered = *blob;
  // XOR with a nonzero mask always changes the byte, so the altered blob is sure to differ from
  // the good one.
  tampered[tampered.size() - 5] ^= 0x5A;
  EXPECT_FALSE(app::unprotectData(tampered));
  EXPECT_FALSE(app::unprotectData(blob->substr(0, blob->size() / 2)));
  EXPECT_FALSE(app::unprotectData("not a blob"));
  EXPECT_FALSE(app::unprotectData(""));
}

TEST(SavedLoginsFile, StoreLoadAndForget) {
  test::TempDataDir dir;
  EXPECT_TRUE(app::loadSavedLogins().empty());
  EXPECT_TRUE(app::storeSavedLogin(login(u"Ann", "R1", u"pw-one")));
  EXPECT_TRUE(app::storeSavedLogin(login(u"Bob", "R1", u"pw-two")));
  // Names match without regard to case, so this replaces the first record and moves it to the
  // front. Four stores therefore leave three records, newest first: Zed, ANN, Bob.
  EXPECT_TRUE(app::storeSavedLogin(login(u"ANN", "R1", u"pw-three")));
  EXPECT_TRUE(app::storeSavedLogin(login(u"Zed", "R2", u"pw-four", 2)));

  auto all = app::loadSavedLogins();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].username, u"Zed");
  EXPECT_EQ(all[1].username, u"ANN");
  EXPECT_EQ(all[1].roomSecret, u"pw-three");
  EXPECT_EQ(all[1].avatar, 9);
  EXPECT_EQ(all[2].username, u"Bob");
  EXPECT_EQ(app::savedLoginsForRoom("R1").size(), 2u);

  std::string file = test::readAll(dir.file(L"saved-logins.dat"));
  EXPECT_FALSE(file.empty());
  EXPECT_EQ(file.find("pw-three"), std::string::npos);
  // A JSON field name must be missing too, which shows that the whole text is sealed and not just
  // the password values.
  EXPECT_EQ(file.find("roomKey"), std::string::npos);

  EXPECT_TRUE(app::forgetSavedLogin("R1", u"ann"));
  EXPECT_EQ(app::savedLoginsForRoom("R1").size(), 1u);
  EXPECT_TRUE(app::forgetSavedLogin("R9", u"nobody"));  // rewritten unchanged
  EXPECT_EQ(app::loadSavedLogins().size(), 2u);

  // A record needs both a user name and a room key; an empty room password is accepted, as the
  // guest login further down shows.
  EXPECT_FALSE(app::storeSavedLogin(login(u"", "R1", u"x")));
  EXPECT_FALSE(app::storeSavedLogin(login(u"x", "", u"x")));
  EXPECT_EQ(test::listFolder(dir.path()), std::vector<std::wstring>{L"saved-logins.dat"});
}

TEST(SavedLoginsFile, AnUnreadableFileIsNeverOverwritten) {
  test::TempDataDir dir;
  const std::wstring path = dir.file(L"saved-logins.dat");
  // The cases fail at different steps: unprotecting, the size check (1048577 is 1 MiB plus one
  // byte), and parsing after a good unprotect.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a blob another user wrote (or damaged)", "\x01\x00\x00\x00garbage that does not unprotect"},
      {"larger than 1 MiB", std::string(1048577, 'x')},
      {"a protected text that is not a JSON array",
       *app::protectData("{\"username\":\"a\"}", L"Ivra saved room logins")},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(test::writeAll(path, c.bytes)) << c.what;
    // Loading reports a bad file as an empty list, so storing must not take "empty" to mean that
    // it may write.
    EXPECT_TRUE(app::loadSavedLogins().empty()) << c.what;
    EXPECT_FALSE(app::storeSavedLogin(login(u"New", "R1", u"pw"))) << c.what;
    EXPECT_FALSE(app::forgetSavedLogin("R1", u"Old")) << c.what;
    EXPECT_EQ(test::readAll(path), c.bytes) << c.what;
  }
  // An empty file holds nothing to lose.
  ASSERT_TRUE(test::writeAll(path, ""));
  EXPECT_TRUE(app::storeSavedLogin(login(u"New", "R1", u"pw")));
  EXPECT_EQ(app::loadSavedLogins().size(), 1u);
}

TEST(SavedLoginsFile, ChoicesOfferRegisteredNamesEverywhere) {
  test::TempDataDir dir;
  app::SavedLogin registered = login(u"Reg", "A", u"roomA", 2);
  registered.nameSecret = u"name-pass";
  ASSERT_TRUE(app::storeSavedLogin(registered));
  ASSERT_TRUE(app::storeSavedLogin(login(u"Guest", "B", u"", 0)));
  auto choices = app::loginChoicesForRoom("B");
  // The room's own record comes first. The registered name from room A follows with its name
  // password, but its room password is blanked because it belongs to A.
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[1].username, u"Reg");
  EXPECT_EQ(choices[1].roomSecret, u"");
  EXPECT_EQ(choices[1].nameSecret, u"name-pass");
}

TEST(TournamentSession, SaveLoadAndLimits) {
  test::TempDataDir dir;
  const std::wstring path = dir.file(L"tournament-google.dat");
  EXPECT_EQ(app::loadTournamentSession(), "");
  EXPECT_TRUE(app::saveTournamentSession(""));  // nothing to delete
  EXPECT_TRUE(app::saveTournamentSession("token=abc"));
  EXPECT_EQ(app::loadTournamentSession(), "token=abc");
  EXPECT_EQ(test::readAll(path).find("token=abc"), std::string::npos);

  EXPECT_TRUE(app::saveTournamentSession(std::string(4096, 's')));
  EXPECT_EQ(app::loadTournamentSession(), std::string(4096, 's'));
  // 4096 characters is the longest session accepted; one more is refused before the stored file is
  // touched.
  EXPECT_FALSE(app::saveTournamentSession(std::string(4097, 's')));
  EXPECT_EQ(app::loadTournamentSession(), std::string(4096, 's'));  // the old session stays

  EXPECT_TRUE(app::saveTournamentSession(""));
  EXPECT_FALSE(test::exists(path));

  // Stored texts beyond the limits read as no session.
  ASSERT_TRUE(test::writeAll(path, *app::protectData(std::string(5000, 'l'), L"Ivra tournament Google session")));
  // The 5000 characters unprotect well and are turned down only afterwards, because they exceed
  // the 4096 limit.
  EXPECT_EQ(app::loadTournamentSession(), "");
  ASSERT_TRUE(test::writeAll(path, std::string(16385, 'x')));
  EXPECT_EQ(app::loadTournamentSession(), "");
  ASSERT_TRUE(test::writeAll(path, "damaged"));
  EXPECT_EQ(app::loadTournamentSession(), "");
}

}  // namespace
