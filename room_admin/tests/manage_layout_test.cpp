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

}  // namespace
