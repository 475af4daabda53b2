// Text-level looks into SDP: media sections with their mid, msid and direction, one-line log
// summaries, and the codec filter applied to the subscriber's answer. Pure functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lk {

struct MediaSection {
  std::string kind;  // media type of the m= line: audio, video, application, ...
  std::string mid;
  std::string msidStream;
  std::string msidTrack;
  std::string direction;  // sendonly, recvonly, inactive, sendrecv; empty when absent
  bool portZero = false;
};

// Lines split at LF; a CR right before the LF is dropped; a final LF gives no empty last line.
std::vector<std::string> splitSdpLines(std::string_view text);
bool startsWith(std::string_view text, std::string_view prefix);
std::vector<MediaSection> parseMediaSections(std::string_view sdp);
// " | "-separated m=, mid, rtpmap, direction, msid and extmap lines.
std::string sdpSummary(std::string_view sdp);
// Keeps only the allowed codecs (case-insensitive names) in audio and video sections; a section
// where nothing would remain is left as it was. Output lines end in CRLF.
std::string filterCodecs(std::string_view sdp, const std::vector<std::string>& audioCodecs,
                         const std::vector<std::string>& videoCodecs);

}  // namespace lk
