/*
 * Ties the room window to the social view and the vote windows. Menu clicks and the first state
 * reply start them through room_.deferCall, while vote events enter at onVoteMessage, where
 * decideVoteEvent sorts them into answers, received votes and results. windows_ owns the vote
 * windows; make gives each one a callback that later takes it out of the list, and alive_ tells
 * that late call whether this object still exists. The methods that open something first check
 * whether the room is closing.
 */
#include "social/social_room_part_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "core/launch_state.h"
#include "core/net_request.h"
#include "login/login_protocol.h"
#include "resources/language.h"
#include "room_state/room_user.h"
#include "room_window/room_win32.h"
#include "social/social_view_win32.h"
#include "social/vote_packets.h"
#include "social/vote_window_win32.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"

namespace app {
namespace {

// True when the variable is set and not empty and the server address is loopback, so a variable
// left in the environment does nothing against a remote server. The value is not looked at: "0"
// switches on as well.
bool testSwitch(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && net::baseIsLoopback();
}

class SocialRoomPart final : public RoomFeatures {
 public:
  explicit SocialRoomPart(RoomWin& room) : room_(room) {
    // Without a form there are no menus to hook, and the test variables below are not read either.
    if (!room_.form) return;
    for (const auto& menu : room_.form->ownedPopupMenus)
      if (vcl::MenuItem* item = vcl::findMenuItem(menu->items, "SendVote1"))
        item->onClick = [this](vcl::MenuItem*) { room_.deferCall([this] { openVoteComposer(); }); };
    for (const auto& menu : room_.form->ownedPopupMenus) {
      if (vcl::MenuItem* item = vcl::findMenuItem(menu->items, "IvraFriends"))
        item->onClick = [this](vcl::MenuItem*) { room_.deferCall([this] { openSocial("friends", "", ""); }); };
      if (vcl::MenuItem* item = vcl::findMenuItem(menu->items, "IvraGift"))
        item->onClick = [this](vcl::MenuItem*) {
          // The selection is read at the click and copied into strings. The deferred call then
          // needs neither the user pointer nor the selection, both of which may have changed by
          // the time it runs.
          const RoomUser* user = room_.model.selectedUser();
          if (!user) return;
          const std::string id = user->id, name = utf16ToUtf8(user->displayName);
          room_.deferCall([this, id, name] { openSocial("gifts", id, name); });
        };
    }
    // Test runs: IVRA_SOCIAL_OPEN=friends|chat:<peer id> opens the social view once the room is up.
    if (const char* v = std::getenv("IVRA_SOCIAL_OPEN"); v && *v && net::baseIsLoopback()) socialOnFirstState_ = v;
    // Test runs: IVRA_VOTE_COMPOSE opens the composer once the room is up (IVRA_VOTE_FILL fills it,
    // IVRA_VOTE_AUTOSEND also sends it).
    if (testSwitch("IVRA_VOTE_COMPOSE")) composeOnFirstState_ = true;
  }

  // The flag goes down first, so a removal queued by a closing vote window finds it false and
  // leaves windows_ alone. The vote windows go next, then the social view.
  ~SocialRoomPart() override {
    *alive_ = false;
    closeVoteWindows();
    social_.reset();
  }

  void onStateReply() override {
    if (!socialOnFirstState_.empty()) {
      const std::string what = socialOnFirstState_;
      // Cleared before the call is queued, so later state replies do not open the view again; the
      // lambda carries its own copy.
      socialOnFirstState_.clear();
      room_.deferCall([this, what] {
        // "chat:ab12" opens the chat with peer "ab12". The id also serves as the name, as the
        // variable holds no other.
        if (what.rfind("chat:", 0) == 0)
          openSocial("chat", what.substr(5), what.substr(5));
        else
          openSocial(what, "", "");
      });
    }
    if (!composeOnFirstState_) return;
    composeOnFirstState_ = false;
    room_.deferCall([this] { openVoteComposer(); });
  }

  // The social view: made on first use; friends and its window only for registered sessions.
  SocialView& social() {
    // Made on first use, by opening the view or by the first social event, and kept until the
    // destructor.
    if (!social_) social_ = std::make_unique<SocialView>(room_);
    return *social_;
  }

