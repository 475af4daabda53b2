// mls-interop: drives one client of the library through JSON lines on stdin and stdout, so a
// script can pit it against another implementation. One request a line, one reply a line;
// bytes travel as lower-case hex. A failed request replies {"error": text} and changes nothing
// that the failing operation would not have changed.
//
//   {"op":"init","identity":"bob"}                         -> {}
//   {"op":"key-package"}                                    -> {"keyPackage"}
//   {"op":"join","welcome","ratchetTree"?}                  -> {"epoch","index"}
//   {"op":"create","group"}                                 -> {"epoch","index"}
//   {"op":"commit","add"?:[..],"remove"?:[..],"forcePath"?} -> {"commit","welcome"|null}
//   {"op":"propose-add","keyPackage"} / {"op":"propose-remove","index"} -> {"proposal"}
//   {"op":"handle","message"}                               -> {"advanced","removed","epoch"}
//   {"op":"protect","plaintext"}                            -> {"message"}
//   {"op":"unprotect","message"}                            -> {"plaintext","sender","epoch"}
//   {"op":"info","label"?,"context"?,"length"?}             -> {"epoch","index","authenticator","roster","exported"?}
//   {"op":"encrypt-handshake","value"}                      -> {}
#include <nlohmann/json.hpp>

#include <iostream>
#include <optional>
#include <string>

#include "mls/mls.h"

namespace {

using nlohmann::json;

// State that lasts from one request to the next. A client must exist before a key package or a
// group can be made, and a pending join before a join. run() picks the operation by name and
// reports failure by throwing, which main turns into an error reply.
struct Driver {
  std::optional<mls::Client> client;
  std::optional<mls::PendingJoin> pending;
  std::optional<mls::Session> session;

  mls::Client& me() {
    if (!client) throw mls::StateError("init first");
    return *client;
  }
  mls::Session& group() {
    if (!session) throw mls::StateError("no group yet");
    return *session;
  }
  // A missing key throws from at(), and odd-length or non-hex text throws DecodeError, so a bad
  // field ends the request before the library call that needs it.
  static mls::Bytes hex(const json& req, const char* key) { return mls::fromHex(req.at(key).get<std::string>()); }

  json position() { return {{"epoch", group().epoch()}, {"index", group().ownIndex()}}; }

  json run(const json& req) {
    std::string op = req.at("op").get<std::string>();
    if (op == "init") {
      // Only the client is replaced; a pending join or session made by an earlier client stays in
      // place.
      client = mls::Client::create(mls::toBytes(req.at("identity").get<std::string>()));
      return json::object();
    }
    if (op == "key-package") {
      // A second key package replaces the pending join together with its private keys, so a
      // Welcome made for the earlier package can no longer be completed.
      pending = me().startJoin();
      return {{"keyPackage", mls::toHex(pending->keyPackage())}};
    }
    if (op == "join") {
      if (!pending) throw mls::StateError("no key package given out");
      std::optional<mls::Bytes> tree;
      // A null tree counts as absent. contains() has to come first, because operator[] on a const
      // json object must not be given a missing key.
      if (req.contains("ratchetTree") && !req["ratchetTree"].is_null()) tree = hex(req, "ratchetTree");
      // The view passed to complete() points into tree, which is why tree is declared outside this
      // expression and outlives the call.
      session =
          tree ? pending->complete(hex(req, "welcome"), mls::BytesView(*tree)) : pending->complete(hex(req, "welcome"));
      // Reached only when complete() did not throw, so after a refused Welcome the script can try
      // again with the same key package.
      pending.reset();
      return position();
    }
    if (op == "create") {
      session = me().beginSession(hex(req, "group"));
      return position();
    }
    if (op == "commit") {
      mls::CommitOptions opts;
      if (req.contains("add"))
        for (const auto& kp : req["add"]) opts.add.push_back(mls::fromHex(kp.get<std::string>()));
      if (req.contains("remove"))
        for (const auto& i : req["remove"]) opts.remove.push_back(i.get<uint32_t>());
      if (req.contains("forcePath")) opts.forcePath = req["forcePath"].get<bool>();
      // The group stays in its epoch here; the script has to send the returned commit back through
      // "handle" to advance it.
      auto out = group().commit(opts);
      json reply = {{"commit", mls::toHex(out.commit)}, {"welcome", nullptr}};
      if (out.welcome) reply["welcome"] = mls::toHex(*out.welcome);
      return reply;
    }
    if (op == "propose-add") return {{"proposal", mls::toHex(group().proposeAdd(hex(req, "keyPackage")))}};
    if (op == "propose-remove")
      return {{"proposal", mls::toHex(group().proposeRemove(req.at("index").get<uint32_t>()))}};
    if (op == "handle") {
      auto r = group().handle(hex(req, "message"));
      // The epoch is read after the message was handled, so a commit that advanced the group
      // reports the new epoch.
      return {{"advanced", r.advanced}, {"removed", r.removed}, {"epoch", group().epoch()}};
    }
    if (op == "protect") return {{"message", mls::toHex(group().protect(hex(req, "plaintext")))}};
    if (op == "unprotect") {
      auto r = group().unprotect(hex(req, "message"));
      return {{"plaintext", mls::toHex(r.plaintext.view())},
              {"sender", std::string(r.sender.identity.begin(), r.sender.identity.end())},
              {"epoch", r.epoch}};
    }
    if (op == "info") {
      json roster = json::array();
      for (const auto& m : group().roster())
        roster.push_back({{"identity", std::string(m.identity.begin(), m.identity.end())}, {"leafIndex", m.leafIndex}});
      json reply = position();
      reply["authenticator"] = mls::toHex(group().epochAuthenticator().view());
      reply["roster"] = roster;
      // The label decides whether anything is exported. Once it is present, context and length are
      // read with at(), so leaving either out fails the request; an empty context string decodes
      // to zero bytes.
      if (req.contains("label"))
        reply["exported"] = mls::toHex(
            group()
                .exportSecret(req["label"].get<std::string>(), hex(req, "context"), req.at("length").get<size_t>())
                .view());
      return reply;
    }
    if (op == "encrypt-handshake") {
      group().setEncryptHandshake(req.at("value").get<bool>());
      return json::object();
    }
    throw mls::StateError("unknown op " + op);
  }
};

}  // namespace

int main() {
  Driver driver;
  std::string line;
  while (std::getline(std::cin, line)) {
    // A blank line gets no reply, so a script that counts replies must not count it as a request.
    if (line.empty()) continue;
    json reply;
    try {
      json req = json::parse(line);
      // Quitting ends the loop without a reply. value() supplies the empty default when op is
      // missing; run() then fails on its own lookup and the script gets an error.
      if (req.value("op", "") == "quit") break;
      reply = driver.run(req);
    } catch (const std::exception& e) {
      reply = {{"error", e.what()}};
    }
    // Flushed for each reply, since a script waiting on a pipe would otherwise hang while the text
    // sat in the buffer.
    std::cout << reply.dump() << "\n" << std::flush;
  }
  return 0;
}
