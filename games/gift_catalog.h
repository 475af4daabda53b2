// The gift catalogue as the pack holds it, the checks a catalogue entry and a cached or downloaded
// video must pass, the names of a gift's cache file and server video, the player's payload and the
// gift-link ticket rule (portable).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace app {

// Largest gift video accepted from the server or the cache.
inline constexpr int64_t kGiftVideoMaxBytes = 16 * 1024 * 1024;
// The player's video address in the chat page; mapped to the cached file in that view only.
inline constexpr char kGiftVideoVirtualPath[] = "/gift-video.mp4";

// One catalogue entry; raw keeps the entry as it stands so the player gets it unchanged.
struct GiftEntry {
  std::string id;
  std::string name;    // Arabic
  std::string nameEn;  // English
  int price = 0;
  int64_t durationMs = 0;
  bool chroma = false;
  bool alphaPacked = false;
  std::string sha256;
  int64_t bytes = 0;
  JsonValue raw;
};

// The entries of a catalogue text (a JSON array); objects without a text id are left out.
std::vector<GiftEntry> parseGiftCatalog(std::string_view text);

// The entry with that id, or null.
const GiftEntry* findGift(const std::vector<GiftEntry>& catalog, std::string_view id);

// An entry whose video can be fetched and checked: an id of letters, digits and '_' (it becomes
// a file name), a 64-character lowercase hex digest and a size of 1 byte to 16 MiB.
bool giftEntryPlayable(const GiftEntry& entry);

// id + "-" + sha256 + ".mp4": the cache file's name in the GiftVideos folder.
std::string giftCacheFileName(const GiftEntry& entry);

// "/api/v1/room/gifts/video/" + id + "-" + the digest's first 16 characters + ".mp4".
std::string giftVideoPath(const GiftEntry& entry);

// Bytes of a cached file or a download that are the entry's video: its size and its SHA-256.
bool giftVideoMatches(const GiftEntry& entry, std::string_view content);

// The player's payload: {"gift", "url", "preview", "language", "muted", "fromName", "toName"}.
std::string giftPlayerPayload(const GiftEntry& entry, std::string_view virtualHost, bool preview, bool arabic,
                              bool muted, std::string_view fromName, std::string_view toName);

// A gift-link ticket: exactly 43 characters of A-Z a-z 0-9 _ -.
bool giftLinkTicketValid(std::string_view ticket);

// The ticket of a giftLink reply ({"ok":true,"ticket":...}) when it is valid, else nothing.
std::optional<std::string> giftLinkTicketOf(const JsonValue& reply);

// The account page address a valid ticket opens: site + "/account/#gift=" + ticket.
std::string giftLinkAddress(std::string_view site, std::string_view ticket);

}  // namespace app
