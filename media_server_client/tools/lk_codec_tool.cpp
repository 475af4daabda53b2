// The signalling codec on the command line, for the check against the protocol's own definitions:
//   lk_codec_tool requests          every request the client writes, one "name hex" line each
//   lk_codec_tool responses FILE    reads "name hex" lines of responses, prints what the client takes
//                                   from each as one JSON line
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/hex.h"
#include "base/json.h"
#include "media_server_client/signal_codec.h"

using namespace lk;

namespace {

std::string hex(const std::string& b) { return app::lowerHex(b); }

// Throws std::invalid_argument on text that does not decode. The bytes come back as a std::string
// because decode() reads its message from one.
std::string unhex(const std::string& h) {
  std::optional<std::vector<uint8_t>> b = app::decodeHex(h);
  if (!b) throw std::invalid_argument("not hex: " + h);
  return std::string(b->begin(), b->end());
}

std::string q(std::string_view s) { return app::jsonQuote(s); }

// State and canPublish become null when the message did not carry them, so an absent field can be
// told from a real 0 or false.
std::string participantJson(const ParticipantRecord& p) {
  std::string tracks;
  for (auto t : p.trackSids) tracks += (tracks.empty() ? "" : ",") + q(t);
  return "{\"sid\":" + q(p.sid) + ",\"identity\":" + q(p.identity) +
         ",\"state\":" + (p.hasState ? std::to_string(p.state) : "null") + ",\"tracks\":[" + tracks +
         "],\"canPublish\":" + (p.hasPermission ? (p.canPublish ? "true" : "false") : "null") + "}";
}

// Arguments are fixed, and several requests come in contrasting forms: a non-zero and a zero
// description id, a plain audio and an encrypted video track, a filled and an empty permission
// list.
void printRequests() {
  std::printf("offer %s\n", hex(encodeOffer("v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\n", 3,
                                            {{"a1", "ivra-a-0123456789"}, {"v2", "ivra-v-9876543210"}}))
                                .c_str());
  std::printf("answer %s\n", hex(encodeAnswer("v=0\r\n", 0)).c_str());
  std::printf(
      "trickle %s\n",
      hex(encodeTrickle(candidateToJson("candidate:1 1 UDP 2122252543 127.0.0.1 5000 typ host", ""), 1)).c_str());
  // Kind is not set here, so this request also shows the default of AddTrackRequest; the video one
  // sets it explicitly.
  AddTrackRequest audio;
  audio.cid = "ivra-a-0123456789";
  std::printf("addTrackAudio %s\n", hex(encodeAddTrack(audio)).c_str());
  AddTrackRequest video;
  video.kind = Kind::Video;
  video.cid = "ivra-v-0123456789";
  video.width = 320;
  video.height = 240;
  video.encrypted = true;
  std::printf("addTrackVideo %s\n", hex(encodeAddTrack(video)).c_str());
  std::printf("subscriptionPermission %s\n", hex(encodeSubscriptionPermission({"u1", "u2:camera"})).c_str());
  std::printf("subscriptionPermissionEmpty %s\n", hex(encodeSubscriptionPermission({})).c_str());
  // The value does not fit in 32 bits, so a timestamp cut short on the way would show in the
  // output.
  std::printf("legacyPing %s\n", hex(encodeLegacyPing(1700000000123)).c_str());
  std::printf("ping %s\n", hex(encodePing(1700000000123)).c_str());
}

// Treats the first field of the message as the envelope: its number picks the reader and its bytes
// are the body. Later fields are not looked at. The JSON object is opened before the switch, each
// case appends its members, and the final return closes it.
std::string decode(const std::string& name, const std::string& msg) {
  FieldReader r(msg);
  Field f;
  // Covers an empty message as well as a first field of another wire type; the result is still one
  // valid JSON line under the same name.
  if (!r.next(f) || f.wireType != kBytes) return "{\"name\":" + q(name) + ",\"error\":\"no envelope\"}";
  // The body is a view into msg, so msg must outlive everything read from it. Values are copied
  // into out before the function returns.
  std::string_view body = r.span(f);
  std::string out = "{\"name\":" + q(name) + ",\"field\":" + std::to_string(f.number);
  switch (f.number) {
    case kRespJoin: {
      JoinResponse j = readJoin(body);
      out += ",\"self\":" + (j.hasSelf ? participantJson(j.self) : std::string("null")) + ",\"others\":[";
      for (size_t i = 0; i < j.others.size(); ++i) out += (i ? "," : "") + participantJson(j.others[i]);
      out += "],\"iceServers\":[";
      for (size_t i = 0; i < j.iceServers.size(); ++i) {
        std::string urls;
        for (auto u : j.iceServers[i].urls) urls += (urls.empty() ? "" : ",") + q(u);
        // The std::string is needed here: both operands would otherwise be character pointers,
        // which cannot be added.
        out += (i ? "," : "") + std::string("{\"urls\":[") + urls + "],\"username\":" + q(j.iceServers[i].username) +
               ",\"credential\":" + q(j.iceServers[i].credential) + "}";
      }
      // Ping values print as null when the join response lacks them, which keeps them apart from a
      // sent 0.
      out += "],\"subscriberPrimary\":" + std::string(j.subscriberPrimary ? "true" : "false") +
             ",\"pingTimeout\":" + (j.hasPingTimeout ? std::to_string(j.pingTimeoutSeconds) : "null") +
             ",\"pingInterval\":" + (j.hasPingInterval ? std::to_string(j.pingIntervalSeconds) : "null");
      break;
    }
    case kRespAnswer:
    case kRespOffer: {
      SessionDescription d = readSessionDescription(body);
      out += ",\"type\":" + q(d.type) + ",\"sdp\":" + q(d.sdp) + ",\"id\":" + std::to_string(d.id);
      break;
    }
    case kRespTrickle: {
      TrickleResponse t = readTrickle(body);
      out += ",\"candidate\":" + q(t.candidateJson) + ",\"target\":" + std::to_string(t.target);
      break;
    }
    case kRespUpdate: {
      out += ",\"participants\":[";
      auto list = readParticipantUpdate(body);
      for (size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + participantJson(list[i]);
      out += "]";
      break;
    }
    case kRespTrackPublished: out += ",\"cid\":" + q(readTrackPublishedCid(body)); break;
    case kRespLeave: {
      LeaveResponse l = readLeave(body);
      out += ",\"reason\":" + std::to_string(l.reason) + ",\"action\":" + std::to_string(l.action);
      break;
    }
    case kRespRequestResponse: {
      // Named q2 because a variable q would hide the quoting function q() used just below.
      RequestResponse q2 = readRequestResponse(body);
      out += ",\"reason\":" + std::to_string(q2.reason) + ",\"message\":" + q(q2.message) +
             ",\"request\":" + std::to_string(q2.requestField);
      break;
    }
    // Any other field number yields only the name and the number, not an error.
    default: break;
  }
  return out + "}";
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "requests") {
    printRequests();
    return 0;
  }
  if (mode == "responses" && argc > 2) {
    std::ifstream in(argv[2], std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      // The file is opened in binary mode, so a CRLF line still ends in '\r', which would
      // otherwise be passed on as part of the hex.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // The first space splits the line: "leave 0a00" gives the name "leave" and the hex "0a00".
      // Lines without a space, blank ones included, are skipped.
      size_t sp = line.find(' ');
      if (sp == std::string::npos) continue;
      std::printf("%s\n", decode(line.substr(0, sp), unhex(line.substr(sp + 1))).c_str());
    }
    return 0;
  }
  // Reached with no mode, an unknown mode, or "responses" without a file name.
  std::fprintf(stderr, "usage: lk_codec_tool requests | responses FILE\n");
  return 2;
}
