// The check that makes an MLS roster usable: MLS proves each member holds the key in its leaf; the
// pins and expected members prove the key belongs to the person the program expects.
#include <optional>
#include <set>
#include <string>

#include "e2ee/e2ee_engine.h"

namespace ivra::e2ee {

namespace {

std::string identityOf(const mls::Member& member) {
  return std::string(member.identity.begin(), member.identity.end());
}

}  // namespace

bool E2eeEngine::rosterCovers(const mls::Session& session, const std::string& id, const mls::HeldProposal& held) const {
  auto expected = mExpectedMembers.find(id);
  auto trusted = [&](const mls::Member& member) {
    if (member.credentialType != mls::kCredentialBasic || expected == mExpectedMembers.end()) return false;
    const std::string identity = identityOf(member);
    auto pinned = mPins.find(identity);
    return expected->second.count(identity) && pinned != mPins.end() && pinned->second == member.signatureKey;
  };
  switch (held.kind) {
    case mls::HeldProposal::Kind::Add:
    case mls::HeldProposal::Kind::Update: return held.leaf && trusted(*held.leaf);
    case mls::HeldProposal::Kind::Remove: {
      const std::optional<mls::Member> leaving = session.member(held.removed);
      return !leaving || !trusted(*leaving);
    }
    case mls::HeldProposal::Kind::Other: return true;
  }
  return true;
}

bool E2eeEngine::rosterTrusted(const mls::Session& session, const std::string& id) const {
  std::set<std::string> seen;
  for (const mls::Member& member : session.roster()) {
    if (member.credentialType != mls::kCredentialBasic) return false;
    std::string identity = identityOf(member);
    auto pinned = mPins.find(identity);
    if (pinned == mPins.end() || pinned->second != member.signatureKey) return false;
    if (!seen.insert(std::move(identity)).second) return false;
  }
  auto expected = mExpectedMembers.find(id);
  return expected != mExpectedMembers.end() && expected->second == seen;
}

}  // namespace ivra::e2ee
