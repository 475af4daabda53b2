// Media-server signalling messages: a small protocol-buffer writer and a strict reader, the
// requests the client sends and readers of the responses it acts on. Every WebSocket message is one
// signal request (client) or one signal response (server) holding exactly one envelope field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lk {

enum class Kind : int { Audio = 0, Video = 1 };

// Wire types of the protocol-buffer encoding.
enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kBytes = 2, kFixed32 = 5 };

void appendVarint(std::string& buffer, uint64_t value);
void appendBytesField(std::string& buffer, uint32_t field, std::string_view bytes);
void appendVarintField(std::string& buffer, uint32_t field, uint64_t value);

// One decoded field; span points into the message being read (wire type 2 only).
struct Field {
  uint32_t number = 0;
  uint32_t wireType = 0;
  uint64_t value = 0;
  size_t spanStart = 0;
  size_t spanLength = 0;
};

// Cursor over one message held by the caller. After the first malformed field every call fails.
class FieldReader {
 public:
  explicit FieldReader(std::string_view message) : data_(message) {}
  bool readVarint(uint64_t& out);
  bool next(Field& out);
  bool error() const { return error_; }
  // The bytes of a length-delimited field read by this reader.
  std::string_view span(const Field& f) const { return data_.substr(f.spanStart, f.spanLength); }

 private:
  std::string_view data_;
  size_t pos_ = 0;
  bool error_ = false;
};

// Trickle candidate text: {"candidate":...,"sdpMid":...,"sdpMLineIndex":0}.
std::string candidateToJson(std::string_view candidate, std::string_view mid);

// Signal request envelope fields.
enum RequestField : uint32_t {
  kReqOffer = 1,
  kReqAnswer = 2,
  kReqTrickle = 3,
  kReqAddTrack = 4,
  kReqSubscriptionPermission = 11,
  kReqLegacyPing = 14,
  kReqPing = 16,
};
// Signal response envelope fields the client acts on.
enum ResponseField : uint32_t {
  kRespJoin = 1,
  kRespAnswer = 2,
  kRespOffer = 3,
  kRespTrickle = 4,
  kRespUpdate = 5,
  kRespTrackPublished = 6,
  kRespLeave = 8,
  kRespRequestResponse = 22,
};

struct AddTrackRequest {
  Kind kind = Kind::Audio;
  std::string cid;
  int32_t width = 0, height = 0;  // video only
  bool encrypted = false;         // video only
};

// Request builders; each returns one complete signal request.
std::string encodeOffer(std::string_view sdp, uint32_t id,
                        const std::vector<std::pair<std::string, std::string>>& midToTrackId);
std::string encodeAnswer(std::string_view sdp, uint32_t id);
std::string encodeTrickle(std::string_view candidateJson, int target);
std::string encodeAddTrack(const AddTrackRequest& track);
std::string encodeSubscriptionPermission(const std::vector<std::string>& identities);
std::string encodeLegacyPing(int64_t nowMs);
std::string encodePing(int64_t nowMs);

// Readers of the response bodies; every text is a view into the received message.
struct ParticipantRecord {
  std::string_view sid, identity;
  bool hasState = false;
  uint64_t state = 0;  // the protocol's participant state
  std::vector<std::string_view> trackSids;
  bool hasPermission = false;
  bool canPublish = false;
};
ParticipantRecord readParticipant(std::string_view message);
// The participant state of one that has left the room.
inline constexpr uint64_t kParticipantDisconnected = 3;

struct IceServerEntry {
  std::vector<std::string_view> urls;
  std::string_view username, credential;
};

struct JoinResponse {
  bool hasSelf = false;
  ParticipantRecord self;
  std::vector<ParticipantRecord> others;
  std::vector<IceServerEntry> iceServers;
  // proto3 leaves a false value out: a join without field 6 says the publisher is primary.
  bool subscriberPrimary = false;
  bool hasPingTimeout = false, hasPingInterval = false;
  int32_t pingTimeoutSeconds = 0, pingIntervalSeconds = 0;  // int32 fields: the low 32 bits
};
JoinResponse readJoin(std::string_view message);

struct SessionDescription {
  std::string_view type, sdp;
  uint32_t id = 0;
};
SessionDescription readSessionDescription(std::string_view message);

struct TrickleResponse {
  std::string_view candidateJson;
  uint64_t target = 0;  // 0 publisher, anything else subscriber
};
TrickleResponse readTrickle(std::string_view message);

std::vector<ParticipantRecord> readParticipantUpdate(std::string_view message);
std::string_view readTrackPublishedCid(std::string_view message);

struct LeaveResponse {
  uint64_t reason = 0, action = 0;
};
LeaveResponse readLeave(std::string_view message);

struct RequestResponse {
  uint64_t reason = 0;
  std::string_view message;
  uint32_t requestField = 0;     // highest field number above 3 present: the request answered
  std::string_view addTrackCid;  // cid of the add-track request echoed; empty when left out
};
RequestResponse readRequestResponse(std::string_view message);
inline constexpr uint32_t kRequestResponseAddTrack = 5;

}  // namespace lk
