// Internals shared by the client, pending-join and session implementations.
#pragma once

#include <deque>
#include <map>
#include <memory>

#include "mls/client.h"
#include "mls/session.h"
#include "mls/src/group_state.h"

namespace mls {

struct Client::Impl {
  Bytes identity;
  EcKey signatureKey;
  ClientOptions options;
};

struct PendingJoin::Impl {
  ClientOptions options;
  Bytes keyPackageMessage;
  KeyPackage keyPackage;
  EcKey initKey, leafKey, signatureKey;
};

struct Session::Impl {
  ClientOptions options;
  GroupState current;
  std::deque<GroupState> past;                                  // receive-only copies of earlier epochs, newest last
  std::map<Bytes, std::unique_ptr<GroupState>> pendingCommits;  // hash of own commit message -> next epoch
  std::map<Bytes, AuthenticatedContent> ownProposals;           // hash of own proposal message -> content
  ExternalPsks psks;
  bool encryptHandshake = true;
};

RatchetPolicy ratchetPolicy(const ClientOptions& options);
uint64_t nowSeconds(const ClientOptions& options);
Member memberOf(const LeafNode& leaf, uint32_t index);

}  // namespace mls
