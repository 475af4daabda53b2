// The vote windows of a room window: the own vote (composing, then counting answers and sending
// the result), a received vote to answer, and a received result. Each lives in the room part's
// list and is shared-owned; closing hides it and asks the list to drop it later.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "room_state/room_user.h"
#include "social/vote_packets.h"

namespace vcl {
class Form;
class Edit;
class CheckBox;
class GlossyBtn;
class ProgressMarquee;
class Ctl;
}  // namespace vcl

namespace app {

class RoomWin;

// The texts a test run or a dialog preview fills a vote with.
VoteTexts sampleVoteTexts(bool arabic);

// What a vote request's reply says, for the windows' handlers.
struct ReplyView {
  bool ok = false;
  int status = 0;
  std::string error;
  std::string voteId;
};

class VoteWin : public std::enable_shared_from_this<VoteWin> {
 public:
  enum Kind { Own = 0, Received = 1, Result = 2 };

  // dropLater: asks the owner list to release this window after the current message.
  VoteWin(RoomWin& room, Kind kind, std::function<void(VoteWin*)> dropLater);
  ~VoteWin();
  VoteWin(const VoteWin&) = delete;
  VoteWin& operator=(const VoteWin&) = delete;

  bool buildCompose();
  bool buildReceived(const RoomUser& sender, const std::vector<std::string>& fields, const std::string& voteId);
  bool buildResult(const RoomUser& sender, const std::vector<std::string>& fields, const std::array<int, 3>& counts);
  void show();
  void bringToFront();
  void close();
  void fillSample(bool arabic = false);
  void send();
  void onAnswer(const std::string& senderId, const std::string& text, const std::string& voteId);
  // The room's desktop theme changed: the frames, bars and buttons take its accent.
  void applyTheme();

  Kind kind() const { return kind_; }
  bool closed() const { return closed_; }
  bool tallying() const { return tally_.counting(); }
  const std::array<int, 3>& counts() const { return tally_.counts(); }
  // The window's form (null before a build), for tests that read its controls.
  vcl::Form* form() const { return form_.get(); }

 private:
  bool loadComposeForm();
  void bindCommon();
  VoteTexts texts() const;
  void updateOk();
  void enterTallyMode(const std::string& voteId);
  void updateTally();
  void sendAnswer();
  void sendPacket(const std::string& packet, const std::string& recipient, std::function<void(const ReplyView&)> done);
  void showError(const std::u16string& text);
  void pictureForTest(const char* name);

  RoomWin& room_;
  Kind kind_;
  std::function<void(VoteWin*)> dropLater_;
  std::unique_ptr<vcl::Form> form_;
  std::shared_ptr<bool> alivePosted_ = std::make_shared<bool>(true);
  std::shared_ptr<bool> aliveRequests_ = std::make_shared<bool>(true);
  bool sending_ = false;
  bool closed_ = false;
  VoteTally tally_;
  std::array<int, 3> resultCounts_{0, 0, 0};
  std::string ownerId_;
  std::string voteId_;    // the received vote's id, named by the answer
  std::string question_;  // the received vote's question (UTF-8), named by the answer
  int selected_ = -1;
  vcl::Edit* questionEdit_ = nullptr;
  std::array<vcl::Edit*, 3> options_{};
  std::array<vcl::ProgressMarquee*, 3> bars_{};
  std::array<vcl::Ctl*, 3> countPanels_{};
  std::array<vcl::CheckBox*, 3> choices_{};
  vcl::CheckBox* adminsOnly_ = nullptr;
  vcl::GlossyBtn* ok_ = nullptr;
  vcl::GlossyBtn* cancel_ = nullptr;
  vcl::Ctl* by_ = nullptr;
};

}  // namespace app
