// Menu rules, the search texts and the settings page's arrangement.
#include "room_admin/manage_layout.h"

#include <gtest/gtest.h>

#include "resources/language.h"

namespace {

TEST(ManageLayout, BanAndLogMenus) {
  app::ManageCaps caps;
  caps.canDeviceBan = true;
  app::BanRow device;
  device.ip = "addr-1";
  EXPECT_FALSE(app::banMenuState(caps, nullptr).unbanEnabled);
  EXPECT_FALSE(app::banMenuState(caps, &device).unbanEnabled);  // needs canUnban or canAccounts
  EXPECT_TRUE(app::banMenuState(caps, &device).blockAddressEnabled);
  app::BanRow noAddress;
  EXPECT_FALSE(app::banMenuState(caps, &noAddress).blockAddressEnabled);
  caps.canAccounts = true;
  EXPECT_TRUE(app::banMenuState(caps, &noAddress).unbanEnabled);

  app::LogRowData master{false, "c1", "a1"};  // a protected root or master session
  app::LogMenuState m = app::logMenuState(caps, &master);
  EXPECT_FALSE(m.banMachineVisible || m.banMachineEnabled || m.blockAddressVisible || m.blockAddressEnabled);
  app::LogRowData guest{true, "c1", ""};
  m = app::logMenuState(caps, &guest);
  EXPECT_TRUE(m.banMachineVisible && m.banMachineEnabled && m.blockAddressVisible);
  EXPECT_FALSE(m.blockAddressEnabled);
  EXPECT_FALSE(m.clearEnabled);
  caps.canDeviceBan = false;
  EXPECT_FALSE(app::logMenuState(caps, &guest).banMachineEnabled);
}

TEST(ManageLayout, AccountMenuFollowsTheButtonRule) {
  app::ManageCaps caps;
  caps.canAccounts = caps.manageMember = true;
  app::ManageAccount member{"nour"}, own{"Boss"};
  EXPECT_TRUE(app::accountMenuState(caps, &member, "boss").editItemsVisible);
  EXPECT_FALSE(app::accountMenuState(caps, &own, "boss").editItemsVisible);
  EXPECT_FALSE(app::accountMenuState(caps, nullptr, "boss").editItemsVisible);
  EXPECT_TRUE(app::accountMenuState(caps, nullptr, "boss").addEnabled);
}

TEST(ManageLayout, SettingsPageTabsAndMasterBoxes) {
  app::uiLanguage = 0;
  EXPECT_EQ(app::settingsTabCaptions(),
            (std::vector<std::u16string>{u"Room Design", u"Voice ", u"Webcam", u"Private Messages", u"Games",
                                         u"Advanced Settings"}));
  EXPECT_EQ(app::settingsTabPanels().size(), 6u);
  // A form with fewer tabs keeps its own order and gets Games at the end.
  EXPECT_EQ(app::rearrangedSettingsTabs({u"A", u"B"}, u"G"), (std::vector<std::u16string>{u"A", u"B", u"G"}));
  EXPECT_EQ(app::gamesDisabledCaption(), u"Games are disabled");
  EXPECT_EQ(app::blockClonesQuestion().find(u"\r\n\r\nThis measure may not be 100% effective."),
            app::blockClonesQuestion().size() - 43);
  app::uiLanguage = 1;
  EXPECT_EQ(app::logSearchCue(), u"ابحث في سجل الخروج");
  EXPECT_EQ(app::gamesTabCaption(), u"الألعاب");
  app::uiLanguage = 0;
  struct Case {
    bool primary, token;
    bool photos, clones, warnings;
  } cases[] = {{false, true, false, false, false}, {true, false, true, true, false}, {true, true, true, true, true}};
  for (const Case& c : cases) {
    app::MasterPermissionBoxes b = app::masterPermissionBoxes(c.primary, c.token);
    EXPECT_EQ(b.photos, c.photos);
    EXPECT_EQ(b.blockClones, c.clones);
    EXPECT_EQ(b.disableWarnings, c.warnings);
  }
}

TEST(ManageLayout, CaptionsSizedFromMeasuredText) {
  // A caption 13 pixels wide per unit of height (156 at 12, 130 at 10).
  auto widthAt = [](int h) { return 13 * h; };
  EXPECT_EQ(app::fittingFontHeight(12, 10, 200, widthAt), 12);  // fits at the form's size
  EXPECT_EQ(app::fittingFontHeight(12, 10, 143, widthAt), 11);  // one step down
  EXPECT_EQ(app::fittingFontHeight(12, 10, 130, widthAt), 10);  // exactly at the floor
  EXPECT_EQ(app::fittingFontHeight(12, 10, 50, widthAt), 10);   // never below the floor
  EXPECT_EQ(app::fittingFontHeight(9, 10, 50, widthAt), 9);     // a form size under the floor is kept

  struct Case {
    int form, widest, allowance, max, expected;
  };
  for (const Case& c : {Case{124, 90, 20, 180, 124},           // English: the form's column
                        Case{124, 130, 20, 180, 150},          // widened to the caption
                        Case{124, 400, 20, 180, 180},          // capped
                        Case{124, 400, 20, 100, 124},          // a cap under the form's width keeps the form's
                        Case{124, 2147483647, 20, 180, 180}})  // no overflow
    EXPECT_EQ(app::fittedColumnWidth(c.form, c.widest, c.allowance, c.max), c.expected) << c.widest;
}

}  // namespace
