// One member's state in one MLS group. Handshake messages (proposals and commits) this member
// creates take effect only when they come back through handle(), the way every other member
// sees them; a commit of another member that arrives first wins.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "mls/bytes.h"
#include "mls/errors.h"
#include "mls/types.h"

namespace mls {

struct CommitOptions {
  std::vector<Bytes> add;        // key package messages to add in the commit itself
  std::vector<uint32_t> remove;  // leaf indexes to remove in the commit itself
  bool includeHeldProposals = true;
  // Held proposals (by HeldProposal::ref) this commit leaves out, for example ones the
  // application does not allow; they stay held until the epoch ends.
  std::vector<Bytes> leaveOut;
  // Carry an update path even when the proposals do not require one (the default: every commit
  // refreshes the committer's keys).
  bool forcePath = true;
};

struct CommitOutput {
  Bytes commit;                  // MLSMessage for every member, the committer included
  std::optional<Bytes> welcome;  // MLSMessage(Welcome) for the added members
};

// A proposal the session holds for its next commit.
struct HeldProposal {
  enum class Kind : uint8_t { Add, Update, Remove, Other };
  Kind kind = Kind::Other;
  Bytes ref;            // the ProposalRef
  uint32_t sender = 0;  // leaf index of the member that proposed it
  // Add: the member it brings in (leafIndex not yet known, 0); Update: the sender's new leaf.
  std::optional<Member> leaf;
  uint32_t removed = 0;  // Remove: the leaf it removes
};

struct HandleResult {
  bool advanced = false;  // a commit started a new epoch
  bool removed = false;   // that commit removed this member; the session can no longer send
};

struct ReceivedMessage {
  SecretBytes plaintext;
  Member sender;
  uint64_t epoch = 0;
  Bytes authenticatedData;
};

class Session {
 public:
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  ~Session();

  // Send proposals and commits as private messages (default) or as public messages.
  void setEncryptHandshake(bool encrypt);

  const Bytes& groupId() const;
  uint64_t epoch() const;
  uint32_t ownIndex() const;
  bool active() const;
  SecretBytes epochAuthenticator() const;
  // Occupied leaves in leaf-index order.
  std::vector<Member> roster() const;
  std::optional<Member> member(uint32_t leafIndex) const;
  // MLS-Exporter(label, context, length) of the current epoch.
  SecretBytes exportSecret(std::string_view label, BytesView context, size_t length) const;
  // The signed group info of the current epoch, and the ratchet tree, as wire bytes.
  Bytes groupInfo(bool withRatchetTree = true) const;
  Bytes ratchetTree() const;

  // Proposal messages; each takes effect when handled back and then committed.
  Bytes proposeAdd(BytesView keyPackageMessage);
  Bytes proposeRemove(uint32_t leafIndex);
  // Proposals held for the next commit, in the order they arrived.
  std::vector<HeldProposal> heldProposals() const;
  // A commit of the held proposals (and those in the options). The session does not change until
  // the commit message is handled.
  CommitOutput commit(const CommitOptions& options = {});
  // A received (or own) proposal or commit. A refused one leaves the session as it was: its
  // message key stays unused, so it is accepted when it comes again once it fits (a commit whose
  // proposals arrive after it).
  HandleResult handle(BytesView message);

  Bytes protect(BytesView plaintext, BytesView authenticatedData = {});
  // Checks a caller makes on an opened message before its key is used up; it refuses the message
  // by throwing (the exception reaches the caller of unprotect).
  using MessageCheck = std::function<void(const ReceivedMessage&)>;
  // Opens an application message of the current epoch or of a kept earlier one. A message that a
  // check (the library's or the caller's) refuses leaves the session as it was and can be opened
  // again.
  ReceivedMessage unprotect(BytesView message, const MessageCheck& accept = {});

  // Forgets earlier epochs and own commits not yet handled; afterwards only messages of the
  // current epoch open.
  void discardEarlierEpochs();

  // A pre-shared key that proposals and welcomes may name.
  void addExternalPsk(BytesView pskId, const SecretBytes& psk);

  // Everything the session holds (secrets included), for storage by the caller.
  SecretBytes serialize() const;
  static Session deserialize(BytesView data, ClientOptions options = {});

  struct Impl;

 private:
  explicit Session(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> mImpl;
  friend class Client;
  friend class PendingJoin;
};

}  // namespace mls
