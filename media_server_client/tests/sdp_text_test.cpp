// SDP text utilities: line splitting, media sections, log summaries and the codec filter of the
// subscriber's answer.
#include <gtest/gtest.h>

#include "media_server_client/sdp_text.h"

using namespace lk;

namespace {

// Input for the filter: audio with opus (111) among four other codecs, video with VP8 (96) and its
// retransmission type (97), and a data channel that has no payload types. The rtcp-fb:* line
// belongs to no single payload type.
const char* kAnswer =
    "v=0\r\n"
    "o=- 1 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "a=group:BUNDLE 0 1 2\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 63 9 0 8\r\n"
    "a=mid:0\r\n"
    "a=recvonly\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtcp-fb:111 transport-cc\r\n"
    "a=rtpmap:63 red/48000/2\r\n"
    "a=fmtp:63 111/111\r\n"
    "a=rtpmap:9 G722/8000\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtcp-fb:* nack\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\n"
    "a=mid:1\r\n"
    "a=rtpmap:96 VP8/90000\r\n"
    "a=rtcp-fb:96 nack pli\r\n"
    "a=rtpmap:97 rtx/90000\r\n"
    "a=fmtp:97 apt=96\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
    "a=mid:2\r\n"
    "a=sctp-port:5000\r\n";

}  // namespace

// The line end that closes the text adds no empty line, but an empty line in the middle is kept,
// since dropping it would change the text.
TEST(SdpText, SplitLines) {
  using V = std::vector<std::string>;
  EXPECT_EQ(splitSdpLines("a\r\nb\nc"), (V{"a", "b", "c"}));
  EXPECT_EQ(splitSdpLines("a\r\n"), (V{"a"}));
  EXPECT_EQ(splitSdpLines("a\n\nb\n"), (V{"a", "", "b"}));
  EXPECT_EQ(splitSdpLines(""), V{});
  EXPECT_EQ(splitSdpLines("a\rb\n"), (V{"a\rb"}));  // only a CR right before the LF is dropped
  EXPECT_TRUE(startsWith("m=audio", "m="));
  EXPECT_FALSE(startsWith("m", "m="));
}

TEST(SdpText, MediaSections) {
  // Attributes before the first m= line belong to the session, so that mid is not taken. The msid
  // is split at the space, not at the bar, and with no space the track part stays empty.
  auto s = parseMediaSections(
      "v=0\na=mid:ignored\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\na=mid:0\na=msid:PA_1|TR_1 TR_1\na=sendonly\n"
      "m=video 0 UDP/TLS/RTP/SAVPF 96\na=mid:1\na=msid:onlystream\na=inactive\n"
      "m=application\n");
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].kind, "audio");
  EXPECT_EQ(s[0].mid, "0");
  EXPECT_EQ(s[0].msidStream, "PA_1|TR_1");
  EXPECT_EQ(s[0].msidTrack, "TR_1");
  EXPECT_EQ(s[0].direction, "sendonly");
  EXPECT_FALSE(s[0].portZero);
  EXPECT_EQ(s[1].msidStream, "onlystream");
  EXPECT_TRUE(s[1].msidTrack.empty());
  EXPECT_EQ(s[1].direction, "inactive");
  EXPECT_TRUE(s[1].portZero);
  // A bare m= line still counts as a section; attributes it lacks come back as empty strings.
  EXPECT_EQ(s[2].kind, "application");
  EXPECT_TRUE(s[2].mid.empty());
  EXPECT_TRUE(s[2].direction.empty());
}

// The m= lines and a chosen set of attributes are kept, while the fmtp line is left out. The
// separator precedes each kept line, so a summary starts with one, and with no media section the
// result is empty.
TEST(SdpText, Summary) {
  EXPECT_EQ(sdpSummary("v=0\r\nm=audio 9 X 111\r\na=mid:0\r\na=rtpmap:111 opus/48000/2\r\na=fmtp:111 x\r\n"
                       "a=sendonly\r\na=msid:s t\r\na=extmap:1 urn:x\r\n"),
            " | m=audio 9 X 111 | a=mid:0 | a=rtpmap:111 opus/48000/2 | a=sendonly | a=msid:s t | a=extmap:1 urn:x");
  EXPECT_EQ(sdpSummary("v=0\r\ns=-\r\n"), "");
}

