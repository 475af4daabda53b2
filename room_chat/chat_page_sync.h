// How the chat view keeps the browser chat page in step with its conversations: one page tab per
// conversation, a signature of every row as last sent so that only changed rows go again,
// batches of at most 256 KiB (the first row of a batch always goes; a row that does not fit ends
// the batch, so no later row overtakes it), one sync in flight at a time, completions of an
// older page load ignored, and the page's link requests judged. Portable: it builds the script
// texts and the window runs them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "room_state/conversation.h"

namespace app {

inline constexpr size_t kSyncBatchBytes = 262144;
inline constexpr size_t kMaxLinkLength = 2048;

// The signature of a row as the page shows it (texts, style, kind, colours, picture, voice data).
std::string chatRowSignature(const ChatMsg& row, bool classic, uintptr_t pictureId);

// What a link the page asks to open becomes: refused (not http(s), too long, control characters),
// opened, or opened after the user agreed (plain http).
enum class LinkDecision { Refuse, Open, AskFirst };
LinkDecision chatLinkDecision(std::u16string_view url);

class ChatPageSync {
 public:
  // Row HTML for the page (gives the row its id and clears its wheel start).
  std::function<std::string(ChatMsg& row)> rowHtml;
  // A picture row without its picture, asked for once.
  std::function<void(ChatMsg& row)> pictureNeeded;
  std::function<uintptr_t(const ChatMsg& row)> pictureId;

  // The script of a sync of the conversation, or nothing (no change, or one in flight: then a
  // later sync is due). The caller runs it with a completion that calls onSyncDone(generation).
  std::optional<std::string> sync(std::vector<ChatMsg>& rows, bool classic, const std::u16string& font);
  enum class After { Nothing, SyncAgain, Bottom, Fallback };
  After onSyncDone(uint64_t generation, bool ok);
  // The page reported ready: every row goes again (tab ids stay).
  void onReady();
  // Scroll to the bottom: the script now, or nothing while a sync is in flight (it follows).
  std::optional<std::string> scrollToBottom();
  // The conversation goes away: the script that drops its tab, or nothing when it had none.
  std::optional<std::string> forget(const std::vector<ChatMsg>* rows);
  uint64_t tabOf(const std::vector<ChatMsg>* rows) const;

  uint64_t generation = 0;
  bool inFlight = false;
  bool pending = false;
  bool bottomPending = false;
  bool atBottom = true;
  uint64_t lastTab = 0;
  std::u16string lastFont;
  uint64_t nextTabId = 0;
  std::map<const std::vector<ChatMsg>*, uint64_t> tabIds;
  std::map<uint64_t, std::map<uint64_t, std::string>> sentRows;
};

}  // namespace app
