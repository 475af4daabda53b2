// Portrait downloads: who gets one, from where, how many at once and when again.
#include "room_state/portrait_schedule.h"

#include <gtest/gtest.h>

namespace {

app::RoomUser royal(const std::string& id, const std::string& url, const std::string& flags = "00\xCB\xAB") {
  app::RoomUser u;
  u.id = id;
  u.profilePhotoUrl = url;
  u.sourceFlags = flags;
  return u;
}

std::vector<std::string> keys(const std::vector<app::PortraitFetch>& fetches) {
  std::vector<std::string> out;
  for (const auto& f : fetches) out.push_back(f.key);
  return out;
}

TEST(PortraitSchedule, OnlyRoyalMembersAndSafeAddresses) {
  app::RoomUser premium = royal("p", "https://cdn.example/p.jpg", "00");
  premium.identityKind = "premium";
  std::vector<app::RoomUser> users = {
      royal("a", "/uploads/a.jpg"),
      royal("plain", "/uploads/b.jpg", "00r"),    // registered, not royal
      royal("http", "http://cdn.example/c.jpg"),  // plain http: never
      royal("crlf", "/uploads/x\r\nHost: evil"),
      premium,
  };
  app::PortraitSchedule s;
  auto fetches = s.due(users, 0);
  EXPECT_EQ(keys(fetches), (std::vector<std::string>{"a\n/uploads/a.jpg", "p\nhttps://cdn.example/p.jpg"}));
  EXPECT_EQ(fetches[1].url, "https://cdn.example/p.jpg");
  EXPECT_EQ(app::wantedPortraitKeys(users).size(), 5u);
}

TEST(PortraitSchedule, TwoAtATimeThenRetryTimes) {
  std::vector<app::RoomUser> users = {royal("a", "/uploads/a"), royal("b", "/uploads/b"), royal("c", "/uploads/c")};
  app::PortraitSchedule s;
  EXPECT_EQ(s.due(users, 0).size(), 2u);
  EXPECT_TRUE(s.due(users, 0).empty());  // both slots taken
  s.done("a\n/uploads/a", true, true, 1000);
  EXPECT_EQ(keys(s.due(users, 1000)), std::vector<std::string>{"c\n/uploads/c"});
  s.done("b\n/uploads/b", true, false, 1000);   // failed: five minutes
  s.done("c\n/uploads/c", false, false, 1000);  // user gone: no retry time kept
  EXPECT_EQ(keys(s.due(users, 1000)), std::vector<std::string>{"c\n/uploads/c"});
  s.done("c\n/uploads/c", true, true, 1000);
  EXPECT_TRUE(s.due(users, 1000 + app::kPortraitRetryMs - 1).empty());
  EXPECT_EQ(keys(s.due(users, 1000 + app::kPortraitRetryMs)), std::vector<std::string>{"b\n/uploads/b"});
  s.done("b\n/uploads/b", true, true, 400000);
  EXPECT_TRUE(s.due(users, 1000 + app::kPortraitRefreshMs - 1).empty());
  EXPECT_EQ(s.due(users, 1000 + app::kPortraitRefreshMs).size(), 2u);  // a and c are due again
  // A new photo address is a new key: fetched at once.
  app::PortraitSchedule fresh;
  fresh.done("a\n/uploads/a", true, true, 0);
  users[0].profilePhotoUrl = "/uploads/a2";
  fresh.prune(app::wantedPortraitKeys(users));
  EXPECT_EQ(keys(fresh.due(users, 1)).front(), "a\n/uploads/a2");
}

}  // namespace
