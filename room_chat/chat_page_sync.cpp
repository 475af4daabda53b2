// Chat page synchronisation: signatures, batches and the sync state.
#include "room_chat/chat_page_sync.h"

#include <set>

#include "base/text.h"
#include "room_chat/chat_row_html.h"
#include "room_chat/chat_rows.h"

namespace app {

// Each text is quoted and each number ends in a colon, so neighbouring fields cannot run together:
// 1 and 23 give "1:23:", 12 and 3 give "12:3:". sync compares the result with the one stored for
// the row, so a field missing here would not bring a changed row back to the page.
std::string chatRowSignature(const ChatMsg& row, bool classic, uintptr_t pictureId) {
  std::string s;
  for (const std::u16string* t : {&row.senderName, &row.timeText, &row.body}) s += scriptQuote(utf16ToUtf8(*t));
  s += scriptQuote(row.sourceFlags);
  s += scriptQuote(row.pictureKey);
  // Signed fields widen through int64_t, so -1 becomes a huge but stable number. The media counts
  // by its length, which keeps its data out of the signature.
  const uint64_t numbers[] = {classic,
                              static_cast<uint64_t>(row.kind),
                              static_cast<uint64_t>(static_cast<int64_t>(row.avatar)),
                              static_cast<uint64_t>(static_cast<int64_t>(row.roleRank)),
                              static_cast<uint64_t>(static_cast<int64_t>(row.fontSize)),
                              row.boxed,
                              static_cast<uint64_t>(row.noticeStyle),
                              static_cast<uint32_t>(row.nameColor),
                              row.own,
                              row.isPrivate,
                              static_cast<uint32_t>(row.textColor),
                              row.hasTextColor,
                              row.bold,
                              pictureId,
                              row.mediaBase64.size()};
  for (uint64_t n : numbers) s += std::to_string(n) + ":";
  return s;
}

LinkDecision chatLinkDecision(std::u16string_view url) {
  if (url.size() > kMaxLinkLength) return LinkDecision::Refuse;
  for (char16_t c : url) {
    if (c < 0x20 || c == 0x7F) return LinkDecision::Refuse;
  }
  if (url.starts_with(u"https://") && url.size() > 8) return LinkDecision::Open;
  if (url.starts_with(u"http://") && url.size() > 7) return LinkDecision::AskFirst;
  return LinkDecision::Refuse;
}

// 0 stands for no tab, since sync numbers tabs from 1.
uint64_t ChatPageSync::tabOf(const std::vector<ChatMsg>* rows) const {
  auto it = tabIds.find(rows);
  return it == tabIds.end() ? 0 : it->second;
}

std::optional<std::string> ChatPageSync::sync(std::vector<ChatMsg>& rows, bool classic, const std::u16string& font) {
  // Nothing is recorded about the rows here; pending makes onSyncDone ask for another sync, which
  // compares them afresh.
  if (inFlight) {
    pending = true;
    return std::nullopt;
  }
  pending = false;
  // The address of the vector identifies the conversation, so it must stay put while its tab
  // lives, and forget must run before another vector can take that address.
  uint64_t& tab = tabIds[&rows];
  if (tab == 0) tab = ++nextTabId;
  auto& sent = sentRows[tab];
  std::string entries;
  std::set<uint64_t> present;
  bool cut = false;
  for (ChatMsg& row : rows) {
    if (row.localRowId == 0) assignRowId(row);
    // Rows behind the cut are still noted as present, or the removal pass below would drop them
    // from the page.
    present.insert(row.localRowId);
    if (cut) continue;
    // The flag is set before the call, so a later sync does not ask again while the picture is
    // missing.
    if (row.kind == ChatKind::Picture && !row.picture && !row.pictureRequested && pictureNeeded) {
      row.pictureRequested = true;
      pictureNeeded(row);
    }
    std::string sig = chatRowSignature(row, classic, pictureId ? pictureId(row) : 0);
    auto it = sent.find(row.localRowId);
    if (it != sent.end() && it->second == sig) continue;
    // rowHtml clears the wheel start, so it is saved for a row that turns out not to fit.
    const uint64_t startTick = row.wheelStartTick;
    std::string html = rowHtml ? rowHtml(row) : std::string();
    std::string entry = "{id:" + scriptQuote(std::to_string(row.localRowId)) + ",html:" + scriptQuote(html) + "}";
    // The extra 1 is the comma. With 200000 bytes gathered, a 70000-byte entry makes 270001, over
    // 262144, and waits; as the first entry it would go whatever its size.
    if (!entries.empty() && entries.size() + 1 + entry.size() > kSyncBatchBytes) {
      // It goes first in the next batch; nothing after it may overtake it.
      row.wheelStartTick = startTick;
      pending = true;
      cut = true;
      continue;
    }
    if (!entries.empty()) entries += ",";
    entries += entry;
    row.wheelStartTick = 0;
    // Recorded when the script is built, not when the page confirms it; onReady discards these
    // records for a new page load.
    sent[row.localRowId] = std::move(sig);
  }
  std::string removed;
  for (auto it = sent.begin(); it != sent.end();) {
    if (present.count(it->first)) {
      ++it;
      continue;
    }
    if (!removed.empty()) removed += ",";
    removed += scriptQuote(std::to_string(it->first));
    it = sent.erase(it);
  }
  // A change of tab or font needs a script even with both lists empty. A scroll still owed is paid
  // here, because onSyncDone puts a pending sync before it.
  if (entries.empty() && removed.empty() && tab == lastTab && font == lastFont) {
    if (bottomPending) return scrollToBottom();
    return std::nullopt;
  }
  lastTab = tab;
  lastFont = font;
  inFlight = true;
  return "ivraChatSync(" + scriptQuote(std::to_string(tab)) + ",[" + entries + "]," + scriptQuote(utf16ToUtf8(font)) +
         ",10,[" + removed + "])";
}

ChatPageSync::After ChatPageSync::onSyncDone(uint64_t gen, bool ok) {
  // A completion from an older load must not clear inFlight, which may now belong to a sync of the
  // new page.
  if (gen != generation) return After::Nothing;
  inFlight = false;
  if (!ok) return After::Fallback;
  // Rows come before the scroll, so the bottom is reached after the last batch.
  if (pending) return After::SyncAgain;
  if (bottomPending) return After::Bottom;
  return After::Nothing;
}

// lastTab becomes 0, which no tab has, so even an empty conversation produces a script on the next
// sync.
void ChatPageSync::onReady() {
  ++generation;
  inFlight = pending = bottomPending = false;
  lastTab = 0;
  sentRows.clear();
}

std::optional<std::string> ChatPageSync::scrollToBottom() {
  atBottom = true;
  if (inFlight) {
    bottomPending = true;
    return std::nullopt;
  }
  bottomPending = false;
  return std::string("ivraChatBottom()");
}

std::optional<std::string> ChatPageSync::forget(const std::vector<ChatMsg>* rows) {
  auto it = tabIds.find(rows);
  if (it == tabIds.end()) return std::nullopt;
  const uint64_t tab = it->second;
  tabIds.erase(it);
  sentRows.erase(tab);
  // Tab numbers are not reused: if the conversation returns, it gets a new one and all its rows go
  // again.
  if (lastTab == tab) lastTab = 0;
  return "ivraChatForget(" + scriptQuote(std::to_string(tab)) + ")";
}

}  // namespace app
