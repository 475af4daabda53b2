// Announced entry tones: which events are fetched, with what, and what is played for each reply.
#include "talk_floor/entry_tone_player.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "talk_floor/entry_tone.h"
#include "talk_floor/tests/talk_fakes.h"

namespace {

// Announced ids have this form: 32 lower-case hex digits. The same digits in capitals are refused
// below.
const std::string kId = "00112233445566778899aabbccddeeff";

// The ports read these fields when the player calls them, so a test can change the clock, the
// session or a flag between the event and the reply. The lambdas hold a pointer to this object, so
// it must not be copied or moved.
struct PlayerHarness {
  std::vector<talktest::Call> calls;
  int64_t now = 1000;
  bool canPlay = true, active = true;
  std::string session = "s-own";
  std::vector<std::string> played;
  bool playOk = true;
  int talkSounds = 0;
  net::AliveFlag alive = std::make_shared<bool>(true);
  // Declared last, so every field the ports refer to is built before the player exists.
  app::EntryTonePlayer player{ports()};

  app::EntryTonePlayer::Ports ports() {
    app::EntryTonePlayer::Ports p;
    p.httpRequest = [this](const char* method, const std::string& path, const std::string& body,
                           const net::RequestOptions& o, net::ReplyCallback cb, net::AliveFlag a) {
      calls.push_back({method, path, body, o, std::move(cb), std::move(a)});
    };
    p.nowMs = [this] { return now; };
    p.canPlay = [this] { return canPlay; };
    p.roomActive = [this] { return active; };
    p.sessionId = [this] { return session; };
    p.privateToken = [] { return std::string("pm-token"); };
    p.playWav = [this](const std::string& wav) {
      played.push_back(wav);
      return playOk;
    };
    p.playTalkSound = [this] { ++talkSounds; };
    return p;
  }

  // The number is written with six decimals, as in 3000.000000, which is still valid JSON. A
  // failed parse ends only this helper, not the calling test.
  void event(const std::string& id, double remainingMs) {
    JsonValue e;
    ASSERT_TRUE(app::parseJson(
        "{\"type\":\"micEntryTone\",\"toneId\":\"" + id + "\",\"remainingMs\":" + std::to_string(remainingMs) + "}",
        e));
    player.onEvent(e, alive);
  }

