// Every vector file of the shared test data passes: the MLS interoperability vectors and the
// RFC 9180 HPKE vectors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "mls/vectors/runner.h"

namespace {

// IVRA_TESTDATA is a host path; under Wine the same folder is reached through drive Z:.
std::string testdataPath(const std::string& sub) {
  // An unset and an empty variable both give an empty path, which the vector tests turn into a
  // failed assertion instead of passing with nothing read.
  const char* env = std::getenv("IVRA_TESTDATA");
  if (!env || !*env) return {};
  std::string path = std::string(env) + "/" + sub;
#ifdef _WIN32
  // Only a rooted path gets the drive prefix: "/data/mls" becomes "Z:\data\mls". A relative path,
  // or one that already has a drive letter, stays as it is, slashes included.
  if (!path.empty() && path[0] == '/') {
    path = "Z:" + path;
    for (char& c : path)
      if (c == '/') c = '\\';
  }
#endif
  return path;
}

// The error code keeps a missing folder from throwing. The list is then empty, and the minimum
// count in expectAllPass reports it.
std::vector<std::string> filesIn(const std::string& dir, const std::string& extension) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == extension) out.push_back(e.path().string());
  // Directory order is unspecified, so sorting keeps the order of failures the same from run to
  // run.
  std::sort(out.begin(), out.end());
  return out;
}

void expectAllPass(const std::vector<std::string>& files, size_t minimumFiles) {
  ASSERT_GE(files.size(), minimumFiles);
  for (const auto& f : files) {
    auto outcomes = mls::vectors::runFile(f);
    // Without this check a file that yields no outcome would count as passed, since the loop below
    // would have nothing to test.
    EXPECT_FALSE(outcomes.empty()) << f;
    for (const auto& o : outcomes) EXPECT_TRUE(o.passed) << o.name << ": " << o.reason;
  }
}

TEST(Vectors, EveryMlsVectorFilePasses) {
  std::string dir = testdataPath("mls");
  ASSERT_FALSE(dir.empty()) << "IVRA_TESTDATA is not set";
  expectAllPass(filesIn(dir, ".json"), 14);
}

TEST(Vectors, Rfc9180VectorsPass) {
  std::string dir = testdataPath("hpke");
  ASSERT_FALSE(dir.empty()) << "IVRA_TESTDATA is not set";
  expectAllPass(filesIn(dir, ".txt"), 1);
}

// The runner itself must report failures, not only successes.
TEST(Vectors, RunnerReportsMismatchesAndUnknownInput) {
  // Two leaves make 2 * 2 - 1 = 3 nodes, so 4 is wrong. The node count is compared first, so the
  // reason names n_nodes and not the empty lists.
  auto bad = mls::vectors::runText(R"([{"n_leaves": 2, "n_nodes": 4, "root": 1, "left": [], "right": [],
                                        "parent": [], "sibling": []}])",
                                   "bad");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_FALSE(bad[0].passed);
  EXPECT_NE(bad[0].reason.find("n_nodes"), std::string::npos);

  auto suite = mls::vectors::runText(R"([{"cipher_suite": 3, "psks": [], "psk_secret": ""}])", "suite");
  ASSERT_EQ(suite.size(), 1u);
  EXPECT_FALSE(suite[0].passed);
  EXPECT_NE(suite[0].reason.find("not supported"), std::string::npos);

  auto unknown = mls::vectors::runText(R"([{"something": 1}])", "unknown");
  ASSERT_EQ(unknown.size(), 1u);
  EXPECT_FALSE(unknown[0].passed);

  // Input that cannot be parsed or read must still give one failed outcome; at(0) throws if the
  // list is empty.
  EXPECT_FALSE(mls::vectors::runText("[not json", "broken").at(0).passed);
  EXPECT_FALSE(mls::vectors::runFile("/nonexistent/file.json").at(0).passed);
}

}  // namespace
