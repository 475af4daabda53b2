// Untrusted inputs of the social layer: any bytes as a page message and its command, a friends
// state reply against a quiet room, a receipts file, vote fields and a vote event, without faults.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json.h"
#include "social/friends_notices.h"
#include "social/notice_receipts.h"
#include "social/social_commands.h"
#include "social/vote_packets.h"

namespace {

// Passes the same input bytes to the social layer's parsers one after another and ignores their
// results, so a run fails only through a crash, a hang or a sanitizer report. The quiet room
// answers the questions of FriendsNotices and drops its effects, apart from counting queued
// notices. The input itself steers the choices, through its length and the ids it contains.
class QuietRoom final : public app::FriendsPort {
 public:
  bool roomClosing() const override { return false; }
  size_t queuedNoticeCount() const override { return queued; }
  bool hasQueuedNotice(const std::string&) const override { return false; }
  // Accepts 24 notices and then refuses, but counts the refused ones too.
  bool queueNotice(const app::FriendNotice&) override { return ++queued <= 24; }
  bool removeQueuedNotices(const std::string&, bool) override { return false; }
  void showNotices() override {}
  void playMessageSound() override {}
  // Peer ids of three bytes count as the chat in front, so the input can reach both the
  // acknowledging and the queueing path.
  bool chatInFront(const std::string& peer) const override { return peer.size() == 3; }
  bool pageVisible() const override { return true; }
  void refreshPage() override {}
  void requestState() override {}
  void acknowledgeNotice(const std::string&, const std::string&, int64_t) override {}
  void acknowledgeRename(const std::string&, int64_t) override {}
  size_t queued = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The explicit length keeps zero bytes inside the text instead of ending it there.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const app::SocialMessage m = app::parseSocialMessage(text);
  const app::SocialRequest r = app::socialRequest(m.json);
  if (r.valid) (void)app::nativeReplyScript(r.id, app::socialReplyText(text, true));

  JsonValue state;
  if (app::parseJson(text, state)) {
    QuietRoom room;
    // Even lengths select Arabic and odd ones the other language, so both wordings are covered.
    app::FriendsNotices friends(room, "http://127.0.0.1:1", "me", size % 2 == 0);
    friends.refresh();
    friends.onState(true, state, app::parseNoticeReceipts(text));
    (void)app::socialOpenScript(state.getString("mode"), state.getString("peer"), state.getString("name"), true, state);
  }

  (void)app::firstDisallowedVoteChar(text);
  app::VoteEventInput in;
  in.senderId = "adm";
  in.ownId = "me";
  // Ranks 0 to 3 cover both sides of the admin check.
  in.ownRank = int(size % 4);
  in.text = text;
  (void)app::decideVoteEvent(in);
  // Random bytes rarely form this prefix. Supplying it with the matching sender id gets the input
  // past the first checks and into the field parsing.
  in.text = "VTMGadm" + text;
  (void)app::decideVoteEvent(in);
  app::VoteTally tally;
  // A tally that has not been started refuses every answer, so the text would not be examined.
  tally.start("v");
  tally.onAnswer("u", text, "v");
  return 0;
}
