/*
 * Turns the group and message structures into MLS wire bytes and back, through encode and decode
 * overloads that nest: the envelope calls the overload of its body, which calls those of its
 * content, proposals and so on. Field names are not on the wire, so the two sides of a pair must
 * handle the same fields in the same order. Decoders reject unknown type numbers with DecodeError
 * and fill the caller's object as they go, so after a throw it may be half written. Only the form
 * is judged here, not whether the contents suit a group.
 */
#include "mls/src/group_structs.h"

#include "mls/src/suite.h"

namespace mls {

// In MLS the encoded context feeds the key schedule and signatures, so members agree only if equal
// contexts give identical bytes. Changing a width or the order here splits them.
void encode(Writer& w, const GroupContext& v) {
  w.u16(v.version);
  w.u16(v.cipherSuite);
  w.opaque(v.groupId);
  w.u64(v.epoch);
  w.opaque(v.treeHash);
  w.opaque(v.confirmedTranscriptHash);
  encode(w, v.extensions);
}

// Version and suite are stored as read; a caller that supports only certain values has to compare
// them itself.
void decode(Reader& r, GroupContext& v) {
  v.version = r.u16();
  v.cipherSuite = r.u16();
  v.groupId = r.opaque();
  v.epoch = r.u64();
  v.treeHash = r.opaque();
  v.confirmedTranscriptHash = r.opaque();
  decode(r, v.extensions);
}

// The type byte decides the middle part: 1 is followed by the external id, 2 by usage, group id
// and epoch. The nonce closes both forms. Fields of the kind not selected are dropped.
void encode(Writer& w, const PreSharedKeyId& v) {
  w.u8(uint8_t(v.type));
  if (v.type == PskType::External) {
    w.opaque(v.pskId);
  } else {
    w.u8(uint8_t(v.usage));
    w.opaque(v.pskGroupId);
    w.u64(v.pskEpoch);
  }
  w.opaque(v.pskNonce);
}

// Only the fields of the kind read are set; the others keep what v held before. Since operator==
// compares them all, decode into a fresh object, as the GroupSecrets decoder does.
void decode(Reader& r, PreSharedKeyId& v) {
  uint8_t type = r.u8();
  if (type == uint8_t(PskType::External)) {
    v.type = PskType::External;
    v.pskId = r.opaque();
  } else if (type == uint8_t(PskType::Resumption)) {
    v.type = PskType::Resumption;
    uint8_t usage = r.u8();
    // The cast below accepts any byte, so the range is checked first: 0 or 4 would give a usage
    // with no enumerator.
    if (usage < 1 || usage > 3) throw DecodeError("unknown resumption psk usage");
    v.usage = ResumptionUsage(usage);
    v.pskGroupId = r.opaque();
    v.pskEpoch = r.u64();
  } else {
    throw DecodeError("unknown psk type");
  }
  v.pskNonce = r.opaque();
}

// The bodies below carry no type number. The Proposal overload writes it in front, so a body
// encoded alone can only be read by someone who already knows its kind.
void encode(Writer& w, const AddProposal& v) { encode(w, v.keyPackage); }
void decode(Reader& r, AddProposal& v) { decode(r, v.keyPackage); }
void encode(Writer& w, const UpdateProposal& v) { encode(w, v.leafNode); }
void decode(Reader& r, UpdateProposal& v) { decode(r, v.leafNode); }
void encode(Writer& w, const RemoveProposal& v) { w.u32(v.removed); }
void decode(Reader& r, RemoveProposal& v) { v.removed = r.u32(); }
void encode(Writer& w, const PskProposal& v) { encode(w, v.psk); }
void decode(Reader& r, PskProposal& v) { decode(r, v.psk); }

void encode(Writer& w, const ReInitProposal& v) {
  w.opaque(v.groupId);
  w.u16(v.version);
  w.u16(v.cipherSuite);
  encode(w, v.extensions);
}

void decode(Reader& r, ReInitProposal& v) {
  v.groupId = r.opaque();
  v.version = r.u16();
  v.cipherSuite = r.u16();
  decode(r, v.extensions);
}

void encode(Writer& w, const ExternalInitProposal& v) { w.opaque(v.kemOutput); }
void decode(Reader& r, ExternalInitProposal& v) { v.kemOutput = r.opaque(); }
void encode(Writer& w, const GroupContextExtensionsProposal& v) { encode(w, v.extensions); }
void decode(Reader& r, GroupContextExtensionsProposal& v) { decode(r, v.extensions); }

void encode(Writer& w, const Proposal& v) {
  w.u16(v.type());
  // The visitor is compiled for each alternative, so a new proposal kind without its own encode
  // does not build.
  std::visit([&](const auto& body) { encode(w, body); }, v.body);
}

namespace {
// Decodes the alternative T of a tagged union's body.
template <class T, class Tagged>
void decodeBody(Reader& r, Tagged& v) {
  // Decoding into a local first means v.body changes kind only once the whole body was read; if
  // decode throws, the former body is still there.
  T body;
  decode(r, body);
  v.body = std::move(body);
}
}  // namespace

void decode(Reader& r, Proposal& v) {
  // Each number must select the alternative at index number minus one, because type() computes it
  // back that way: 3 selects RemoveProposal at index 2, which encodes as 3 again. An unknown type
  // ends the decoding, as no length precedes the body by which it could be skipped.
  switch (r.u16()) {
    case proposal_type::kAdd: decodeBody<AddProposal>(r, v); break;
    case proposal_type::kUpdate: decodeBody<UpdateProposal>(r, v); break;
    case proposal_type::kRemove: decodeBody<RemoveProposal>(r, v); break;
    case proposal_type::kPsk: decodeBody<PskProposal>(r, v); break;
    case proposal_type::kReinit: decodeBody<ReInitProposal>(r, v); break;
    case proposal_type::kExternalInit: decodeBody<ExternalInitProposal>(r, v); break;
    case proposal_type::kGroupContextExtensions: decodeBody<GroupContextExtensionsProposal>(r, v); break;
    default: throw DecodeError("unknown proposal type");
  }
}

void encode(Writer& w, const ProposalOrRef& v) {
  // The wire tags are one above the variant index: a proposal by value is 1, a reference 2.
  if (v.isReference()) {
    w.u8(2);
    w.opaque(std::get<Bytes>(v.value));
  } else {
    w.u8(1);
    encode(w, std::get<Proposal>(v.value));
  }
}

void decode(Reader& r, ProposalOrRef& v) {
  uint8_t type = r.u8();
  if (type == 1) {
    Proposal p;
    decode(r, p);
    v.value = std::move(p);
  } else if (type == 2) {
    // A reference is a hash of the suite's length. Refusing other lengths also keeps a commit of many empty
    // references from costing far more memory than its bytes.
    Bytes ref = r.opaque();
    if (ref.size() != kNh) throw DecodeError("proposal reference of the wrong length");
    v.value = std::move(ref);
  } else {
    throw DecodeError("unknown proposal-or-reference type");
  }
}

void encode(Writer& w, const Commit& v) {
  w.vectorOf(v.proposals, [](Writer& w, const ProposalOrRef& p) { encode(w, p); });
  // An optional field is a presence byte, 1 or 0, followed by the value only when it is 1.
  if (v.path) {
    w.u8(1);
    encode(w, *v.path);
  } else {
    w.u8(0);
  }
}

void decode(Reader& r, Commit& v) {
  v.proposals = r.vectorOf<ProposalOrRef>([](Reader& r) {
    ProposalOrRef p;
    decode(r, p);
    return p;
  });
  if (r.present()) {
    UpdatePath path;
    decode(r, path);
    v.path = std::move(path);
  } else {
    // Clears a path left from earlier use of v, which would otherwise look like part of this
    // commit.
    v.path.reset();
  }
}

void encode(Writer& w, const Sender& v) {
  w.u8(uint8_t(v.type));
  // The two new-member sender types have no index, so nothing follows their type byte. The decoder
  // tests the same condition.
  if (v.type == SenderType::Member || v.type == SenderType::External) w.u32(v.index);
}

void decode(Reader& r, Sender& v) {
  uint8_t type = r.u8();
  if (type < 1 || type > 4) throw DecodeError("unknown sender type");
  v.type = SenderType(type);
  // Types without an index get 0, the default of Sender, so that a decoded sender equals one built
  // in code.
  v.index = (v.type == SenderType::Member || v.type == SenderType::External) ? r.u32() : 0;
}

namespace {
// Writes the content type, which is the variant index plus one, and then the body. Index 0 is
// application data, written as plain opaque bytes; proposals and commits use their own overloads
// without an outer length.
void encodeContentBody(Writer& w, const FramedContent& v) {
  w.u8(uint8_t(v.contentType()));
  switch (v.body.index()) {
    case 0: w.opaque(std::get<0>(v.body)); break;
    case 1: encode(w, std::get<1>(v.body)); break;
    default: encode(w, std::get<2>(v.body)); break;
  }
}
}  // namespace

void encode(Writer& w, const FramedContent& v) {
  w.opaque(v.groupId);
  w.u64(v.epoch);
  encode(w, v.sender);
  w.opaque(v.authenticatedData);
  encodeContentBody(w, v);
}

void decode(Reader& r, FramedContent& v) {
  v.groupId = r.opaque();
  v.epoch = r.u64();
  decode(r, v.sender);
  v.authenticatedData = r.opaque();
  switch (r.u8()) {
    // The secret read here was written with opaque(), so both must use the same length-prefixed
    // form. Assigning it selects the first alternative, which makes contentType() return 1 again.
    case 1: v.body = r.secret(); break;
    case 2: {
      Proposal p;
      decode(r, p);
      v.body = std::move(p);
      break;
    }
    case 3: {
      Commit c;
      decode(r, c);
      v.body = std::move(c);
      break;
    }
    default: throw DecodeError("unknown content type");
  }
}

// The confirmation tag has no presence byte; the content type alone tells whether it is there.
// Writer and reader must therefore pass the same type, or the bytes that follow are misread.
void encodeAuth(Writer& w, ContentType type, const FramedContentAuthData& v) {
  w.opaque(v.signature);
  if (type == ContentType::Commit) w.opaque(v.confirmationTag);
}

void decodeAuth(Reader& r, ContentType type, FramedContentAuthData& v) {
  v.signature = r.opaque();
  if (type == ContentType::Commit)
    v.confirmationTag = r.opaque();
  else
    v.confirmationTag.clear();
}

// The wire format leads the bytes, so the same content framed as a public and as a private message
// encodes differently.
void encode(Writer& w, const AuthenticatedContent& v) {
  w.u16(uint16_t(v.wireFormat));
  encode(w, v.content);
  encodeAuth(w, v.content.contentType(), v.auth);
}

void decode(Reader& r, AuthenticatedContent& v) {
  uint16_t wf = r.u16();
  // Welcome, group info and key package are valid wire formats of the envelope, but they carry no
  // framed content.
  if (wf != uint16_t(WireFormat::PublicMessage) && wf != uint16_t(WireFormat::PrivateMessage))
    throw DecodeError("authenticated content with a wire format other than a message");
  v.wireFormat = WireFormat(wf);
  decode(r, v.content);
  // The content has to be decoded before this call, since its type decides whether a confirmation
  // tag follows the signature.
  decodeAuth(r, v.content.contentType(), v.auth);
}

void encode(Writer& w, const PublicMessage& v) {
  encode(w, v.content);
  encodeAuth(w, v.content.contentType(), v.auth);
  // As with the confirmation tag, no presence byte is written; the reader relies on the sender
  // type it decoded earlier.
  if (v.content.sender.type == SenderType::Member) w.opaque(v.membershipTag);
}

void decode(Reader& r, PublicMessage& v) {
  decode(r, v.content);
  decodeAuth(r, v.content.contentType(), v.auth);
  if (v.content.sender.type == SenderType::Member)
    v.membershipTag = r.opaque();
  else
    v.membershipTag.clear();
}

// Group, epoch, content type and authenticated data stay readable without keys; the sender and the
// content are inside the two encrypted fields.
void encode(Writer& w, const PrivateMessage& v) {
  w.opaque(v.groupId);
  w.u64(v.epoch);
  w.u8(uint8_t(v.contentType));
  w.opaque(v.authenticatedData);
  w.opaque(v.encryptedSenderData);
  w.opaque(v.ciphertext);
}

void decode(Reader& r, PrivateMessage& v) {
  v.groupId = r.opaque();
  v.epoch = r.u64();
  uint8_t type = r.u8();
  if (type < 1 || type > 3) throw DecodeError("unknown content type");
  v.contentType = ContentType(type);
  v.authenticatedData = r.opaque();
  v.encryptedSenderData = r.opaque();
  v.ciphertext = r.opaque();
}

namespace {
// Shared by encode and groupInfoTbs, so that the signed bytes are exactly the wire bytes before
// the signature. A new field belongs here to be covered by it.
void encodeGroupInfoBody(Writer& w, const GroupInfo& v) {
  encode(w, v.groupContext);
  encode(w, v.extensions);
  w.opaque(v.confirmationTag);
  w.u32(v.signer);
}
}  // namespace

void encode(Writer& w, const GroupInfo& v) {
  encodeGroupInfoBody(w, v);
  w.opaque(v.signature);
}

void decode(Reader& r, GroupInfo& v) {
  decode(r, v.groupContext);
  decode(r, v.extensions);
  v.confirmationTag = r.opaque();
  v.signer = r.u32();
  v.signature = r.opaque();
}

Bytes groupInfoTbs(const GroupInfo& gi) {
  Writer w;
  encodeGroupInfoBody(w, gi);
  return w.take();
}

void encode(Writer& w, const GroupSecrets& v) {
  w.opaque(v.joinerSecret);
  // In MLS a new member gets a path secret only if the commit carried an update path, hence the
  // presence byte.
  if (v.pathSecret) {
    w.u8(1);
    w.opaque(*v.pathSecret);
  } else {
    w.u8(0);
  }
  w.vectorOf(v.psks, [](Writer& w, const PreSharedKeyId& p) { encode(w, p); });
}

void decode(Reader& r, GroupSecrets& v) {
  v.joinerSecret = r.secret();
  if (r.present())
    v.pathSecret = r.secret();
  else
    v.pathSecret.reset();
  v.psks = r.vectorOf<PreSharedKeyId>([](Reader& r) {
    PreSharedKeyId p;
    decode(r, p);
    return p;
  });
}

void encode(Writer& w, const EncryptedGroupSecrets& v) {
  w.opaque(v.newMember);
  encode(w, v.encryptedGroupSecrets);
}

void decode(Reader& r, EncryptedGroupSecrets& v) {
  v.newMember = r.opaque();
  decode(r, v.encryptedGroupSecrets);
}

void encode(Writer& w, const Welcome& v) {
  w.u16(v.cipherSuite);
  w.vectorOf(v.secrets, [](Writer& w, const EncryptedGroupSecrets& s) { encode(w, s); });
  w.opaque(v.encryptedGroupInfo);
}

void decode(Reader& r, Welcome& v) {
  v.cipherSuite = r.u16();
  v.secrets = r.vectorOf<EncryptedGroupSecrets>([](Reader& r) {
    EncryptedGroupSecrets s;
    decode(r, s);
    return s;
  });
  v.encryptedGroupInfo = r.opaque();
}

void encode(Writer& w, const MlsMessage& v) {
  w.u16(v.version);
  w.u16(uint16_t(v.wireFormat()));
  std::visit([&](const auto& body) { encode(w, body); }, v.body);
}

void decode(Reader& r, MlsMessage& v) {
  v.version = r.u16();
  // Checked before the rest, because the layout of what follows is known for this version only.
  if (v.version != kProtocolMls10) throw DecodeError("unsupported protocol version");
  // The numbers are the WireFormat values and follow the order of the variant: 3 selects Welcome
  // at index 2, and wireFormat() gives 2 + 1 = 3.
  switch (r.u16()) {
    case 1: decodeBody<PublicMessage>(r, v); break;
    case 2: decodeBody<PrivateMessage>(r, v); break;
    case 3: decodeBody<Welcome>(r, v); break;
    case 4: decodeBody<GroupInfo>(r, v); break;
    case 5: decodeBody<KeyPackage>(r, v); break;
    default: throw DecodeError("unknown wire format");
  }
}

void encode(Writer& w, const NodeList& v) {
  // Blank nodes take one 0 byte and keep their place, since a node's position in the list is its
  // index in the tree. Node, blank, node becomes 1, node, 0, 1, node.
  w.vectorOf(v, [](Writer& w, const std::optional<Node>& n) {
    if (n) {
      w.u8(1);
      encode(w, *n);
    } else {
      w.u8(0);
    }
  });
}

void decode(Reader& r, NodeList& v) {
  v = r.vectorOf<std::optional<Node>>([](Reader& r) -> std::optional<Node> {
    if (!r.present()) return std::nullopt;
    Node n;
    decode(r, n);
    return n;
  });
}

}  // namespace mls
