// Fuzzer of everything the client reads from the server: the envelope and every response reader,
// the candidate JSON of trickles, and the SDP text utilities on offers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json.h"
#include "media_server_client/sdp_text.h"
#include "media_server_client/signal_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string msg(reinterpret_cast<const char*>(data), size);
  lk::FieldReader r(msg);
  lk::Field f;
  size_t fields = 0;
  while (r.next(f)) {
    if (++fields > 100000) break;
    if (f.wireType != lk::kBytes) continue;
    std::string_view body = r.span(f);
    switch (f.number) {
      case lk::kRespJoin: (void)lk::readJoin(body); break;
      case lk::kRespAnswer:
      case lk::kRespOffer: {
        auto d = lk::readSessionDescription(body);
        (void)lk::parseMediaSections(d.sdp);
        (void)lk::sdpSummary(d.sdp);
        (void)lk::filterCodecs(d.sdp, {"opus"}, {"VP8"});
        break;
      }
      case lk::kRespTrickle: {
        auto t = lk::readTrickle(body);
        JsonValue v;
        if (app::parseJson(t.candidateJson, v))
          (void)lk::candidateToJson(v.getString("candidate"), v.getString("sdpMid"));
        break;
      }
      case lk::kRespUpdate: (void)lk::readParticipantUpdate(body); break;
      case lk::kRespTrackPublished: (void)lk::readTrackPublishedCid(body); break;
      case lk::kRespLeave: (void)lk::readLeave(body); break;
      case lk::kRespRequestResponse: (void)lk::readRequestResponse(body); break;
      default: break;
    }
  }
  // The same bytes as SDP text.
  (void)lk::filterCodecs(msg, {"opus"}, {"vp8"});
  (void)lk::parseMediaSections(msg);
  return 0;
}