TEST(SdpText, FilterKeepsOnlyAllowedCodecs) {
  // Dropping a codec must remove its number from the m= line along with its rtpmap and fmtp lines;
  // otherwise the answer would still accept a type it no longer describes. Type 97 goes even
  // though it refers to the kept 96, because rtx is not in the allowed list.
  std::string out = filterCodecs(kAnswer, {"opus"}, {"VP8"});
  EXPECT_NE(out.find("m=audio 9 UDP/TLS/RTP/SAVPF 111\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("a=rtpmap:111 opus/48000/2\r\n"), std::string::npos);
  EXPECT_NE(out.find("a=fmtp:111 minptime=10;useinbandfec=1\r\n"), std::string::npos);
  EXPECT_NE(out.find("a=rtcp-fb:111 transport-cc\r\n"), std::string::npos);
  EXPECT_NE(out.find("a=rtcp-fb:* nack\r\n"), std::string::npos);
  // The space after the short numbers matters: "a=rtpmap:9" alone would also be found in the kept
  // "a=rtpmap:96".
  for (const char* gone :
       {"a=rtpmap:63", "a=fmtp:63", "a=rtpmap:9 ", "a=rtpmap:0 ", "a=rtpmap:8 ", "a=rtpmap:97", "a=fmtp:97"})
    EXPECT_EQ(out.find(gone), std::string::npos) << gone;
  EXPECT_NE(out.find("m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"), std::string::npos);
  EXPECT_NE(out.find("a=rtcp-fb:96 nack pli\r\n"), std::string::npos);
  // Everything else, the data-channel section included, is copied.
  EXPECT_NE(out.find("m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:2\r\na=sctp-port:5000\r\n"),
            std::string::npos);
  EXPECT_EQ(out.substr(0, 4), "v=0\r");
  EXPECT_NE(out.find("a=group:BUNDLE 0 1 2\r\nm=audio"), std::string::npos);
}

// The decision is made per section. H264 and rtx are not vp8, and PCMU is neither opus nor cn, so
// both sections stay as they were instead of ending up with no payload type.
TEST(SdpText, FilterLeavesSectionsWithNothingAllowed) {
  const std::string h264 =
      "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 102 103\r\na=rtpmap:102 H264/90000\r\na=rtpmap:103 rtx/90000\r\n"
      "a=fmtp:103 apt=102\r\nm=audio 9 UDP/TLS/RTP/SAVPF 0 13\r\na=rtpmap:0 PCMU/8000\r\n";
  // 13 has no rtpmap line: never allowed.
  EXPECT_EQ(filterCodecs(h264, {"opus", "cn"}, {"vp8"}), h264);
}

TEST(SdpText, FilterMatchesNamesCaseInsensitivelyAndWritesCrlf) {
  // Names are compared without regard to case, but the kept line retains its own spelling, vp8.
  const std::string lf = "v=0\nm=video 9 RTP/AVP 96 98\na=rtpmap:96 vp8/90000\na=rtpmap:98 VP9/90000\n";
  EXPECT_EQ(filterCodecs(lf, {}, {"VP8"}), "v=0\r\nm=video 9 RTP/AVP 96\r\na=rtpmap:96 vp8/90000\r\n");
  // A last line without a line end gets one too.
  EXPECT_EQ(filterCodecs("v=0", {}, {}), "v=0\r\n");
  // A later rtpmap line for a payload type replaces the earlier name.
  EXPECT_EQ(
      filterCodecs("m=audio 9 P 5 6\na=rtpmap:5 opus/48000\na=rtpmap:5 PCMU/8000\na=rtpmap:6 opus\n", {"opus"}, {}),
      "m=audio 9 P 6\r\na=rtpmap:6 opus\r\n");
}
