// Chat page synchronisation against a fake page: signatures, batches, tabs, completions, links.
#include "room_chat/chat_page_sync.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace {

using After = app::ChatPageSync::After;

// Joins a ChatPageSync to a fake row renderer, so a test sees just the script calls that the sync
// returns. The renderer puts htmlSize filler bytes before the body, which lets a test steer how
// many rows fit one batch, and it clears the wheel tick in the row it is handed. The lambda holds
// the fixture's address, so a fixture has to stay where it was built.
struct Fixture {
  app::ChatPageSync sync;
  int htmlCalls = 0;
  size_t htmlSize = 10;
  Fixture() {
    sync.rowHtml = [this](app::ChatMsg& row) {
      ++htmlCalls;
      row.wheelStartTick = 0;
      return std::string(htmlSize, 'h') + app::utf16ToUtf8(row.body);
    };
  }
  // Runs a sync and completes it at once.
  std::optional<std::string> step(std::vector<app::ChatMsg>& rows) {
    // A completion is owed only when a call came back, and it must carry the current generation to
    // be accepted. Without it the next sync would find a call still in flight and return nothing.
    auto call = sync.sync(rows, false, u"Tahoma");
    if (call) sync.onSyncDone(sync.generation, true);
    return call;
  }
};

// The rows get a body but no id; the first sync assigns localRowId.
std::vector<app::ChatMsg> rows(int n) {
  std::vector<app::ChatMsg> out(n);
  for (int i = 0; i < n; ++i) out[i].body = u"row " + app::utf8ToUtf16(std::to_string(i));
  return out;
}

size_t countOf(const std::string& s, std::string_view what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

TEST(ChatPageSync, SendsOnlyChangedRowsAndRemovals) {
  Fixture f;
  auto conv = rows(3);
  auto call = f.step(conv);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->rfind("ivraChatSync(\"1\",[{id:", 0), 0u);
  EXPECT_EQ(countOf(*call, "{id:"), 3u);
  EXPECT_NE(call->find("],\"Tahoma\",10,[])"), std::string::npos);
  for (auto& r : conv) EXPECT_NE(r.localRowId, 0u);
  // Kept now because the row is erased further down, and the removed list names rows by this id.
  const uint64_t firstId = conv[0].localRowId;
  // Unchanged: no call at all.
  EXPECT_FALSE(f.step(conv));
  // A colour change re-sends that row alone, with the same id.
  conv[1].textColor = 0x1000FF;
  conv[1].hasTextColor = true;
  call = f.step(conv);
  ASSERT_TRUE(call);
  EXPECT_EQ(countOf(*call, "{id:"), 1u);
  EXPECT_NE(call->find("{id:\"" + std::to_string(conv[1].localRowId) + "\""), std::string::npos);
  // A trimmed front row leaves through the removed list.
  conv.erase(conv.begin());
  // Erasing the front moves the other two rows down one place. That neither is sent again shows
  // that rows are matched by id, not by index.
  call = f.step(conv);
  ASSERT_TRUE(call);
  EXPECT_NE(call->find(",10,[\"" + std::to_string(firstId) + "\"])"), std::string::npos);
  EXPECT_EQ(countOf(*call, "{id:"), 0u);
}

TEST(ChatPageSync, TabsAndSwitching) {
  Fixture f;
  // Two separate vectors stand for two conversations. Tab ids follow the order of first sync, so
  // pub becomes 1 and priv becomes 2.
  auto pub = rows(2), priv = rows(1);
  f.step(pub);
  auto call = f.step(priv);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->rfind("ivraChatSync(\"2\"", 0), 0u);
  // Switching back makes a call even with nothing changed.
  call = f.step(pub);
  ASSERT_TRUE(call);
  EXPECT_EQ(*call, "ivraChatSync(\"1\",[],\"Tahoma\",10,[])");
  // The first forget returns a call for the page and drops the tab; the second finds no tab and
  // returns nothing.
  EXPECT_EQ(*f.sync.forget(&priv), "ivraChatForget(\"2\")");
  EXPECT_FALSE(f.sync.forget(&priv));
  // A new page load sends every row again; tab ids stay.
  f.sync.onReady();
  call = f.step(pub);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->rfind("ivraChatSync(\"1\"", 0), 0u);
  EXPECT_EQ(countOf(*call, "{id:"), 2u);
}

