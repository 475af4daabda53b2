/*
 * Builds the signed leaf nodes and key packages of a client and turns them into sessions, either
 * by creating a group or by completing a join. A client's identity, signature key and options sit
 * in one shared constant object, from which each new session or pending join takes its own copy of
 * what it needs. A pending join keeps its private keys beside the encoded key package until a
 * Welcome arrives, and it can be stored and read back in between. Key packages from others are
 * decoded and checked against the clock here.
 */
#include <chrono>

#include "mls/src/leaf_validation.h"
#include "mls/src/session_impl.h"

namespace mls {

RatchetPolicy ratchetPolicy(const ClientOptions& options) {
  RatchetPolicy p;
  p.maxForward = options.maxForwardGenerations;
  p.maxRetained = options.maxRetainedKeys;
  return p;
}

uint64_t nowSeconds(const ClientOptions& options) {
  // An unset std::function tests false, which selects the system clock; a caller that sets one
  // controls each lifetime made or checked here.
  if (options.clock) return options.clock();
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return uint64_t(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

Member memberOf(const LeafNode& leaf, uint32_t index) {
  Member m;
  m.leafIndex = index;
  m.credentialType = leaf.credential.type;
  if (leaf.credential.type == credential_type::kBasic) m.identity = leaf.credential.identity;
  m.signatureKey = leaf.signatureKey;
  m.encryptionKey = leaf.encryptionKey;
  return m;
}

namespace {

constexpr uint64_t kClockSkew = 3600;
constexpr size_t kMaxIdentity = 4096;

// Serves both the first leaf of a new group and the leaf inside a key package. The signature is
// made last because it covers the fields set above it.
LeafNode makeLeafNode(const Client::Impl& c, const EcKey& leafKey) {
  LeafNode leaf;
  leaf.encryptionKey = leafKey.publicKey();
  leaf.signatureKey = c.signatureKey.publicKey();
  leaf.credential.type = credential_type::kBasic;
  leaf.credential.identity = c.identity;
  leaf.capabilities = ownCapabilities();
  leaf.source = LeafNodeSource::KeyPackage;
  uint64_t now = nowSeconds(c.options);
  // Starting an hour early lets a member whose clock runs behind accept the package: at now =
  // 10000 it is valid from 6400. The comparison keeps the unsigned subtraction from wrapping, so
  // now = 1000 gives 0.
  leaf.lifetime.notBefore = now > kClockSkew ? now - kClockSkew : 0;
  leaf.lifetime.notAfter = now + c.options.keyPackageLifetime;
  // A leaf with the KeyPackage source is not bound to a group, hence the empty group id and index
  // 0.
  leaf.signature = signWithLabel(c.signatureKey, "LeafNodeTBS", leafNodeTbs(leaf, {}, 0));
  return leaf;
}

// Every client is made through here, so the identity limits hold for new and stored keys alike.
// The result is handed out as const, which lets copies of a Client share it.
std::shared_ptr<const Client::Impl> makeClient(BytesView identity, EcKey key, ClientOptions options) {
  if (identity.empty() || identity.size() > kMaxIdentity) throw StateError("identity must be 1 to 4096 bytes");
  auto impl = std::make_shared<Client::Impl>();
  impl->identity.assign(identity.begin(), identity.end());
  impl->signatureKey = std::move(key);
  impl->options = std::move(options);
  return impl;
}

}  // namespace

Client Client::create(BytesView identity, ClientOptions options) {
  return Client(makeClient(identity, EcKey::generate(), std::move(options)));
}

Client Client::fromSignatureKey(BytesView identity, const SecretBytes& key, ClientOptions options) {
  return Client(makeClient(identity, EcKey::fromPrivate(key), std::move(options)));
}

const Bytes& Client::identity() const { return mImpl->identity; }
const Bytes& Client::signaturePublicKey() const { return mImpl->signatureKey.publicKey(); }
SecretBytes Client::signaturePrivateKey() const { return mImpl->signatureKey.privateScalar(); }
const ClientOptions& Client::options() const { return mImpl->options; }

Session Client::beginSession(BytesView groupId) const {
  EcKey leafKey = EcKey::generate();
  // The leaf has to be built before leafKey is moved into the group state below, since it needs
  // the public half.
  LeafNode leaf = makeLeafNode(*mImpl, leafKey);
  auto impl = std::make_unique<Session::Impl>();
  impl->options = mImpl->options;
  impl->current =
      GroupState::create(groupId, leaf, std::move(leafKey), mImpl->signatureKey, {}, ratchetPolicy(mImpl->options));
  return Session(std::move(impl));
}

PendingJoin Client::startJoin() const {
  auto impl = std::make_unique<PendingJoin::Impl>();
  impl->options = mImpl->options;
  // The init key and the leaf key are separate pairs: the first serves to open the Welcome, the
  // second becomes the member's encryption key in the tree.
  impl->initKey = EcKey::generate();
  impl->leafKey = EcKey::generate();
  impl->signatureKey = mImpl->signatureKey;
  KeyPackage& kp = impl->keyPackage;
  kp.initKey = impl->initKey.publicKey();
  kp.leafNode = makeLeafNode(*mImpl, impl->leafKey);
  // Signed after the leaf node is complete, because this signature covers the leaf together with
  // its own signature. The message body below is a copy, so it must be filled after this line.
  kp.signature = signWithLabel(mImpl->signatureKey, "KeyPackageTBS", keyPackageTbs(kp));
  MlsMessage m;
  m.body = kp;
  impl->keyPackageMessage = encodeObject(m);
  return PendingJoin(std::move(impl));
}

namespace {
// The key package of a key-package message whose version matches the message's.
KeyPackage decodeKeyPackageMessage(BytesView message) {
  auto m = decodeObject<MlsMessage>(message);
  auto* kp = std::get_if<KeyPackage>(&m.body);
  if (!kp) throw DecodeError("not a key package message");
  if (kp->version != m.version) throw ProtocolError("key package version differs from its message");
  return std::move(*kp);
}

void checkLifetime(const KeyPackage& kp, const ClientOptions& options) {
  uint64_t now = nowSeconds(options);
  // Both ends are inclusive: a package is still accepted in the very second of notAfter.
  if (now < kp.leafNode.lifetime.notBefore || now > kp.leafNode.lifetime.notAfter)
    throw ProtocolError("key package is outside its lifetime");
}

// Decodes, then checks the rules and signatures, then the clock, so a forged package is refused
// before its lifetime is looked at. The two null arguments are there because no group is involved.
KeyPackage checkedKeyPackage(BytesView message, const ClientOptions& options) {
  KeyPackage kp = decodeKeyPackageMessage(message);
  validateKeyPackage(kp, nullptr, nullptr);
  checkLifetime(kp, options);
  return kp;
}
}  // namespace

KeyPackageInfo Client::inspectKeyPackage(BytesView message) const {
  KeyPackage kp = checkedKeyPackage(message, mImpl->options);
  KeyPackageInfo info;
  // The index 0 is only a filler, as the package has no place in a tree yet; it is not copied into
  // the result.
  Member m = memberOf(kp.leafNode, 0);
  info.credentialType = m.credentialType;
  info.identity = m.identity;
  info.signatureKey = m.signatureKey;
  info.encryptionKey = m.encryptionKey;
  info.initKey = kp.initKey;
  info.notBefore = kp.leafNode.lifetime.notBefore;
  info.notAfter = kp.leafNode.lifetime.notAfter;
  // The reference is computed over the bare key package, not over the MLSMessage that wrapped it.
  info.reference = makeKeyPackageRef(encodeObject(kp));
  return info;
}

// For the session: the key package of an Add, decoded and inside its lifetime; the group state
// makes the remaining checks against the group.
KeyPackage keyPackageForAdd(BytesView message, const ClientOptions& options) {
  KeyPackage kp = decodeKeyPackageMessage(message);
  checkLifetime(kp, options);
  return kp;
}

PendingJoin::PendingJoin(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
PendingJoin::PendingJoin(PendingJoin&&) noexcept = default;
PendingJoin& PendingJoin::operator=(PendingJoin&&) noexcept = default;
PendingJoin::~PendingJoin() = default;

const Bytes& PendingJoin::keyPackage() const { return mImpl->keyPackageMessage; }

// Works on a const pending join and builds a separate session, so a throw at any step leaves the
// keys in place for another try. Without a separate tree, join() gets a null pointer and must find
// the tree in the Welcome.
Session PendingJoin::complete(BytesView welcomeMessage, std::optional<BytesView> ratchetTree) const {
  auto m = decodeObject<MlsMessage>(welcomeMessage);
  const auto* welcome = std::get_if<Welcome>(&m.body);
  if (!welcome) throw DecodeError("not a welcome message");
  std::optional<NodeList> tree;
  if (ratchetTree) tree = decodeObject<NodeList>(*ratchetTree);
  auto impl = std::make_unique<Session::Impl>();
  impl->options = mImpl->options;
  impl->current = GroupState::join(*welcome, mImpl->keyPackage, mImpl->initKey, mImpl->leafKey, mImpl->signatureKey,
                                   tree ? &*tree : nullptr, impl->psks, ratchetPolicy(mImpl->options));
  return Session(std::move(impl));
}

namespace {
constexpr uint32_t kPendingJoinMagic = 0x4d4c504a;  // "MLPJ"
}

// The order of the fields is the storage format, and deserialize() reads them back in the same
// order. The options are not stored, so the caller has to supply them again.
SecretBytes PendingJoin::serialize() const {
  Writer w;
  w.u32(kPendingJoinMagic);
  w.opaque(mImpl->keyPackageMessage);
  w.opaque(mImpl->initKey.privateScalar());
  w.opaque(mImpl->leafKey.privateScalar());
  w.opaque(mImpl->signatureKey.privateScalar());
  // The writer's buffer is taken over rather than copied, so the private scalars get wiped along
  // with the result.
  return SecretBytes::adopt(w.take());
}

PendingJoin PendingJoin::deserialize(BytesView data, ClientOptions options) {
  Reader r(data);
  if (r.u32() != kPendingJoinMagic) throw DecodeError("not a stored pending join");
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->keyPackageMessage = r.opaque();
  impl->initKey = EcKey::fromPrivate(r.secret());
  impl->leafKey = EcKey::fromPrivate(r.secret());
  impl->signatureKey = EcKey::fromPrivate(r.secret());
  r.finish();
  auto m = decodeObject<MlsMessage>(impl->keyPackageMessage);
  const auto* kp = std::get_if<KeyPackage>(&m.body);
  // Each public key is derived again from its stored private key and compared with the key
  // package; a mixed-up record fails here instead of later, when a Welcome would not open. The
  // null test comes first because the others read through kp.
  if (!kp || kp->initKey != impl->initKey.publicKey() || kp->leafNode.encryptionKey != impl->leafKey.publicKey() ||
      kp->leafNode.signatureKey != impl->signatureKey.publicKey())
    throw DecodeError("stored pending join is inconsistent");
  impl->keyPackage = *kp;
  return PendingJoin(std::move(impl));
}

}  // namespace mls
