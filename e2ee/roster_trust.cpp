// The check that makes an MLS roster usable: MLS proves each member holds the key in its leaf; the
// pins and expected members prove the key belongs to the person the program expects.
#include <set>
#include <string>

#include "e2ee/e2ee_engine.h"

namespace ivra::e2ee {

bool E2eeEngine::rosterTrusted(const mls::Session& session, const std::string& id) const {
  std::set<std::string> seen;
  for (const mls::Member& member : session.roster()) {
    if (member.credentialType != mls::kCredentialBasic) return false;
    std::string identity(member.identity.begin(), member.identity.end());
    auto pinned = mPins.find(identity);
    if (pinned == mPins.end() || pinned->second != member.signatureKey) return false;
    if (!seen.insert(std::move(identity)).second) return false;
  }
  auto expected = mExpectedMembers.find(id);
  return expected != mExpectedMembers.end() && expected->second == seen;
}

}  // namespace ivra::e2ee
