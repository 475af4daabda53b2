// Game invitation notices: texts by kind and language, the partner tag and path, the answer body.
#include "games/game_invites.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "resources/language.h"

namespace {

JsonValue parsed(const char* text) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(text, v));
  return v;
}

TEST(GameInvites, NoticesByKindAndLanguage) {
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
  EXPECT_EQ(app::gameInviteAnswerBody(*invite, true),
            R"({"id":"m-1","requestId":"i-1","inviteId":"i-1","accept":true})");

  app::uiLanguage = 1;
  auto partner = app::gameInviteNotice(
      parsed(R"({"type":"gamesPartnerInvite","kind":"tarneeb","fromName":"<b>Sam\"","inviteId":"p-2"})"));
  ASSERT_TRUE(partner);
  EXPECT_EQ(partner->text, u"<b>Sam\" \u064A\u0631\u064A\u062F \u0623\u0646 \u062A\u0643\u0648\u0646 \u0634\u0631\u064A\u0643\u064B\u0627");
  EXPECT_EQ(partner->openCaption, u"\u0642\u0628\u0648\u0644");
  EXPECT_EQ(partner->key, "partner:p-2");
  EXPECT_EQ(partner->answerPath, "/api/v1/room/games/partner/reply");
  EXPECT_EQ(app::gameInviteAnswerBody(*partner, false),
            R"({"id":"","requestId":"p-2","inviteId":"p-2","accept":false})");

  // A kind without a display name shows nothing.
  EXPECT_FALSE(app::gameInviteNotice(parsed(R"({"type":"gamesInvite","kind":"poker","fromName":"x"})")));
  EXPECT_FALSE(app::gameInviteNotice(parsed(R"({"type":"gamesInvite","fromName":"x"})")));
  app::uiLanguage = saved;
}

}  // namespace