  bool openSocial(const std::string& mode, const std::string& peerId, const std::string& name) override {
    if (room_.loop.closing) return true;
    social().open(mode, peerId, name);
    return true;
  }

  void dispatchSocialEvent(const JsonValue& event) override {
    if (room_.loop.closing) return;
    social().onEvent(event);
  }

  // A test run's previews of a received vote and of its result, with the sample texts.
  bool openPreviewDialog(const std::string& page, const RoomUser*, int) override {
    // False is returned just for pages this part does not handle. When the room is closing or has
    // ended, the answer is still true although nothing is shown.
    if (page != "gotvote" && page != "voteresult") return false;
    if (!room_.loop.closing && !room_.port().ended()) showSampleVote(page == "voteresult");
    return true;
  }

  bool openVoteComposer() override {
    if (room_.loop.closing || room_.port().ended()) return true;
    // Sending a vote takes a rank above 1, so for guests (0) and members (1) the call ends here
    // without a window.
    if (roleRank(room_.session.role) <= 1) return true;
    // One open composer at a time: an existing one comes to the front. A closed one may still be
    // in the list until its deferred removal runs, so it is passed over.
    for (const auto& w : windows_)
      if (w->kind() == VoteWin::Own && !w->closed()) {
        w->bringToFront();
        return true;
      }
    // A dialog preview run (--auto-dlg against a local server) pictures the composer filled, or
    // with IVRA_VOTE_PREVIEW=received a received vote with the same sample texts.
    const bool preview = !dialogSnapshotPath.empty() && net::baseIsLoopback();
    // A string_view made from a null pointer is undefined, so an unset variable is replaced by "".
    const std::string_view previewKind = std::getenv("IVRA_VOTE_PREVIEW") ? std::getenv("IVRA_VOTE_PREVIEW") : "";
    if (preview && (previewKind == "received" || previewKind == "result")) {
      showSampleVote(previewKind == "result");
      return true;
    }
    auto w = make(VoteWin::Own);
    // On failure the window was not yet stored, and the local pointer frees it on return.
    if (!w->buildCompose()) return true;
    windows_.push_back(w);
    const bool autosend = testSwitch("IVRA_VOTE_AUTOSEND");
    // The preview run comes before the fill switches and passes the UI language on to the sample.
    if (preview)
      w->fillSample(uiLanguage == 1);
    else if (autosend || testSwitch("IVRA_VOTE_FILL"))
      w->fillSample();
    w->show();
    if (autosend) {
      // The composer may be closed and dropped before the deferred call runs; the weak pointer
      // then gives nothing and no vote is sent.
      std::weak_ptr<VoteWin> weak = w;
      room_.deferCall([weak] {
        if (auto v = weak.lock()) v->send();
      });
    }
    return true;
  }

  // The room has applied the new theme to its own windows; the vote windows' accents follow.
  void applyDesktopTheme(const JsonValue&) override {
    // Iterates over a copy, whose shared pointers keep each window alive and the loop valid should
    // a call change windows_.
    for (const auto& w : std::vector<std::shared_ptr<VoteWin>>(windows_)) w->applyTheme();
  }

  void onVoteMessage(const JsonValue& event) override {
    if (room_.loop.closing) return;
    const JsonValue* from = event.find("from");
    if (!from || !from->isObject()) return;
    RoomUser sender = parseRoomUser(*from);
    // The id is the one thing a sender must have, as the name has fallbacks: the room's record
    // first, then the name in the event, then the username.
    if (sender.id.empty()) return;
    // The room's own record of the sender names it; an unknown sender is not added to the map.
    if (const RoomUser* known = room_.port().findUser(sender.id)) sender.displayName = known->displayName;
    if (sender.displayName.empty()) sender.displayName = utf8ToUtf16(sender.username);

    VoteEventInput in;
    in.senderId = sender.id;
    in.ownId = room_.session.sessionId;
    in.ownRank = roleRank(room_.session.role);
    in.text = event.getString("text");
    in.toUserId = event.getString("toUserId");
    in.isPrivate = event.getBool("private");
    const VoteEventDecision d = decideVoteEvent(in);
    const std::string voteId = event.getString("voteId");
    switch (d.kind) {
      case VoteEventDecision::Ignore: return;
      case VoteEventDecision::Answer:
        // An answer goes to the Own windows along with the sender and the vote id; received votes
        // and results are passed over.
        for (const auto& w : std::vector<std::shared_ptr<VoteWin>>(windows_))
          if (w->kind() == VoteWin::Own) w->onAnswer(sender.id, in.text, voteId);
        return;
      case VoteEventDecision::Vote: {
        // The previous received vote is closed before the new one joins the list, since closeKind
        // would otherwise close the new one too. If the build below fails, the old window is gone
        // all the same.
        closeKind(VoteWin::Received);
        auto w = make(VoteWin::Received);
        if (!w->buildReceived(sender, d.fields, voteId)) return;
        windows_.push_back(w);
        w->show();
        return;
      }
      case VoteEventDecision::Result: {
        // The same order as for a received vote: one result window at a time, the newest.
        closeKind(VoteWin::Result);
        auto w = make(VoteWin::Result);
        if (!w->buildResult(sender, d.fields, d.counts)) return;
        windows_.push_back(w);
        w->show();
        return;
      }
    }
  }

