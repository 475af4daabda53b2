/*
 * Turns SDP text into a Description and back. The parsing constructor walks the text line by line,
 * opens a Media at each m-line and hands a-lines to parseAttribute, which stores them on the
 * description for the shared transport or on the section opened last. In the other direction
 * generateSdp builds the transport lines once and passes them to Media::generate, so each section
 * repeats the same ICE and DTLS values. Port 0 marks a refused section: it keeps its place in the
 * list but stays out of the BUNDLE group.
 */
#include "rtc/description.h"

#include <openssl/rand.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "rtc/text_util.h"

namespace rtc {

// Unknown falls to the default and gives an empty string, so generate tests for it first;
// otherwise it would write a bare "a=" line.
const char* directionName(Description::Direction d) {
  switch (d) {
    case Description::Direction::SendOnly: return "sendonly";
    case Description::Direction::RecvOnly: return "recvonly";
    case Description::Direction::SendRecv: return "sendrecv";
    case Description::Direction::Inactive: return "inactive";
    default: return "";
  }
}

Description::Media::Media(std::string type, std::string mid, Direction dir)
    : type_(std::move(type)), mid_(std::move(mid)), direction_(dir) {}

Description::Application::Application(std::string mid) : Media("application", std::move(mid), Direction::Unknown) {
  proto_ = "UDP/DTLS/SCTP";
  formats_ = {"webrtc-datachannel"};
  sctpPort_ = 5000;
}

// Codec maps, SSRCs and other attributes are left behind. The formats are kept because an m-line
// needs at least one, and the mid lets the offerer match the refusal to its section.
Description::Media Description::Media::refusedCopy(const Media& offered) {
  Media m(offered.type_, offered.mid_, Direction::Inactive);
  m.proto_ = offered.proto_;
  m.formats_ = offered.formats_;
  m.port_ = 0;
  return m;
}

// Keeps one map per payload type: adding 111 twice replaces the first entry where it stands, and
// the number enters formats_ once, so the m-line order, which expresses codec preference, does not
// change.
void Description::Media::addRtpMap(RtpMap map) {
  std::string pt = std::to_string(map.payloadType);
  if (std::find(formats_.begin(), formats_.end(), pt) == formats_.end()) formats_.push_back(pt);
  for (auto& m : rtpMaps_)
    if (m.payloadType == map.payloadType) {
      m = std::move(map);
      return;
    }
  rtpMaps_.push_back(std::move(map));
}

// Opus is signalled as opus/48000/2 whatever the real rate or channel count (RFC 7587), so these
// values must not follow encoder settings. An empty fmtp writes no fmtp line.
void Description::Media::addOpusCodec(int pt, const std::string& fmtp) {
  RtpMap m;
  m.payloadType = pt;
  m.format = "opus";
  m.clockRate = 48000;
  m.encParams = "2";
  if (!fmtp.empty()) m.fmtps.push_back(fmtp);
  addRtpMap(std::move(m));
}

void Description::Media::addVP8Codec(int pt) {
  RtpMap m;
  m.payloadType = pt;
  m.format = "VP8";
  m.clockRate = 90000;
  m.rtcpFbs = {"nack", "nack pli"};
  addRtpMap(std::move(m));
}

std::vector<int> Description::Media::payloadTypes() const {
  std::vector<int> out;
  // RTP payload types have 7 bits, so larger numbers and words such as webrtc-datachannel are
  // skipped, not reported.
  for (auto& f : formats_)
    if (auto v = parseUnsigned(f, 127)) out.push_back(int(*v));
  return out;
}

const Description::RtpMap* Description::Media::rtpMap(int pt) const {
  for (auto& m : rtpMaps_)
    if (m.payloadType == pt) return &m;
  return nullptr;
}

// The pointer refers into rtpMaps_, so an addRtpMap that appends can invalidate it.
Description::RtpMap* Description::Media::rtpMap(int pt) {
  for (auto& m : rtpMaps_)
    if (m.payloadType == pt) return &m;
  return nullptr;
}

// Merges into the entry for this SSRC, since SDP spreads one source over several lines. A nullopt
// argument leaves the stored field as it was, while an empty string overwrites it.
void Description::Media::addSSRC(uint32_t ssrc, std::optional<std::string> cname, std::optional<std::string> msid,
                                 std::optional<std::string> trackId) {
  SsrcInfo* info = nullptr;
  for (auto& s : ssrcs_)
    if (s.ssrc == ssrc) info = &s;
  if (!info) {
    ssrcs_.push_back(SsrcInfo{ssrc, "", "", ""});
    info = &ssrcs_.back();
  }
  if (cname) info->cname = *cname;
  if (msid) info->msid = *msid;
  if (trackId) info->trackId = *trackId;
  // The first non-empty msid on a source also names the section if no a=msid line has done so;
  // later sources do not change it.
  if (msid && msidStream_.empty()) {
    msidStream_ = *msid;
    msidTrack_ = trackId.value_or("");
  }
}

std::string Description::Media::generate(const std::string& transportLines) const {
  std::ostringstream s;
  s << "m=" << type_ << ' ' << port_ << ' ' << proto_;
  for (auto& f : formats_) s << ' ' << f;
  if (formats_.empty()) s << (type_ == "application" ? " webrtc-datachannel" : " 0");
  s << "\r\nc=IN IP4 0.0.0.0\r\n";
  s << transportLines;
  s << "a=mid:" << mid_ << "\r\n";
  // Codecs and sources are not written for port 0, even when markRemoved was called on a filled
  // section whose lists are still there.
  if (port_ == 0) {
    if (type_ != "application") s << "a=inactive\r\n";
    return s.str();
  }
  if (type_ == "application") {
    if (sctpPort_) s << "a=sctp-port:" << *sctpPort_ << "\r\n";
    s << "a=max-message-size:262144\r\n";
  } else {
    if (direction_ != Direction::Unknown) s << "a=" << directionName(direction_) << "\r\n";
    if (!msidStream_.empty()) s << "a=msid:" << msidStream_ << (msidTrack_.empty() ? "" : " " + msidTrack_) << "\r\n";
    if (rtcpMux_) s << "a=rtcp-mux\r\n";
  }
  for (auto& a : attributes_) s << "a=" << a << "\r\n";
  for (auto& m : rtpMaps_) {
    s << "a=rtpmap:" << m.payloadType << ' ' << m.format << '/' << m.clockRate;
    if (!m.encParams.empty()) s << '/' << m.encParams;
    s << "\r\n";
    for (auto& fb : m.rtcpFbs) s << "a=rtcp-fb:" << m.payloadType << ' ' << fb << "\r\n";
    for (auto& f : m.fmtps) s << "a=fmtp:" << m.payloadType << ' ' << f << "\r\n";
  }
  // SSRC 7 with cname c, msid s and track t gives "a=ssrc:7 cname:c" and "a=ssrc:7 msid:s t",
  // which addSSRC merges again on parsing.
  for (auto& ss : ssrcs_) {
    if (!ss.cname.empty()) s << "a=ssrc:" << ss.ssrc << " cname:" << ss.cname << "\r\n";
    if (!ss.msid.empty())
      s << "a=ssrc:" << ss.ssrc << " msid:" << ss.msid << (ss.trackId.empty() ? "" : " " + ss.trackId) << "\r\n";
  }
  return s.str();
}

std::string Description::typeToString(Type t) {
  switch (t) {
    case Type::Offer: return "offer";
    case Type::Answer: return "answer";
    case Type::Pranswer: return "pranswer";
    case Type::Rollback: return "rollback";
    default: return "unspec";
  }
}

// Case is ignored. An unknown word gives Unspec instead of an error, so a caller that needs a real
// type must test for it.
Description::Type Description::stringToType(const std::string& s) {
  std::string l = asciiLower(s);
  if (l == "offer") return Type::Offer;
  if (l == "answer") return Type::Answer;
  if (l == "pranswer") return Type::Pranswer;
  if (l == "rollback") return Type::Rollback;
  return Type::Unspec;
}

Description::Description(const std::string& sdp, const std::string& typeString)
    : Description(sdp, stringToType(typeString)) {}

Description::Description(const std::string& sdp, Type type) : type_(type) {
  bool sawVersion = false;
  // Null until the first m-line, which is how parseAttribute tells session-level lines from
  // section lines.
  Media* current = nullptr;
  size_t pos = 0;
  while (pos < sdp.size()) {
    size_t nl = sdp.find('\n', pos);
    // A last line without a newline ends with the text; pos then becomes size + 1 and the loop
    // stops.
    if (nl == std::string::npos) nl = sdp.size();
    std::string_view line(sdp.data() + pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 2 || line[1] != '=') continue;
    char key = line[0];
    std::string_view value = line.substr(2);
    if (key == 'v') {
      sawVersion = true;
    } else if (key == 'o') {
      auto w = splitWords(value);
      if (w.size() >= 3) {
        // Kept as text, so a 64-bit id or version passes through uncut.
        sessionId_ = std::string(w[1]);
        sessionVersion_ = std::string(w[2]);
      }
    } else if (key == 'm') {
      auto w = splitWords(value);
      if (w.size() < 3) throw std::invalid_argument("malformed m-line");
      Media m;
      m.type_ = std::string(w[0]);
      auto port = parseUnsigned(w[1].substr(0, w[1].find('/')), 65535);
      if (!port) throw std::invalid_argument("malformed m-line port");
      m.port_ = int(*port);
      m.proto_ = std::string(w[2]);
      // Replaces the default of true, which suits sections built locally; a parsed section has mux
      // only if its own a=rtcp-mux line says so.
      m.rtcpMux_ = false;
      for (size_t i = 3; i < w.size(); ++i) m.formats_.emplace_back(w[i]);
      // Creating a map for each listed payload type up front keeps them in m-line order and lets
      // parseAttribute ignore lines for types that are not listed.
      for (auto pt : m.payloadTypes()) {
        RtpMap r;
        r.payloadType = pt;
        m.rtpMaps_.push_back(r);  // filled by a=rtpmap; static types keep an empty name
      }
      media_.push_back(std::move(m));
      // Taken again after each push_back, because growth of media_ moves the earlier sections.
      current = &media_.back();
    } else if (key == 'a') {
      parseAttribute(value, current);
    }
  }
  if (!sawVersion) throw std::invalid_argument("SDP without version line");
  // Payload types that never got an rtpmap line keep only their number.
  for (auto& m : media_) {
    if (m.type_ == "application") m.rtpMaps_.clear();
  }
}

// Names handled before the null check on m also count at session level; the others are ignored
// until an m-line has been seen. For ICE credentials, fingerprint and setup the first value wins,
// because the bundled sections share one transport.
void Description::parseAttribute(std::string_view attr, Media* m) {
  size_t colon = attr.find(':');
  std::string_view name = attr.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : attr.substr(colon + 1);
  if (name == "ice-ufrag") {
    if (!ufrag_) ufrag_ = std::string(value);
    return;
  }
  if (name == "ice-pwd") {
    if (!pwd_) pwd_ = std::string(value);
    return;
  }
  if (name == "fingerprint") {
    if (!fingerprint_) fingerprint_ = std::string(trimView(value));
    return;
  }
  if (name == "setup") {
    if (!role_) {
      // A value other than active or passive, holdconn included, reads as ActPass.
      std::string v = asciiLower(trimView(value));
      if (v == "active")
        role_ = Role::Active;
      else if (v == "passive")
        role_ = Role::Passive;
      else
        role_ = Role::ActPass;
    }
    return;
  }
  if (name == "ice-lite") {
    iceLite_ = true;
    return;
  }
  if (name == "end-of-candidates") {
    endOfCandidates_ = true;
    return;
  }
  if (name == "group") {
    auto w = splitWords(value);
    if (!w.empty() && w[0] == "BUNDLE") {
      bundle_.clear();
      for (size_t i = 1; i < w.size(); ++i) bundle_.emplace_back(w[i]);
    }
    return;
  }
  if (name == "candidate") {
    try {
      // The whole attribute goes in, prefix included. One that is rejected with invalid_argument
      // is skipped, so a single odd candidate does not cost the whole description.
      candidates_.emplace_back(std::string(attr), m ? m->mid_ : std::string());
    } catch (const std::invalid_argument&) {}
    return;
  }
  if (!m) return;
  if (name == "mid") {
    m->mid_ = std::string(value);
    // Candidates read before this a=mid line, or at session level, were stored with an empty mid
    // and get theirs now.
    for (auto& c : candidates_)
      if (c.mid().empty()) c.setMid(m->mid_);
    return;
  }
  if (name == "sendonly") {
    m->direction_ = Direction::SendOnly;
    return;
  }
  if (name == "recvonly") {
    m->direction_ = Direction::RecvOnly;
    return;
  }
  if (name == "sendrecv") {
    m->direction_ = Direction::SendRecv;
    return;
  }
  if (name == "inactive") {
    m->direction_ = Direction::Inactive;
    return;
  }
  if (name == "rtcp-mux") {
    m->rtcpMux_ = true;
    return;
  }
  if (name == "msid") {
    auto w = splitWords(value);
    m->msidStream_ = w.size() > 0 ? std::string(w[0]) : "";
    m->msidTrack_ = w.size() > 1 ? std::string(w[1]) : "";
    return;
  }
  if (name == "sctp-port") {
    if (auto v = parseUnsigned(trimView(value), 65535)) m->sctpPort_ = int(*v);
    return;
  }
  if (name == "rtpmap" || name == "fmtp" || name == "rtcp-fb") {
    size_t sp = value.find(' ');
    if (sp == std::string_view::npos) return;
    std::string_view ptText = value.substr(0, sp), rest = trimView(value.substr(sp + 1));
    if (ptText == "*" && name == "rtcp-fb") {
      // The wildcard also reaches payload types whose rtpmap line comes later, because their maps
      // already exist.
      for (auto& r : m->rtpMaps_) r.rtcpFbs.emplace_back(rest);
      return;
    }
    auto pt = parseUnsigned(ptText, 127);
    if (!pt) return;
    RtpMap* r = m->rtpMap(int(*pt));
    if (!r) return;  // attribute for a payload type the m-line does not list
    if (name == "rtpmap") {
      // "opus/48000/2" splits at index 4, then "48000/2" at index 5, giving format opus, clock
      // rate 48000 and encParams 2. Without a slash the whole text is the format.
      size_t s1 = rest.find('/');
      r->format = std::string(rest.substr(0, s1));
      if (s1 != std::string_view::npos) {
        std::string_view after = rest.substr(s1 + 1);
        size_t s2 = after.find('/');
        if (auto cr = parseUnsigned(after.substr(0, s2), 10000000)) r->clockRate = int(*cr);
        if (s2 != std::string_view::npos) r->encParams = std::string(after.substr(s2 + 1));
      }
    } else if (name == "fmtp") {
      r->fmtps.emplace_back(rest);
    } else {
      r->rtcpFbs.emplace_back(rest);
    }
    return;
  }
  if (name == "ssrc") {
    size_t sp = value.find(' ');
    if (sp == std::string_view::npos) return;
    auto ssrc = parseUnsigned(value.substr(0, sp), 0xFFFFFFFFu);
    if (!ssrc) return;
    std::string_view rest = value.substr(sp + 1);
    size_t c2 = rest.find(':');
    std::string_view key = rest.substr(0, c2);
    std::string_view v = c2 == std::string_view::npos ? std::string_view() : rest.substr(c2 + 1);
    if (key == "cname") {
      m->addSSRC(uint32_t(*ssrc), std::string(v));
    } else if (key == "msid") {
      auto w = splitWords(v);
      m->addSSRC(uint32_t(*ssrc), std::nullopt, w.size() > 0 ? std::string(w[0]) : std::string(),
                 w.size() > 1 ? std::string(w[1]) : std::string());
    } else {
      // Other keys, such as label, still record that the SSRC exists.
      m->addSSRC(uint32_t(*ssrc), std::nullopt);
    }
    return;
  }
  // These stay out of attributes_, which generate replays as it stands. The generators write some
  // of them themselves, such as ice-options and max-message-size, and would otherwise put them out
  // twice.
  if (name == "rtcp" || name == "ice-options" || name == "extmap-allow-mixed" || name == "msid-semantic" ||
      name == "ssrc-group" || name == "rid" || name == "simulcast" || name == "max-message-size")
    return;
  m->attributes_.emplace_back(attr);
}

std::string Description::generateSdp() const {
  std::string sid = sessionId_;
  if (sid.empty()) {
    uint8_t b[4];
    RAND_bytes(b, 4);
    // The mask clears the top bit, so the id fits a positive signed 32-bit integer: 0xFFFFFFFF
    // becomes 2147483647.
    sid = std::to_string((uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]) & 0x7FFFFFFF);
  }
  std::ostringstream s;
  s << "v=0\r\no=- " << sid << ' ' << sessionVersion_ << " IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
  // Worked out from the current sections, not from bundle_, which reflects parsed text. With mids
  // 0 and 1 and the second refused, the line reads "a=group:BUNDLE 0".
  std::vector<std::string> bundle;
  for (auto& m : media_)
    if (!m.isRemoved()) bundle.push_back(m.mid());
  if (!bundle.empty()) {
    s << "a=group:BUNDLE";
    for (auto& b : bundle) s << ' ' << b;
    s << "\r\n";
  }
  s << "a=msid-semantic: WMS *\r\n";
  if (iceLite_) s << "a=ice-lite\r\n";
  std::ostringstream t;
  if (ufrag_) t << "a=ice-ufrag:" << *ufrag_ << "\r\n";
  if (pwd_) t << "a=ice-pwd:" << *pwd_ << "\r\n";
  t << "a=ice-options:trickle\r\n";
  if (fingerprint_) t << "a=fingerprint:" << *fingerprint_ << "\r\n";
  if (role_)
    t << "a=setup:" << (*role_ == Role::Active ? "active" : *role_ == Role::Passive ? "passive" : "actpass") << "\r\n";
  std::string transport = t.str();
  bool first = true;
  for (auto& m : media_) {
    std::string block = m.generate(transport);
    // If the first section is refused, the candidates move to the next live one; if no section is
    // live, they are not written.
    if (first && !m.isRemoved()) {
      // Candidates belong to the bundle's transport, written in its first section.
      for (auto& c : candidates_) block += "a=" + c.candidate() + "\r\n";
      if (endOfCandidates_) block += "a=end-of-candidates\r\n";
      first = false;
    }
    s << block;
  }
  return s.str();
}

}  // namespace rtc
