/*
 * Checks SDP parsing and writing through Description, and the single candidate line through
 * Candidate. One test reads kOffer and compares the values with the text; another builds a
 * description with setters, writes it with generateSdp() and parses that text again, so writer and
 * parser are held to each other. The removal test edits a parsed offer before writing it. The last
 * two feed broken text and separate what must throw std::invalid_argument from what must be
 * dropped without an exception.
 */
#include <gtest/gtest.h>

#include "rtc/description.h"

using namespace rtc;

// An offer in the shape browsers write: bundle, audio with several codecs, video with rtx, and a
// data-channel section.
static const char* kOffer =
    "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
    "a=group:BUNDLE 0 1 2\r\na=msid-semantic: WMS stream\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 111 0\r\nc=IN IP4 0.0.0.0\r\na=rtcp:9 IN IP4 0.0.0.0\r\n"
    "a=ice-ufrag:abcd\r\na=ice-pwd:0123456789012345678901\r\na=ice-options:trickle\r\n"
    "a=fingerprint:sha-256 AA:BB:CC\r\na=setup:actpass\r\na=mid:0\r\n"
    "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\na=sendrecv\r\na=msid:stream track-a\r\na=rtcp-mux\r\n"
    "a=rtpmap:111 opus/48000/2\r\na=rtcp-fb:111 transport-cc\r\na=fmtp:111 minptime=10;useinbandfec=1\r\n"
    "a=rtpmap:0 PCMU/8000\r\na=ssrc:1111 cname:abc\r\na=ssrc:1111 msid:stream track-a\r\n"
    "a=candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host generation 0\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96 97\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=sendonly\r\n"
    "a=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 nack\r\na=rtcp-fb:96 nack pli\r\n"
    "a=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\na=ssrc:2222 cname:abc\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:2\r\na=sctp-port:5000\r\n";

// The expected values are read off kOffer by hand, so a change to that text has to be repeated
// here.
TEST(Sdp, ParsesTransportMediaCodecsAndCandidates) {
  Description d(kOffer, "offer");
  EXPECT_EQ(d.type(), Description::Type::Offer);
  EXPECT_EQ(d.iceUfrag().value(), "abcd");
  EXPECT_EQ(d.fingerprint().value(), "sha-256 AA:BB:CC");
  EXPECT_EQ(d.role().value(), Description::Role::ActPass);
  // ASSERT stops the test here, because the media(0) to media(2) calls below need three sections
  // to exist.
  ASSERT_EQ(d.mediaCount(), 3);
  EXPECT_EQ(d.bundleMids(), (std::vector<std::string>{"0", "1", "2"}));
  auto& a = d.media(0);
  EXPECT_EQ(a.type(), "audio");
  EXPECT_EQ(a.direction(), Description::Direction::SendRecv);
  // The order of the m-line is kept: "111 0" gives {111, 0}, not a sorted list.
  EXPECT_EQ(a.payloadTypes(), (std::vector<int>{111, 0}));
  EXPECT_EQ(a.rtpMap(111)->format, "opus");
  EXPECT_EQ(a.rtpMap(111)->clockRate, 48000);
  // The payload type in front of the parameters is cut off: "fmtp:111 minptime=10;..." is stored
  // under 111 as "minptime=10;...".
  EXPECT_EQ(a.rtpMap(111)->fmtps.at(0), "minptime=10;useinbandfec=1");
  EXPECT_EQ(a.msidTrack(), "track-a");
  // Two a=ssrc lines name 1111, one with the cname and one with the msid; they must merge into one
  // entry.
  ASSERT_EQ(a.ssrcs().size(), 1u);
  EXPECT_EQ(a.ssrcs()[0].cname, "abc");
  auto& v = d.media(1);
  EXPECT_EQ(v.direction(), Description::Direction::SendOnly);
  // Both feedback lines of payload type 96 are kept, in the order of the text. "nack" and "nack
  // pli" are separate entries, neither replacing the other.
  EXPECT_EQ(v.rtpMap(96)->rtcpFbs, (std::vector<std::string>{"nack", "nack pli"}));
  EXPECT_EQ(d.media(2).sctpPort().value(), 5000);
  ASSERT_EQ(d.candidates().size(), 1u);
  // The candidate takes its mid from the section it stands in. Its line belongs to the audio
  // section, whose a=mid is 0.
  EXPECT_EQ(d.candidates()[0].mid(), "0");
  EXPECT_EQ(d.candidates()[0].address()->toString(), "127.0.0.1:50000");
}

