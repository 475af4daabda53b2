/*
 * Plays gifts one at a time, from room events or as a preview. Events are filtered and queued;
 * playNext() takes the next one, download() finds its video in the cache or fetches it, play()
 * prepares the payload and sync() starts the player once the chat shows a browser. busy_ is held
 * from download() until the video fails or the task posted by stop() runs, and a non-empty
 * payload_ means a gift is current. The owner must keep calling sync(), since the deadline is
 * checked there.
 */
#include "games/gift_player.h"

#include <cmath>

namespace app {

std::optional<GiftEvent> parseGiftEvent(const JsonValue& event) {
  if (event.getString("type") != "gift") return std::nullopt;
  GiftEvent e;
  e.giftId = event.getString("giftId");
  e.transactionId = event.getString("transactionId");
  const JsonValue* ends = event.find("endsAt");
  // Bounded because casting a double outside int64_t is undefined; otherwise endsAt keeps its
  // default.
  if (ends && ends->isNumber() && std::fabs(ends->number()) < 9.2e18) e.endsAt = static_cast<int64_t>(ends->number());
  e.fromName = event.getString("fromName");
  e.toName = event.getString("toName");
  return e;
}

GiftPlayer::GiftPlayer(GiftPlayerPort& port, std::vector<GiftEntry> catalog)
    : port_(port), catalog_(std::move(catalog)) {}

GiftPlayer::~GiftPlayer() {
  *alive_ = false;
  if (!payload_.empty()) port_.runInPlayer("window.ivraGift?.stop()");
}

void GiftPlayer::remember(const std::string& transactionId) {
  seenSet_.insert(transactionId);
  // Over the limit the smallest ids in byte order go first.
  while (seenSet_.size() > kGiftSeenLimit) seenSet_.erase(seenSet_.begin());
}

bool GiftPlayer::onEvent(const JsonValue& event) {
  const std::string action = event.getString("action");
  // Ends the current gift; the next one follows from stop().
  if (action == "gift-ended") {
    stop();
    return true;
  }
  if (action == "gift-failed") {
    port_.showPlaybackFailed();
    return true;
  }
  std::optional<GiftEvent> gift = parseGiftEvent(event);
  if (!gift) return false;
  // Expired, repeated or unnamed gifts are still gift events, so the caller is told they were
  // handled.
  if (gift->endsAt <= port_.nowMs() || gift->transactionId.empty() || seen(gift->transactionId)) return true;
  // Remembered before the queue check: a gift dropped because the queue is full is not played if
  // its event comes again.
  remember(gift->transactionId);
  if (queue_.size() < kGiftQueueLimit) queue_.push_back(std::move(*gift));
  playNext();
  return true;
}

bool GiftPlayer::preview(std::string_view giftId, bool reopenSocial) {
  const GiftEntry* entry = findGift(catalog_, giftId);
  // A preview is not queued; while another gift is busy it is refused and reopen_ stays untouched.
  if (!entry || busy_) return false;
  reopen_ = reopenSocial;
  download(*entry, GiftEvent{}, true);
  return true;
}

void GiftPlayer::playNext() {
  // A gift that is not in the catalogue or cannot be fetched is skipped, not left blocking.
  while (!busy_ && !queue_.empty()) {
    GiftEvent next = std::move(queue_.front());
    queue_.pop_front();
    const GiftEntry* entry = findGift(catalog_, next.giftId);
    // busy_ is still false here, so the loop goes on to the next gift.
    if (!entry) continue;
    download(*entry, next, false);
  }
}

void GiftPlayer::download(const GiftEntry& entry, const GiftEvent& event, bool preview) {
  if (busy_) return;
  if (!giftEntryPlayable(entry)) {
    // A preview hid the social window: it comes back with the message.
    if (reopen_) {
      reopen_ = false;
      port_.reopenAfterPreview();
    }
    if (preview) port_.showPreviewUnverified();
    return;
  }
  busy_ = true;
  std::optional<std::string> cached = port_.readCachedVideo(giftCacheFileName(entry));
  // The cached file is checked at each use, so a damaged or cut-off file leads to a new download.
  if (cached && giftVideoMatches(entry, *cached)) {
    port_.cachedVideoUsed(giftCacheFileName(entry));
    play(true, entry, event, preview);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // The callback may run long after this call, so it keeps its own copy of the entry.
  GiftEntry copy = entry;
  port_.fetchVideo(entry, [this, alive, copy, event, preview](bool stored) {
    if (alive.expired() || !*alive.lock()) return;
    play(stored, copy, event, preview);
  });
}

void GiftPlayer::play(bool verified, const GiftEntry& entry, const GiftEvent& event, bool preview) {
  if (!verified) {
    busy_ = false;
    if (reopen_) {
      reopen_ = false;
      port_.reopenAfterPreview();
    }
    if (preview) port_.showPreviewUnverified();
    // busy_ was released above, so a failed video does not hold up the queue.
    playNext();
    return;
  }
  fileName_ = giftCacheFileName(entry);
  // Counted from when the video is ready, not from the event, so download time does not shorten
  // the playback.
  deadline_ = port_.nowMs() + entry.durationMs + kGiftDeadlineSlackMs;
  playerStarted_ = false;
  payload_ = giftPlayerPayload(entry, port_.virtualHost(), preview, port_.arabic(), port_.speakerMuted(),
                               event.fromName, event.toName);
  sync();
}

// Brings the player in line with the current state and can be called repeatedly: it ends an
// overdue gift, starts a waiting one once and passes on the mute setting each time.
void GiftPlayer::sync() {
  if (payload_.empty()) return;
  if (port_.nowMs() >= deadline_) {
    stop();
    return;
  }
  // The gift stays current while the browser is away, but its deadline keeps running.
  if (!port_.chatShowsBrowser()) return;
  if (!playerStarted_) {
    if (!port_.startPlayer(fileName_, payload_)) {
      stop();
      return;
    }
    playerStarted_ = true;
  }
  port_.runInPlayer(std::string("window.ivraGift?.mute(") + (port_.speakerMuted() ? "true" : "false") + ")");
}

void GiftPlayer::stop() {
  // Makes a second stop harmless: the social window is not reopened twice and no second task is
  // posted.
  if (payload_.empty()) return;
  if (playerStarted_) port_.runInPlayer("window.ivraGift?.stop()");
  payload_.clear();
  playerStarted_ = false;
  deadline_ = 0;
  if (reopen_) {
    reopen_ = false;
    port_.reopenAfterPreview();
  }
  std::weak_ptr<bool> alive = alive_;
  // The next gift starts from a posted task, not inside this call, so callers such as sync()
  // finish before the state changes again. Until then busy_ refuses previews and keeps new events
  // queued.
  port_.postToUi([this, alive] {
    if (alive.expired() || !*alive.lock()) return;
    busy_ = false;
    playNext();
  });
}

}  // namespace app
