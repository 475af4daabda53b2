// The Win32 faces of the self-update under Wine: signer hashes of signed, foreign, unsigned and
// tampered programs, and the hand-over of a staged installer (checks again, then a real silent
// install that relaunches the installed program).
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/text.h"
#include "base/text_win32.h"
#include "core/net_reply.h"
#include "update/update_digest.h"
#include "update/update_install_win32.h"
#include "update/update_signer_win32.h"
#include "update/update_staging.h"

namespace fs = std::filesystem;

namespace {

// GetEnvironmentVariableW returns the needed size when the buffer is too small, so n >= 4096 means
// value was not filled. Unset and overlong variables both come back empty.
std::wstring env(const wchar_t* name) {
  wchar_t value[4096] = {};
  DWORD n = GetEnvironmentVariableW(name, value, 4096);
  return n > 0 && n < 4096 ? std::wstring(value, n) : std::wstring();
}

fs::path fixture(const char* name) { return fs::path(env(L"IVRA_UPDATE_FIXTURES")) / name; }

// A file that cannot be opened reads as an empty string, so callers see a missing file as a failed
// comparison and not as an exception.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fixture folder holds the expected certificate hash beside the programs; trimming drops the
// line end a text file usually carries.
std::string publisherHash(const char* who) {
  return app::trim(readAll(fixture((std::string(who) + ".sha256").c_str())));
}

TEST(SignerHash, OnlyAVerifiedSignatureNamesItsLeafCertificate) {
  // Without the variable the fixture paths would be relative to the current directory, and the
  // failures below would hide the cause.
  ASSERT_FALSE(env(L"IVRA_UPDATE_FIXTURES").empty());
  const std::string signer = publisherHash("signer"), other = publisherHash("other");
  ASSERT_TRUE(app::isLowerHexSha256(signer));
  ASSERT_TRUE(app::isLowerHexSha256(other));
  // Were both publishers the same, the by-other.exe row could not show that the hash follows the
  // actual signer.
  ASSERT_NE(signer, other);
  struct Case {
    const char* file;
    std::string hash;
  };
  const Case cases[] = {
      {"by-signer.exe", signer}, {"by-other.exe", other},
      {"unsigned.exe", ""},      {"tampered.exe", ""},  // the image digest no longer matches its signature
      {"absent.exe", ""},
  };
  for (const Case& c : cases) {
    const fs::path p = fixture(c.file);
    EXPECT_EQ(app::signerCertificateHash(p.wstring()), c.hash) << c.file;
    // The second call passes a handle opened with the same access and sharing as in
    // verifyAndStartInstaller. absent.exe cannot be opened, so it is checked by path alone.
    HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_EQ(app::signerCertificateHash(p.wstring(), h), c.hash) << c.file << " through its handle";
      CloseHandle(h);
    }
  }
}

// Holds just when the test program itself was signed with the signer certificate before it runs.
TEST(SignerHash, RunningProgramIsSignedByTheTestPublisher) {
  EXPECT_EQ(app::ownSignerCertificateHash(), publisherHash("signer"));
}

