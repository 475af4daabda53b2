/*
 * Offers a member's view of a group on top of the group state held in mImpl, turning calls into
 * encoded messages and received bytes into state changes. Commits and proposals made here take
 * effect when their own bytes come back through handle(), which recognises them by SHA-256 digest.
 * Moving to a new epoch keeps a receive-only copy of the old state, so that late application
 * messages can still be opened by unprotect(). Once the member has been removed, the sending calls
 * throw, while reading messages of held epochs still works.
 */
#include <algorithm>

#include "mls/src/crypto/hash.h"
#include "mls/src/session_impl.h"

namespace mls {

KeyPackage keyPackageForAdd(BytesView message, const ClientOptions& options);

namespace {

MlsMessage decodeMessage(BytesView bytes) {
  auto m = decodeObject<MlsMessage>(bytes);
  if (m.wireFormat() != WireFormat::PublicMessage && m.wireFormat() != WireFormat::PrivateMessage)
    throw DecodeError("not a group message");
  return m;
}

}  // namespace

Session::Session(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;
Session::~Session() = default;

void Session::setEncryptHandshake(bool encrypt) { mImpl->encryptHandshake = encrypt; }

const Bytes& Session::groupId() const { return mImpl->current.groupId(); }
uint64_t Session::epoch() const { return mImpl->current.epoch(); }
uint32_t Session::ownIndex() const { return mImpl->current.ownLeaf(); }
bool Session::active() const { return mImpl->current.active(); }
SecretBytes Session::epochAuthenticator() const { return mImpl->current.epochAuthenticator(); }

std::vector<Member> Session::roster() const {
  std::vector<Member> out;
  const RatchetTree& tree = mImpl->current.tree();
  for (uint32_t i : tree.occupiedLeaves()) out.push_back(memberOf(*tree.leaf(i), i));
  return out;
}

std::optional<Member> Session::member(uint32_t leafIndex) const {
  const LeafNode* leaf = mImpl->current.tree().leaf(leafIndex);
  if (!leaf) return std::nullopt;
  return memberOf(*leaf, leafIndex);
}

SecretBytes Session::exportSecret(std::string_view label, BytesView context, size_t length) const {
  if (!active()) throw StateError("this member is no longer in the group");
  return mImpl->current.exportSecret(label, context, length);
}

Bytes Session::groupInfo(bool withRatchetTree) const {
  if (!active()) throw StateError("this member is no longer in the group");
  MlsMessage m;
  m.body = mImpl->current.makeGroupInfo(withRatchetTree);
  return encodeObject(m);
}

Bytes Session::ratchetTree() const { return encodeObject(mImpl->current.tree().toNodes()); }

namespace {
Bytes sendProposal(Session::Impl& s, Proposal p) {
  WireFormat wf = s.encryptHandshake ? WireFormat::PrivateMessage : WireFormat::PublicMessage;
  AuthenticatedContent ac = s.current.frame(std::move(p), wf);
  Bytes bytes = encodeObject(s.current.protect(ac, s.options.paddingBlock));
  s.ownProposals[crypto::sha256(bytes)] = std::move(ac);
  return bytes;
}
}  // namespace

Bytes Session::proposeAdd(BytesView keyPackageMessage) {
  if (!active()) throw StateError("this member is no longer in the group");
  Proposal p;
  p.body = AddProposal{keyPackageForAdd(keyPackageMessage, mImpl->options)};
  mImpl->current.checkOwnProposal(p);
  return sendProposal(*mImpl, std::move(p));
}

Bytes Session::proposeRemove(uint32_t leafIndex) {
  if (!active()) throw StateError("this member is no longer in the group");
  if (leafIndex == ownIndex()) throw StateError("a member cannot propose its own removal");
  if (!mImpl->current.tree().leafOccupied(leafIndex)) throw StateError("no member at that leaf");
  Proposal p;
  p.body = RemoveProposal{leafIndex};
  return sendProposal(*mImpl, std::move(p));
}

std::vector<HeldProposal> Session::heldProposals() const {
  std::vector<HeldProposal> out;
  for (const CachedProposal& c : mImpl->current.proposals()) {
    HeldProposal h;
    h.ref = c.ref;
    h.sender = c.sender;
    if (const auto* add = std::get_if<AddProposal>(&c.proposal.body)) {
      h.kind = HeldProposal::Kind::Add;
      h.leaf = memberOf(add->keyPackage.leafNode, 0);
    } else if (const auto* up = std::get_if<UpdateProposal>(&c.proposal.body)) {
      h.kind = HeldProposal::Kind::Update;
      h.leaf = memberOf(up->leafNode, c.sender);
    } else if (const auto* rm = std::get_if<RemoveProposal>(&c.proposal.body)) {
      h.kind = HeldProposal::Kind::Remove;
      h.removed = rm->removed;
    }
    out.push_back(std::move(h));
  }
  return out;
}

CommitOutput Session::commit(const CommitOptions& options) {
  if (!active()) throw StateError("this member is no longer in the group");
  CommitRequest req;
  for (const auto& kp : options.add) {
    Proposal p;
    p.body = AddProposal{keyPackageForAdd(kp, mImpl->options)};
    req.byValue.push_back(std::move(p));
  }
  for (uint32_t leaf : options.remove) {
    if (leaf == ownIndex()) throw StateError("a member cannot remove itself");
    Proposal p;
    p.body = RemoveProposal{leaf};
    req.byValue.push_back(std::move(p));
  }
  req.includeCached = options.includeHeldProposals;
  req.leaveOut = options.leaveOut;
  req.path = options.forcePath ? PathPolicy::Always : PathPolicy::WhenRequired;
  req.wireFormat = mImpl->encryptHandshake ? WireFormat::PrivateMessage : WireFormat::PublicMessage;
  req.paddingBlock = mImpl->options.paddingBlock;
  CommitResult result = mImpl->current.commit(req, mImpl->psks);
  CommitOutput out;
  out.commit = encodeObject(result.message);
  if (result.welcome) {
    MlsMessage w;
    w.body = std::move(*result.welcome);
    out.welcome = encodeObject(w);
  }
  mImpl->pendingCommits[crypto::sha256(out.commit)] = std::move(result.next);
  return out;
}

namespace {
void advanceTo(Session::Impl& s, GroupState next) {
  s.past.push_back(s.current.receiveOnlyCopy());
  while (s.past.size() > s.options.pastEpochs) s.past.pop_front();
  s.current = std::move(next);
  s.pendingCommits.clear();
  s.ownProposals.clear();
}
}  // namespace

HandleResult Session::handle(BytesView bytes) {
  if (!active()) throw StateError("this member is no longer in the group");
  Bytes digest = crypto::sha256(bytes);
  HandleResult result;
  if (auto it = mImpl->pendingCommits.find(digest); it != mImpl->pendingCommits.end()) {
    GroupState next = std::move(*it->second);
    advanceTo(*mImpl, std::move(next));
    result.advanced = true;
    return result;
  }
  if (auto it = mImpl->ownProposals.find(digest); it != mImpl->ownProposals.end()) {
    mImpl->current.cacheProposal(it->second);
    return result;
  }
  std::optional<GroupState> next = mImpl->current.receiveHandshake(decodeMessage(bytes), mImpl->psks);
  if (!next) return result;  // a proposal, now held
  result.advanced = true;
  result.removed = !next->active();
  if (result.removed) {
    // What remains is a receive-only copy of the last epoch this member was in.
    mImpl->current = std::move(*next);
    mImpl->pendingCommits.clear();
    mImpl->ownProposals.clear();
  } else {
    advanceTo(*mImpl, std::move(*next));
  }
  return result;
}

Bytes Session::protect(BytesView plaintext, BytesView authenticatedData) {
  if (!active()) throw StateError("this member is no longer in the group");
  MlsMessage m = mImpl->current.protectApplication(plaintext, authenticatedData, mImpl->options.paddingBlock);
  return encodeObject(m);
}

ReceivedMessage Session::unprotect(BytesView bytes, const MessageCheck& accept) {
  MlsMessage m = decodeMessage(bytes);
  const auto* pm = std::get_if<PrivateMessage>(&m.body);
  if (!pm || pm->contentType != ContentType::Application)
    throw ProtocolError("application data must come in a private message");
  GroupState* state = nullptr;
  if (mImpl->current.active() && pm->epoch == mImpl->current.epoch()) {
    state = &mImpl->current;
  } else {
    for (auto& p : mImpl->past)
      if (p.epoch() == pm->epoch) state = &p;
    if (!state && pm->epoch == mImpl->current.epoch()) state = &mImpl->current;
  }
  if (!state) throw ProtocolError("message of an epoch this member does not hold");
  ReceivedMessage out;
  state->unprotect(m, [&](AuthenticatedContent& ac) {
    out.plaintext = std::move(std::get<SecretBytes>(ac.content.body));
    out.sender = memberOf(*state->tree().leaf(ac.content.sender.index), ac.content.sender.index);
    out.epoch = ac.content.epoch;
    out.authenticatedData = std::move(ac.content.authenticatedData);
    if (accept) accept(out);
  });
  return out;
}

void Session::discardEarlierEpochs() {
  mImpl->past.clear();
  mImpl->pendingCommits.clear();
}

void Session::addExternalPsk(BytesView pskId, const SecretBytes& psk) {
  if (pskId.empty()) throw StateError("psk id must not be empty");
  mImpl->psks[Bytes(pskId.begin(), pskId.end())] = psk;
}

namespace {
constexpr uint32_t kSessionMagic = 0x4d4c5353;  // "MLSS"
constexpr uint8_t kSessionVersion = 1;
}  // namespace

SecretBytes Session::serialize() const {
  Writer w;
  w.u32(kSessionMagic);
  w.u8(kSessionVersion);
  w.u8(mImpl->encryptHandshake ? 1 : 0);
  mImpl->current.encode(w);
  w.u32(uint32_t(mImpl->past.size()));
  for (const auto& p : mImpl->past) p.encode(w);
  w.u32(uint32_t(mImpl->pendingCommits.size()));
  for (const auto& [digest, state] : mImpl->pendingCommits) {
    w.opaque(digest);
    state->encode(w);
  }
  w.u32(uint32_t(mImpl->ownProposals.size()));
  for (const auto& [digest, ac] : mImpl->ownProposals) {
    w.opaque(digest);
    mls::encode(w, ac);
  }
  w.u32(uint32_t(mImpl->psks.size()));
  for (const auto& [id, psk] : mImpl->psks) {
    w.opaque(id);
    w.opaque(psk);
  }
  return SecretBytes::adopt(w.take());
}

Session Session::deserialize(BytesView data, ClientOptions options) {
  Reader r(data);
  if (r.u32() != kSessionMagic || r.u8() != kSessionVersion) throw DecodeError("not a stored session");
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->encryptHandshake = r.present();
  impl->current = GroupState::decode(r);
  uint32_t past = r.u32();
  for (uint32_t i = 0; i < past; ++i) impl->past.push_back(GroupState::decode(r));
  uint32_t pending = r.u32();
  for (uint32_t i = 0; i < pending; ++i) {
    Bytes digest = r.opaque();
    impl->pendingCommits[digest] = std::make_unique<GroupState>(GroupState::decode(r));
  }
  uint32_t proposals = r.u32();
  for (uint32_t i = 0; i < proposals; ++i) {
    Bytes digest = r.opaque();
    AuthenticatedContent ac;
    mls::decode(r, ac);
    impl->ownProposals[digest] = std::move(ac);
  }
  uint32_t psks = r.u32();
  for (uint32_t i = 0; i < psks; ++i) {
    Bytes id = r.opaque();
    impl->psks[id] = r.secret();
  }
  r.finish();
  return Session(std::move(impl));
}

}  // namespace mls
