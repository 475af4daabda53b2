// Helpers for the MLS tests: a small group of members that pass every message to each other.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mls/mls.h"
#include "mls/src/crypto/p256.h"
#include "mls/src/leaf_validation.h"
#include "mls/src/suite.h"

namespace mls::testing {

inline Bytes text(const std::string& s) { return toBytes(s); }

// A key package with its private keys, for tests that drive the group state directly.
struct TestKeyPackage {
  KeyPackage keyPackage;
  crypto::EcKey initKey, leafKey, signatureKey;
};

inline TestKeyPackage makeKeyPackage(const std::string& identity,
                                     const Capabilities& capabilities = ownCapabilities()) {
  TestKeyPackage t;
  t.initKey = crypto::EcKey::generate();
  t.leafKey = crypto::EcKey::generate();
  t.signatureKey = crypto::EcKey::generate();
  LeafNode& leaf = t.keyPackage.leafNode;
  leaf.encryptionKey = t.leafKey.publicKey();
  leaf.signatureKey = t.signatureKey.publicKey();
  leaf.credential.identity = text(identity);
  leaf.capabilities = capabilities;
  leaf.lifetime = {0, UINT64_MAX};
  leaf.signature = signWithLabel(t.signatureKey, "LeafNodeTBS", leafNodeTbs(leaf, {}, 0));
  t.keyPackage.initKey = t.initKey.publicKey();
  t.keyPackage.signature = signWithLabel(t.signatureKey, "KeyPackageTBS", keyPackageTbs(t.keyPackage));
  return t;
}

// Members keyed by name; the first one creates the group.
class Group {
 public:
  explicit Group(const std::string& creator, ClientOptions options = {}) : mOptions(options) {
    mClients.emplace(creator, Client::create(text(creator), options));
    mSessions.emplace(creator, mClients.at(creator).beginSession(text("group-" + creator)));
    mOrder.push_back(creator);
  }

  Session& operator[](const std::string& name) { return mSessions.at(name); }
  const std::vector<std::string>& names() const { return mOrder; }

  // `by` adds the new members in one commit (by proposals it handles first); everybody handles the
  // commit, the new ones join from the Welcome.
  void add(const std::string& by, const std::vector<std::string>& newcomers, bool forcePath = true) {
    std::map<std::string, PendingJoin> joins;
    CommitOptions opts;
    opts.forcePath = forcePath;
    for (const auto& n : newcomers) {
      mClients.emplace(n, Client::create(text(n), mOptions));
      joins.emplace(n, mClients.at(n).startJoin());
      opts.add.push_back(joins.at(n).keyPackage());
    }
    CommitOutput out = mSessions.at(by).commit(opts);
    deliver(out.commit);
    ASSERT_TRUE(out.welcome.has_value());
    for (const auto& n : newcomers) {
      mSessions.emplace(n, joins.at(n).complete(*out.welcome));
      mOrder.push_back(n);
    }
  }

  // Hands a handshake message to every current member (its sender included).
  void deliver(const Bytes& message, const std::string& except = "") {
    for (const auto& n : mOrder)
      if (n != except) mSessions.at(n).handle(message);
  }

  void remove(const std::string& name) { mOrder.erase(std::find(mOrder.begin(), mOrder.end(), name)); }

  // Every member agrees on epoch, authenticator, exporter and roster.
  void expectInSync() {
    const Session& first = mSessions.at(mOrder.front());
    auto auth = first.epochAuthenticator();
    auto exported = first.exportSecret("test", text("ctx"), 32);
    auto roster = first.roster();
    for (const auto& n : mOrder) {
      const Session& s = mSessions.at(n);
      EXPECT_EQ(s.epoch(), first.epoch()) << n;
      EXPECT_TRUE(s.epochAuthenticator() == auth) << n;
      EXPECT_TRUE(s.exportSecret("test", text("ctx"), 32) == exported) << n;
      auto r = s.roster();
      ASSERT_EQ(r.size(), roster.size()) << n;
      for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].leafIndex, roster[i].leafIndex);
        EXPECT_EQ(r[i].identity, roster[i].identity);
        EXPECT_EQ(r[i].signatureKey, roster[i].signatureKey);
      }
    }
  }

  Client& client(const std::string& name) { return mClients.at(name); }

 private:
  ClientOptions mOptions;
  std::map<std::string, Client> mClients;
  std::map<std::string, Session> mSessions;
  std::vector<std::string> mOrder;
};

}  // namespace mls::testing
