// What the private-media session and the private groups need of the room window beside the room
// port: the HTTP POST, a clock, the private tabs and the current conversation, the chat view's
// refreshes, the notice queue and the encrypted chat's creation. Empty functions do nothing; the
// room window fills them, tests give fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/net_reply.h"
#include "room_state/room_port.h"

namespace app {

class PrivateMlsChat;

struct PrivateMediaHost {
  RoomPort* room = nullptr;
  // POST of a JSON body to an API path; the callback runs only while alive holds true.
  std::function<void(const std::string& path, const std::string& body, net::ReplyCallback callback,
                     net::AliveFlag alive)>
      post;
  // Milliseconds of a monotonic clock.
  std::function<uint64_t()> now;
  // The private tabs in tab order, and the key of the conversation on screen ("" public).
  std::function<std::vector<PrivateTab*>()> tabs;
  std::function<std::string()> currentKey;
  std::function<void(std::string_view key)> selectConversation;
  std::function<void()> startPrivateBlink;
  // Rows of a tab were removed or emptied outside addChatMessage: the chat view shows it again.
  std::function<void(std::string_view key)> rowsChanged;
  // After tabs lost rows: release the chat pictures no row uses any more.
  std::function<void()> releaseUnusedPictures;
  std::function<void(std::string_view key)> addEncryptionNotice;
  // The room's encrypted chat, made when the server announces encrypted text transport.
  std::function<std::unique_ptr<PrivateMlsChat>()> makeChat;
  // The room's message for a failed send with the reply's error code.
  std::function<void(const std::string& code)> showSendError;
  // Local "%02d:%02d" of milliseconds since 1970 (negative: now).
  std::function<std::u16string(int64_t ms)> localTime;
  // The address requests go to ("https://host" or a local test server), for picture addresses.
  std::function<std::string()> apiBase;
  // The notice queue: its length, and removing the notices a predicate picks.
  std::function<size_t()> queuedNotices;
  std::function<void(const std::function<bool(const RoomNotice&)>& pick)> removeNotices;
  // Groups or invitations changed: refresh the notice window, the tab set and the composer.
  std::function<void()> privateLayoutChanged;
  bool arabic = false;
};

}  // namespace app
