/*
 * Turns the text of an ICE candidate attribute into fields and builds such text from fields. The
 * constructor does all the parsing and throws std::invalid_argument on bad input, and make()
 * formats its values and passes the text through that same constructor. The text and the fields of
 * a parsed candidate therefore agree. The host stays text until address() is asked for a numeric
 * form.
 */
#include "rtc/candidate.h"

#include <sstream>
#include <stdexcept>
#include <vector>

#include "rtc/text_util.h"

namespace rtc {

Candidate::Candidate(std::string candidate, std::string mid) : mid_(std::move(mid)) {
  while (!candidate.empty() && (candidate.back() == '\r' || candidate.back() == '\n' || candidate.back() == ' '))
    candidate.pop_back();
  if (candidate.rfind("a=", 0) == 0) candidate.erase(0, 2);
  if (candidate.rfind("candidate:", 0) != 0) throw std::invalid_argument("not a candidate: " + candidate.substr(0, 64));
  text_ = candidate;
  // Skips the 10 characters of "candidate:". The words are then foundation, component, transport,
  // priority, host, port, "typ" and the type; later ones such as raddr are not parsed but stay in
  // text_.
  auto tok = splitWords(std::string_view(candidate).substr(10));
  if (tok.size() < 8 || tok[6] != "typ") throw std::invalid_argument("malformed candidate");
  foundation_ = std::string(tok[0]);
  // The upper limits keep the narrowing casts below from cutting off digits.
  auto comp = parseUnsigned(tok[1], 256);
  auto prio = parseUnsigned(tok[3], 0xFFFFFFFFu);
  auto port = parseUnsigned(tok[5], 65535);
  if (!comp || !prio || !port) throw std::invalid_argument("malformed candidate numbers");
  component_ = int(*comp);
  priority_ = uint32_t(*prio);
  port_ = uint16_t(*port);
  std::string proto = asciiLower(tok[2]);
  // An unfamiliar transport or type is no error; it becomes Unknown and the candidate is kept.
  transport_ = proto == "udp" ? Transport::Udp : proto == "tcp" ? Transport::Tcp : Transport::Unknown;
  host_ = std::string(tok[4]);
  std::string t = asciiLower(tok[7]);
  type_ = t == "host"    ? Type::Host
          : t == "srflx" ? Type::ServerReflexive
          : t == "prflx" ? Type::PeerReflexive
          : t == "relay" ? Type::Relayed
                         : Type::Unknown;
}

std::optional<Address> Candidate::address() const { return Address::parseIp(host_, port_); }

const char* Candidate::typeName(Type t) {
  switch (t) {
    case Type::Host: return "host";
    case Type::ServerReflexive: return "srflx";
    case Type::PeerReflexive: return "prflx";
    case Type::Relayed: return "relay";
    // Unknown is written as "host", so it does not survive a trip through make().
    default: return "host";
  }
}

Candidate Candidate::make(const std::string& foundation, int component, uint32_t priority, const Address& addr,
                          Type type, const std::optional<Address>& related, std::string mid) {
  std::ostringstream s;
  s << "candidate:" << foundation << ' ' << component << " UDP " << priority << ' ' << addr.ipString() << ' '
    << addr.port << " typ " << typeName(type);
  if (related) s << " raddr " << related->ipString() << " rport " << related->port;
  return Candidate(s.str(), std::move(mid));
}

}  // namespace rtc
