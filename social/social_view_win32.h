// The social view of a room window: its window with the social page, the page's commands carried
// out as REST requests with the session's credentials, and the friends state turned into in-room
// notices with their acknowledgements and receipts.
#pragma once

#include <memory>
#include <string>

class JsonValue;

namespace app {

class RoomWin;
class HtmlView;

class SocialView {
 public:
  explicit SocialView(RoomWin& room);
  ~SocialView();
  SocialView(const SocialView&) = delete;
  SocialView& operator=(const SocialView&) = delete;

  // Opens the window in a mode ("friends", "chat", "gifts", "wallet"); registered sessions only.
  void open(const std::string& mode, const std::string& peer, const std::string& name);
  // Room events for the social view ("friendsInbox", also the one after a full room state).
  void onEvent(const JsonValue& event);
  // Asks the server for the friends state (collapsing repeated asks).
  void refreshFriendsState();
  // The social page's view once the window exists (the self-tests wrap its handlers).
  HtmlView* pageView() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace app
