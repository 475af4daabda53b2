#include <gtest/gtest.h>

#include "mls/tests/test_support.h"

namespace mls::testing {
namespace {

TEST(Session, SmokeAddAndTalk) {
  Group g("alice");
  g.add("alice", {"bob", "carol"});
  g.expectInSync();
  Bytes m = g["bob"].protect(text("hello"));
  auto r = g["alice"].unprotect(m);
  EXPECT_EQ(Bytes(r.plaintext.view().begin(), r.plaintext.view().end()), text("hello"));
  EXPECT_EQ(r.sender.identity, text("bob"));
  auto r2 = g["carol"].unprotect(m);
  EXPECT_EQ(r2.sender.leafIndex, g["bob"].ownIndex());
}

}  // namespace
}  // namespace mls::testing