  // Runs the newest callback without looking at its liveness flag, unlike the HTTP client. The
  // player's own check must therefore stop a reply to a window that is gone.
  void answer(const net::Reply& r) {
    ASSERT_FALSE(calls.empty());
    auto cb = std::move(calls.back().callback);
    cb(r);
  }
};

// Fills only the raw bytes, because tones are fetched with rawBody and are not read as JSON.
net::Reply body(int status, const std::string& bytes) {
  net::Reply r;
  r.transportOk = true;
  r.status = status;
  r.body = bytes;
  return r;
}

std::string toneWav() { return app::wavHeader(1, 16000, 200) + std::string(200, '\x05'); }

TEST(EntryTonePlayer, FetchesAnAcceptedToneWithTheSessionHeaders) {
  PlayerHarness h;
  h.event(kId, 3000);
  ASSERT_EQ(h.calls.size(), 1u);
  EXPECT_EQ(h.calls[0].method, "GET");
  EXPECT_EQ(h.calls[0].path, "/api/v1/room/voice/entry-tone/" + kId);
  EXPECT_TRUE(h.calls[0].options.rawBody);
  // The largest tone is 20 seconds of 16 kHz mono: 320000 samples of 2 bytes plus the 44-byte
  // header.
  EXPECT_EQ(h.calls[0].options.maxResponseBytes, 640044);
  EXPECT_EQ(h.calls[0].options.extraHeaders, "X-Ivra-Session-Id: s-own\r\nX-Ivra-Private-Token: pm-token\r\n");
  h.answer(body(200, toneWav()));
  ASSERT_EQ(h.played.size(), 1u);
  EXPECT_EQ(h.played[0], toneWav());
  EXPECT_EQ(h.talkSounds, 0);
}

TEST(EntryTonePlayer, EventsOutsideTheRulesAreIgnored) {
  PlayerHarness h;
  h.event(kId, 9000);
  h.event("00112233445566778899AABBCCDDEEFF", 1000);
  h.event(kId, 0);
  // Id and time are valid from here on, so only canPlay can stop the fetch.
  h.canPlay = false;
  h.event(kId, 1000);
  EXPECT_TRUE(h.calls.empty());
}

TEST(EntryTonePlayer, RepliesThatAreNoCanonicalWavPlayTheTalkSound) {
  const std::string riffOnly = "RIFF" + std::string(100, '\0');
  std::string floatWav = toneWav();
  // Byte 20 is the low byte of the format code: 1 is PCM, 3 is float.
  floatWav[20] = 3;
  struct Case {
    const char* what;
    net::Reply reply;
  };
  const Case cases[] = {
      {"RIFF prefix only", body(200, riffOnly)},
      {"float samples", body(200, floatWav)},
      {"404", body(404, "{\"ok\":false}")},
      {"no transport", net::Reply{}},
  };
  for (const Case& c : cases) {
    PlayerHarness h;
    h.event(kId, 3000);
    h.answer(c.reply);
    EXPECT_TRUE(h.played.empty()) << c.what;
    EXPECT_EQ(h.talkSounds, 1) << c.what;
  }
  // The bytes are valid here but playWav reports failure. The harness records the attempt all the
  // same, so only the talk sound is checked.
  PlayerHarness h;
  h.playOk = false;
  h.event(kId, 3000);
  h.answer(body(200, toneWav()));
  EXPECT_EQ(h.talkSounds, 1);
}

TEST(EntryTonePlayer, LateOrOrphanedRepliesPlayNothing) {
  struct Case {
    const char* what;
    void (*change)(PlayerHarness&);
  };
  const Case cases[] = {
      {"deadline passed", [](PlayerHarness& h) { h.now += 3001; }},
      {"session changed", [](PlayerHarness& h) { h.session = "s-new"; }},
      {"room left", [](PlayerHarness& h) { h.active = false; }},
      {"speaker muted since", [](PlayerHarness& h) { h.canPlay = false; }},
      {"window gone", [](PlayerHarness& h) { *h.alive = false; }},
  };
  for (const Case& c : cases) {
    PlayerHarness h;
    h.event(kId, 3000);
    // The change comes after the fetch has started, so the conditions must be tested again when
    // the reply arrives.
    c.change(h);
    h.answer(body(200, toneWav()));
    EXPECT_TRUE(h.played.empty()) << c.what;
    // A late reply stays silent: the talk sound replaces a bad tone, not an outdated one.
    EXPECT_EQ(h.talkSounds, 0) << c.what;
  }
  PlayerHarness h;
  h.event(kId, 3000);
  // The event came at 1000 with 3000 ms left, so the deadline is 4000; the case above replied at
  // 4001.
  h.now += 3000;  // exactly at the deadline still plays
  h.answer(body(200, toneWav()));
  EXPECT_EQ(h.played.size(), 1u);
}

TEST(EntryTonePlayer, WhenEntrySoundsMayPlay) {
  struct Case {
    // Talking blocks the sound only together with quietWhileTalking; alerts off, muted or button
    // each block it alone.
    bool alerts, muted, button, quietWhileTalking, talking, play;
  };
  const Case cases[] = {
      {true, false, false, false, false, true}, {false, false, false, false, false, false},
      {true, true, false, false, false, false}, {true, false, true, false, false, false},
      {true, false, false, true, true, false},  {true, false, false, true, false, true},
      {true, false, false, false, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(app::canPlayEntryTone(c.alerts, c.muted, c.button, c.quietWhileTalking, c.talking), c.play);
}

}  // namespace
