/*
 * Tests the video self test at three levels: the verdict line made from a failure count, the
 * packets made from one frame, and the report of a complete run. That run writes a text file,
 * which is read back and searched for expected lines. Its overall result depends on JPEG encoding
 * being available, so the test tries the encoder itself before deciding which outcome to expect.
 */
#include "webcam/vid_selftest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "webcam/capture.h"
#include "webcam/vp8_depacketizer.h"

namespace app {
namespace {

TEST(VidSelfTest, VerdictLine) {
  EXPECT_EQ(vidVerdict(0), "== ALL PASSED (0 failures) ==");
  EXPECT_EQ(vidVerdict(1), "== FAILED (1 failure) ==");
  EXPECT_EQ(vidVerdict(2), "== FAILED (2 failures) ==");
}

TEST(VidSelfTest, PacketsWrapAndParse) {
  // Both counters start at their highest value, 16 bits for the sequence number and 15 for the
  // picture id. Three packets take seq through 65535, 0 and 1 to 2, while the one frame moves pid
  // on once, to 0.
  uint16_t seq = 65535, pid = 0x7FFF;
  const std::vector<uint8_t> frame(2300, 0x10);
  const auto p = vidPacketizeFrame(frame, 7, seq, pid);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(seq, 2);
  EXPECT_EQ(pid, 0);
  EXPECT_EQ(p[0][1], 0x60);
  EXPECT_EQ(p[2][1], 0xE0);
  EXPECT_EQ(p[1][2], 0);  // 65535 wrapped to 0
  EXPECT_EQ(p[1][3], 0);
  size_t total = 0;
  // 16 is the 12-byte RTP header plus the 4-byte descriptor, whose length the parser confirms
  // below.
  for (const auto& q : p) total += q.size() - 16;
  EXPECT_EQ(total, frame.size());
  size_t len = 0;
  bool start = false;
  ASSERT_TRUE(cam::parseVp8Descriptor(p[0].data() + 12, p[0].size() - 12, len, start));
  EXPECT_EQ(len, 4u);
  EXPECT_TRUE(start);
  // 90 frames 6000 apart from the first time stamp cross 2^32 after frame 49.
  EXPECT_LT(uint64_t{kVidFirstTimestamp} + 49 * 6000, uint64_t{1} << 32);
  EXPECT_GE(uint64_t{kVidFirstTimestamp} + 50 * 6000, uint64_t{1} << 32);
}

// The whole run: every group passes where JPEG is there (under Wine); natively only the JPEG
// group fails, for want of an encoder.
TEST(VidSelfTest, RunsAndReports) {
  const char* dir = std::getenv("IVRA_ARTIFACT_DIR");
  const std::string path = std::string(dir ? dir : ".") + "/vid-selftest.txt";
  // Widening char by char is right for ASCII paths only.
  const bool passed = vidSelfTest(std::u16string(path.begin(), path.end()));
  // Binary mode keeps the \r\n endings that the searches below include; text mode on Windows would
  // turn them into \n.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string r = ss.str();
  for (const char* line :
       {"PASS  clean network: all 90 frames byte-exact\r\n", "PASS  reordered packets: all frames byte-exact\r\n",
        "PASS  encoded 90 / decoded 90 of 90 frames\r\n", "PASS  upscale 160x120 -> 320x240\r\n"})
    EXPECT_NE(r.find(line), std::string::npos) << line << "\n" << r;
  EXPECT_NE(r.find("PASS  3% loss with NACK recovery"), std::string::npos) << r;
  EXPECT_NE(r.find("PASS  8% loss without retransmit"), std::string::npos) << r;
  const std::string head = "== RTP depacketizer";
  const size_t rtp = r.find(head), jpeg = r.find("== JPEG");
  ASSERT_NE(rtp, std::string::npos);
  ASSERT_NE(jpeg, std::string::npos);
  // The search stops at the JPEG heading, so a failure in that group does not count here.
  EXPECT_EQ(r.substr(0, jpeg).find("FAIL"), std::string::npos) << r;
  std::vector<uint8_t> probe;
  // A 4x4 BGRA picture takes 64 bytes.
  if (cam::encodeJpeg(std::vector<uint8_t>(64, 0).data(), 4, 4, 50, probe)) {
    EXPECT_TRUE(passed) << r;
    EXPECT_NE(r.find("== ALL PASSED (0 failures) ==\r\n"), std::string::npos) << r;
  } else {
    EXPECT_FALSE(passed);
  }
  // A report that cannot be written must make the run return false.
  EXPECT_FALSE(vidSelfTest(u"/nonexistent-dir/x/report.txt"));
}

}  // namespace
}  // namespace app
