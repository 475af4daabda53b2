// Receipt ids, the receipts file's text rules and the shared file with its lock and atomic replace.
#include "social/notice_receipts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/text.h"
#include "social/notice_receipts_file.h"

namespace fs = std::filesystem;

namespace {

// Numbered ids stand in for real receipts, so a test can tell from the first and last entry which
// ones a full list has dropped. They go first through the in-memory functions that parse, add and
// format, then through a real file in a folder emptied before each test. The file tests seed and
// inspect that file with plain streams, which checks the bytes on disk independently of the reader
// under test.
std::string idOf(int n) {
  // Sixteen hex digits and the terminator. With the 48 letters in front an id has the required 64
  // characters: idOf(1) ends in fifteen zeros and a 1.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016x", unsigned(n));
  return std::string(48, 'a') + buf;
}

// An id is exactly 64 lower-case hex digits, with no tolerance for a stray line ending.
TEST(NoticeReceipts, IdForm) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {std::string(64, '0'), true},        {std::string(64, 'f'), true},         {std::string(63, 'a'), false},
      {std::string(65, 'a'), false},       {std::string(63, 'a') + "A", false},  // upper case
      {std::string(63, 'a') + "g", false}, {std::string(63, 'a') + "\r", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(app::isReceiptId(c.text), c.ok) << c.text;
}

// The id is repeatable for equal inputs and changes when any one of the three differs, so receipts
// of several servers and accounts can share a file.
TEST(NoticeReceipts, IdDependsOnServerOwnerAndMessage) {
  const std::string base = app::noticeReceiptId("http://127.0.0.1:8080", "rami", "m1");
  EXPECT_TRUE(app::isReceiptId(base));
  EXPECT_EQ(base, app::noticeReceiptId("http://127.0.0.1:8080", "rami", "m1"));
  EXPECT_NE(base, app::noticeReceiptId("https://api.example", "rami", "m1"));
  EXPECT_NE(base, app::noticeReceiptId("http://127.0.0.1:8080", "sara", "m1"));
  EXPECT_NE(base, app::noticeReceiptId("http://127.0.0.1:8080", "rami", "m2"));
}

TEST(NoticeReceipts, ParseKeepsValidLinesInOrder) {
  const std::string a = idOf(1), b = idOf(2);
  EXPECT_EQ(app::parseNoticeReceipts(a + "\n" + b + "\n"), (std::vector<std::string>{a, b}));
  EXPECT_EQ(app::parseNoticeReceipts(a + "\nnot an id\n\n" + b), (std::vector<std::string>{a, b}));  // last line w/o LF
  // Lines are split at LF only, so the CR stays on the line, makes it 65 characters long and
  // spoils every id.
  EXPECT_TRUE(app::parseNoticeReceipts(a + "\r\n" + b + "\r\n").empty());                            // CR LF
  EXPECT_TRUE(app::parseNoticeReceipts("").empty());
  // One valid line of 65 bytes plus the full limit exceeds the maximum by 65. The whole text is
  // refused; the good first line is not rescued.
  std::string big = a + "\n" + std::string(app::kMaxNoticeReceiptsFileBytes, 'x');
  EXPECT_TRUE(app::parseNoticeReceipts(big).empty());
}

TEST(NoticeReceipts, AddCapsAtTwoThousandAndSkipsDuplicates) {
  std::vector<std::string> ids;
  for (int i = 0; i < 2000; ++i) ASSERT_TRUE(app::addToNoticeReceipts(ids, idOf(i)));
  // False means the list did not change, and a duplicate is not moved to the end either.
  EXPECT_FALSE(app::addToNoticeReceipts(ids, idOf(5)));
  EXPECT_EQ(ids.size(), 2000u);
  // The list is full with ids 0 to 1999, so adding 2000 pushes out 0 and leaves 1 in front.
  EXPECT_TRUE(app::addToNoticeReceipts(ids, idOf(2000)));
  ASSERT_EQ(ids.size(), 2000u);
  EXPECT_EQ(ids.front(), idOf(1));
  EXPECT_EQ(ids.back(), idOf(2000));
  EXPECT_EQ(app::noticeReceiptsText({idOf(1), idOf(2)}), idOf(1) + "\n" + idOf(2) + "\n");
}

struct ReceiptsFolder : ::testing::Test {
  fs::path dir;
  std::u16string path;
  void SetUp() override {
    const char* root = std::getenv("IVRA_ARTIFACT_DIR");
    dir = fs::path(root ? root : fs::temp_directory_path().string()) /
          ("receipts-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A receipts file left by an earlier run would break the missing-file check and the exact
    // comparisons.
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = app::noticeReceiptsPath(app::utf8ToUtf16(dir.string()));
  }
  fs::path file() const { return fs::path(app::utf16ToUtf8(path)); }
  // Binary mode keeps line endings as they are on disk; text mode on Windows would hide a CR.
  std::string bytes() const {
    std::ifstream in(file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the code under test opens the file.
  void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }
  bool tempLeft() const {
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".tmp") return true;
    return false;
  }
};

TEST_F(ReceiptsFolder, AddWritesReadsAndLeavesDuplicatesUntouched) {
  EXPECT_TRUE(app::readNoticeReceipts(path).empty());  // missing file
  // A malformed id is refused before anything is written, so the file is not even created.
  EXPECT_FALSE(app::addNoticeReceipt(path, "short"));
  EXPECT_FALSE(fs::exists(file()));
  ASSERT_TRUE(app::addNoticeReceipt(path, idOf(1)));
  ASSERT_TRUE(app::addNoticeReceipt(path, idOf(2)));
  EXPECT_EQ(app::readNoticeReceipts(path), (std::vector<std::string>{idOf(1), idOf(2)}));
  const auto before = fs::last_write_time(file());
  const std::string text = bytes();
  // Here a duplicate counts as success, unlike in addToNoticeReceipts, because the receipt is on
  // file. The unchanged time stamp shows that no rewrite took place.
  EXPECT_TRUE(app::addNoticeReceipt(path, idOf(1)));
  EXPECT_EQ(bytes(), text);
  EXPECT_EQ(fs::last_write_time(file()), before);
  EXPECT_FALSE(tempLeft());
}

TEST_F(ReceiptsFolder, FullFileDropsOldestAndOversizedFileStartsAfresh) {
  std::vector<std::string> ids;
  for (int i = 0; i < 2000; ++i) ids.push_back(idOf(i));
  write(app::noticeReceiptsText(ids));
  ASSERT_TRUE(app::addNoticeReceipt(path, idOf(2000)));
  const auto read = app::readNoticeReceipts(path);
  ASSERT_EQ(read.size(), 2000u);
  EXPECT_EQ(read.front(), idOf(1));
  EXPECT_EQ(read.back(), idOf(2000));

  // 262145 bytes count as empty: the next receipt replaces the file with one line.
  std::string big = app::noticeReceiptsText(ids);
  // The 2000 lines take 130000 bytes and LFs fill the rest. The ids in it are valid, so size alone
  // makes the file count as empty.
  big.resize(app::kMaxNoticeReceiptsFileBytes + 1, '\n');
  write(big);
  EXPECT_TRUE(app::readNoticeReceipts(path).empty());
  ASSERT_TRUE(app::addNoticeReceipt(path, idOf(7)));
  EXPECT_EQ(bytes(), idOf(7) + "\n");
  EXPECT_FALSE(tempLeft());
}

TEST_F(ReceiptsFolder, FailedWriteLeavesNoTemporaryFile) {
  // The target is a folder: the move fails and the temporary file is removed.
  fs::create_directories(file());
  EXPECT_FALSE(app::addNoticeReceipt(path, idOf(1)));
  EXPECT_FALSE(tempLeft());
}

}  // namespace
