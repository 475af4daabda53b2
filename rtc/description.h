// Session descriptions (SDP, RFC 8866) as used by WebRTC offer/answer (RFC 8829) with one bundled
// transport (RFC 8843). Parses any SDP text defensively and writes the library's own offers and
// answers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "rtc/candidate.h"

namespace rtc {

// Holds one session description as plain data: the ICE and DTLS values of a single shared
// transport and an ordered list of Media sections. It is filled by the parsing constructor or by
// the setters and addMedia, and generateSdp reads the same fields whichever way they came. The
// setters check nothing, and an optional field that is not set leaves its line out of the output.
// Section order carries meaning, because an answer pairs with its offer by m-line position.
class Description {
 public:
  enum class Type { Unspec, Offer, Answer, Pranswer, Rollback };
  enum class Role { ActPass, Passive, Active };
  enum class Direction { Unknown, SendOnly, RecvOnly, SendRecv, Inactive };

  // One codec of a section. The parser creates the entry from the m-line, so there an empty format
  // and a clock rate of 0 mean that no usable rtpmap line followed.
  struct RtpMap {
    int payloadType = 0;
    std::string format;  // codec name as written, e.g. "opus"
    int clockRate = 0;
    std::string encParams;  // e.g. "2" for stereo Opus
    std::vector<std::string> fmtps;
    std::vector<std::string> rtcpFbs;
  };

  // An empty cname or msid means it was not given, and generate then leaves out that line.
  struct SsrcInfo {
    uint32_t ssrc = 0;
    std::string cname, msid, trackId;
  };

  class Media {
   public:
    Media() = default;
    Media(std::string type, std::string mid, Direction dir);

    std::string type() const { return type_; }  // "audio", "video" or "application"
    std::string mid() const { return mid_; }
    // Changes the section only; candidates already stored in the description keep their old mid.
    void setMid(std::string mid) { mid_ = std::move(mid); }
    Direction direction() const { return direction_; }
    void setDirection(Direction d) { direction_ = d; }
    // Also true for a parsed m-line that came with port 0.
    bool isRemoved() const { return port_ == 0; }
    void markRemoved() { port_ = 0; }
    int port() const { return port_; }
    std::string protocol() const { return proto_; }
    const std::vector<std::string>& formats() const { return formats_; }

    // RTP codecs, in m-line order.
    void addRtpMap(RtpMap map);
    void addOpusCodec(int payloadType, const std::string& fmtp = "minptime=10;useinbandfec=1");
    void addVP8Codec(int payloadType);
    // Read from formats_, not from rtpMaps_, so it follows the m-line.
    std::vector<int> payloadTypes() const;
    const RtpMap* rtpMap(int payloadType) const;
    RtpMap* rtpMap(int payloadType);

    void addSSRC(uint32_t ssrc, std::optional<std::string> cname, std::optional<std::string> msid = std::nullopt,
                 std::optional<std::string> trackId = std::nullopt);
    const std::vector<SsrcInfo>& ssrcs() const { return ssrcs_; }
    std::string msidStream() const { return msidStream_; }
    std::string msidTrack() const { return msidTrack_; }
    void setMsid(std::string stream, std::string track) {
      msidStream_ = std::move(stream);
      msidTrack_ = std::move(track);
    }

    // Other attribute lines (without "a="), kept in order.
    const std::vector<std::string>& attributes() const { return attributes_; }
    void addAttribute(std::string line) { attributes_.push_back(std::move(line)); }
    std::optional<int> sctpPort() const { return sctpPort_; }
    void setSctpPort(int port) { sctpPort_ = port; }

    // The transport lines are inserted unchanged before the mid line, so each must already end in
    // CRLF.
    std::string generate(const std::string& transportLines) const;

    // The answer to a section we do not take: same type, mid, protocol and formats, port 0.
    static Media refusedCopy(const Media& offered);

   private:
    // Lets the parser fill the private fields directly.
    friend class Description;
    std::string type_, mid_, proto_ = "UDP/TLS/RTP/SAVPF";
    // 9 is the discard port, the usual placeholder while ICE finds the real address; 0 means
    // refused.
    int port_ = 9;
    Direction direction_ = Direction::Unknown;
    std::vector<std::string> formats_;
    std::vector<RtpMap> rtpMaps_;
    std::vector<SsrcInfo> ssrcs_;
    std::string msidStream_, msidTrack_;
    std::vector<std::string> attributes_;
    std::optional<int> sctpPort_;
    bool rtcpMux_ = true;
  };

  // Adds no fields, and neither do Video and Application, so passing one to addMedia by value as a
  // Media loses nothing.
  struct Audio : Media {
    explicit Audio(std::string mid = "audio", Direction dir = Direction::SendOnly)
        : Media("audio", std::move(mid), dir) {}
  };
  struct Video : Media {
    explicit Video(std::string mid = "video", Direction dir = Direction::SendOnly)
        : Media("video", std::move(mid), dir) {}
  };
  struct Application : Media {
    explicit Application(std::string mid = "data");
  };

  Description() = default;
  // Parses SDP text. Throws std::invalid_argument when the text holds no "v=" line or a
  // malformed m-line.
  explicit Description(const std::string& sdp, Type type = Type::Unspec);
  Description(const std::string& sdp, const std::string& typeString);

  Type type() const { return type_; }
  void setType(Type t) { type_ = t; }
  std::string typeString() const { return typeToString(type_); }
  static std::string typeToString(Type t);
  static Type stringToType(const std::string& s);

  std::optional<std::string> iceUfrag() const { return ufrag_; }
  std::optional<std::string> icePwd() const { return pwd_; }
  std::optional<std::string> fingerprint() const { return fingerprint_; }  // "sha-256 AB:CD:..."
  std::optional<Role> role() const { return role_; }
  bool iceLite() const { return iceLite_; }
  bool endOfCandidates() const { return endOfCandidates_; }
  const std::vector<Candidate>& candidates() const { return candidates_; }

  void setIceAttributes(std::string ufrag, std::string pwd) {
    ufrag_ = std::move(ufrag);
    pwd_ = std::move(pwd);
  }
  void setFingerprint(std::string fp) { fingerprint_ = std::move(fp); }
  void setRole(Role r) { role_ = r; }
  void addCandidate(Candidate c) { candidates_.push_back(std::move(c)); }
  void setEndOfCandidates(bool e) { endOfCandidates_ = e; }

  int mediaCount() const { return int(media_.size()); }
  // A negative index becomes a huge size_t, so at() throws std::out_of_range for it just as for
  // one past the end. A later addMedia can invalidate the reference.
  const Media& media(int index) const { return media_.at(size_t(index)); }
  Media& media(int index) { return media_.at(size_t(index)); }
  void addMedia(Media m) { media_.push_back(std::move(m)); }
  // Filled by parsing only; addMedia and markRemoved do not update it.
  std::vector<std::string> bundleMids() const { return bundle_; }

  std::string generateSdp() const;
  // Implicit, so passing a Description where a std::string is expected runs the whole generator.
  operator std::string() const { return generateSdp(); }

 private:
  void parseAttribute(std::string_view attr, Media* media);

  Type type_ = Type::Unspec;
  // An empty id makes generateSdp draw a random one.
  std::string sessionId_, sessionVersion_ = "2";
  std::optional<std::string> ufrag_, pwd_, fingerprint_;
  std::optional<Role> role_;
  bool iceLite_ = false, endOfCandidates_ = false;
  std::vector<Candidate> candidates_;
  std::vector<std::string> bundle_;
  std::vector<Media> media_;
};

const char* directionName(Description::Direction d);

}  // namespace rtc