 private:
  // A received vote, or its result with the counts 7, 3 and 1, from a sample sender.
  void showSampleVote(bool result) {
    const bool arabic = uiLanguage == 1;
    RoomUser sender;
    sender.id = "deadbeefdeadbeefdeadbeefdeadbeef";
    sender.displayName = arabic ? u"سارة" : u"Sara";
    VoteEventInput in;
    in.senderId = sender.id;
    in.ownId = room_.session.sessionId;
    in.ownRank = roleRank(room_.session.role);
    // The sample is packed as a real packet and passed through decideVoteEvent, so a preview takes
    // the same path as a vote from the network.
    in.text = result ? resultPacket(sender.id, sampleVoteTexts(arabic), {7, 3, 1})
                     : votePacket(sender.id, false, sampleVoteTexts(arabic));
    const VoteEventDecision d = decideVoteEvent(in);
    // The decision also depends on the own rank and id; if it comes out as another kind, no window
    // is shown.
    if (d.kind != (result ? VoteEventDecision::Result : VoteEventDecision::Vote)) return;
    const VoteWin::Kind kind = result ? VoteWin::Result : VoteWin::Received;
    closeKind(kind);
    auto w = make(kind);
    if (!(result ? w->buildResult(sender, d.fields, d.counts) : w->buildReceived(sender, d.fields, ""))) return;
    windows_.push_back(w);
    w->show();
  }

  // Creates a window without storing it; the caller adds it to windows_ once its build has
  // succeeded. The callback defers the removal, because dropping the last reference at once could
  // destroy the window while its own code is still running.
  std::shared_ptr<VoteWin> make(VoteWin::Kind kind) {
    std::weak_ptr<bool> alive = alive_;
    return std::make_shared<VoteWin>(room_, kind, [this, alive](VoteWin* w) {
      room_.deferCall([this, alive, w] {
        // The flag must be tested before windows_ is touched: this object may have been destroyed
        // since the call was queued.
        auto a = alive.lock();
        if (!a || !*a) return;
        // w is compared as an address and never dereferenced, so it does no harm if the window is
        // already gone.
        std::erase_if(windows_, [w](const std::shared_ptr<VoteWin>& p) { return p.get() == w; });
      });
    });
  }

  void closeKind(VoteWin::Kind kind) {
    for (const auto& w : std::vector<std::shared_ptr<VoteWin>>(windows_))
      if (w->kind() == kind && !w->closed()) w->close();
  }

  // Drops the list's references without calling close() on the windows.
  void closeVoteWindows() { windows_.clear(); }

  RoomWin& room_;
  // The callbacks made in make hold weak references to this flag; they treat an expired one like
  // false.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<std::shared_ptr<VoteWin>> windows_;
  bool composeOnFirstState_ = false;
  // What to open on the first state reply, "friends" or "chat:" with a peer id; empty when nothing
  // is waiting.
  std::string socialOnFirstState_;
  std::unique_ptr<SocialView> social_;
};

}  // namespace

std::unique_ptr<RoomFeatures> makeSocialRoomPart(RoomWin& room) { return std::make_unique<SocialRoomPart>(room); }

}  // namespace app
