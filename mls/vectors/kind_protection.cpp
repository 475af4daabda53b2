// Message protection: public and private messages of a proposal, a commit and application data.
#include <openssl/rand.h>

#include "mls/src/message_protection.h"
#include "mls/vectors/kinds.h"

namespace mls::vectors {

namespace {

// The leaf that sends every message here. It has to stay below 2, the size of the secret trees
// built in this file.
constexpr uint32_t kSender = 1;

// The inputs of one epoch, used for both sending and receiving. It holds the encryption secret and
// not a tree, so each private message can start from a new tree.
struct Setup {
  GroupContext context;
  Bytes encryptionSecret, senderDataSecret, membershipKey, signaturePub;
  EcKey signaturePriv;
};

// Takes the body by value, so the caller keeps its own copy to compare with what comes out at the
// end.
FramedContent framed(const Setup& s, decltype(FramedContent::body) body) {
  FramedContent fc;
  fc.groupId = s.context.groupId;
  fc.epoch = s.context.epoch;
  fc.sender = Sender{SenderType::Member, kSender};
  fc.body = std::move(body);
  return fc;
}

AuthenticatedContent openAny(const Setup& s, const MlsMessage& m) {
  if (m.wireFormat() == WireFormat::PublicMessage) {
    auto ac = fromPublicMessage(std::get<PublicMessage>(m.body), s.membershipKey, s.context);
    // Unwrapping and checking the signature are separate steps, so each branch has to verify
    // before it returns the content.
    expectTrue(verifyContentSignature(ac, s.signaturePub, s.context), "public message signature does not verify");
    return ac;
  }
  // A new tree starts the ratchets from the beginning for each message. With a shared tree, the
  // keys used by earlier messages would affect whether later ones open.
  SecretTree tree(s.encryptionSecret, 2);
  auto opened = fromPrivateMessage(std::get<PrivateMessage>(m.body), tree, s.senderDataSecret,
                                   [](uint32_t leaf) { return leaf < 2; });
  expectTrue(verifyContentSignature(opened.content, s.signaturePub, s.context),
             "private message signature does not verify");
  // In a private message the sender is encrypted, so this also checks that the sender data was
  // opened correctly.
  expectTrue(opened.content.content.sender == (Sender{SenderType::Member, kSender}), "sender differs");
  return opened.content;
}

// Signs and wraps the content as the sender. Application data in the public format is expected to
// end in an Error, which runMessageProtection catches.
MlsMessage protect(const Setup& s, const FramedContent& fc, WireFormat wf) {
  AuthenticatedContent ac;
  ac.wireFormat = wf;
  ac.content = fc;
  if (fc.contentType() == ContentType::Commit) {
    // A commit has to carry a confirmation tag. Random bytes of the right length will do, because
    // openAny does not compute the tag from a transcript.
    ac.auth.confirmationTag.resize(kNh);
    RAND_bytes(ac.auth.confirmationTag.data(), int(kNh));
  }
  // The signature covers the wire format and the content, so both are set before this call and
  // must not change after it.
  signContent(ac, s.signaturePriv, s.context);
  MlsMessage m;
  if (wf == WireFormat::PublicMessage) {
    m.body = toPublicMessage(ac, s.membershipKey, s.context);
  } else {
    SecretTree tree(s.encryptionSecret, 2);
    m.body = toPrivateMessage(ac, tree, s.senderDataSecret, 64);
  }
  // Through the wire form, as a receiver would see it.
  return decodeObject<MlsMessage>(encodeObject(m));
}

void checkBody(const FramedContent& got, const decltype(FramedContent::body)& want, const std::string& what) {
  expectTrue(got.body == want, what + ": content differs");
}

}  // namespace

void runMessageProtection(const Json& c) {
  requireSuite(c);
  Setup s;
  // The whole context has to match the vector, because a member's signature covers it: one wrong
  // hash here would make the given messages fail to verify.
  s.context.groupId = hexMember(c, "group_id");
  s.context.epoch = u64Member(c, "epoch");
  s.context.treeHash = hexMember(c, "tree_hash");
  s.context.confirmedTranscriptHash = hexMember(c, "confirmed_transcript_hash");
  s.encryptionSecret = hexMember(c, "encryption_secret");
  s.senderDataSecret = hexMember(c, "sender_data_secret");
  s.membershipKey = hexMember(c, "membership_key");
  s.signaturePub = hexMember(c, "signature_pub");
  s.signaturePriv = EcKey::fromPrivate(hexMember(c, "signature_priv"));

  decltype(FramedContent::body) proposal = decodeObject<Proposal>(hexMember(c, "proposal"));
  decltype(FramedContent::body) commit = decodeObject<Commit>(hexMember(c, "commit"));
  decltype(FramedContent::body) application = SecretBytes::adopt(hexMember(c, "application"));

  // The bodies are held by reference, so the three variants above must outlive the table. A null
  // pub marks content that may not be sent as a public message.
  struct Item {
    const char* name;
    const decltype(FramedContent::body)& body;
    const char* pub;
    const char* priv;
  } items[] = {{"proposal", proposal, "proposal_pub", "proposal_priv"},
               {"commit", commit, "commit_pub", "commit_priv"},
               {"application", application, nullptr, "application_priv"}};
  for (const auto& item : items) {
    std::string name = item.name;
    FramedContent fc = framed(s, item.body);
    if (item.pub) {
      auto given = decodeObject<MlsMessage>(hexMember(c, item.pub));
      expectTrue(given.wireFormat() == WireFormat::PublicMessage, name + "_pub is not a public message");
      // The given message tests reading and our own tests writing. Our own is opened again and not
      // compared with the vector's bytes, since parts such as the commit's tag are random.
      checkBody(openAny(s, given).content, item.body, name + "_pub");
      checkBody(openAny(s, protect(s, fc, WireFormat::PublicMessage)).content, item.body, name + " as public");
    } else {
      bool refused = false;
      // Only an Error counts as a refusal; an exception of another kind leaves the function and is
      // not taken for one.
      try {
        protect(s, fc, WireFormat::PublicMessage);
      } catch (const Error&) {
        refused = true;
      }
      expectTrue(refused, "application data was protected as a public message");
    }
    auto given = decodeObject<MlsMessage>(hexMember(c, item.priv));
    expectTrue(given.wireFormat() == WireFormat::PrivateMessage, name + "_priv is not a private message");
    checkBody(openAny(s, given).content, item.body, name + "_priv");
    checkBody(openAny(s, protect(s, fc, WireFormat::PrivateMessage)).content, item.body, name + " as private");
  }
}

}  // namespace mls::vectors
