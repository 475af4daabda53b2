// Which profile portraits of royal members to download and when: at most two downloads at a
// time, a decoded portrait kept for an hour before it is fetched again, a failed one retried after
// five minutes, and only from the API host or over https. The window owns the bitmaps and sends
// the requests (GET, binary reply of at most kMaxPortraitBytes, the window's liveness flag).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "room_state/room_user.h"

namespace app {

inline constexpr int kMaxPortraitDownloads = 2;
inline constexpr int kMaxPortraitBytes = 8388608;
inline constexpr uint64_t kPortraitRefreshMs = 3600000;
inline constexpr uint64_t kPortraitRetryMs = 300000;
inline constexpr int kPortraitSide = 128;  // longest side after decoding

// The portrait keys of every user with a profilePhotoUrl; cached bitmaps of other keys go.
std::set<std::string> wantedPortraitKeys(const std::vector<RoomUser>& users);

struct PortraitFetch {
  std::string key;  // userPictureKey
  std::string url;  // "/uploads/..." on the API host, or an https address
};

class PortraitSchedule {
 public:
  // Forgets the retry times of keys no longer wanted.
  void prune(const std::set<std::string>& wanted);
  // The downloads to start now; each is counted as running until done() is called for it.
  std::vector<PortraitFetch> due(const std::vector<RoomUser>& users, uint64_t now);
  // A download ended; stillListed: a user with the key is in the list; decoded: the picture was
  // decoded (an ok reply with a body).
  void done(const std::string& key, bool stillListed, bool decoded, uint64_t now);
  size_t running() const { return inFlight_.size(); }

 private:
  std::set<std::string> inFlight_;
  std::map<std::string, uint64_t> retryAt_;
};

}  // namespace app
