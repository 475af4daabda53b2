/*
 * Builds and reads the vote texts without touching a window or the network. A vote or result is
 * VTMG, the owner's id and fields parted by a separator; an answer is VTRT and one letter.
 * Received events go through decideVoteEvent, which checks the sender and splits the text, while
 * the tally reads answers itself and counts each voter once. The minimum question length is
 * measured in UTF-8 code points, not bytes.
 */
#include "social/vote_packets.h"

#include <algorithm>

#include "base/text.h"

namespace app {

namespace {

// '^' is not among the allowed characters, so a composed text that passed the check cannot hold a
// separator.
constexpr std::string_view kSeparator = "^;";

// The composer's 169 characters.
constexpr std::u16string_view kAllowed =
    u"اأآإءبتثجحخدذرزسشصضطظعغفقكلمنهوؤيىئةـ"
    u"١٢٣٤٥٦٧٨٩٠؛،؟"
    u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 "
    u":-=~!@#$%*()_+,.|?{}`"
    u"•–…¯®«»¹²³×ñòóðõµœ©½¤§¢áÅ‘÷ºöÃÜ¡úÂ’";

// The next code point of UTF-8 text; malformed bytes give U+FFFD and advance one byte.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  // Needs i inside s. The lead byte gives the length and the following bytes add six bits each: D8
  // A7 becomes 0x18 << 6 | 0x27 = 0x627.
  const unsigned char b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) {
      // Just the lead byte is skipped, so the byte that broke the sequence is read again as a
      // possible start.
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (t & 0x3F);
  }
  i += len;
  return c;
}

size_t codePoints(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) nextCodePoint(s, i);
  return n;
}

}  // namespace

std::vector<std::string> splitVoteFields(std::string_view text) {
  std::vector<std::string> fields;
  size_t start = 0;
  // Empty pieces are kept, as the field count decides what a packet is: "a^;^;b" gives three
  // fields and an empty text gives one.
  for (;;) {
    const size_t at = text.find(kSeparator, start);
    if (at == std::string_view::npos) break;
    fields.emplace_back(text.substr(start, at - start));
    start = at + kSeparator.size();
  }
  fields.emplace_back(text.substr(start));
  return fields;
}

bool parseVoteCount(std::string_view text, int& out) {
  // Nine digits stay below the limit of a 32-bit int; out is left alone on failure.
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

bool isVoteCharAllowed(char32_t c) {
  // Without the range check the cast would cut U+10041 down to 0x41 and accept it as 'A'.
  if (c == 0 || c > 0xFFFF) return false;
  return kAllowed.find(static_cast<char16_t>(c)) != std::u16string_view::npos;
}

std::string firstDisallowedVoteChar(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = nextCodePoint(utf8, i);
    if (!isVoteCharAllowed(c)) {
      std::string out;
      appendUtf8(out, c);
      return out;
    }
  }
  return {};
}

bool voteTextsValid(const VoteTexts& t) {
  return codePoints(t.question) >= kVoteQuestionMin && !t.option1.empty() && !t.option2.empty() && !t.option3.empty();
}

std::string votePacket(std::string_view ownerId, bool adminsOnly, const VoteTexts& t) {
  std::string p = "VTMG";
  p.append(ownerId);
  if (adminsOnly) p += "%AO%";
  for (const std::string* f : {&t.question, &t.option1, &t.option2, &t.option3}) p.append(kSeparator).append(*f);
  return p;
}

std::string resultPacket(std::string_view ownerId, const VoteTexts& t, const std::array<int, 3>& counts) {
  std::string p = "VTMG";
  p.append(ownerId).append(kSeparator).append(t.question);
  const std::string* options[] = {&t.option1, &t.option2, &t.option3};
  for (int i = 0; i < 3; ++i)
    p.append(kSeparator).append(*options[i]).append(kSeparator).append(std::to_string(counts[i]));
  return p;
}

std::string answerPacket(int option) {
  if (option < 0 || option > 2) return {};
  return std::string("VTRT") + char('A' + option);
}

int parseAnswerPacket(std::string_view text) {
  if (text.size() != 5 || text.substr(0, 4) != "VTRT") return -1;
  const char c = text[4];
  return c >= 'A' && c <= 'C' ? c - 'A' : -1;
}

void VoteTally::start(std::string voteId) {
  counting_ = true;
  voteId_ = std::move(voteId);
  voters_.clear();
  counts_ = {0, 0, 0};
}

bool VoteTally::onAnswer(const std::string& voterId, std::string_view packet, std::string_view voteId) {
  if (!counting_ || voterId.empty()) return false;
  // An answer that names another vote (a late answer to an earlier one) is not counted.
  if (!voteId.empty() && !voteId_.empty() && voteId != voteId_) return false;
  const int option = parseAnswerPacket(packet);
  // The voter is recorded only when the answer counts, so a malformed packet does not use up the
  // vote.
  if (option < 0 || voters_.count(voterId)) return false;
  voters_.insert(voterId);
  ++counts_[static_cast<size_t>(option)];
  return true;
}

int VoteTally::scale() const {
  const int total = counts_[0] + counts_[1] + counts_[2];
  return total >= 2 ? total : 1;
}

VoteEventDecision decideVoteEvent(const VoteEventInput& in) {
  VoteEventDecision d;
  if (in.senderId.empty()) return d;
  if (in.isPrivate || !in.toUserId.empty()) {
    // An event addressed to one user can only be an answer to the own vote; its text is checked
    // later by the tally.
    if (in.toUserId == in.ownId && !in.ownId.empty()) d.kind = VoteEventDecision::Answer;
    return d;
  }
  if (in.senderId == in.ownId || in.text.rfind("VTMG", 0) != 0) return d;
  std::vector<std::string> fields = splitVoteFields(std::string_view(in.text).substr(4));
  if (fields.size() != 5 && fields.size() != 8) return d;
  std::string& owner = fields[0];
  constexpr std::string_view kAdmins = "%AO%";
  if (owner.size() >= kAdmins.size() && owner.compare(owner.size() - kAdmins.size(), kAdmins.size(), kAdmins) == 0) {
    owner.resize(owner.size() - kAdmins.size());
    d.adminsOnly = true;
  }
  // A vote must name its sender as owner, compared after the admins mark is cut off.
  if (owner != in.senderId) return d;
  if (d.adminsOnly && in.ownRank <= 1) return d;
  if (fields.size() == 8) {
    // The counts are fields 3, 5 and 7. A bad one leaves kind at Ignore with some counts perhaps
    // already filled, so kind has to be read first.
    for (int i = 0; i < 3; ++i)
      if (!parseVoteCount(fields[size_t(3 + 2 * i)], d.counts[size_t(i)])) return d;
    d.kind = VoteEventDecision::Result;
  } else {
    d.kind = VoteEventDecision::Vote;
  }
  d.fields = std::move(fields);
  return d;
}

}  // namespace app