// The text is checked by substring and then parsed again, so a mistake made alike by writer and
// parser would still show in the substring checks.
TEST(Sdp, GeneratedOfferParsesBackToTheSameMedia) {
  Description d;
  d.setType(Description::Type::Offer);
  d.setIceAttributes("uf", "pwpwpwpwpwpwpwpwpwpwpwpw");
  d.setFingerprint("sha-256 01:02");
  d.setRole(Description::Role::ActPass);
  Description::Audio audio("a1", Description::Direction::SendOnly);
  audio.addOpusCodec(111);
  audio.addSSRC(1234, "cn", "stream", "track");
  d.addMedia(audio);
  Description::Video video("v2", Description::Direction::SendOnly);
  video.addVP8Codec(96);
  video.addSSRC(5678, "cn", "stream", "vtrack");
  d.addMedia(video);
  std::string text = d.generateSdp();
  // The bundle group lists the mids in the order of the addMedia calls.
  EXPECT_NE(text.find("a=group:BUNDLE a1 v2\r\n"), std::string::npos);
  // Nothing in this test asks for feedback, so addVP8Codec must have added the "nack pli" line
  // itself.
  EXPECT_NE(text.find("a=rtcp-fb:96 nack pli\r\n"), std::string::npos);
  EXPECT_NE(text.find("a=msid:stream vtrack\r\n"), std::string::npos);
  EXPECT_NE(text.find("a=rtcp-mux\r\n"), std::string::npos);
  Description back(text, "offer");
  ASSERT_EQ(back.mediaCount(), 2);
  EXPECT_EQ(back.media(0).mid(), "a1");
  // encParams is the part after the clock rate: "opus/48000/2" leaves "2", the channel count. It
  // stays a string.
  EXPECT_EQ(back.media(0).rtpMap(111)->encParams, "2");
  EXPECT_EQ(back.media(1).ssrcs().at(0).trackId, "vtrack");
  EXPECT_EQ(back.icePwd().value(), "pwpwpwpwpwpwpwpwpwpwpwpw");
}

TEST(Sdp, RemovedSectionIsWrittenWithPortZeroAndLeftOutOfTheBundle) {
  Description d(kOffer, "offer");
  // The section is marked, not erased, since SDP matches sections by position and later ones must
  // not move up.
  d.media(2).markRemoved();
  std::string text = d.generateSdp();
  EXPECT_NE(text.find("m=application 0 UDP/DTLS/SCTP webrtc-datachannel\r\n"), std::string::npos);
  // Mid 2 leaves the group, so "0 1 2" becomes "0 1".
  EXPECT_NE(text.find("a=group:BUNDLE 0 1\r\n"), std::string::npos);
}

TEST(Sdp, HostileTextIsRejectedOrIgnored) {
  EXPECT_THROW(Description("m=audio 9 RTP/AVP 0\r\n"), std::invalid_argument);  // no version
  EXPECT_THROW(Description("v=0\r\nm=audio\r\n"), std::invalid_argument);       // short m-line
  // A port has 16 bits, so 99999 is over the limit of 65535.
  EXPECT_THROW(Description("v=0\r\nm=audio 99999 RTP/AVP 0\r\n"), std::invalid_argument);
  // Attributes for unknown payload types, huge numbers and bad candidates are ignored.
  Description d(
      "v=0\na=candidate:bogus\nm=audio 9 RTP/AVP 0\na=rtpmap:5 x/1\na=rtpmap:0 PCMU/99999999999\n"
      "a=ssrc:99999999999 cname:x\n");
  // Lines ending in a bare \n are accepted too, and the section survives although attributes
  // inside it are dropped.
  EXPECT_EQ(d.mediaCount(), 1);
  EXPECT_TRUE(d.candidates().empty());
  // 99999999999 does not fit the 32 bits of an SSRC (at most 4294967295), so no entry is made, not
  // even one with a truncated number.
  EXPECT_TRUE(d.media(0).ssrcs().empty());
  // The entry for type 0 exists, because the m-line lists it. Its clock rate is out of range and
  // reads as 0.
  EXPECT_EQ(d.media(0).rtpMap(0)->clockRate, 0);
}

TEST(Candidate, ParsesFieldsAndRejectsGarbage) {
  // The line is given as it stands in SDP, with "a=" in front and CRLF behind; the constructor
  // must strip both.
  Candidate c("a=candidate:842163049 1 udp 1677729535 192.0.2.7 3478 typ srflx raddr 10.0.0.1 rport 5000\r\n", "0");
  EXPECT_EQ(c.type(), Candidate::Type::ServerReflexive);
  EXPECT_EQ(c.priority(), 1677729535u);
  EXPECT_EQ(c.port(), 3478);
  EXPECT_EQ(c.transport(), Candidate::Transport::Udp);
  // rfind with start 0 tests for a prefix: the text handed back begins with "candidate:", without
  // the "a=".
  EXPECT_EQ(c.candidate().rfind("candidate:", 0), 0u);
  // A .local name is a valid candidate but no IP literal. Construction succeeds and address()
  // stays empty.
  Candidate mdns("candidate:1 1 udp 1 1f4712db-ea17.local 5000 typ host", "0");
  EXPECT_FALSE(mdns.address());
  EXPECT_THROW(Candidate("candidate:1 1 udp"), std::invalid_argument);
  // The priority field is limited to 32 bits, and 99999999999 exceeds them.
  EXPECT_THROW(Candidate("candidate:1 1 udp 99999999999 1.2.3.4 5 typ host"), std::invalid_argument);
  EXPECT_THROW(Candidate("hello"), std::invalid_argument);
}
