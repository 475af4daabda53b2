// Composer rules, typing notices, the lucky wheel and the microphone command guard.
#include "room_chat/chat_composer.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "room_state/mic_command_guard.h"

namespace {

// EXPECT is used because gtest's ASSERT macros need a function returning void; after a parse
// failure the test goes on with whatever v holds.
JsonValue parsed(std::string_view text) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(text, v)) << text;
  return v;
}

// Clearing sendPublic blocks the public composer but not the private one, whereas clearing
// sendText blocks private writing too. The last three checks clamp a row's font size to 8..30: 40
// gives 30 and 5 gives 8.
TEST(ChatComposer, WritableByPermissions) {
  app::Session s;
  EXPECT_TRUE(app::composerWritable(s, false, false));
  EXPECT_FALSE(app::composerWritable(s, true, true));  // peer absent
  s.sendPublic = false;
  EXPECT_FALSE(app::composerWritable(s, false, false));
  EXPECT_TRUE(app::composerWritable(s, true, false));
  s.sendText = false;
  EXPECT_FALSE(app::composerWritable(s, true, false));
  EXPECT_EQ(app::chatRowFontSize(40), 30);
  EXPECT_EQ(app::chatRowFontSize(5), 8);
  EXPECT_EQ(app::chatRowFontSize(12), 12);
}

// The heights here fit lines times (2 * fontSize + 14), with lines held to 1..4 and the result
// never below 50: two lines at size 16 give 2 * 46 = 92, while one line at size 10 gives 34 and is
// raised to 50.
TEST(ChatComposer, BarHeightGrowsPerLineUpToFour) {
  struct Case {
    int lines, fontSize, height;
  } cases[] = {
      {0, 10, 50},  {1, 10, 50},  {2, 10, 68}, {3, 10, 102},  // 34 per line at size 10
      {4, 10, 136}, {6, 10, 136}, {2, 16, 92},                // capped at four lines
      {1, 30, 74},  {-3, 10, 50},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::composerBarHeight(c.lines, c.fontSize), c.height) << c.lines << " lines at " << c.fontSize;
}

TEST(ChatComposer, TypingThresholdsAndRepeat) {
  app::TypingNotices t;
  EXPECT_FALSE(t.onComposerChange(3, true, 0).has_value());  // three characters: nothing
  EXPECT_FALSE(t.onComposerChange(5, true, 0).has_value());
  EXPECT_EQ(t.onComposerChange(6, true, 0), std::optional<bool>(true));
  EXPECT_EQ(t.onComposerChange(1, false, 0), std::optional<bool>(true));  // private: the first one
  // Both delays run from this send at 1000: the repeat is withheld at 2000 and given at 3001, and
  // the stop is due at 8001 but not at 8000. The later changes do not move the stop, as no send
  // follows them.
  t.send(true, "", false, "s1", true, 1000);
  EXPECT_FALSE(t.onComposerChange(7, true, 2000).has_value());
  EXPECT_EQ(t.onComposerChange(8, true, 3001), std::optional<bool>(true));  // repeats after 2 s
  EXPECT_EQ(t.onComposerChange(0, true, 3002), std::optional<bool>(false));
  EXPECT_FALSE(t.stopDue(8000));
  EXPECT_TRUE(t.stopDue(8001));
}

// One object is carried through the steps, because a stop goes to the target that an earlier send
// stored.
TEST(ChatComposer, TypingBodiesFollowTheTarget) {
  app::TypingNotices t;
  auto n = t.send(true, "peer", false, "s1", true, 10);
  EXPECT_TRUE(n.post);
  EXPECT_TRUE(n.ownMarkOff);  // private: no own public mark
  JsonValue b = parsed(n.body);
  EXPECT_EQ(b.getString("toUserId"), "peer");
  EXPECT_TRUE(b.getBool("typing"));
  // The user switched to the public chat: the stop still goes to the peer.
  n = t.send(false, "", false, "s1", true, 20);
  b = parsed(n.body);
  EXPECT_FALSE(b.getBool("typing"));
  EXPECT_EQ(b.getString("toUserId"), "peer");
  EXPECT_TRUE(t.target.empty());
  n = t.send(true, "", false, "s1", true, 30);
  EXPECT_TRUE(n.ownMarkOn);
  EXPECT_EQ(parsed(n.body).find("toUserId"), nullptr);
  // Groups and absent peers get no typing notice.
  n = t.send(true, "group:g", false, "s1", true, 40);
  EXPECT_FALSE(n.post);
  EXPECT_FALSE(t.active);
  n = t.send(true, "gone", true, "s1", true, 40);
  EXPECT_FALSE(n.post);
  // No session or client: the state changes, nothing is posted.
  n = t.send(true, "", false, "", true, 50);
  EXPECT_FALSE(n.post);
  EXPECT_TRUE(t.active);
}

