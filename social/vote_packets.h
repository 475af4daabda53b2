// Room votes: the packet texts ("VTMG" votes and results, "VTRT" answers) built and parsed, the
// characters a composed vote may hold, the owner's tally (one answer per voter, for the vote it
// names) and the decision what a received vote event does. Portable.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr size_t kVoteQuestionMax = 200;
inline constexpr size_t kVoteOptionMax = 50;
inline constexpr size_t kVoteQuestionMin = 5;

// Pieces between "^;" separators, left to right; the text after the last one is a field too.
std::vector<std::string> splitVoteFields(std::string_view text);

// 1 to 9 decimal digits.
bool parseVoteCount(std::string_view text, int& out);

// Whether a composer may send the code point.
bool isVoteCharAllowed(char32_t c);
// The first code point of UTF-8 text that is not allowed (as UTF-8), or empty when all are.
std::string firstDisallowedVoteChar(std::string_view utf8);

struct VoteTexts {
  std::string question, option1, option2, option3;  // UTF-8
};

// At least 5 code points of question and no empty option.
bool voteTextsValid(const VoteTexts& t);

std::string votePacket(std::string_view ownerId, bool adminsOnly, const VoteTexts& t);
std::string resultPacket(std::string_view ownerId, const VoteTexts& t, const std::array<int, 3>& counts);
// "VTRT" + "A", "B" or "C"; empty for an index outside 0..2.
std::string answerPacket(int option);
// The option index of an answer packet (exactly "VTRTA", "VTRTB" or "VTRTC"), else -1.
int parseAnswerPacket(std::string_view text);

// The owner's count of answers to its current vote.
class VoteTally {
 public:
  // Starts counting for the vote the server confirmed with voteId (empty when it gave none).
  void start(std::string voteId);
  // Counts one answer: only while counting, a valid packet, a voter not yet counted and, when the
  // answer names a vote, the current one. True when counted.
  bool onAnswer(const std::string& voterId, std::string_view packet, std::string_view voteId);
  bool counting() const { return counting_; }
  const std::array<int, 3>& counts() const { return counts_; }
  // The bars' maximum: the total when at least 2, else 1.
  int scale() const;
  const std::string& voteId() const { return voteId_; }

 private:
  bool counting_ = false;
  std::string voteId_;
  std::set<std::string> voters_;
  std::array<int, 3> counts_{0, 0, 0};
};

// What a received "vote" event does.
struct VoteEventDecision {
  enum Kind { Ignore, Answer, Vote, Result };
  Kind kind = Ignore;
  std::vector<std::string> fields;  // Vote: 5, Result: 8 (owner without "%AO%")
  std::array<int, 3> counts{0, 0, 0};
  bool adminsOnly = false;
};

struct VoteEventInput {
  std::string senderId;
  std::string ownId;
  int ownRank = 0;
  std::string text;
  std::string toUserId;
  bool isPrivate = false;
};

VoteEventDecision decideVoteEvent(const VoteEventInput& in);

}  // namespace app
