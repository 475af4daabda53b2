// Every part of a room's feature set gets every hook, in the order the parts were added.
#include "room_state/room_feature_set.h"

#include <gtest/gtest.h>

#include "room_state/room_user.h"
#include "room_state/tests/recording_features.h"

namespace {

// Stands in for a part whose hook and destructor both write to one log, so call order and
// destruction order can be read from the same list. The log belongs to the test and must outlive
// the part; it has to be set before onFloorState runs.
struct Shared : room_test::RecordingFeatures {
  std::vector<std::string>* log = nullptr;
  std::string name;
  void onFloorState() override { log->push_back(name); }
  ~Shared() override {
    // A part destroyed before it was given a log leaves no entry.
    if (log) log->push_back("~" + name);
  }
};

TEST(RoomFeatureSet, HandsEveryHookToEachPartInOrder) {
  app::RoomFeatureSet set;
  auto a = std::make_unique<room_test::RecordingFeatures>();
  auto b = std::make_unique<room_test::RecordingFeatures>();
  // Raw pointers are taken before the moves, because the set owns the parts afterwards. They stay
  // valid only as long as the set keeps the parts.
  room_test::RecordingFeatures* ra = a.get();
  room_test::RecordingFeatures* rb = b.get();
  set.add(std::move(a));
  // A null part is ignored, not stored: three add calls leave a size of 2, and the later hooks
  // never reach an empty slot.
  set.add(nullptr);
  set.add(std::move(b));
  EXPECT_EQ(set.size(), 2u);

  JsonValue event;
  ASSERT_TRUE(app::parseJson(R"({"type":"cam"})", event));
  app::RoomFeatures& f = set;
  f.onFloorState();
  f.closeTalkFloor();
  f.playEntryTone(event);
  f.dropPrivateMedia();
  f.postPrivateState();
  f.dropQueuedMessages("k1");
  f.onStateReply();
  f.onHousekeepingTick();
  f.onConversationClosed("group:g", true);
  f.onCameraEvent(event);
  f.closeCameraWindows();
  f.cameraNoLongerAllowed();
  f.dispatchSocialEvent(event);
  f.onVoteMessage(event);
  f.onProfilePhotoComment(event);
  f.onGamesEvent(event);
  f.applyMuteEvent(true);
  f.applySendRestrictions(event, nullptr);
  f.onOwnMuteEvent(event, false);
  // The recorder notes the number of ids, not the ids themselves: two ids and true become
  // "gate:2:new".
  f.onGateRequests({"x", "y"}, true);
  f.applyDesktopTheme(event);
  const std::vector<std::string> expected = {"floor",
                                             "closeFloor",
                                             "entryTone:cam",
                                             "dropPrivateMedia",
                                             "privateState",
                                             "dropQueued:k1",
                                             "stateReply",
                                             "tick",
                                             "closed:group:g:notify",
                                             "camera:cam",
                                             "closeCameras",
                                             "cameraRefused",
                                             "social:cam",
                                             "vote:cam",
                                             "photoComment:cam",
                                             "games:cam",
                                             "mute",
                                             "restrictions",
                                             "ownUnmute:",
                                             "gate:2:new",
                                             "theme"};
  EXPECT_EQ(ra->calls, expected);
  EXPECT_EQ(rb->calls, expected);

  EXPECT_FALSE(f.hasPrivateMedia());
  // One part with private media is enough for the set to answer true; the first part still has
  // none.
  rb->privateMedia = true;
  EXPECT_TRUE(f.hasPrivateMedia());
}

// Takes the management command only.
struct Manager : app::RoomFeatures {
  int opened = 0;
  // Counts the call, then returns true through the comma operator, which claims the command.
  bool openManagement() override { return ++opened, true; }
};

TEST(RoomFeatureSet, ACommandGoesToTheFirstPartThatTakesIt) {
  app::RoomFeatureSet set;
  EXPECT_FALSE(set.openManagement());  // nobody: not reported as done
  // This part comes first but does not take the command, so the search has to go past it to reach
  // the managers.
  set.add(std::make_unique<room_test::RecordingFeatures>());
  auto a = std::make_unique<Manager>(), b = std::make_unique<Manager>();
  Manager *ra = a.get(), *rb = b.get();
  set.add(std::move(a));
  set.add(std::move(b));
  EXPECT_TRUE(set.openManagement());
  EXPECT_EQ(ra->opened, 1);
  // The search stops at the first taker, so the second manager is never asked.
  EXPECT_EQ(rb->opened, 0);
  app::RoomUser u;
  // None of the three parts takes these two commands, so the set reports false although it is not
  // empty.
  EXPECT_FALSE(set.openBanDialog(u));
  EXPECT_FALSE(set.showSecurityCode("k"));
}

TEST(RoomFeatureSet, PartsGoLastAddedFirst) {
  // Declared outside the inner block because the parts still write to it while the set is being
  // destroyed.
  std::vector<std::string> log;
  {
    app::RoomFeatureSet set;
    for (const char* name : {"talk", "private"}) {
      auto part = std::make_unique<Shared>();
      part->log = &log;
      part->name = name;
      set.add(std::move(part));
    }
    set.onFloorState();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"talk", "private", "~private", "~talk"}));
}

}  // namespace