TEST(ChatComposer, LuckyWheel) {
  // The colour is a COLORREF with red in the low byte, so 0x1000FF is red FF, green 00 and blue
  // 10, written #FF0010. The -1 below becomes black.
  EXPECT_EQ(app::luckyWheelBody("s1", "", 0x1000FF),
            R"({"sessionId":"s1","interactiveEmoji":"luckyWheel","textColor":"#FF0010","toUserId":""})");
  EXPECT_EQ(parsed(app::luckyWheelBody("s1", "u2", -1)).getString("textColor"), "#000000");
  app::Session s;
  EXPECT_TRUE(app::luckyWheelRefusal(s, "", false, false, false).empty());
  EXPECT_TRUE(app::luckyWheelRefusal(s, "u2", true, false, false).empty());
  EXPECT_EQ(app::luckyWheelRefusal(s, "group:g", true, false, false),
            u"Private Lucky Wheel needs a one-to-one chat and updated apps.");
  EXPECT_FALSE(app::luckyWheelRefusal(s, "u2", false, false, false).empty());
  EXPECT_FALSE(app::luckyWheelRefusal(s, "u2", true, true, false).empty());
  // The same public call passed above, so the refusal comes from this flag alone.
  s.sendPublic = false;
  EXPECT_EQ(app::luckyWheelRefusal(s, "", false, false, false), u"Public messages are disabled.");
  EXPECT_EQ(app::luckyWheelErrorText("lucky-wheel-cooldown", false), u"Wait for the wheel to stop.");
  EXPECT_EQ(app::luckyWheelErrorText("private-wheel-peer-update-required", false),
            u"The other person needs an app update to receive a private wheel.");
  EXPECT_EQ(app::luckyWheelErrorText("x", false), u"Could not send Lucky Wheel.");
}

// Rows pair a command and a user with a voice state and the expected answer. Several differ from a
// neighbour in one respect to pin a condition: LAHB for q fails while q waits alone with no
// holder, and passes once r is queued too.
TEST(MicCommandGuard, Table) {
  app::VoiceState base;
  base.available = base.canManage = true;
  auto with = [&](std::string holder, std::vector<std::string> queue, std::vector<std::string> duplex,
                  bool unlimited = false) {
    // Starts from a copy of base, so one row's holder or queue cannot leak into the next.
    app::VoiceState v = base;
    v.holderId = std::move(holder);
    v.queue = std::move(queue);
    v.duplex = std::move(duplex);
    v.unlimited = unlimited;
    return v;
  };
  struct Case {
    const char* code;
    const char* user;
    app::VoiceState voice;
    bool allowed;
  } cases[] = {
      {"UPMT", "h", with("h", {}, {}), true},        {"UPMT", "q", with("h", {"q"}, {}), false},
      {"UNMT", "h", with("h", {}, {}), true},        {"UNMT", "h", with("h", {}, {}, true), false},
      {"LWHD", "q", with("", {"q"}, {}), true},      {"LWHD", "d", with("h", {}, {"d"}), true},
      {"LWHD", "x", with("h", {}, {}), false},       {"LAHB", "q", with("", {"q"}, {}), false},  // the only one
      {"LAHB", "q", with("", {"q", "r"}, {}), true}, {"LAHB", "h", with("h", {}, {"d"}), true},
      {"LAHB", "d", with("h", {}, {"d"}), false},  // sharing alone is not enough
      {"GVMC", "h", with("h", {}, {}), false},       {"GVMC", "q", with("", {"q"}, {}), true},
      {"DPTK", "q", with("", {"q"}, {}), false},     {"DPTK", "q", with("h", {"q"}, {}), true},
      {"XXXX", "h", with("h", {}, {}), false},       {"UPMT", "", with("", {}, {}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.user);
    EXPECT_EQ(app::micCommandAllowed(c.code, c.user, c.voice), c.allowed);
  }
  // The unary plus turns each captureless lambda into a function pointer, giving the list one
  // element type for auto to deduce.
  for (auto tweak : {+[](app::VoiceState& v) { v.transition = true; }, +[](app::VoiceState& v) { v.available = false; },
                     +[](app::VoiceState& v) { v.canManage = false; }}) {
    // The table allows DPTK for q in this very state, so that refusal below can only come from the
    // tweak.
    app::VoiceState v = with("h", {"q"}, {});
    tweak(v);
    for (const char* code : {"UPMT", "UNMT", "LWHD", "LAHB", "GVMC", "DPTK"}) {
      EXPECT_FALSE(app::micCommandAllowed(code, "h", v));
      EXPECT_FALSE(app::micCommandAllowed(code, "q", v));
    }
  }
}

}  // namespace
