// Check lines and counters of the self-test report, read back from a real file.
#include "core/test_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace {

// Rewinds before reading because the stream that wrote the report stands at its end; C also
// requires a repositioning call between writing to a stream and reading from it.
std::string contents(FILE* f) {
  std::string out;
  rewind(f);
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  return out;
}

TEST(TestReport, ChecksWriteOneLineEachAndCountPassesAndFailures) {
  FILE* file = tmpfile();
  ASSERT_NE(file, nullptr);
  int passed = 0, failed = 0;
  // The checks count through the report into these two locals, so the results stay readable after
  // the calls although the report is const.
  const app::TestReport report{file, passed, failed};
  app::testCheck(report, true, "Mobile profile browser initializes");
  app::testCheckNoFlush(report, false, "Caption with UTF-8 \xd8\xb3");
  app::testCheckNoFlush(report, true, "Third");
  app::writeTestSummary(report);
  EXPECT_EQ(passed, 2);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(contents(file),
            "PASS Mobile profile browser initializes\n"
            "FAIL Caption with UTF-8 \xd8\xb3\n"
            "PASS Third\n"
            "SUMMARY passed=2 failed=1\n");
  fclose(file);
}

TEST(TestReport, FlushedCheckReachesTheFileBeforeItIsClosed) {
  // The random suffix keeps test runs that share the temporary folder from opening the same file.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("ivra-report-" + std::to_string(std::random_device{}()))).string();
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  int passed = 0, failed = 0;
  const app::TestReport report{file, passed, failed};
  app::testCheck(report, false, "Timed out");
  // This second stream sees only bytes that have left the writer's buffer, so the comparison fails
  // if testCheck keeps its line unflushed. The writer must still be open here, as fclose would
  // flush it.
  FILE* reader = fopen(path.c_str(), "rb");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(contents(reader), "FAIL Timed out\n");
  fclose(reader);
  fclose(file);
  remove(path.c_str());
}

TEST(TestReport, WithoutAFileOnlyTheCountersMove) {
  FILE* file = nullptr;
  int passed = 0, failed = 0;
  const app::TestReport report{file, passed, failed};
  app::testCheck(report, true, "a");
  app::testCheck(report, false, "b");
  EXPECT_EQ(passed, 1);
  EXPECT_EQ(failed, 1);
}

}  // namespace
