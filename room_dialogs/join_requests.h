// The join requests of a gated room as its masters see them: the pending requests of a state
// reply, what the window's buttons allow, and the answer. Portable; join_requests_win32.h is the
// window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class JsonValue;

namespace app {

inline constexpr char kGateRespondPath[] = "/api/v1/room/gate/respond";
inline constexpr unsigned kJoinRequestsPollTimer = 7421;
inline constexpr unsigned kJoinRequestsPollMs = 1000;
inline constexpr int kJoinRequestMaxAvatar = 44;

struct JoinRequest {
  std::string id;
  std::string username;  // UTF-8
  std::string country;   // a two-letter code or free text
  std::string location;  // UTF-8
  std::string ip;
  std::string ipDisplay;
  std::string displayId;
  int32_t avatar = 0;  // 0..44
  bool hasDeviceId = false;
};
// Equal in everything shown (the ip itself is not compared).
bool sameJoinRequest(const JoinRequest& a, const JoinRequest& b);

// The "gateRequests" array of a state reply (absent or not an array: none); entries without an id
// are skipped.
std::vector<JoinRequest> parseJoinRequests(const JsonValue& reply);

// Only masters and root see and answer join requests.
bool canAnswerJoinRequests(std::string_view role);

// The join-requests button of the room window.
struct JoinButtonState {
  bool enabled = false;
  bool blinking = false;
};
JoinButtonState joinButtonState(std::string_view role, std::string_view lockMode, int pendingCount, bool windowOpen);

// The ban durations of the two ban menus, in minutes (0: without end), in menu order.
struct BanDuration {
  const char* deviceItem;  // item of the device-ban menu
  const char* ipItem;      // item of the address-ban menu
  int minutes;
};
inline constexpr BanDuration kBanDurations[] = {
    {"N15Minutes1", "MenuItem1", 15}, {"N1Hour1", "MenuItem2", 60},    {"N6Hours1", "MenuItem3", 360},
    {"N1day1", "MenuItem4", 1440},    {"N1week1", "MenuItem5", 10080}, {"N1month1", "MenuItem6", 43200},
    {"N1year1", "MenuItem7", 525600}, {"Forever1", "MenuItem8", 0},
};

struct JoinRequestButtons {
  bool accept = false;  // and reject
  bool banDevice = false;
  bool banIp = false;
};

// The list, the answer and the poll generations of one open join-requests window.
class JoinRequestsModel {
 public:
  // Applies a state reply; true when the list changed (the rows must be rebuilt).
  bool applyReply(const JsonValue& reply);

  // mayAct: the window runs and the room window is neither closing nor ended.
  JoinRequestButtons buttons(int selected, bool mayAct, std::string_view role) const;

  // Starts a poll: the generation its reply must still match; nullopt while a poll or an answer
  // is in flight.
  std::optional<uint64_t> beginPoll();
  // A poll reply arrived; true when it may be applied.
  bool endPoll(uint64_t generation);

  // Starts an answer for the selected row: the body to POST, or nullopt when not allowed now.
  std::optional<std::string> beginAnswer(int selected, bool mayAct, std::string_view role, std::string_view sessionId,
                                         std::string_view decision, int minutes);
  void endAnswer() { busy_ = false; }

  const std::vector<JoinRequest>& requests() const { return requests_; }
  const JoinRequest* at(int row) const;
  bool loaded() const { return loaded_; }
  bool busy() const { return busy_; }
  bool canBanDevice() const { return canBanDevice_; }
  bool canBanIp() const { return canBanIp_; }

 private:
  bool rowSelected(int selected, bool mayAct, std::string_view role) const;
  std::vector<JoinRequest> requests_;
  bool canBanDevice_ = false;
  bool canBanIp_ = false;
  bool loaded_ = false;
  bool polling_ = false;
  bool busy_ = false;
  uint64_t generation_ = 0;
};

// The test hook that answers the first request by itself: only with IVRA_GATE_TEST set and not
// empty, and only against a local test server.
bool joinRequestsTestHookActive(std::string_view envValue, std::string_view apiBaseUrl);

}  // namespace app
