// The window the update prompt goes over.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "update/update_owner.h"

namespace {

// A small window world: owners, visibility and existence by id.
struct World {
  std::map<app::UpdateWindowId, app::UpdateWindowId> owners;
  std::set<app::UpdateWindowId> shown, alive;
  // The lambdas hold this and read the members when called, so the World must outlive the facts. A
  // window without an entry in owners reports 0, meaning no owner.
  app::UpdateWindowFacts facts() {
    return {[this](app::UpdateWindowId w) { return owners.count(w) ? owners[w] : app::UpdateWindowId(0); },
            [this](app::UpdateWindowId w) { return shown.count(w) > 0; },
            [this](app::UpdateWindowId w) { return alive.count(w) > 0; }};
  }
};

enum : app::UpdateWindowId { kLobby = 10, kRoomA = 20, kRoomB = 30, kDialogOfA = 21, kMenuOfDialog = 22, kOther = 40 };

TEST(UpdateOwner, FollowsTheOwnerChainToAKnownVisibleWindow) {
  World w;
  w.owners = {{kDialogOfA, kRoomA}, {kMenuOfDialog, kDialogOfA}};
  w.shown = w.alive = {kLobby, kRoomA, kRoomB, kDialogOfA, kMenuOfDialog, kOther};
  const std::vector<app::UpdateWindowId> rooms = {kRoomA, kRoomB};
  // The walk goes 22, 21, 20 and stops at kRoomA because it is in rooms, although kRoomB was
  // registered later.
  EXPECT_EQ(app::chooseUpdateOwner(kMenuOfDialog, kLobby, rooms, w.facts()), kRoomA);
  EXPECT_EQ(app::chooseUpdateOwner(kRoomA, kLobby, rooms, w.facts()), kRoomA);
  EXPECT_EQ(app::chooseUpdateOwner(kLobby, kLobby, rooms, w.facts()), kLobby);
  // A foreground window outside the program: the most recently registered visible room.
  EXPECT_EQ(app::chooseUpdateOwner(kOther, kLobby, rooms, w.facts()), kRoomB);
  EXPECT_EQ(app::chooseUpdateOwner(0, kLobby, rooms, w.facts()), kRoomB);
  // A hidden room in the chain is passed over.
  w.shown.erase(kRoomA);
  EXPECT_EQ(app::chooseUpdateOwner(kDialogOfA, kLobby, rooms, w.facts()), kRoomB);
}

TEST(UpdateOwner, FallsBackToTheLobbyWhileItExists) {
  World w;
  // Nothing is in shown, so kRoomA exists and is registered but cannot be chosen.
  w.alive = {kLobby, kRoomA};
  std::vector<app::UpdateWindowId> rooms = {kRoomA};
  // No visible room: the lobby, visible or not.
  EXPECT_EQ(app::chooseUpdateOwner(kOther, kLobby, rooms, w.facts()), kLobby);
  w.alive.erase(kLobby);
  // A hidden room is no substitute for a lobby that is gone: the answer is 0, no owner.
  EXPECT_EQ(app::chooseUpdateOwner(kOther, kLobby, rooms, w.facts()), 0u);
  EXPECT_EQ(app::chooseUpdateOwner(kOther, 0, {}, w.facts()), 0u);
}

TEST(UpdateOwner, UnregisteredRoomGivesTheLobbyBack) {
  World w;
  w.shown = w.alive = {kLobby, kRoomA};
  std::vector<app::UpdateWindowId> rooms;
  app::registerRoomWindow(rooms, kRoomA, true);
  app::registerRoomWindow(rooms, kRoomA, true);  // registered once only
  EXPECT_EQ(rooms, std::vector<app::UpdateWindowId>{kRoomA});
  EXPECT_EQ(app::chooseUpdateOwner(0, kLobby, rooms, w.facts()), kRoomA);
  app::registerRoomWindow(rooms, kRoomA, false);
  EXPECT_TRUE(rooms.empty());
  EXPECT_EQ(app::chooseUpdateOwner(0, kLobby, rooms, w.facts()), kLobby);
  // kRoomA is still visible and in front, but being off the list is enough to pass it over.
  EXPECT_EQ(app::chooseUpdateOwner(kRoomA, kLobby, rooms, w.facts()), kLobby);
}

TEST(UpdateOwner, RegistrationMovesAWindowToTheEnd) {
  std::vector<app::UpdateWindowId> rooms = {kRoomA, kRoomB};
  // The order matters because the last visible room wins when the owner chain leads to none, so
  // registering again makes a room the first choice.
  app::registerRoomWindow(rooms, kRoomA, true);
  EXPECT_EQ(rooms, (std::vector<app::UpdateWindowId>{kRoomB, kRoomA}));
}

TEST(UpdateOwner, CyclicOwnerReportsEndTheWalk) {
  World w;
  // The chain runs 40, 21, 40 and so on without meeting a room or the lobby. The walk has to stop
  // by itself, or this test would hang.
  w.owners = {{kOther, kDialogOfA}, {kDialogOfA, kOther}};
  w.alive = {kLobby};
  EXPECT_EQ(app::chooseUpdateOwner(kOther, kLobby, {}, w.facts()), kLobby);
}

}  // namespace
