/*
 * Chooses which portraits to download next, from the user list, the keys already running and the
 * earliest time each key may be fetched again. due() marks a key as running, and done() must
 * follow for it, after failure as well, or its slot stays taken.
 */
#include "room_state/portrait_schedule.h"

#include "room_state/room_model.h"
#include "room_state/user_list.h"

namespace app {

std::set<std::string> wantedPortraitKeys(const std::vector<RoomUser>& users) {
  std::set<std::string> keys;
  for (const RoomUser& u : users) {
    if (!u.profilePhotoUrl.empty()) keys.insert(userPictureKey(u));
  }
  return keys;
}

void PortraitSchedule::prune(const std::set<std::string>& wanted) {
  for (auto it = retryAt_.begin(); it != retryAt_.end();)
    it = wanted.count(it->first) ? std::next(it) : retryAt_.erase(it);
}

std::vector<PortraitFetch> PortraitSchedule::due(const std::vector<RoomUser>& users, uint64_t now) {
  std::vector<PortraitFetch> out;
  for (const RoomUser& u : users) {
    // The limit includes downloads from earlier calls; users nearer the front of the list go
    // first.
    if (inFlight_.size() >= static_cast<size_t>(kMaxPortraitDownloads)) break;
    if (!isRoyal(u) || !portraitUrlAllowed(u.profilePhotoUrl)) continue;
    std::string key = userPictureKey(u);
    // Also stops a second user with the same key from starting the same download twice.
    if (inFlight_.count(key)) continue;
    auto retry = retryAt_.find(key);
    if (retry != retryAt_.end() && now < retry->second) continue;
    inFlight_.insert(key);
    out.push_back({std::move(key), u.profilePhotoUrl});
  }
  return out;
}

void PortraitSchedule::done(const std::string& key, bool stillListed, bool decoded, uint64_t now) {
  inFlight_.erase(key);
  // A failed download waits too, so a broken picture is not requested again on every call.
  if (stillListed) retryAt_[key] = now + (decoded ? kPortraitRefreshMs : kPortraitRetryMs);
}

}  // namespace app
