// Engines that talk to each other the way the program drives them: members pin each other, the
// owner begins the group and adds the joiners, the joiners join from the Welcome.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/hex.h"
#include "e2ee/e2ee_engine.h"

namespace ivra::e2ee::fixture {

inline Json request(const std::string& method, Json members = Json::object()) {
  members["method"] = method;
  return members;
}

inline std::string hexOf(const std::string& text) { return app::lowerHex(text); }
inline std::string textOfHex(const std::string& hex) {
  std::vector<uint8_t> b = readHexField(Json{{"h", hex}}, "h");
  return std::string(b.begin(), b.end());
}

// The leaf index of an identity in a reply's roster; the committer decides the order of new leaves.
inline uint32_t leafOf(const Json& info, const std::string& identity) {
  for (const Json& entry : info["roster"])
    if (entry["identity"] == identity) return entry["leafIndex"].get<uint32_t>();
  ADD_FAILURE() << identity << " is not in the roster";
  return ~0u;
}

struct Member {
  explicit Member(std::string name) : identity(std::move(name)) {
    publicKey = call("init", {{"identity", identity}})["publicKey"].get<std::string>();
  }
  Json call(const std::string& method, Json members = Json::object()) {
    return engine.dispatch(request(method, std::move(members)));
  }
  void pin(const Member& other) { call("pin", {{"identity", other.identity}, {"publicKey", other.publicKey}}); }
  void expect(const std::string& id, const std::vector<const Member*>& members) {
    Json names = Json::array();
    for (const Member* m : members) names.push_back(m->identity);
    call("expect-members", {{"id", id}, {"members", names}});
  }
  std::string seal(const std::string& id, const std::string& text) {
    return call("seal", {{"id", id}, {"plaintext", hexOf(text)}})["packet"].get<std::string>();
  }
  // Opens and checks the sender.
  std::string open(const std::string& id, const std::string& packet, const Member& from) {
    Json r = call("open", {{"id", id}, {"packet", packet}});
    EXPECT_EQ(r["senderIdentity"], from.identity);
    EXPECT_EQ(r["senderPublicKey"], from.publicKey);
    return textOfHex(r["plaintext"].get<std::string>());
  }
  Json handle(const std::string& id, const std::string& packet) {
    return call("handle", {{"id", id}, {"packet", packet}});
  }

  E2eeEngine engine;
  std::string identity;
  std::string publicKey;
};

// members[0] owns the group "id" (MLS group id "group-" + id unless given); the others join.
// Everybody pins everybody and expects all of them.
inline std::vector<std::unique_ptr<Member>> makeGroup(size_t count, const std::string& id = "ctx",
                                                      std::string group = "") {
  if (group.empty()) group = "group-" + id;
  std::vector<std::unique_ptr<Member>> members;
  std::vector<const Member*> all;
  for (size_t i = 0; i < count; ++i) {
    members.push_back(std::make_unique<Member>("user-" + std::to_string(i)));
    all.push_back(members.back().get());
  }
  for (auto& m : members)
    for (auto& other : members)
      if (m != other) m->pin(*other);
  Member& owner = *members[0];
  owner.call("begin", {{"id", id}, {"group", group}});
  std::vector<std::string> packages;
  for (size_t i = 1; i < count; ++i)
    packages.push_back(members[i]->call("join-start", {{"id", id}})["keyPackage"].get<std::string>());
  for (auto& m : members) m->expect(id, all);
  for (const std::string& kp : packages) {
    std::string proposal = owner.call("add", {{"id", id}, {"keyPackage", kp}})["packet"].get<std::string>();
    EXPECT_EQ(owner.handle(id, proposal)["advanced"], false);
  }
  Json commit = owner.call("commit", {{"id", id}});
  Json applied = owner.handle(id, commit["packet"].get<std::string>());
  EXPECT_EQ(applied["advanced"], true);
  for (size_t i = 1; i < count; ++i) {
    Json joined = members[i]->call("join-finish", {{"id", id}, {"group", group}, {"welcome", commit["welcome"]}});
    EXPECT_EQ(joined["epoch"], applied["epoch"]);
    EXPECT_EQ(joined["authenticator"], applied["authenticator"]);
    EXPECT_EQ(joined["roster"], applied["roster"]);
  }
  return members;
}

}  // namespace ivra::e2ee::fixture
