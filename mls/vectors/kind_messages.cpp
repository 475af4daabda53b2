// Messages: every structure decodes and encodes back to the same bytes.
#include "mls/src/group_structs.h"
#include "mls/vectors/kinds.h"

namespace mls::vectors {

namespace {

// Comparing the encoded bytes with the input reveals a field that decoding drops, reorders or
// normalises, without any expected field values. The decoded value is returned for further checks.
template <class T>
T roundTrip(const Json& c, const char* key) {
  Bytes bytes = hexMember(c, key);
  T value = decodeObject<T>(bytes);
  expectBytes(encodeObject(value), bytes, std::string(key) + " re-encoded");
  return value;
}

// A content type may be given only together with the PublicMessage format. The format is compared
// first, so the std::get below finds the body it asks for.
void message(const Json& c, const char* key, WireFormat wf, std::optional<ContentType> type = std::nullopt) {
  auto m = roundTrip<MlsMessage>(c, key);
  expectTrue(m.wireFormat() == wf, std::string(key) + " has another wire format");
  if (type) {
    const auto& pm = std::get<PublicMessage>(m.body);
    expectTrue(pm.content.contentType() == *type, std::string(key) + " has another content type");
  }
}

}  // namespace

// No suite is required here, because the structures are only decoded and encoded and no key is
// used.
void runMessages(const Json& c) {
  message(c, "mls_welcome", WireFormat::Welcome);
  message(c, "mls_group_info", WireFormat::GroupInfo);
  message(c, "mls_key_package", WireFormat::KeyPackage);
  roundTrip<NodeList>(c, "ratchet_tree");
  {
    Bytes bytes = hexMember(c, "group_secrets");
    auto gs = decodeObject<GroupSecrets>(bytes);
    expectBytes(encodeObject(gs), bytes, "group_secrets re-encoded");
  }
  // From here to the commit the vectors hold bare structures, without the MlsMessage wrapper. The
  // proposals are decoded as their own types, not as a Proposal that says which kind it holds.
  roundTrip<AddProposal>(c, "add_proposal");
  roundTrip<UpdateProposal>(c, "update_proposal");
  roundTrip<RemoveProposal>(c, "remove_proposal");
  roundTrip<PskProposal>(c, "pre_shared_key_proposal");
  roundTrip<ReInitProposal>(c, "re_init_proposal");
  roundTrip<ExternalInitProposal>(c, "external_init_proposal");
  roundTrip<GroupContextExtensionsProposal>(c, "group_context_extensions_proposal");
  roundTrip<Commit>(c, "commit");
  message(c, "public_message_application", WireFormat::PublicMessage, ContentType::Application);
  message(c, "public_message_proposal", WireFormat::PublicMessage, ContentType::Proposal);
  message(c, "public_message_commit", WireFormat::PublicMessage, ContentType::Commit);
  message(c, "private_message", WireFormat::PrivateMessage);
}

}  // namespace mls::vectors
