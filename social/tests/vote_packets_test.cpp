// Vote packets, the composer's characters, the owner's tally and what a received vote event does.
#include "social/vote_packets.h"

#include <gtest/gtest.h>

namespace {

// Treats vote packets as plain strings: builds them, splits them, and finally lets decideVoteEvent
// judge whole events, with no room behind it. Fields are joined by "^;" and the first holds the
// owner's id behind the prefix VTMG. The number of fields tells the kinds apart, five for a vote
// and eight for a result with a count after each option. The character rules belong to the same
// scheme, since neither "^" nor ";" may occur in a text and so no text can split a packet.
const app::VoteTexts kSample{"Do you like it?", "Yes", "Not sure", "No"};

// Empty fields are kept, so the result has one field more than there are separators: "^;^;" gives
// three. A lone "^" or ";" separates nothing.
TEST(VotePackets, SplitAndCounts) {
  EXPECT_EQ(app::splitVoteFields("a^;b^;"), (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(app::splitVoteFields(""), (std::vector<std::string>{""}));
  EXPECT_EQ(app::splitVoteFields("a^b;c"), (std::vector<std::string>{"a^b;c"}));
  EXPECT_EQ(app::splitVoteFields("^;^;"), (std::vector<std::string>{"", "", ""}));
  // A count is one to nine digits and nothing else. Nine digits cannot overflow an int, which is
  // why ten are refused even with a leading zero.
  struct Case {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"0", true, 0},           {"7", true, 7},   {"123456789", true, 123456789},
               {"0123456789", false, 0}, {"-1", false, 0}, {"", false, 0},
               {"1a", false, 0},         {" 1", false, 0}, {"+1", false, 0}};
  for (const Case& c : cases) {
    // The value is compared only after success; a refused text promises nothing about v.
    int v = -99;
    EXPECT_EQ(app::parseVoteCount(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(VotePackets, BuildAndAnswer) {
  EXPECT_EQ(app::votePacket("s1", false, kSample), "VTMGs1^;Do you like it?^;Yes^;Not sure^;No");
  // The admin mark is attached to the owner id inside the first field, so the number of fields
  // stays at five.
  EXPECT_EQ(app::votePacket("s1", true, kSample), "VTMGs1%AO%^;Do you like it?^;Yes^;Not sure^;No");
  EXPECT_EQ(app::resultPacket("s1", kSample, {7, 0, 12}), "VTMGs1^;Do you like it?^;Yes^;7^;Not sure^;0^;No^;12");
  EXPECT_EQ(app::answerPacket(0), "VTRTA");
  EXPECT_EQ(app::answerPacket(2), "VTRTC");
  // Only options 0 to 2 have a letter; any other index gives an empty packet.
  EXPECT_EQ(app::answerPacket(3), "");
  // The match is exact in length and case: VTRT and one letter from A to C, otherwise -1.
  struct Case {
    const char* text;
    int option;
  } cases[] = {{"VTRTA", 0}, {"VTRTB", 1}, {"VTRTC", 2}, {"VTRTD", -1}, {"VTRT", -1}, {"VTRTAA", -1}, {"vtrta", -1}};
  for (const Case& c : cases) EXPECT_EQ(app::parseAnswerPacket(c.text), c.option) << c.text;
}

TEST(VotePackets, AllowedCharactersAndValidity) {
  EXPECT_EQ(app::firstDisallowedVoteChar("Which day? ١٢ سؤال، نعم؟ (a+b) 50% • ½"), "");
  struct Case {
    const char* text;
    const char* bad;
  } cases[] = {{"a^b", "^"}, {"a;b", ";"},          {"say \"hi\"", "\""}, {"it's", "'"},
               {"a<b", "<"}, {"a&b", "&"},          {"a/b", "/"},         {"a\\b", "\\"},
               {"a[b", "["}, {"line\nbreak", "\n"}, {"emoji 😀", "😀"},     {"\xff", "\xef\xbf\xbd"}};
  // The offending character comes back whole as UTF-8, so the emoji is not cut to its first byte.
  // A byte that is not valid UTF-8 is reported as the replacement character.
  for (const Case& c : cases) EXPECT_EQ(app::firstDisallowedVoteChar(c.text), c.bad) << c.text;
  EXPECT_FALSE(app::isVoteCharAllowed(0));
  int allowed = 0;
  // Counts the allowed characters from 1 to 0xFFFF. The fixed total makes an accidental change to
  // the set fail here, even for a character no other case tries.
  for (char32_t c = 1; c < 0x10000; ++c) allowed += app::isVoteCharAllowed(c);
  EXPECT_EQ(allowed, 169);

  // The question needs at least five characters, counted as code points and not bytes, and no
  // option may be empty.
  EXPECT_FALSE(app::voteTextsValid({"four", "a", "b", "c"}));
  EXPECT_TRUE(app::voteTextsValid({"five!", "a", "b", "c"}));
  EXPECT_TRUE(app::voteTextsValid({"سؤالك", "a", "b", "c"}));  // five code points, ten bytes
  EXPECT_FALSE(app::voteTextsValid({"سؤال", "a", "b", "c"}));
  EXPECT_FALSE(app::voteTextsValid({"five!", "a", "", "c"}));
}

TEST(VotePackets, TallyCountsOneAnswerPerVoterForTheCurrentVote) {
  app::VoteTally t;
  EXPECT_FALSE(t.onAnswer("u1", "VTRTA", ""));  // not counting yet
  // The scale is the sum of the counts but never below 1: it is 1 with no answers, still 1 after
  // the first, and 3 for the counts 1, 0 and 2.
  EXPECT_EQ(t.scale(), 1);
  t.start("v2");
  EXPECT_TRUE(t.onAnswer("u1", "VTRTA", "v2"));
  EXPECT_EQ(t.scale(), 1);
  EXPECT_FALSE(t.onAnswer("u1", "VTRTB", "v2"));  // a voter cannot change the answer
  EXPECT_FALSE(t.onAnswer("u2", "VTRTD", "v2"));
  EXPECT_FALSE(t.onAnswer("u2", "VTRT", "v2"));
  EXPECT_FALSE(t.onAnswer("u2", "VTRTAA", "v2"));
  EXPECT_FALSE(t.onAnswer("u3", "VTRTC", "v1"));  // a late answer to the previous vote
  EXPECT_TRUE(t.onAnswer("u2", "VTRTC", "v2"));
  EXPECT_TRUE(t.onAnswer("u4", "VTRTC", ""));  // an answer that names no vote still counts
  EXPECT_EQ(t.counts(), (std::array<int, 3>{1, 0, 2}));
  EXPECT_EQ(t.scale(), 3);
  // Starting a vote clears the voters along with the counts, otherwise u1 could not answer again.
  t.start("v3");
  EXPECT_EQ(t.counts(), (std::array<int, 3>{0, 0, 0}));
  EXPECT_TRUE(t.onAnswer("u1", "VTRTB", "v3"));
}

TEST(VotePackets, ReceivedEventDecisions) {
  using D = app::VoteEventDecision;
  const std::string vote = "VTMGadm^;Which day?^;Fri^;Sat^;Sun";
  const std::string adminVote = "VTMGadm%AO%^;Which day?^;Fri^;Sat^;Sun";
  const std::string result = "VTMGadm^;Which day?^;Fri^;7^;Sat^;0^;Sun^;1";
  // Each input lists sender, own id, own rank and text, then for private packets the id the answer
  // is meant for and the private flag. Rank 2 is enough for an admin-only vote and rank 1 is not.
  // Votes and results count only when the packet's owner is its sender, and one's own echoed vote
  // is ignored.
  struct Case {
    const char* name;
    app::VoteEventInput in;
    D::Kind kind;
  } cases[] = {
      {"vote", {"adm", "me", 1, vote}, D::Vote},
      {"result", {"adm", "me", 1, result}, D::Result},
      {"admin-only to member", {"adm", "me", 1, adminVote}, D::Ignore},
      {"admin-only to admin", {"adm", "me", 2, adminVote}, D::Vote},
      {"owner is not the sender", {"other", "me", 2, vote}, D::Ignore},
      {"six fields", {"adm", "me", 2, vote + "^;x"}, D::Ignore},
      {"own vote echoed", {"me", "me", 2, "VTMGme^;Which day?^;Fri^;Sat^;Sun"}, D::Ignore},
      {"empty sender", {"", "me", 2, vote}, D::Ignore},
      {"ten-digit count", {"adm", "me", 1, "VTMGadm^;Q^;a^;0123456789^;b^;0^;c^;1"}, D::Ignore},
      {"negative count", {"adm", "me", 1, "VTMGadm^;Q^;a^;-1^;b^;0^;c^;1"}, D::Ignore},
      {"not a vote", {"adm", "me", 1, "HELLO"}, D::Ignore},
      {"answer to me", {"u1", "me", 1, "VTRTA", "me", true}, D::Answer},
      {"answer to someone else", {"u1", "me", 1, "VTRTA", "adm", true}, D::Ignore},
      {"private vote packet is not shown", {"adm", "me", 1, vote, "", true}, D::Ignore},
  };
  for (const Case& c : cases) {
    const D d = app::decideVoteEvent(c.in);
    EXPECT_EQ(d.kind, c.kind) << c.name;
  }
  const D r = app::decideVoteEvent({"adm", "me", 1, result});
  // The counts come from fields 3, 5 and 7, each following its option.
  EXPECT_EQ(r.counts, (std::array<int, 3>{7, 0, 1}));
  ASSERT_EQ(r.fields.size(), 8u);
  // The prefix has been cut off, leaving the bare owner id.
  EXPECT_EQ(r.fields[0], "adm");
  const D a = app::decideVoteEvent({"adm", "me", 3, adminVote});
  EXPECT_TRUE(a.adminsOnly);
  // The admin mark is removed from the id too and survives only as adminsOnly.
  EXPECT_EQ(a.fields[0], "adm");
}

}  // namespace
