// The room's gift playback: the queue of received gift events (dedupe by transaction, a limit of
// waiting gifts, events past their end dropped), one video at a time fetched or found in the
// cache, and the player in the chat page with its deadline (portable; the window, the cache
// folder, the download and the chat page sit behind GiftPlayerPort).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/json.h"
#include "games/gift_catalog.h"

namespace app {

inline constexpr size_t kGiftQueueLimit = 20;
inline constexpr size_t kGiftSeenLimit = 500;
// Time a gift may take beyond its video before the player is stopped regardless.
inline constexpr int64_t kGiftDeadlineSlackMs = 18000;

struct GiftEvent {
  std::string giftId;
  std::string transactionId;
  int64_t endsAt = 0;
  std::string fromName;
  std::string toName;
};

// The members of a "gift" room event; nothing when it is not one.
std::optional<GiftEvent> parseGiftEvent(const JsonValue& event);

class GiftPlayerPort {
 public:
  virtual ~GiftPlayerPort() = default;
  virtual int64_t nowMs() = 0;  // milliseconds since the Unix epoch
  // The cache file's content, or nothing when it cannot be read.
  virtual std::optional<std::string> readCachedVideo(const std::string& fileName) = 0;
  // The cache file passed its size and digest check and plays.
  virtual void cachedVideoUsed(const std::string& /*fileName*/) {}
  // Downloads the entry's video into the cache; done(stored) on the UI thread. Not called back
  // after the player is gone.
  virtual void fetchVideo(const GiftEntry& entry, std::function<void(bool stored)> done) = 0;
  virtual bool chatShowsBrowser() = 0;
  // Maps the payload's video address to the cache file in the chat page's view and runs the
  // player script there with play(payload); false when the script is missing.
  virtual bool startPlayer(const std::string& cacheFileName, const std::string& payload) = 0;
  // Runs a script in the view the player started in, when that is still the chat page's view.
  virtual void runInPlayer(const std::string& script) = 0;
  virtual void postToUi(std::function<void()> closure) = 0;
  virtual bool speakerMuted() = 0;
  virtual bool arabic() = 0;
  virtual std::string virtualHost() = 0;
  virtual void showPlaybackFailed() = 0;     // the toast of a page that could not play the gift
  virtual void showPreviewUnverified() = 0;  // the message box of a preview that failed
  virtual void reopenAfterPreview() {}       // shows the social window again
};

class GiftPlayer {
 public:
  GiftPlayer(GiftPlayerPort& port, std::vector<GiftEntry> catalog);
  ~GiftPlayer();
  GiftPlayer(const GiftPlayer&) = delete;
  GiftPlayer& operator=(const GiftPlayer&) = delete;

  // A room event or a player message; true when it was one of the gift machinery's.
  bool onEvent(const JsonValue& event);
  // A preview of a catalogue gift (the social page's); false while a gift is busy or unknown.
  bool preview(std::string_view giftId, bool reopenSocial);
  // The housekeeping tick (every 300 ms) and the step after a payload was set.
  void sync();
  void stop();

  const std::vector<GiftEntry>& catalog() const { return catalog_; }
  size_t waiting() const { return queue_.size(); }
  bool busy() const { return busy_; }
  bool playing() const { return !payload_.empty(); }
  bool playerStarted() const { return playerStarted_; }
  const std::string& payload() const { return payload_; }
  int64_t deadline() const { return deadline_; }
  bool seen(const std::string& transactionId) const { return seenSet_.count(transactionId) != 0; }

 private:
  void playNext();
  void download(const GiftEntry& entry, const GiftEvent& event, bool preview);
  void play(bool verified, const GiftEntry& entry, const GiftEvent& event, bool preview);
  void remember(const std::string& transactionId);

  GiftPlayerPort& port_;
  std::vector<GiftEntry> catalog_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::deque<GiftEvent> queue_;
  std::set<std::string> seenSet_;
  bool busy_ = false;
  bool playerStarted_ = false;
  bool reopen_ = false;
  int64_t deadline_ = 0;
  std::string payload_;
  std::string fileName_;
};

}  // namespace app
