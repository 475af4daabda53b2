// Staging of a downloaded installer into the data directory: which replies are written, how the
// file is named and created, and when the record removes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "base/text.h"
#include "core/net_reply.h"
#include "update/update_digest.h"
#include "update/update_staging.h"

namespace fs = std::filesystem;

namespace {

// Nine bytes beginning with MZ. The expected sizes 8, 9 and 10 below are chosen around this
// length.
const std::string kFixture = "MZfixture";

net::Reply fixtureReply(int status = 200, std::string body = kFixture) {
  net::Reply r;
  r.transportOk = true;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Changes only a to f, so a digest keeps its value and differs just in letter case.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'f') c = char(c - 'a' + 'A');
  return s;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own randomly named data directory. The updates folder is not made here,
// because staging has to create it.
struct Staging : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("ivra-staging-" + app::randomHexId());
    fs::create_directories(dir);
  }
  void TearDown() override {
    // With an error code remove_all does not throw, so a file that cannot be removed does not fail
    // the test.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  std::u16string dataDir() const { return dir.u16string(); }
  // A missing updates folder counts as 0, which lets the refusal test pass whether or not the
  // folder was made.
  size_t stagedFiles() const {
    if (!fs::exists(dir / "updates")) return 0;
    return size_t(std::distance(fs::directory_iterator(dir / "updates"), fs::directory_iterator()));
  }
};

TEST_F(Staging, RefusesDefectiveDownloadsBeforeWritingAnything) {
  const std::string sha = app::sha256Hex(kFixture);
  const std::string notExe = "XYfixture";
  struct Case {
    const char* what;
    net::Reply reply;
    uint32_t bytes;
    std::string sha;
    app::StageOutcome outcome;
  };
  net::Reply cut = fixtureReply();
  cut.transportOk = false;
  // The other inputs are kept right so that the named check is the one that refuses. The body
  // without MZ comes with its own digest and size, and the empty body matches size 0 and its
  // digest, so both get as far as the executable check.
  const Case cases[] = {
      {"truncated: expected 10 bytes", fixtureReply(), 10, sha, app::StageOutcome::WrongSize},
      {"longer than expected", fixtureReply(), 8, sha, app::StageOutcome::WrongSize},
      {"tampered: digest of 64 zeros", fixtureReply(), 9, std::string(64, '0'), app::StageOutcome::DigestMismatch},
      {"redirect with the right digest", fixtureReply(302), 9, sha, app::StageOutcome::NotOk},
      {"other success status", fixtureReply(206), 9, sha, app::StageOutcome::NotOk},
      {"transport failure", cut, 9, sha, app::StageOutcome::TransportFailed},
      {"upper-case expected digest", fixtureReply(), 9, upper(sha), app::StageOutcome::BadExpectedDigest},
      {"path as expected digest", fixtureReply(), 9, "../payload.exe", app::StageOutcome::BadExpectedDigest},
      {"no MZ header", fixtureReply(200, notExe), 9, app::sha256Hex(notExe), app::StageOutcome::NotExecutable},
      {"one byte M", fixtureReply(200, "M"), 1, app::sha256Hex("M"), app::StageOutcome::NotExecutable},
      {"empty body", fixtureReply(200, ""), 0, app::sha256Hex(""), app::StageOutcome::NotExecutable},
  };
  for (const Case& c : cases) {
    // A new record for each case, so nothing left by an earlier one can hide a failure.
    app::Download record;
    EXPECT_EQ(app::stageUpdateFile(c.reply, c.bytes, c.sha, record, dataDir()), c.outcome) << c.what;
    EXPECT_FALSE(record.staged) << c.what;
    EXPECT_TRUE(record.stagedPath.empty()) << c.what;
  }
  EXPECT_EQ(stagedFiles(), 0u);
}

TEST_F(Staging, MatchingDownloadIsWrittenToANewRandomFile) {
  const std::string sha = app::sha256Hex(kFixture);
  std::set<std::u16string> paths;
  {
    // The inner block ends the records' lives before the last count, since their destruction
    // deletes the files.
    app::Download first, second;
    ASSERT_EQ(app::stageUpdateFile(fixtureReply(), 9, sha, first, dataDir()), app::StageOutcome::Staged);
    ASSERT_EQ(app::stageUpdateFile(fixtureReply(), 9, sha, second, dataDir()), app::StageOutcome::Staged);
    for (const app::Download* d : {&first, &second}) {
      EXPECT_TRUE(d->staged);
      fs::path p(d->stagedPath);
      EXPECT_EQ(p.parent_path(), dir / "updates");
      const std::string name = p.filename().string();
      // 5 for "Ivra-", 32 hex digits and 4 for ".exe" make 41, so the extension starts at 5 + 32 =
      // 37.
      ASSERT_EQ(name.size(), 5 + 32 + 4) << name;
      EXPECT_EQ(name.substr(0, 5), "Ivra-");
      EXPECT_EQ(name.substr(37), ".exe");
      for (char c : name.substr(5, 32)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << name;
      EXPECT_EQ(readAll(p), kFixture);
      paths.insert(d->stagedPath);
    }
    // Both downloads have the same bytes and digest, so two paths show that the name is not
    // derived from the content.
    EXPECT_EQ(paths.size(), 2u);  // two independent files
    EXPECT_EQ(stagedFiles(), 2u);
  }
  // Releasing the records deletes what they staged.
  EXPECT_EQ(stagedFiles(), 0u);
}

TEST_F(Staging, ClearedPathKeepsTheFile) {
  fs::path kept;
  {
    app::Download record;
    ASSERT_EQ(app::stageUpdateFile(fixtureReply(), 9, app::sha256Hex(kFixture), record, dataDir()),
              app::StageOutcome::Staged);
    kept = fs::path(record.stagedPath);
    // The record deletes the file its stagedPath names, so emptying the path hands the file over
    // and it outlives the record.
    record.stagedPath.clear();  // the installer was started
  }
  EXPECT_TRUE(fs::exists(kept));
}

TEST_F(Staging, FolderAndFileFailuresRefuse) {
  const std::string sha = app::sha256Hex(kFixture);
  // Two levels of this data directory are missing, and staging reports a failure instead of
  // creating them.
  app::Download missing;
  EXPECT_EQ(app::stageUpdateFile(fixtureReply(), 9, sha, missing, (dir / "absent" / "deeper").u16string()),
            app::StageOutcome::FolderFailed);
  EXPECT_TRUE(missing.stagedPath.empty());

  // A file where the folder should be: the name exists, but no file can be made inside it.
  std::ofstream(dir / "updates") << "x";
  app::Download blocked;
  EXPECT_EQ(app::stageUpdateFile(fixtureReply(), 9, sha, blocked, dataDir()), app::StageOutcome::CreateFailed);
  EXPECT_FALSE(blocked.staged);
  EXPECT_TRUE(blocked.stagedPath.empty());
  // The file in the way keeps its content: a failed staging neither replaces nor deletes what it
  // did not create.
  EXPECT_EQ(readAll(dir / "updates"), "x");
}

}  // namespace
