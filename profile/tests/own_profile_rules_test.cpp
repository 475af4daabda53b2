// The own-profile dialog's page choice, avatar steps, level bars and what OK applies.
#include "profile/own_profile_rules.h"

#include <gtest/gtest.h>

namespace {

// Pages 1 and 2 need a registered user, whatever the rank: rank 0 still gets them, while rank 5
// without registration falls back to page 0. Numbers outside the pages, such as -1 and 4, also
// give page 0.
TEST(OwnProfileRules, StartPage) {
  struct Case {
    int asked;
    bool registered;
    int rank, page;
  } cases[] = {{0, true, 5, 0}, {1, true, 0, 1},  {2, true, 0, 2}, {1, false, 5, 0}, {2, false, 5, 0},
               {3, true, 1, 0}, {3, false, 2, 3}, {4, true, 5, 0}, {-1, true, 5, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(app::ownProfileStartPage(c.asked, c.registered, c.rank), c.page) << c.asked << " " << c.rank;
}

TEST(OwnProfileRules, AvatarStepsAndLevels) {
  // The pictures run from 0 to 44 and wrap at both ends.
  EXPECT_EQ(app::ownAvatarBack(0), 44);
  EXPECT_EQ(app::ownAvatarForward(44), 0);
  EXPECT_EQ(app::ownAvatarForward(7), 8);
  // 60 is first limited to 44, and one step back gives 43.
  EXPECT_EQ(app::ownAvatarBack(60), 43);  // a number past the pictures counts as the last
  EXPECT_EQ(app::inputBarPosition(100), 255);
  EXPECT_EQ(app::inputBarPosition(150), 255);
  // The input bar ends at 255, so 128 * 100 / 255 is about 50.2, giving 50.
  EXPECT_EQ(app::inputVolumeOfBar(128), 50);
  // Half of 65535 is 32767.5, and the fraction is dropped.
  EXPECT_EQ(app::outputBarPosition(50), 32767);
  EXPECT_EQ(app::outputVolumeOfBar(65535), 100);
  EXPECT_EQ(app::boostBarPosition(50), 100);
  EXPECT_EQ(app::boostBarPosition(9000), 8000);
}

TEST(OwnProfileRules, WhatOkApplies) {
  app::GeneralSettings before;
  // Each variant is a copy of before with one field changed, so a result can be traced to that
  // field.
  app::GeneralSettings input = before;
  input.inputDevice = 2;  // only the input device: audio again, no device switch
  app::GeneralApply a = app::applyGeneralPage(before, input, true);
  EXPECT_TRUE(a.applyAudio);
  EXPECT_FALSE(a.switchDevices);
  EXPECT_FALSE(a.postPrivateState);
  app::GeneralSettings output = before;
  output.outputDevice = 1;
  EXPECT_TRUE(app::applyGeneralPage(before, output, true).switchDevices);
  // The same output change with the last argument false: the device switch depends on both.
  EXPECT_FALSE(app::applyGeneralPage(before, output, false).switchDevices);
  app::GeneralSettings reject = before;
  reject.rejectPrivate = true;
  a = app::applyGeneralPage(before, reject, false);
  EXPECT_TRUE(a.postPrivateState);
  EXPECT_EQ(a.toast, "UnitMain_rsPVTRJKT");
  // Swapping the arguments turns rejection off, which selects the other toast.
  EXPECT_EQ(app::applyGeneralPage(reject, before, false).toast, "UnitMain_rsPVTALW");
  EXPECT_EQ(app::resultToast(1), "UnitMain_rsPRFOK");
  EXPECT_EQ(app::resultToast(2), "UnitMain_rsPWChg");
  EXPECT_EQ(app::resultToast(0), "");
}

}  // namespace
