/*
 * Checks settings storage against real files, the environment and other processes. TempDataDir or
 * IVRA_DATA_DIR points the app at a throwaway folder, and then loadSettings and saveSettings work
 * on the global app::settings. All tests in the process share that object, so those that change it
 * put it back to its defaults. Two tests start helper programs from the test program's own folder,
 * one to be killed while writing and one to restart itself.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "base/text_win32.h"
#include "core/settings.h"
#include "core/settings_win32.h"
#include "core/tests/win32_test_support.h"

namespace {

// Clearing the global in a destructor also covers a failed ASSERT, which returns from the test
// early.
struct SettingsReset {
  ~SettingsReset() { app::settings = app::Settings(); }
};

TEST(SettingsFiles, DataDirectoryFromTheEnvironment) {
  test::TempDataDir base;
  std::wstring dir = base.path() + L"\\nested";
  // The variable is read again on each dataDir() call, so a change takes effect at once within the
  // same process. The call also creates the folder.
  SetEnvironmentVariableW(L"IVRA_DATA_DIR", dir.c_str());
  EXPECT_EQ(app::dataDir(), dir);
  EXPECT_TRUE(GetFileAttributesW(dir.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(app::settingsPath(), dir + L"\\ivra.cfg");
  EXPECT_TRUE(app::dataDirWritable());

  // Missing folders above it are made too, and the settings land there.
  std::wstring deep = base.path() + L"\\missing\\parent\\Ivra";
  SetEnvironmentVariableW(L"IVRA_DATA_DIR", deep.c_str());
  EXPECT_EQ(app::dataDir(), deep);
  EXPECT_TRUE(test::exists(deep));
  app::saveSettings();
  EXPECT_TRUE(test::exists(deep + L"\\ivra.cfg"));
  app::settings = app::Settings();

  // A folder nobody may write (the process table's): said by the check, and saving changes nothing.
  SetEnvironmentVariableW(L"IVRA_DATA_DIR", L"Z:\\proc\\1");
  EXPECT_FALSE(app::dataDirWritable());
  app::saveSettings();
  EXPECT_FALSE(test::exists(L"Z:\\proc\\1\\ivra.cfg"));
  app::settings = app::Settings();

  // An empty variable counts as not set: the default folder is used, and it is made if needed.
  SetEnvironmentVariableW(L"IVRA_DATA_DIR", L"");
  std::wstring appData = app::dataDir();
  EXPECT_EQ(appData.substr(appData.size() - 5), L"\\Ivra");
  EXPECT_TRUE(test::exists(appData));
}

TEST(SettingsFiles, ReadingFiles) {
  test::TempDataDir dir;
  EXPECT_EQ(app::readFile(dir.file(L"missing")), "");
  // The two marks sit on either side of a 4096-byte boundary, where a reader working in blocks of
  // that size could lose or repeat a byte.
  std::string big(10000, 'x');
  big[4095] = 'y';
  big[4096] = 'z';
  ASSERT_TRUE(test::writeAll(dir.file(L"big"), big));
  EXPECT_EQ(app::readFile(dir.file(L"big")), big);

  app::ReadStatus status;
  // The limit is inclusive: 10000 bytes pass a limit of 10000. At 9999 the result is TooLarge with
  // empty text, not the part that would fit.
  EXPECT_EQ(app::readFileLimited(dir.file(L"big"), 10000, status), big);
  EXPECT_EQ(status, app::ReadStatus::Ok);
  EXPECT_EQ(app::readFileLimited(dir.file(L"big"), 9999, status), "");
  EXPECT_EQ(status, app::ReadStatus::TooLarge);
  app::readFileLimited(dir.file(L"missing"), 10, status);
  EXPECT_EQ(status, app::ReadStatus::Missing);
  app::readFileLimited(dir.path(), 10, status);  // a folder cannot be read as a file
  EXPECT_NE(status, app::ReadStatus::Ok);
}

TEST(SettingsFiles, AtomicWrite) {
  test::TempDataDir dir;
  const std::wstring target = dir.file(L"data.bin");
  EXPECT_TRUE(app::writeFileAtomic(target, "first"));
  // The explicit length of 7 keeps the zero byte and what follows it, so the write has to go by
  // size and not by terminator.
  EXPECT_TRUE(app::writeFileAtomic(target, std::string("sec\0ond", 7)));
  EXPECT_EQ(test::readAll(target), std::string("sec\0ond", 7));
  EXPECT_TRUE(app::writeFileAtomic(target, ""));
  EXPECT_EQ(test::readAll(target), "");
  EXPECT_EQ(test::listFolder(dir.path()), std::vector<std::wstring>{L"data.bin"});

  // A stale temporary file of an earlier crash does not stop the next write.
  ASSERT_TRUE(test::writeAll(target + L".tmp", "stale"));
  EXPECT_TRUE(app::writeFileAtomic(target, "fresh"));
  EXPECT_EQ(test::readAll(target), "fresh");
  EXPECT_FALSE(test::exists(target + L".tmp"));

  // A move that fails (the target is a folder) leaves nothing behind.
  const std::wstring folder = dir.file(L"folder");
  CreateDirectoryW(folder.c_str(), nullptr);
  EXPECT_FALSE(app::writeFileAtomic(folder, "x"));
  EXPECT_FALSE(test::exists(folder + L".tmp"));
  // The temporary file cannot be created: nothing changes.
  EXPECT_FALSE(app::writeFileAtomic(dir.file(L"no-such-folder\\f"), "x"));
}

TEST(SettingsFiles, KilledWriterLeavesAWholeFile) {
  test::TempDataDir dir;
  const std::wstring target = dir.file(L"victim.bin");
  const std::wstring child = test::programFolder() + L"\\atomic_writer_child.exe";
  // If no kill hits a write, the rounds prove nothing about a torn file, so the test requires at
  // least one hit.
  int interrupted = 0;  // rounds killed while a temporary file was being written
  for (int round = 0; round < 4; ++round) {
    // The marker of the round before has to go, or the wait below would end before the new child
    // has begun to write.
    DeleteFileW((target + L".ready").c_str());
    std::wstring cmd = L"\"" + child + L"\" \"" + target + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may change the command line in place, so it gets the string's writable
    // buffer.
    ASSERT_TRUE(CreateProcessW(child.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // Waits up to 5 seconds, 500 steps of 10 ms, for the child to report that it is running.
    for (int i = 0; i < 500 && !test::exists(target + L".ready"); ++i) Sleep(10);
    ASSERT_TRUE(test::exists(target + L".ready"));
    // The delays are 7, 30, 53 and 76 ms, so the kills fall at different points of the write
    // cycle.
    Sleep(7 + 23 * round);
    TerminateProcess(pi.hProcess, 9);
    // TerminateProcess returns before the process is gone, so the wait is needed before its exit
    // code and files are looked at.
    WaitForSingleObject(pi.hProcess, 10000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 9u) << "the writer stopped by itself";

    if (test::exists(target + L".tmp")) ++interrupted;
    std::string left = test::readAll(target);
    // The two contents differ in both length and letter, so a shortened or mixed file matches
    // neither of them.
    bool whole = left == std::string(4 << 20, 'a') || left == std::string(3 << 20, 'b');
    EXPECT_TRUE(whole) << "round " << round << ": " << left.size() << " bytes";
  }
  EXPECT_GT(interrupted, 0) << "no kill landed inside a write";
  // A temporary file left by the last kill must not block the next write.
  EXPECT_TRUE(app::writeFileAtomic(target, "after"));
  EXPECT_EQ(test::readAll(target), "after");
}

TEST(SettingsFiles, FirstLoadMakesAndSavesTheIdentity) {
  test::TempDataDir dir;
  SettingsReset reset;
  app::settings.avatar = 7;  // members the file does not name keep their values
  app::loadSettings();
  EXPECT_TRUE(app::isLowerHexId(app::settings.clientId));
  EXPECT_TRUE(app::isLowerHexId(app::settings.privateRejoinSecret));
  EXPECT_EQ(app::settings.avatar, 7);
  std::string file = test::readAll(app::settingsPath());
  EXPECT_NE(file.find("clientId=" + app::settings.clientId + "\n"), std::string::npos);
  EXPECT_EQ(file.find(app::settings.privateRejoinSecret), std::string::npos);  // never in the clear
  EXPECT_NE(file.find(std::string(app::kProtectedSecretKey) + "="), std::string::npos);
  EXPECT_EQ(test::listFolder(dir.path()), std::vector<std::wstring>{L"ivra.cfg"});

  // Loading again gives the same identity and does not rewrite the file.
  const std::string clientId = app::settings.clientId, secret = app::settings.privateRejoinSecret;
  app::settings = app::Settings();
  // The extra line acts as a marker: saving would write each key once in the fixed order, and this
  // second avatar line would be gone.
  ASSERT_TRUE(test::writeAll(app::settingsPath(), file + "avatar=3\n"));
  app::loadSettings();
  EXPECT_EQ(app::settings.clientId, clientId);
  EXPECT_EQ(app::settings.privateRejoinSecret, secret);
  EXPECT_EQ(test::readAll(app::settingsPath()), file + "avatar=3\n");
}

TEST(SettingsFiles, SaveAndLoadRoundTrip) {
  test::TempDataDir dir;
  SettingsReset reset;
  app::loadSettings();
  app::settings.apiBaseUrl = "http://127.0.0.1:1";
  app::settings.language = 1;
  app::settings.languageChosen = true;
  app::settings.username = u"ضيف";
  app::settings.names = {u"a", u"ب"};
  app::settings.savedTexts = {u"hello\nworld", u"\"quoted\""};
  app::settings.favRooms = {"R1"};
  app::settings.recentEmoji = {5, 326};
  app::settings.emojiUseCounts = {{5, 3}, {209, 2}};
  app::settings.chatFont = u"Segoe UI";
  app::settings.msgColor = 0x00FF00;
  app::settings.noAdminNotices = true;
  app::saveSettings();
  // The copy is taken after the save and before the global is cleared, so it holds what the file
  // should give back.
  const app::Settings saved = app::settings;

  app::settings = app::Settings();
  app::loadSettings();
  EXPECT_EQ(app::settings.apiBaseUrl, app::defaultApiBaseUrl);
  // The API address is not stored and comes back as the default, so it is evened out before the
  // objects are compared.
  app::settings.apiBaseUrl = saved.apiBaseUrl;
  EXPECT_EQ(app::settings, saved);
  EXPECT_EQ(app::mostUsedEmoji(), (std::vector<int>{5, 209}));
}

TEST(SettingsFiles, BadIdentityLinesAreReplacedAndSaved) {
  test::TempDataDir dir;
  SettingsReset reset;
  const std::string upper = "0123456789ABCDEF0123456789ABCDEF";
  const std::string plainSecret = "00112233445566778899aabbccddeeff";
  // The first line ends in CR LF and the others in LF alone; both forms have to be read.
  ASSERT_TRUE(test::writeAll(app::settingsPath(),
                             "clientId=" + upper + "\r\nprivateRejoinSecret=" + plainSecret + "\nchatFontSize=12\n"));
  app::loadSettings();
  EXPECT_TRUE(app::isLowerHexId(app::settings.clientId));
  // The upper-case id is replaced by a new one, not just turned into lower case.
  EXPECT_NE(app::settings.clientId, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(app::settings.privateRejoinSecret, plainSecret);  // an older plain value is kept...
  EXPECT_EQ(app::settings.chatFontSize, 12);
  std::string file = test::readAll(app::settingsPath());
  EXPECT_NE(file.find("clientId=" + app::settings.clientId), std::string::npos);
  EXPECT_EQ(file.find(plainSecret), std::string::npos);  // ...and stored protected from now on

  // The second load starts from a cleared object, so the secret can now come only from the
  // protected line.
  app::settings = app::Settings();
  app::loadSettings();
  EXPECT_EQ(app::settings.privateRejoinSecret, plainSecret);
}

TEST(SettingsFiles, RestartKeepsTheServerAndTheDataDirectory) {
  // The restarted program finds its log in the same data directory (the environment is inherited)
  // and gets only the API server of the switches: not the language, not a test switch.
  test::TempDataDir dir;
  const std::wstring probe = test::programFolder() + L"\\restart_probe.exe";
  // The probe logs "first 8" because the program name and seven arguments make eight. The blank
  // inside the address shows that the restart quotes it again, so that it arrives as one argument.
  std::wstring cmd = L"\"" + probe + L"\" first --lang ar --server \"http://127.0.0.1:9/a b\" --lobby-snap x.png";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(probe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  WaitForSingleObject(pi.hProcess, 20000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The probe returns 5 when it runs to its end, so 0 means that the first process left through
  // the restart.
  EXPECT_EQ(code, 0u);
  std::string log;
  // The test holds no handle to the restarted process, so it polls the log for up to 10 seconds,
  // 200 steps of 50 ms.
  for (int i = 0; i < 200; ++i) {
    log = test::readAll(dir.file(L"restart.log"));
    if (log.find("restarted") != std::string::npos) break;
    Sleep(50);
  }
  EXPECT_EQ(log, "first 8\nrestarted|--server|http://127.0.0.1:9/a b\n");
}

}  // namespace
