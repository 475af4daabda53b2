// The chat pictures of one room window (Windows): server pictures are fetched when a row needs
// one, decoded on the request's worker thread (at most 320 pixels on the longer side, under one
// process-wide lock), kept once per key for every conversation and freed when no row uses them
// any more. A failed download stays as an empty entry, so its rows show it failed and it is not
// asked for again. Encrypted private pictures have their own cache in private messaging.
// UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "room_state/conversation.h"
#include "room_state/room_model.h"

namespace vcl {
struct Bitmap;
}

namespace app {

class RoomWin;

class ChatPictures {
 public:
  explicit ChatPictures(RoomWin& room);
  ~ChatPictures();
  ChatPictures(const ChatPictures&) = delete;
  ChatPictures& operator=(const ChatPictures&) = delete;

  // Gives the chat view its picture callback; after the view exists.
  void wire();
  // A picture row without its picture: from the cache, or downloaded once per key.
  void fetch(ChatMsg& row);
  // Frees the server pictures no row names (not while a dialog or a menu runs over the window).
  void releaseOrphans();
  // After every change set: rows may have been trimmed, cleared or closed with their tab.
  void afterChanges(const RoomChanges& changes);

  size_t cachedCount() const { return cache_.size(); }
  bool holds(const std::string& key) const { return cache_.count(key) != 0; }
  // The picture is still the one kept under the key (not freed by a clear or a trim since).
  bool keeps(const std::string& key, const vcl::Bitmap* picture) const {
    auto it = cache_.find(key);
    return picture && it != cache_.end() && it->second.bitmap == picture;
  }
  // Puts a picture in the cache as a download would (the cache owns it); for the self-tests.
  void keep(const std::string& key, vcl::Bitmap* bitmap);
  // The data URL of a kept JPEG or PNG picture, empty when there is none.
  const std::string& dataUrl(const std::string& key) const;

  // Private messaging, while its encrypted chat runs: whether a conversation can send yet, and
  // the encrypted send of a picture (done(false) when it failed). Unset: private pictures go as
  // plain uploads.
  std::function<bool(const std::string& key)> encryptedCanSend;
  std::function<void(const std::string& key, std::string bytes, std::string mime, std::function<void(bool ok)> done)>
      encryptedSend;
  // A test run's file instead of the system file dialog (set only with the room test log against
  // a local test server).
  std::u16string testChoice;

 private:
  struct Entry {
    vcl::Bitmap* bitmap = nullptr;  // null: the download failed
    std::string dataUrl;
  };
  void onDownloaded(const std::string& key, vcl::Bitmap* bitmap, std::string dataUrl);
  template <typename Fn>
  void forEachRow(Fn&& fn);

  RoomWin& room_;
  std::map<std::string, Entry> cache_;
  std::set<std::string> inFlight_;
  size_t tabCount_ = 0;
};

}  // namespace app
