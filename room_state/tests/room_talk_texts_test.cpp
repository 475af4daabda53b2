#include "room_state/room_talk_texts.h"

#include <gtest/gtest.h>

#include "core/error_texts.h"
#include "resources/language.h"
#include "resources/language_table.h"

namespace app {
namespace {

// The room's rows of the language table; "admins" has no text in this table.
class RoomTalkTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    setLanguageTable(
        parseLanguageTable("ResourceStrings\tUnitMain_rsMicDS\tTalking Disabled\tالتحدث معطل\n"
                           "ResourceStrings\tUnitMain_rsM4N\tTalking Disabled by the room Master\tx\n"
                           "ResourceStrings\tUnitMain_rsM4M\tTalking only allowed for Room Members\tx\n"));
  }
  void TearDown() override {
    setLanguageTable({});
    uiLanguage = 0;
  }
};

TEST_F(RoomTalkTexts, RefusedTalkSaysWhy) {
  struct Case {
    bool open;
    const char* rule;
    const char16_t* text;
  };
  const Case cases[] = {
      {false, "members", u"Talking Disabled"},  // a closed microphone wins over the rule
      {true, "members", u"Talking only allowed for Room Members"},
      {true, "none", u"Talking Disabled by the room Master"},
  };
  for (const Case& c : cases) EXPECT_EQ(voiceRefusedText(c.open, c.rule), c.text) << c.rule;
  // Any other rule, or a rule without its text, says only that talking is not allowed.
  EXPECT_EQ(voiceRefusedText(true, "admins"), errorText("voice-not-allowed"));
  EXPECT_EQ(voiceRefusedText(true, "all"), errorText("voice-not-allowed"));
  EXPECT_EQ(voiceRefusedText(true, ""), errorText("voice-not-allowed"));
}

TEST_F(RoomTalkTexts, RefusedTalkFollowsTheLanguage) {
  uiLanguage = 1;
  EXPECT_EQ(voiceRefusedText(false, "all"), u"التحدث معطل");
  EXPECT_EQ(voiceRefusedText(true, "all"), errorText("voice-not-allowed"));
}

TEST(RoomTalkSounds, SilencedWhileTalking) {
  for (const char* sound : {"WHEEL_CLICK", "WHEEL_REVEAL", "ADD", "DOOR", "LEAVE", "IM"})
    EXPECT_TRUE(silencedWhileTalking(sound)) << sound;
  for (const char* sound : {"TALK", "ERROR", "WHEEL", "add", "IMG"}) EXPECT_FALSE(silencedWhileTalking(sound)) << sound;
}

}  // namespace
}  // namespace app
