/*
 * Checks the capture code from its pure rules up to a full run: format scoring and ranking, frame
 * pacing, error mapping, buffer layout and JPEG repair are tested on fixed inputs with exact
 * results. The later tests start a Capture or the probe, which choose between a synthetic picture
 * source and the device path by reading IVRA_CAM_TEST. That variable is process-wide state, so
 * EnvGuard sets it before the capture starts and clears it when the test's scope ends. The
 * Windows-only test at the end sends a picture through the system's JPEG encoder and decoder.
 */
#include "webcam/capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/clock.h"
#include "webcam/test_frames.h"
#include "webcam/tests/test_env.h"

namespace cam {
namespace {

// Lower scores are better. A score adds a base per pixel kind, a quarter of the pixels above or
// below 320x240 (plus 300000 when below), the aspect error times 20000, and a penalty for slow
// formats. At 10 fps that penalty is 200000 + (15 - 10) * 5000 = 225000; 14.5 fps still escapes
// it, 14.0 does not.
TEST(CaptureRules, FormatScore) {
  struct Case {
    FormatInfo f;
    int64_t score;
  } cases[] = {
      {{kKindNv12, 320, 240, 0, 30}, 0},
      {{kKindYuy2, 640, 480, 0, 30}, 40000 + (307200 - 76800) / 4},
      {{kKindMjpg, 1280, 720, 0, 30}, 200000 + (921600 - 76800) / 4 + 8888},  // |16/9 - 4/3| x 20000
      {{kKindNv12, 160, 120, 0, 30}, (76800 - 19200) / 4 + 300000},
      {{kKindRgb24, 320, 240, 0, 10}, 120000 + 200000 + 25000},
      {{kKindOther, 320, 240, 0, 14.5}, 360000},
      {{kKindUyvy, 320, 240, 0, 14.0}, 80000 + 200000 + 5000},
  };
  for (const auto& c : cases) EXPECT_EQ(formatScore(c.f), c.score) << pixelKindName(c.f.kind) << " " << c.f.width;
}

TEST(CaptureRules, RankingPrefersCheapFormatsAndKeepsTiesInOrder) {
  std::vector<FormatInfo> list = {
      {kKindMjpg, 640, 480, 0, 30}, {kKindYuy2, 640, 480, 0, 30}, {kKindI420, 640, 480, 0, 30},
      {kKindNv12, 640, 480, 0, 5},  {kKindNv12, 640, 480, 0, 30},
  };
  // The result holds indexes into the list, best first. NV12 at 5 fps comes last despite its cheap
  // layout: 57600 for size + 200000 + 10 * 5000 = 307600, against 257600 for MJPG at 30 fps.
  EXPECT_EQ(rankFormats(list), (std::vector<size_t>{4, 1, 2, 0, 3}));
}

TEST(CaptureRules, PacerIntervals) {
  struct Case {
    // The interval is 1000 / fps cut to whole milliseconds, less 4, and at least 1: 15 fps gives
    // 66 - 4 = 62, and 250 fps gives 4 - 4 = 0, raised to 1. Rates below 1 count as 1, hence 996
    // for both 0 and 0.5.
    double fps;
    int64_t interval;
  } cases[] = {{15, 62}, {30, 29}, {18, 51}, {0, 996}, {200, 1}, {250, 1}, {1000, 1}, {0.5, 996}};
  for (const auto& c : cases) EXPECT_EQ(FramePacer(c.fps).intervalMs(), c.interval) << c.fps;
  FramePacer p(15, 1000);
  // The first frame is due at once. After it is marked at 1000, the next is due from 1000 + 62 =
  // 1062 on, and mark returns the milliseconds elapsed since 1000.
  EXPECT_TRUE(p.due(1000));
  EXPECT_EQ(p.mark(1000), 0);
  EXPECT_FALSE(p.due(1061));
  EXPECT_TRUE(p.due(1062));
  EXPECT_EQ(p.mark(1070), 70);
}

// Known result codes win over the fallback passed as second argument; an unmapped code returns
// that fallback. The comparison is by text, not by pointer.
TEST(CaptureRules, ErrorCodes) {
  EXPECT_STREQ(errorCodeFor(0x80070005u, kErrOpenFailed), kErrAccessDenied);
  for (uint32_t hr : {0x80070020u, 0x800700AAu, 0xC00D3704u}) EXPECT_STREQ(errorCodeFor(hr, kErrOpenFailed), kErrBusy);
  EXPECT_STREQ(errorCodeFor(0x80004005u, kErrDisconnected), kErrDisconnected);
}

TEST(CaptureRules, StridesAndPlaneHeights) {
  EXPECT_EQ(defaultStride(kKindYuy2, 641), 1282);
  // RGB strides are negative by default because such pictures are stored bottom-up. The packed YUV
  // row above is not rounded up: 641 * 2 stays 1282.
  EXPECT_EQ(defaultStride(kKindRgb32, 640), -2560);
  EXPECT_EQ(defaultStride(kKindRgb24, 642), -1928);  // 1926 rounded up to a multiple of 4
  EXPECT_EQ(defaultStride(kKindNv12, 640), 640);
  // Larger than the longest length in the table, so the scaler call below reads within real memory
  // for every accepted case.
  std::vector<uint8_t> buf(4 * 1024 * 1024);
  struct Case {
    FormatInfo f;
    size_t length;
    bool ok;
    // For planar kinds the plane height comes from the buffer length: 468480 bytes * 2 / 3 / 640 =
    // 488 rows, so the chroma starts after row 488 and not 480. Packed kinds report 0. The stride
    // is stored as a positive number, with the direction kept in bottomUp.
    int layout, stride, planeHeight;
    bool bottomUp;
  } cases[] = {
      {{kKindNv12, 640, 480, 0}, 640 * 480 * 3 / 2, true, kNv12, 640, 480, false},
      {{kKindNv12, 640, 480, 0}, 640 * 488 * 3 / 2, true, kNv12, 640, 488, false},    // padded rows
      {{kKindNv12, 640, 480, 0}, 640 * 720 * 3 / 2, true, kNv12, 640, 480, false},    // far too long: height
      {{kKindI420, 640, 480, 704}, 704 * 480 * 3 / 2, true, kI420, 704, 480, false},  // given stride
      {{kKindNv12, 640, 480, 0}, 640 * 480 * 3 / 2 - 1, false, 0, 0, 0, false},       // short
      {{kKindYuy2, 640, 480, 0}, 1280 * 480, true, kYuy2, 1280, 0, false},
      {{kKindYuy2, 640, 480, 0}, 1280 * 480 - 1, false, 0, 0, 0, false},
      {{kKindRgb32, 640, 480, 0}, 2560 * 480, true, kBgra, 2560, 0, true},      // default: bottom-up
      {{kKindRgb32, 640, 480, 2560}, 2560 * 480, true, kBgra, 2560, 0, false},  // positive: top-down
      {{kKindRgb24, 642, 480, 0}, 1928 * 480, true, kBgr, 1928, 0, true},
      {{kKindRgb32, 640, 480, 1000}, 2560 * 480, false, 0, 0, 0, false},  // stride below a row
      {{kKindMjpg, 640, 480, 0}, 100000, false, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(pixelKindName(c.f.kind)) + " " + std::to_string(c.length));
    auto s = describeBuffer(c.f, buf.data(), c.length);
    // Must stop the test on a mismatch: the checks below dereference s. Rejected cases leave the
    // loop here, so their remaining expected values are never compared.
    ASSERT_EQ(s.has_value(), c.ok);
    if (!s) continue;
    EXPECT_EQ(s->layout, c.layout);
    EXPECT_EQ(s->stride, c.stride);
    EXPECT_EQ(s->planeHeight, c.planeHeight);
    EXPECT_EQ(s->bottomUp, c.bottomUp);
    std::vector<uint8_t> out(kPicSize);
    EXPECT_TRUE(scaleCropToQvga(*s, out.data(), false));
  }
}

// A minimal JPEG skeleton: SOI, APP0, DQT, SOF0, (DHT), SOS, scan bytes, EOI.
std::vector<uint8_t> skeleton(bool withTables, bool fill = false) {
  // Segment lengths count their own two bytes but not the marker, so APP0 with length 4 carries
  // just 'J' and 'F'. The contents are dummies: this is enough for a walk over the markers, not
  // for decoding.
  std::vector<uint8_t> j = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F'};
  // Extra 0xFF bytes before a marker are legal padding, which the walk has to step over.
  if (fill) j.insert(j.end(), {0xFF, 0xFF});
  j.insert(j.end(), {0xFF, 0xDB, 0, 3, 9, 0xFF, 0xC0, 0, 2});
  if (withTables) j.insert(j.end(), {0xFF, 0xC4, 0, 2});
  j.insert(j.end(), {0xFF, 0xDA, 0, 2, 1, 2, 3, 0xFF, 0xD9});
  return j;
}

TEST(JpegRepair, InsertsTheStandardTablesBeforeTheScan) {
  for (bool fill : {false, true}) {
    auto j = skeleton(false, fill);
    std::vector<uint8_t> out;
    bool inserted = false;
    ASSERT_TRUE(repairJpeg(j.data(), j.size(), out, &inserted));
    EXPECT_TRUE(inserted);
    const auto& t = standardHuffmanSegments();
    ASSERT_EQ(out.size(), j.size() + t.size());
    // The tail from the SOS marker on is 9 bytes: 4 of header, 3 of scan data and 2 of EOI.
    // Without padding the skeleton has 26 bytes, so the tables go in at offset 17.
    const size_t sos = j.size() - 9;
    EXPECT_TRUE(std::equal(j.begin(), j.begin() + sos, out.begin()));
    EXPECT_TRUE(std::equal(t.begin(), t.end(), out.begin() + sos));
    EXPECT_TRUE(std::equal(j.begin() + sos, j.end(), out.begin() + sos + t.size()));
  }
  auto with = skeleton(true);
  std::vector<uint8_t> out;
  // Starts as true so that the check below proves the call wrote false.
  bool inserted = true;
  ASSERT_TRUE(repairJpeg(with.data(), with.size(), out, &inserted));
  EXPECT_FALSE(inserted);
  EXPECT_EQ(out, with);
}

TEST(JpegRepair, RefusesBrokenMarkerWalks) {
  const auto full = skeleton(false);
  const std::vector<uint8_t> noScan(full.begin(), full.end() - 9);
  auto badMarker = skeleton(false);
  // Index 8 is the 0xFF that opens DQT, where the walk lands after skipping APP0.
  badMarker[8] = 0x00;
  auto zeroLength = skeleton(false);
  // Bytes 4 and 5 are the APP0 length. Zero is below the two bytes the field itself takes, so the
  // walk can't trust it to move forward.
  zeroLength[5] = 0;
  zeroLength[4] = 0;
  std::vector<std::vector<uint8_t>> cases = {{},     {0xFF, 0xD8, 0xFF}, {0x89, 'P', 'N', 'G', 0, 0},
                                             noScan, badMarker,          zeroLength};
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    EXPECT_FALSE(repairJpeg(c.data(), c.size(), out)) << c.size();
  }
}

// The tables form complete canonical Huffman codes of 12 and 162 symbols.
TEST(JpegRepair, StandardTablesAreWellFormed) {
  const auto& t = standardHuffmanSegments();
  size_t at = 0;
  const uint8_t ids[] = {0x00, 0x10, 0x01, 0x11};
  for (uint8_t id : ids) {
    // 21 bytes are the fixed part of a segment: marker 2, length 2, table id 1 and 16 code counts.
    ASSERT_LE(at + 21, t.size());
    EXPECT_EQ(t[at], 0xFF);
    EXPECT_EQ(t[at + 1], 0xC4);
    const size_t len = (t[at + 2] << 8) | t[at + 3];
    EXPECT_EQ(t[at + 4], id);
    size_t count = 0;
    double kraft = 0;
    for (int b = 0; b < 16; ++b) {
      count += t[at + 5 + b];
      // Entry b counts the codes of b + 1 bits, and each such code uses up 1 / 2^(b + 1) of the
      // code space.
      kraft += t[at + 5 + b] / double(1 << (b + 1));
    }
    EXPECT_EQ(count, (id & 0x10) ? 162u : 12u);
    EXPECT_EQ(len, 19 + count);
    EXPECT_LT(kraft, 1.0);  // room left: no code of all ones
    // The length leaves out the two marker bytes. A 12-symbol table has length 31 and takes 33
    // bytes, a 162-symbol one takes 183.
    at += 2 + len;
  }
  // Nothing may follow the fourth table, since repairJpeg's output is checked to contain this
  // whole block.
  EXPECT_EQ(at, t.size());
}

// Sets the test camera variable for one scope; null means unset. The destructor clears the
// variable and does not put back an earlier value. Declare it before a Capture, so that it is
// destroyed after it.
struct EnvGuard {
  explicit EnvGuard(const char* value) {
    if (value)
      camtest::setEnv("IVRA_CAM_TEST", value);
    else
      camtest::clearEnv("IVRA_CAM_TEST");
  }
  ~EnvGuard() { camtest::clearEnv("IVRA_CAM_TEST"); }
};

// The cases turn the switch on for one to seven characters that don't begin with '0'. Eight
// characters are too many, and "01" is off because of its first character.
TEST(TestCamera, SwitchValues) {
  struct Case {
    const char* v;
    bool on;
  } cases[] = {{"1", true},  {"yes", true}, {"1234567", true}, {"12345678", false},
               {"0", false}, {"01", false}, {"", false},       {nullptr, false}};
  for (const auto& c : cases) {
    EnvGuard g(c.v);
    // A null pointer must not be streamed as a string, hence the substitute text for the unset
    // case.
    EXPECT_EQ(testCameraEnabled(), c.on) << (c.v ? c.v : "unset");
  }
}

TEST(TestCamera, DeliversPacedPicturesAndStopsQuickly) {
  EnvGuard g("1");
  Capture cap;
  // Shared between this thread and the capture's callback, so they are atomic. The callback only
  // records what it sees; the checks follow after stop.
  std::atomic<int> n{0};
  std::atomic<int64_t> lastTs{-1};
  std::atomic<bool> ordered{true};
  std::atomic<bool> right{true};
  ASSERT_TRUE(cap.start(u"ivra-test-pattern", 30, [&](const uint8_t* pic, int64_t ts) {
    // Timestamps must strictly increase. Starting from -1 lets a first timestamp of 0 pass.
    if (ts <= lastTs) ordered = false;
    lastTs = ts;
    std::vector<uint8_t> expect(kPicSize);
    // The count before the increment is the number of the expected picture, so the pattern must
    // start at 0 and skip none; one lost picture would make the later ones differ.
    drawTestPattern(expect.data(), 320, 240, static_cast<uint32_t>(n.load()));
    if (!std::equal(expect.begin(), expect.end(), pic)) right = false;
    ++n;
  }));
  // The refused start must also leave the running capture alone: the first callback keeps counting
  // and its pictures must still match.
  EXPECT_FALSE(cap.start(u"", 30, [](const uint8_t*, int64_t) {})) << "a second start while running";
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const int64_t before = ivra::steadyMs();
  cap.stop();
  EXPECT_LT(ivra::steadyMs() - before, 100);
  // Taken after stop has returned, so it is final and can be compared with the capture's own frame
  // count and with n after the pause.
  const int got = n;
  EXPECT_GE(got, 6);
  EXPECT_LE(got, 16) << "paced at 30 fps: about 12 in 400 ms";
  EXPECT_TRUE(ordered);
  EXPECT_TRUE(right);
  EXPECT_EQ(cap.statusText(), "synthetic test pattern 320x240");
  EXPECT_EQ(cap.state(), 0);
  EXPECT_EQ(cap.frames(), static_cast<unsigned>(got));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(n, got) << "no callback after stop";
  // A later start runs again.
  ASSERT_TRUE(cap.start(u"", 30, [&](const uint8_t*, int64_t) { ++n; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  cap.stop();
  EXPECT_GT(n, got);
  auto devices = listDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].id, u"ivra-test-pattern");
}

TEST(TestCamera, OtherValuesUseTheDevicePath) {
  for (const char* v : {"0", "12345678"}) {
    EnvGuard g(v);
    Capture cap;
    // Starting succeeds even though no camera can be opened; the failure shows up later as state
    // 3, so the loop polls for it for about 500 ms.
    ASSERT_TRUE(cap.start(u"", 15, [](const uint8_t*, int64_t) {}));
    for (int i = 0; i < 100 && cap.state() != 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(cap.state(), 3) << v;
    // Natively there is no device path; under Wine Media Foundation is there but has no camera.
    EXPECT_EQ(cap.lastError(), cameraApiPresent() ? kErrNotFound : kErrUnsupported) << v;
    cap.stop();
    EXPECT_EQ(cap.state(), 3) << "a failed run keeps its state";
  }
}

TEST(CameraProbe, ReportsTheTestCameraAndItsLastPicture) {
  EnvGuard g("1");
  const char* dir = std::getenv("IVRA_ARTIFACT_DIR");
  const std::string path = std::string(dir ? dir : ".") + "/webcam_probe.txt";
  ASSERT_TRUE(runCameraProbe(std::u16string(path.begin(), path.end()), true));
  // Binary mode keeps the report's "\r\n" line ends as they were written, which the comparison
  // depends on.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string r = ss.str();
  const std::string head = std::string("ivra camera probe\r\nmedia foundation: ") +
                           (cameraApiPresent() ? "available" : "MISSING") +
                           "\r\ndevices: 1 \r\n  - Test pattern (synthetic)\r\n    ivra-test-pattern\r\n"
                           "capturing from the first device for 4 seconds...\r\nstate=0 frames=";
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // prefix ends at "frames=" because the count varies from run to run.
  EXPECT_EQ(r.rfind(head, 0), 0u) << r;
#if defined(_WIN32)
  EXPECT_NE(r.find("last frame saved to " + path + ".jpg\r\n"), std::string::npos) << r;
  std::ifstream jpg(path + ".jpg", std::ios::binary);
  EXPECT_EQ(jpg.get(), 0xFF);
  EXPECT_EQ(jpg.get(), 0xD8);
#else
  EXPECT_EQ(r.find("last frame saved"), std::string::npos) << "no JPEG encoder natively";
#endif
  EXPECT_NE(r.find("format: synthetic test pattern 320x240\r\n"), std::string::npos) << r;
  // The report can't be created in a missing directory, and the probe has to return that as a
  // failure.
  EXPECT_FALSE(runCameraProbe(u"/nonexistent-dir/x/report.txt", false));
}

#if defined(_WIN32)
// JPEG through the system's imaging library: a round trip, and a JPEG whose Huffman tables were
// stripped decodes to the same picture with the standard tables put back.
TEST(Jpeg, RoundTripAndMissingTables) {
  std::vector<uint8_t> i420(kPicSize), bgra(320 * 240 * 4);
  drawTestPattern(i420.data(), 320, 240, 5);
  i420ToBgra(i420.data(), 320, i420.data() + kUOffset, 160, i420.data() + kVOffset, 160, 320, 240, bgra.data(), 1280);
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(encodeJpeg(bgra.data(), 320, 240, 85, jpeg));
  ASSERT_GT(jpeg.size(), 500u);
  // The stripped copy begins with the two SOI bytes, which have no length field and so can't be
  // handled by the segment loop.
  std::vector<uint8_t> back, stripped = {jpeg[0], jpeg[1]}, back2;
  int w = 0, h = 0;
  ASSERT_TRUE(decodeJpeg(jpeg.data(), jpeg.size(), back, w, h));
  EXPECT_EQ(w, 320);
  EXPECT_EQ(h, 240);
  size_t at = 2;
  int removed = 0;
  // Stops at SOS, because the entropy-coded data behind it is not divided into segments with
  // lengths; that rest is copied as it is after the loop.
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
    const size_t len = (jpeg[at + 2] << 8) | jpeg[at + 3];
    if (jpeg[at + 1] == 0xC4)
      ++removed;
    else
      stripped.insert(stripped.end(), jpeg.begin() + at, jpeg.begin() + at + 2 + len);
    at += 2 + len;
  }
  stripped.insert(stripped.end(), jpeg.begin() + at, jpeg.end());
  // Without a removed table the stripped file would equal the original and the comparison would
  // prove nothing.
  ASSERT_GT(removed, 0);
  ASSERT_TRUE(decodeJpeg(stripped.data(), stripped.size(), back2, w, h));
  // Clears the alpha byte of each pixel in all three pictures, so that only the colours count in
  // the comparison.
  for (size_t i = 3; i < back.size(); i += 4) back[i] = back2[i] = bgra[i] = 0;
  EXPECT_GT(psnrBytes(bgra.data(), back.data(), bgra.size()), 30.0);
  // Much stricter than the 30 dB above: that limit allows for the loss of encoding at quality 85,
  // while both decoded pictures come from the same compressed data.
  EXPECT_GT(psnrBytes(back.data(), back2.data(), back.size()), 45.0);
  std::vector<uint8_t> junk(100, 0x55);
  EXPECT_FALSE(decodeJpeg(junk.data(), junk.size(), back, w, h));
}
#endif

}  // namespace
}  // namespace cam
