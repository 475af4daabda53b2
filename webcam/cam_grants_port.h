// What the own camera window asks of the key grants of an encrypted camera (built above the camera
// code, over the private conversations). Rooms without private media have none.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace app {

class CamPublisher;

class CamGrantsPort {
 public:
  virtual ~CamGrantsPort() = default;
  // The publisher the grants drive; null while there is none.
  virtual void setPublisher(CamPublisher* publisher) = 0;
  virtual void reset() = 0;
  virtual void restart() = 0;
  // A view request of the user was accepted: a new viewing window, which holds no key yet.
  virtual void forgetGrant(const std::string& userId) = 0;
  // A usable state reply and its watchers' user ids in list order.
  virtual void sync(const JsonValue& state, const std::vector<std::string>& watcherIds) = 0;
  // A state reply that could not be used.
  virtual void blockSubscribers() = 0;
  virtual bool hasPublication() const = 0;
};

}  // namespace app
