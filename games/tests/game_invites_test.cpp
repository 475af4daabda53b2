// Game invitation notices: texts by kind and language, the partner tag and path, the answer body.
#include "games/game_invites.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "resources/language.h"

namespace {

// A literal that does not parse fails the test but still yields a default value. EXPECT is used
// because ASSERT cannot return from a function with a result.
JsonValue parsed(const char* text) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(text, v));
  return v;
}

TEST(GameInvites, NoticesByKindAndLanguage) {
  // The language is a global shared by the whole test program, so it is saved here and put back at
  // the end.
  const int saved = app::uiLanguage;
  app::uiLanguage = 0;
  auto invite = app::gameInviteNotice(parsed(
      R"({"type":"gamesInvite","kind":"trix","fromName":"Friend","inviteId":"i-1","matchId":"m-1","toUserId":"me"})"));
  ASSERT_TRUE(invite);
  EXPECT_EQ(invite->text, u"Friend invited you to Trix");
  EXPECT_EQ(invite->openCaption, u"Accept");
  EXPECT_EQ(invite->closeCaption, u"Decline");
  EXPECT_EQ(invite->key, "");
  EXPECT_EQ(invite->answerPath, "/api/v1/room/games/invite/reply");
  // The match id fills "id", while the invitation id is written twice, as requestId and inviteId.
  EXPECT_EQ(app::gameInviteAnswerBody(*invite, true),
            R"({"id":"m-1","requestId":"i-1","inviteId":"i-1","accept":true})");

  app::uiLanguage = 1;
  // The name carries markup and a quote, and must come out in the notice unchanged, as plain text.
  // There is no matchId, so the answer's "id" is empty.
  auto partner = app::gameInviteNotice(
      parsed(R"({"type":"gamesPartnerInvite","kind":"tarneeb","fromName":"<b>Sam\"","inviteId":"p-2"})"));
  ASSERT_TRUE(partner);
  EXPECT_EQ(
      partner->text,
      u"<b>Sam\" \u064A\u0631\u064A\u062F \u0623\u0646 \u062A\u0643\u0648\u0646 \u0634\u0631\u064A\u0643\u064B\u0627");
  EXPECT_EQ(partner->openCaption, u"\u0642\u0628\u0648\u0644");
  // A partner notice is keyed by its invitation id, where the plain invitation above has an empty
  // key.
  EXPECT_EQ(partner->key, "partner:p-2");
  EXPECT_EQ(partner->answerPath, "/api/v1/room/games/partner/reply");
  EXPECT_EQ(app::gameInviteAnswerBody(*partner, false),
            R"({"id":"","requestId":"p-2","inviteId":"p-2","accept":false})");

  // A kind without a display name shows nothing.
  EXPECT_FALSE(app::gameInviteNotice(parsed(R"({"type":"gamesInvite","kind":"poker","fromName":"x"})")));
  EXPECT_FALSE(app::gameInviteNotice(parsed(R"({"type":"gamesInvite","fromName":"x"})")));
  app::uiLanguage = saved;
}

// The tournament id has 36 characters and the colon makes 37, so 192 - 37 = 155 filler letters
// reach exactly 192, which passes, and one more gives 193, which does not. The case without dashes
// is padded to 36 characters too, so it is refused for its form and not its length.
TEST(GameInvites, OfficialMatchIds) {
  const std::string uuid = "5b7e2c1a-3d4f-4a6b-9c8d-0e1f2a3b4c5d";
  struct Case {
    std::string id;
    bool ok;
  } cases[] = {
      {uuid + ":r1:m1", true},
      {uuid + ":x_Y-9", true},
      {uuid + ":" + std::string(192 - 37, 'a'), true},
      {uuid + ":" + std::string(193 - 37, 'a'), false},  // 193 characters
      {uuid, false},                                     // no ":"
      {":" + uuid, false},
      {"5B7E2C1A-3D4F-4A6B-9C8D-0E1F2A3B4C5D:r1", false},  // upper-case tournament id
      {"5b7e2c1a3d4f4a6b9c8d0e1f2a3b4c5d0000:r1", false},  // no dashes
      {uuid + ":r1 m1", false},
      {uuid + ":r1/m1", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(app::isOfficialMatchId(c.id), c.ok) << c.id;
}

TEST(GameInvites, OfficialMatchNotice) {
  const int saved = app::uiLanguage;
  app::uiLanguage = 0;
  auto n = app::officialMatchNotice(parsed(
      R"({"type":"gamesOfficialMatch","officialMatchId":"5b7e2c1a-3d4f-4a6b-9c8d-0e1f2a3b4c5d:r2:m1","toUserId":"me"})"));
  ASSERT_TRUE(n);
  EXPECT_EQ(n->officialMatchId, "5b7e2c1a-3d4f-4a6b-9c8d-0e1f2a3b4c5d:r2:m1");
  EXPECT_EQ(n->text, u"Your official tournament match is ready");
  EXPECT_EQ(n->openCaption, u"Play");
  app::uiLanguage = 1;
  // The type member is left out here, so the notice depends on the match id and not on the type.
  auto ar = app::officialMatchNotice(parsed(R"({"officialMatchId":"5b7e2c1a-3d4f-4a6b-9c8d-0e1f2a3b4c5d:r1:m1"})"));
  ASSERT_TRUE(ar);
  EXPECT_EQ(ar->openCaption, u"\u0627\u0644\u0639\u0628");
  // An id with a quote and script text gives no notice at all, as does a missing id below.
  EXPECT_FALSE(app::officialMatchNotice(parsed(R"({"officialMatchId":"');alert(1)//"})")));
  EXPECT_FALSE(app::officialMatchNotice(parsed(R"({"type":"gamesOfficialMatch"})")));
  app::uiLanguage = saved;
}

}  // namespace