// A staged installer in a data directory of its own, and an install folder the probe installers
// are told to use (they remember it under HKCU\Software\IvraUpdateTest).
struct HandOver : ::testing::Test {
  fs::path dir;
  std::wstring marker;
  void SetUp() override {
    // The random id gives each test its own folder, so a leftover from an earlier run cannot pass
    // for a fresh marker or installation.
    dir = fs::temp_directory_path() / ("ivra-handover-" + app::randomHexId());
    fs::create_directories(dir / "install");
    marker = (dir / "relaunched.txt").wstring();
    // Child processes inherit the environment, which is how the marker path reaches the installer
    // and the program it relaunches.
    SetEnvironmentVariableW(L"IVRA_RELAUNCH_MARKER", marker.c_str());
    const std::wstring install = (dir / "install").wstring();
    // The size of a REG_SZ value is in bytes and includes the terminating NUL: a path of 30
    // characters takes (30 + 1) * 2 = 62 bytes.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\IvraUpdateTest", L"InstallDir", REG_SZ, install.c_str(),
                              DWORD((install.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\IvraUpdateTest");
    SetEnvironmentVariableW(L"IVRA_RELAUNCH_MARKER", nullptr);
    std::error_code ignored;
    // The error_code overload keeps a file that is still in use from throwing out of TearDown.
    fs::remove_all(dir, ignored);
  }
  // Stages the fixture as a download of its own bytes would be.
  std::string stage(const char* name, app::Download& record) {
    net::Reply reply;
    reply.transportOk = true;
    reply.status = 200;
    reply.body = readAll(fixture(name));
    const std::string sha = app::sha256Hex(reply.body);
    // EXPECT is needed here because the fatal ASSERT macros work only in functions that return
    // void.
    EXPECT_EQ(app::stageUpdateFile(reply, uint32_t(reply.body.size()), sha, record, dir.u16string()),
              app::StageOutcome::Staged)
        << name;
    return sha;
  }
  uint32_t size(const char* name) { return uint32_t(fs::file_size(fixture(name))); }
};

TEST_F(HandOver, EveryMismatchRefusesWithoutStarting) {
  const std::string signer = publisherHash("signer");
  {
    // This record never went through staging, so the call returns before the size, digest and
    // signer arguments matter.
    app::Download never;
    EXPECT_EQ(app::verifyAndStartInstaller(never, 9, std::string(64, '0'), signer, nullptr),
              app::InstallOutcome::NotStaged);
  }
  {
    app::Download gone;
    const std::string sha = stage("probe-installer-signer.exe", gone);
    // The file goes while the record still names it, so the failure comes from opening the path.
    fs::remove(fs::path(gone.stagedPath));
    EXPECT_EQ(app::verifyAndStartInstaller(gone, size("probe-installer-signer.exe"), sha, signer, nullptr),
              app::InstallOutcome::FileUnavailable);
  }
  {
    app::Download locked;
    const std::string sha = stage("probe-installer-signer.exe", locked);
    // Share mode 0 makes any other open of the file fail until the handle is closed. It is closed
    // before the record leaves scope, so the record can still delete its file.
    HANDLE writer =
        CreateFileW(app::toWide(locked.stagedPath).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(app::verifyAndStartInstaller(locked, size("probe-installer-signer.exe"), sha, signer, nullptr),
              app::InstallOutcome::FileUnavailable);
    CloseHandle(writer);
  }
  // Each row spoils one input and leaves the rest valid, so a refusal points to that one check.
  // sizeDelta is added to the true size, and wrongDigest swaps in 64 zeros.
  struct Case {
    const char* what;
    const char* file;
    int sizeDelta;
    bool wrongDigest;
    std::string signer;
  };
  // The malformed signer replaces three characters with "../" and so keeps the length of 64; it
  // has to fail on its characters.
  const Case cases[] = {
      {"size differs", "probe-installer-signer.exe", 1, false, signer},
      {"digest differs", "probe-installer-signer.exe", 0, true, signer},
      {"signed by another publisher", "probe-installer-other.exe", 0, false, signer},
      {"unsigned", "unsigned.exe", 0, false, signer},
      {"running program without a signer", "probe-installer-signer.exe", 0, false, ""},
      {"malformed signer", "probe-installer-signer.exe", 0, false, "../" + signer.substr(3)},
  };
  for (const Case& c : cases) {
    app::Download record;
    std::string sha = stage(c.file, record);
    // The digest is changed after staging, because staging itself needs the true one to succeed.
    if (c.wrongDigest) sha = std::string(64, '0');
    const std::u16string path = record.stagedPath;
    EXPECT_EQ(app::verifyAndStartInstaller(record, uint32_t(int(size(c.file)) + c.sizeDelta), sha, c.signer, nullptr),
              app::InstallOutcome::Refused)
        << c.what;
    EXPECT_EQ(record.stagedPath, path) << c.what;  // still deleted with the record
  }
  // An installer started by mistake would run in its own process, so it gets half a second to
  // leave the marker before its absence counts.
  Sleep(500);
  EXPECT_FALSE(fs::exists(fs::path(marker)));  // nothing was installed or relaunched
}

TEST_F(HandOver, MatchingInstallerRunsSilentlyAndRelaunches) {
  app::Download record;
  const std::string sha = stage("probe-installer-signer.exe", record);
  // The path is copied first because a successful start clears it in the record.
  const fs::path staged(record.stagedPath);
  ASSERT_EQ(
      app::verifyAndStartInstaller(record, size("probe-installer-signer.exe"), sha, publisherHash("signer"), nullptr),
      app::InstallOutcome::Started);
  EXPECT_TRUE(record.stagedPath.empty());  // the installer's file is kept

  // The installer needs no input (silent), installs into the remembered folder and starts the
  // installed program (relaunch).
  const DWORD start = GetTickCount();
  while (!fs::exists(fs::path(marker)) && GetTickCount() - start < 60000) Sleep(100);
  // The marker can exist before its text is written, so the reader waits a little longer.
  Sleep(200);
  const std::string line = readAll(fs::path(marker));
  const std::string installed = app::wideToUtf8((dir / "install" / "Ivra.exe").wstring());
  // The marker line starts with the path of the program that wrote it, up to the first '|'.
  // Matching it shows that the installed copy was started and not some other one.
  EXPECT_EQ(line.substr(0, line.find('|')), installed) << line;
  // The probe installer's payload is the unsigned.exe fixture, so a byte comparison proves that
  // the installation completed.
  EXPECT_EQ(readAll(dir / "install" / "Ivra.exe"), readAll(fixture("unsigned.exe")));
  EXPECT_TRUE(fs::exists(staged));
}

}  // namespace
