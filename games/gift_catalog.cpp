/*
 * Turns the catalogue text into gift entries and derives from an entry what is needed to fetch,
 * cache, check and play its video. Parsing is lenient and keeps entries that cannot be played;
 * giftEntryPlayable() is the strict gate, and it should pass before the file name or the server
 * path is used. A downloaded or cached video counts as the gift's own when its size and digest
 * match the entry. The last functions check a gift-link ticket and build the address it opens.
 */
#include "games/gift_catalog.h"

#include <cmath>

#include "core/device_identity.h"
#include "profile/json_text.h"

namespace app {
namespace {

// Reads a number as a whole one, dropping the fraction: 1500.9 gives 1500. Missing, non-numeric or
// huge values give 0, which for bytes makes the entry unplayable.
int64_t wholeNumber(const JsonValue& object, std::string_view name) {
  const JsonValue* v = object.find(name);
  if (!v || !v->isNumber()) return 0;
  const double d = std::trunc(v->number());
  // int64_t ends near 9.22e18, and casting a double beyond it is undefined.
  if (d >= 9.2e18 || d <= -9.2e18) return 0;
  return static_cast<int64_t>(d);
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::vector<GiftEntry> parseGiftCatalog(std::string_view text) {
  std::vector<GiftEntry> out;
  JsonValue root;
  if (!parseJson(text, root) || !root.isArray()) return out;
  for (const JsonValue& item : root.items()) {
    const JsonValue* id = item.find("id");
    // One bad item is skipped and the rest of the catalogue still loads.
    if (!item.isObject() || !id || !id->isString() || id->text().empty()) continue;
    GiftEntry e;
    e.id = id->text();
    e.name = item.getString("name");
    e.nameEn = item.getString("nameEn");
    e.price = item.getInt("price");
    e.durationMs = wholeNumber(item, "durationMs");
    e.chroma = item.getBool("chroma");
    e.alphaPacked = item.getBool("alphaPacked");
    const JsonValue* sha = item.find("sha256");
    e.sha256 = sha && sha->isString() ? sha->text() : std::string();
    e.bytes = wholeNumber(item, "bytes");
    e.raw = item;
    out.push_back(std::move(e));
  }
  return out;
}

// The first of several entries with the same id wins. The pointer leads into the catalogue and is
// valid until that vector changes.
const GiftEntry* findGift(const std::vector<GiftEntry>& catalog, std::string_view id) {
  for (const GiftEntry& e : catalog)
    if (e.id == id) return &e;
  return nullptr;
}

bool giftEntryPlayable(const GiftEntry& entry) {
  if (entry.id.empty() || entry.id.size() > 64) return false;
  // Plain ASCII ranges: no dot, slash or backslash can get into the file name or the path built
  // from the id.
  for (char c : entry.id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  if (entry.sha256.size() != 64) return false;
  for (char c : entry.sha256)
    if (!isLowerHex(c)) return false;
  return entry.bytes >= 1 && entry.bytes <= kGiftVideoMaxBytes;
}

// The whole digest is in the name, so a gift whose video changes gets a new cache file instead of
// the old one.
std::string giftCacheFileName(const GiftEntry& entry) { return entry.id + "-" + entry.sha256 + ".mp4"; }

std::string giftVideoPath(const GiftEntry& entry) {
  return "/api/v1/room/gifts/video/" + entry.id + "-" + entry.sha256.substr(0, 16) + ".mp4";
}

bool giftVideoMatches(const GiftEntry& entry, std::string_view content) {
  // The size is compared first, so content of the wrong length is refused without hashing it.
  if (!giftEntryPlayable(entry) || static_cast<int64_t>(content.size()) != entry.bytes) return false;
  return sha256Hex(content) == entry.sha256;
}

std::string giftPlayerPayload(const GiftEntry& entry, std::string_view virtualHost, bool preview, bool arabic,
                              bool muted, std::string_view fromName, std::string_view toName) {
  // The names come from users, so they are quoted as JSON strings; a quotation mark in a name
  // cannot end the string early.
  std::string out = "{\"gift\":" + jsonStringify(entry.raw);
  out += ",\"url\":" + jsonQuote("https://" + std::string(virtualHost) + kGiftVideoVirtualPath);
  out += ",\"preview\":";
  out += preview ? "true" : "false";
  out += ",\"language\":";
  out += arabic ? "\"ar\"" : "\"en\"";
  out += ",\"muted\":";
  out += muted ? "true" : "false";
  out += ",\"fromName\":" + jsonQuote(fromName);
  out += ",\"toName\":" + jsonQuote(toName) + "}";
  return out;
}

bool giftLinkTicketValid(std::string_view ticket) {
  if (ticket.size() != 43) return false;
  for (char c : ticket)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

std::optional<std::string> giftLinkTicketOf(const JsonValue& reply) {
  const JsonValue* ok = reply.find("ok");
  const JsonValue* ticket = reply.find("ticket");
  if (!ok || !ok->isBool() || !ok->boolean() || !ticket || !ticket->isString()) return std::nullopt;
  if (!giftLinkTicketValid(ticket->text())) return std::nullopt;
  return ticket->text();
}

std::string giftLinkAddress(std::string_view site, std::string_view ticket) {
  // The ticket follows the #, a part of the address that browsers do not send to the server in the
  // request.
  return std::string(site) + "/account/#gift=" + std::string(ticket);
}

}  // namespace app
