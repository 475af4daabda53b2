// A local MLS client: one identity (basic credential) with its P-256 signature key. It makes key
// packages, starts groups and joins them from Welcome messages.
#pragma once

#include <memory>
#include <optional>

#include "mls/bytes.h"
#include "mls/errors.h"
#include "mls/types.h"

namespace mls {

class Session;
class PendingJoin;

class Client {
 public:
  // A client with a fresh signature key.
  static Client create(BytesView identity, ClientOptions options = {});
  // A client with a stored signature key (32-byte private scalar).
  static Client fromSignatureKey(BytesView identity, const SecretBytes& signaturePrivateKey,
                                 ClientOptions options = {});

  const Bytes& identity() const;
  // 65-byte uncompressed P-256 point.
  const Bytes& signaturePublicKey() const;
  SecretBytes signaturePrivateKey() const;
  const ClientOptions& options() const;

  // A new group with this client as its only member, at epoch 0.
  Session beginSession(BytesView groupId) const;
  // A fresh key package and the private keys that go with it.
  PendingJoin startJoin() const;
  // Decodes a key package message and checks its signatures, rules and lifetime.
  KeyPackageInfo inspectKeyPackage(BytesView keyPackageMessage) const;

  struct Impl;

 private:
  explicit Client(std::shared_ptr<const Impl> impl) : mImpl(std::move(impl)) {}
  std::shared_ptr<const Impl> mImpl;
  friend class PendingJoin;
};

// A join in progress: the key package handed to the group and its private keys.
class PendingJoin {
 public:
  PendingJoin(PendingJoin&&) noexcept;
  PendingJoin& operator=(PendingJoin&&) noexcept;
  ~PendingJoin();

  // MLSMessage(KeyPackage) bytes to give to the member who adds this client.
  const Bytes& keyPackage() const;
  // Joins from a Welcome. ratchetTree is needed only when the Welcome's group info carries no
  // ratchet_tree extension. The pending join stays usable when this fails.
  Session complete(BytesView welcome, std::optional<BytesView> ratchetTree = std::nullopt) const;

  // All private keys of the join, for storage by the caller.
  SecretBytes serialize() const;
  static PendingJoin deserialize(BytesView data, ClientOptions options = {});

  struct Impl;

 private:
  explicit PendingJoin(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> mImpl;
  friend class Client;
};

}  // namespace mls
