// Chat pictures: which keys name a server picture, what a downloaded body is, which cached
// pictures no row uses any more, and the checks and headers of sending a picture from disk.
// Portable; the window downloads, decodes on the worker and keeps the cache.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

inline constexpr std::string_view kServerPicturePrefix = "/api/v1/room/image/";
inline constexpr std::string_view kEncryptedPicturePrefix = "ivra-mls-image:";
inline constexpr size_t kMaxSentPictureBytes = 4194304;
// Every decoded server picture is scaled to at most this on its longer side.
inline constexpr int kChatPictureSide = 320;

// "/api/v1/room/image/" and exactly 36 characters of 0-9, a-f, A-F and '-'.
bool isServerPictureKey(std::string_view key);

enum class PictureFormat { Jpeg, Png, Other };
PictureFormat sniffPicture(std::string_view body);
// "data:image/jpeg;base64,..." or the PNG form; empty for other formats.
std::string pictureDataUrl(std::string_view body);

// The data URLs the chat page was given for the rows' decoded pictures, kept by the picture's
// identity (its key and the picture object, so that a new picture at a reused address never
// shows an older one) as long as rows of the conversation being shown hold it. A URL dropped,
// replaced or left at the end is wiped: decrypted private pictures travel in them.
class ChatPictureUrls {
 public:
  using Id = std::pair<std::string, const void*>;
  ChatPictureUrls() = default;
  ChatPictureUrls(const ChatPictureUrls&) = delete;
  ChatPictureUrls& operator=(const ChatPictureUrls&) = delete;
  ~ChatPictureUrls() { clear(); }

  // The URL of the picture, made once by make while it is kept.
  const std::string& get(const std::string& key, const void* picture, const std::function<std::string()>& make);
  // Keeps only the pictures still held (by the rows of the conversation shown).
  void keepOnly(const std::set<Id>& held);
  void clear();
  size_t size() const { return urls_.size(); }

 private:
  std::map<Id, std::string> urls_;
};

// The cache keys to release: server or encrypted pictures that no row's key names. Others stay.
std::vector<std::string> orphanPictureKeys(const std::vector<std::string>& cacheKeys,
                                           const std::set<std::string>& rowKeys);

// Sending a picture file: the content type from the extension (lower-cased), or "" for an
// unknown one; the size rule (1..4194304 bytes).
std::string pictureContentType(std::u16string_view path);
// "" when the size is acceptable, else "image-too-large".
std::string pictureSizeError(uint64_t size);

// A private recipient key is usable when its tab exists with its peer present, a non-group key
// names a user in the room, and it holds neither CR nor LF; else "recipient-not-in-room".
struct PictureRecipient {
  bool tabExists = false;
  bool peerGone = false;
  bool userInRoom = false;
};
std::string pictureRecipientError(std::string_view key, const PictureRecipient& r);

// The extra header lines of the plain upload (each ended by CR LF). msgColor is a COLORREF,
// negative counts as 0.
std::string pictureUploadHeaders(std::string_view sessionId, int32_t msgColor, std::string_view privateKey,
                                 std::string_view privateToken);
// "/api/v1/room/private-image" for a private key, else "/api/v1/room/image".
std::string_view pictureUploadPath(std::string_view privateKey);

}  // namespace app