TEST(ChatPageSync, BatchesStopAtTheRowThatDoesNotFit) {
  Fixture f;
  f.htmlSize = 100 * 1024;
  auto conv = rows(5);
  conv[1].body = std::u16string(100 * 1024, u'x');  // 200 KiB: does not fit after row 0 and 1...
  std::vector<size_t> perCall;
  std::vector<uint64_t> order;
  // The bound of ten ends the test with a failed comparison instead of a hang if the sync kept
  // asking for another round.
  for (int guard = 0; guard < 10; ++guard) {
    auto call = f.sync.sync(conv, false, u"Tahoma");
    if (!call) break;
    perCall.push_back(countOf(*call, "{id:"));
    // This walks the conversation and not the call text, so the final comparison proves the order
    // between batches, not the order inside one.
    for (auto& r : conv) {
      if (call->find("{id:\"" + std::to_string(r.localRowId) + "\"") != std::string::npos)
        order.push_back(r.localRowId);
    }
    // The extra 1024 bytes leave room for what surrounds the rows: the function name, the tab id,
    // the face and the removed list.
    EXPECT_LE(call->size(), app::kSyncBatchBytes + 1024);
    if (f.sync.onSyncDone(f.sync.generation, true) != After::SyncAgain) break;
  }
  // Row 0 (100 KiB) and row 1 (300 KiB) cannot share a batch; rows 2..4 never overtake row 1.
  EXPECT_EQ(perCall, (std::vector<size_t>{1, 1, 2, 1}));
  std::vector<uint64_t> expected;
  for (auto& r : conv) expected.push_back(r.localRowId);
  EXPECT_EQ(order, expected);
}

TEST(ChatPageSync, OneInFlightAndStaleCompletions) {
  Fixture f;
  auto conv = rows(1);
  ASSERT_TRUE(f.sync.sync(conv, false, u"Tahoma"));
  // The same value completes both calls below, since no onReady comes between them.
  const uint64_t gen = f.sync.generation;
  // The new row arrives while the first call is in flight. The refused sync that follows sets
  // pending, and this is what turns the completion into SyncAgain.
  conv.push_back(rows(1)[0]);
  EXPECT_FALSE(f.sync.sync(conv, false, u"Tahoma"));
  EXPECT_TRUE(f.sync.pending);
  EXPECT_FALSE(f.sync.scrollToBottom());  // waits for the completion
  EXPECT_EQ(f.sync.onSyncDone(gen, true), After::SyncAgain);
  ASSERT_TRUE(f.sync.sync(conv, false, u"Tahoma"));
  // The scroll asked for during the first call was outranked by SyncAgain; it is reported once no
  // sync is pending.
  EXPECT_EQ(f.sync.onSyncDone(gen, true), After::Bottom);
  EXPECT_EQ(*f.sync.scrollToBottom(), "ivraChatBottom()");
  // A completion of the previous page load is dropped; a failed one falls back.
  ASSERT_TRUE(f.sync.sync(conv, true, u"Tahoma"));
  // A new page load starts another generation, so gen is now stale and even its failure must not
  // trigger the fallback.
  f.sync.onReady();
  EXPECT_EQ(f.sync.onSyncDone(gen, false), After::Nothing);
  ASSERT_TRUE(f.sync.sync(conv, true, u"Tahoma"));
  EXPECT_EQ(f.sync.onSyncDone(f.sync.generation, false), After::Fallback);
}

TEST(ChatPageSync, WheelSpinsOnce) {
  Fixture f;
  auto conv = rows(1);
  conv[0].wheelResult = 7;
  conv[0].wheelStartTick = 5000;
  f.step(conv);
  // Zero here means that the sync gave the renderer the caller's own row and not a copy.
  EXPECT_EQ(conv[0].wheelStartTick, 0u);
}

TEST(ChatPageSync, FaceChangeAloneReachesThePage) {
  Fixture f;
  auto conv = rows(2);
  ASSERT_TRUE(f.step(conv));
  // Calls sync directly because step passes Tahoma every time.
  auto call = f.sync.sync(conv, false, u"Times New Roman");
  ASSERT_TRUE(call);
  EXPECT_EQ(countOf(*call, "{id:"), 0u);  // the rows stay; only the face goes
  EXPECT_NE(call->find("[],\"Times New Roman\",10,[])"), std::string::npos);
  f.sync.onSyncDone(f.sync.generation, true);
  EXPECT_FALSE(f.sync.sync(conv, false, u"Times New Roman"));
}

TEST(ChatPageSync, Links) {
  using app::LinkDecision;
  // The scheme must match in lower case, something must follow it, and control characters refuse
  // the address. The length limit covers the whole address: 8 characters of scheme plus 2040 make
  // 2048, which opens, and one more is refused.
  struct Case {
    std::u16string url;
    LinkDecision decision;
  } cases[] = {
      {u"https://example.org/a", LinkDecision::Open},
      {u"http://example.org/a", LinkDecision::AskFirst},
      {u"javascript:alert(1)", LinkDecision::Refuse},
      {u"file:///c:/x", LinkDecision::Refuse},
      {u"HTTPS://example.org", LinkDecision::Refuse},
      {u"https://", LinkDecision::Refuse},
      {u"https://a\r\nb", LinkDecision::Refuse},
      {u"https://a\tb", LinkDecision::Refuse},
      {u"https://" + std::u16string(2040, u'a'), LinkDecision::Open},
      {u"https://" + std::u16string(2041, u'a'), LinkDecision::Refuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(app::utf16ToUtf8(c.url.substr(0, 40)));
    EXPECT_EQ(app::chatLinkDecision(c.url), c.decision);
  }
}

}  // namespace
