/*
 * Keeps a bounded store of picture URLs and holds the rules for recognising, caching and uploading
 * chat pictures. The store is the only state that changes here, and its URLs are wiped before they
 * are dropped; the other functions work from their arguments alone. Data URLs take their type from
 * the leading bytes of the body, whereas pictureContentType goes by the file extension. For an
 * upload, the size and recipient checks return an empty string when they pass, and the headers and
 * path both treat an empty private key as the public room.
 */
#include "room_chat/chat_pictures.h"

#include <cstdio>

#include "base/secure_wipe.h"
#include "base/text.h"

namespace app {

namespace {

// substr stops at the end of s, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

// More than this many kept: they all go (the page keeps what it was sent).
constexpr size_t kMaxKeptPictureUrls = 64;

// The picture's address is part of the id, so a different picture under the same key gets its own
// URL. An empty result from make is stored too and not tried again. Don't hold the returned
// reference across a later get, which may clear the store.
const std::string& ChatPictureUrls::get(const std::string& key, const void* picture,
                                        const std::function<std::string()>& make) {
  static const std::string none;
  if (!picture) return none;
  const Id id{key, picture};
  if (auto it = urls_.find(id); it != urls_.end()) return it->second;
  // Checked only on a miss: with 64 kept, a 65th picture empties the store and is then stored
  // alone.
  if (urls_.size() >= kMaxKeptPictureUrls) clear();
  return urls_.emplace(id, make ? make() : std::string()).first->second;
}

void ChatPictureUrls::keepOnly(const std::set<Id>& held) {
  for (auto it = urls_.begin(); it != urls_.end();) {
    if (held.count(it->first)) {
      ++it;
      continue;
    }
    // Wiping has to come before erase, which frees the string.
    secureWipe(it->second);
    it = urls_.erase(it);
  }
}

void ChatPictureUrls::clear() {
  for (auto& [id, url] : urls_) secureWipe(url);
  urls_.clear();
}

bool isServerPictureKey(std::string_view key) {
  if (!startsWith(key, kServerPicturePrefix)) return false;
  const std::string_view id = key.substr(kServerPicturePrefix.size());
  // 36 is the length of a UUID in text form; the loop checks the characters, not where the hyphens
  // stand.
  if (id.size() != 36) return false;
  for (char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
    if (!ok) return false;
  }
  return true;
}

PictureFormat sniffPicture(std::string_view body) {
  // The casts matter where char is signed: byte 0xFF would otherwise be -1 and never match.
  if (body.size() > 2 && uint8_t(body[0]) == 0xFF && uint8_t(body[1]) == 0xD8) return PictureFormat::Jpeg;
  static constexpr char kPng[] = "\x89PNG\r\n\x1A\n";
  // The explicit length 8 leaves out the literal's closing null.
  if (body.size() > 8 && body.substr(0, 8) == std::string_view(kPng, 8)) return PictureFormat::Png;
  return PictureFormat::Other;
}

std::string pictureDataUrl(std::string_view body) {
  switch (sniffPicture(body)) {
    case PictureFormat::Jpeg: return "data:image/jpeg;base64," + base64Encode(body);
    case PictureFormat::Png: return "data:image/png;base64," + base64Encode(body);
    case PictureFormat::Other: break;
  }
  return {};
}

std::vector<std::string> orphanPictureKeys(const std::vector<std::string>& cacheKeys,
                                           const std::set<std::string>& rowKeys) {
  std::vector<std::string> orphans;
  for (const std::string& key : cacheKeys) {
    // Keys with neither prefix belong to other users of the cache and are never reported as
    // orphans.
    const bool ours = startsWith(key, kEncryptedPicturePrefix) || startsWith(key, kServerPicturePrefix);
    if (ours && !rowKeys.count(key)) orphans.push_back(key);
  }
  return orphans;
}

std::string pictureContentType(std::u16string_view path) {
  const size_t dot = path.rfind(u'.');
  const size_t slash = path.find_last_of(u"\\/");
  // A dot before the last separator belongs to a folder: "C:\my.pics\photo" has no extension and
  // gives an empty type.
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return {};
  const std::string ext = toLowerAscii(utf16ToUtf8(path.substr(dot + 1)));
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "png") return "image/png";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  return {};
}

std::string pictureSizeError(uint64_t size) {
  // An empty file gets the same error as one over the limit; the limit itself is allowed.
  return size >= 1 && size <= kMaxSentPictureBytes ? std::string() : std::string("image-too-large");
}

std::string pictureRecipientError(std::string_view key, const PictureRecipient& r) {
  const bool group = startsWith(key, "group:");
  // A group key needs no single user in the room. A line break is refused because the key becomes
  // a header line in pictureUploadHeaders, where it would end the line early.
  if (!r.tabExists || r.peerGone || (!group && !r.userInRoom) || hasLineBreak(key)) return "recipient-not-in-room";
  return {};
}

std::string pictureUploadHeaders(std::string_view sessionId, int32_t msgColor, std::string_view privateKey,
                                 std::string_view privateToken) {
  // A negative colour becomes black. Red sits in the low byte, so 0x332211 is written "#112233",
  // which with its closing null fills the 8 bytes.
  const uint32_t c = msgColor < 0 ? 0 : uint32_t(msgColor);
  char color[8];
  std::snprintf(color, sizeof color, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  std::string h = "x-ivra-session-id: " + std::string(sessionId) + "\r\n";
  h += "x-ivra-text-color: " + std::string(color) + "\r\n";
  if (!privateKey.empty()) h += "x-ivra-recipient-id: " + std::string(privateKey) + "\r\n";
  // The token goes along for group keys only; a private message to one user carries just the
  // recipient.
  if (startsWith(privateKey, "group:")) h += "x-ivra-private-token: " + std::string(privateToken) + "\r\n";
  return h;
}

std::string_view pictureUploadPath(std::string_view privateKey) {
  return privateKey.empty() ? "/api/v1/room/image" : "/api/v1/room/private-image";
}

}  // namespace app
