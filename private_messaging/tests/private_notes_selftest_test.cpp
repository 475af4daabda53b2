// The private voice-note self-test's report: eight passes on the independent fixture, the one
// FAIL line without a fixture, and ordinary failures for a fixture with wrong members.
#include "private_messaging/private_notes_selftest.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/json.h"

namespace {

// Runs the self-test on a given fixture text and checks its exit code and report, first with the
// intact fixture, then with none, with broken JSON and with single members altered. The self-test
// writes to a stdio stream, so run gives it a temporary file, reads the report back from it and
// returns the exit code through its out parameter. The altered fixtures are made by editing the
// JSON text, which leaves the other members as they were.
std::string run(const std::optional<std::string>& fixture, int& code) {
  FILE* f = tmpfile();
  code = app::privateNotesSelfTest(f, fixture);
  std::string out;
  // The self-test leaves the position at the end of its output; without going back to the start
  // the loop would read nothing.
  rewind(f);
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return out;
}

// The path is relative, so the tests must run in the directory that holds the fixture. A file that
// cannot be opened gives an empty string, not an absent fixture.
std::string fixture() {
  std::ifstream in("private-notes-interop.json", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PrivateNotesSelfTest, PassesOnTheIndependentFixture) {
  int code = -1;
  const std::string report = run(fixture(), code);
  EXPECT_EQ(code, 0) << report;
  EXPECT_EQ(report,
            "PASS PKCS8 and SPKI match the independent Node P-256 key\n"
            "PASS ECDH and mobile HKDF context derive the receive key\n"
            "PASS AES-GCM authenticates and decrypts the independently encrypted voice-note fixture\n"
            "PASS Changed duration metadata cannot decrypt\n"
            "PASS Swapped sender/receiver metadata cannot decrypt\n"
            "PASS Modified ciphertext fails closed\n"
            "PASS Bass bypass preserves input level\n"
            "PASS Bass enhancement raises low frequencies without becoming a full-band volume control\n"
            "SUMMARY passed=8 failed=0\n");
}

TEST(PrivateNotesSelfTest, MissingOrBrokenFixtureWritesOneLine) {
  // An absent fixture and text that does not parse must give the same single line and exit code 1,
  // with no SUMMARY after it.
  for (const std::optional<std::string>& text : {std::optional<std::string>(), std::optional<std::string>("{")}) {
    int code = -1;
    EXPECT_EQ(run(text, code), "FAIL Independent interop fixture loads\n");
    EXPECT_EQ(code, 1);
  }
}

TEST(PrivateNotesSelfTest, DurationAsTextIsZeroAndFailsTheOpening) {
  std::string text = fixture();
  JsonValue fx;
  ASSERT_TRUE(app::parseJson(text, fx));
  // The search text has exactly one space after the colon, so it depends on how the fixture is
  // laid out; the assertion below stops the test if that changes.
  const std::string from = "\"durationMs\": " + std::to_string(fx.getInt("durationMs"));
  const size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, from.size(), "\"durationMs\": \"" + std::to_string(fx.getInt("durationMs")) + "\"");
  int code = -1;
  const std::string report = run(text, code);
  EXPECT_EQ(code, 1);
  EXPECT_NE(report.find("FAIL AES-GCM authenticates"), std::string::npos);
  EXPECT_NE(report.find("PASS Modified ciphertext fails closed"), std::string::npos);
  // Only the real opening fails. The checks that expect decryption to fail still pass, which
  // leaves seven of the eight.
  EXPECT_NE(report.find("SUMMARY passed=7 failed=1"), std::string::npos) << report;
}

TEST(PrivateNotesSelfTest, ForeignKeyFailsTheFirstCheckAndTheRestRun) {
  std::string text = fixture();
  JsonValue fx;
  ASSERT_TRUE(app::parseJson(text, fx));
  const std::string key = fx.getString("ownPrivateKey");
  // AAAA is valid base64 but decodes to only three bytes, far too short for a PKCS8 key.
  text.replace(text.find(key), key.size(), "AAAA");
  int code = -1;
  const std::string report = run(text, code);
  EXPECT_EQ(code, 1);
  // Searching backwards from position 0 can match only at the start, so the report must begin with
  // this FAIL line.
  EXPECT_EQ(report.rfind("FAIL PKCS8 and SPKI match", 0), 0u) << report;
  EXPECT_NE(report.find("SUMMARY passed="), std::string::npos);
}

}  // namespace
