// An in-process relay for the chat's tests: the same operations and rules as the stand-in's
// (participants, key packages, welcome, epoch, an ordered log with 409 on a stale revision,
// deduplication by operation id). Requests queue until the test delivers them; a test may
// answer any request itself, to script a fault.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "private_messaging/private_helpers.h"
#include "private_messaging/relay_protocol.h"

namespace pm_test {

// One entry of a context's log. Revisions start at 1 and rise by one with each entry, so 0 can
// stand for an empty log.
struct LogEntry {
  int revision = 0;
  std::string kind, from, packet, operationId;
  // The epoch in which the entry was sent. A commit carries the epoch it ends, not the one it
  // starts.
  int epoch = 0;
  // Keyed by device id, unlike the context's key packages, which are keyed by session id.
  std::map<std::string, std::string> welcomes;
};

struct RelayContext {
  std::string id, owner, type, roomGroupId;
  std::vector<std::string> participants;  // session ids
  std::map<std::string, std::string> keyPackages;
  std::vector<LogEntry> log;
  // Rises by one when a transition is accepted; transitions and appends must name the current
  // value.
  int epoch = 0;
  int textLimit = 350;  // the entry's maxTextCodePoints
  bool ready = false, closed = false, rekeyRequired = false;
  // Operation id of the accepted transition, kept so that a repeat of it can be recognised.
  std::string transitionOp;
};

// Requests go through send into the queue, and deliver answers them through the script or handle.
// The state is public so that tests can inspect it or prepare situations that the operations do
// not produce, such as rekeyRequired, which no operation here sets.
class FakeRelay : public app::RelayTransport {
 public:
  struct Device {
    std::string publicKey, deviceId;
  };
  struct Sent {
    std::string op, session, body, headers;
    JsonValue input;
  };

  // Keyed by session id. Registering again replaces the entry.
  std::map<std::string, Device> devices;
  std::map<std::string, RelayContext> contexts;
  // Creation order of the contexts. The map is sorted by random id, so listing from it would give
  // a different order on each run.
  std::vector<std::string> contextOrder;
  std::deque<app::RelayRequest> queue;
  std::vector<Sent> sent;
  // Answers a request instead of the relay when it returns true.
  std::function<bool(const Sent&, net::Reply&)> script;

  // The callback does not run inside send, so a caller can finish its own work before any reply
  // arrives. The record is taken before r is moved into the queue.
  void send(app::RelayRequest r) override {
    sent.push_back(sentOf(r));
    queue.push_back(std::move(r));
  }

  // Delivers the queued requests and those their replies queue, up to a bound.
  void deliver(int limit = 1000) {
    // The bound ends the loop when every reply leads to a new request, as polling does. Requests
    // beyond it stay queued for the next call.
    while (!queue.empty() && limit-- > 0) {
      // Taken off the queue before it is answered, because the callback may send again and so add
      // to the same queue.
      app::RelayRequest r = std::move(queue.front());
      queue.pop_front();
      const Sent s = sentOf(r);
      net::Reply reply;
      // When the script answers, handle is skipped and the relay's state stays as it was. A script
      // that returns false has its reply overwritten.
      if (!script || !script(s, reply)) reply = handle(s);
      // The relay has already acted on the request at this point. If liveness is null or points to
      // false, only the callback is dropped, as when the sender went away while the request was
      // under way.
      if (r.liveness && *r.liveness && r.callback) r.callback(reply);
    }
  }

  // The pointers refer into sent, so they become invalid when a later send makes that vector grow.
  // Read them before sending more.
  std::vector<const Sent*> sentOps(const std::string& op) const {
    std::vector<const Sent*> out;
    for (const Sent& s : sent)
      if (s.op == op) out.push_back(&s);
    return out;
  }

  // Status 0 stands for a failed transport. jsonOk stays false for an empty body as well as for
  // one that does not parse.
  static net::Reply reply(int status, const std::string& body) {
    net::Reply r;
    r.transportOk = status != 0;
    r.status = status;
    r.body = body;
    r.jsonOk = !body.empty() && app::parseJson(body, r.json);
    return r;
  }

  std::string entryOf(const RelayContext& c) const { return entryOf(c, devices); }
  static std::string entryOf(const RelayContext& c, const std::map<std::string, Device>& devices) {
    std::string parts = "[";
    for (size_t i = 0; i < c.participants.size(); ++i) {
      const std::string& sid = c.participants[i];
      // at throws for a session without a device. The create operation keeps this from happening
      // by refusing peers that are not registered.
      const Device& d = devices.at(sid);
      if (i) parts += ",";
      parts += app::jsonObject(
          {{"sessionId", sid}, {"identity", "ivra-room/" + sid}, {"publicKey", d.publicKey}, {"deviceId", d.deviceId}});
    }
    parts += "]";
    return app::appendJsonMembers(
        app::jsonObject({{"id", c.id}, {"owner", c.owner}, {"type", c.type}, {"roomGroupId", c.roomGroupId}},
                        {{"maxTextCodePoints", c.textLimit}}),
        "\"participants\":" + parts);
  }

 private:
  static Sent sentOf(const app::RelayRequest& r) {
    Sent s;
    // The operation is what follows kRelayPath in the path, so the path must be at least that long
    // or substr throws.
    s.op = r.path.substr(std::string(app::kRelayPath).size());
    s.body = r.body;
    s.headers = r.extraHeaders;
    const std::string tag = "X-Ivra-Session-Id: ";
    const size_t at = r.extraHeaders.find(tag);
    // The value runs from behind the tag to the next line break. For "X-Ivra-Session-Id: s1\r\n"
    // the tag has 19 characters and the break is at 21, so 21 - 0 - 19 = 2 characters are taken.
    // Without a break the count is huge and substr stops at the end of the string.
    if (at != std::string::npos)
      s.session = r.extraHeaders.substr(at + tag.size(), r.extraHeaders.find("\r\n", at) - at - tag.size());
    JsonValue body;
    // A body that is not JSON or has no input leaves the input at its default, and the request is
    // still recorded.
    if (app::parseJson(r.body, body) && body.find("input")) s.input = *body.find("input");
    return s;
  }

  static net::Reply fail(int status, const std::string& error) {
    return reply(status, "{\"ok\":false,\"error\":" + app::jsonQuote(error) + "}");
  }

  // An unknown id and a session that does not take part both give null, so the caller cannot tell
  // them apart from the 404. Closed contexts are still found.
  RelayContext* contextFor(const Sent& s) {
    auto it = contexts.find(s.input.getString("id"));
    if (it == contexts.end()) return nullptr;
    for (const std::string& p : it->second.participants)
      if (p == s.session) return &it->second;
    return nullptr;
  }

  net::Reply handle(const Sent& s) {
    const JsonValue& in = s.input;
    if (s.op == "register") {
      const std::string key = in.getString("publicKey");
      // The device id depends on the key, so registering with a new key gives the session a new
      // id. Welcomes stored under the old id are then no longer handed to it.
      devices[s.session] = {key, app::mlsDeviceId(s.session, key)};
      return reply(200, app::jsonObject({{"identity", "ivra-room/" + s.session},
                                         {"publicKey", key},
                                         {"deviceId", devices[s.session].deviceId}}));
    }
    if (s.op == "state") {
      std::string list = "[";
      for (const std::string& id : contextOrder) {
        const RelayContext& c = contexts[id];
        if (c.closed) continue;
        bool mine = false;
        for (const std::string& p : c.participants) mine |= p == s.session;
        if (!mine) continue;
        // The list starts as "[", so a size above 1 means an entry has been written and a comma is
        // due.
        if (list.size() > 1) list += ",";
        list += entryOf(c);
      }
      return reply(200, "{\"ok\":true,\"contexts\":" + list + "]}");
    }
    if (s.op == "create") {
      // One open direct context per pair: a create of either side gets the open one.
      if (in.getString("roomGroupId").empty() && in.find("peers") && in.find("peers")->items().size() == 1) {
        const std::string peer = in.find("peers")->items()[0].text();
        for (const std::string& id : contextOrder) {
          const RelayContext& open = contexts[id];
          if (!open.closed && open.type == "direct" && open.participants.size() == 2 &&
              ((open.participants[0] == s.session && open.participants[1] == peer) ||
               (open.participants[1] == s.session && open.participants[0] == peer)))
            return reply(200, app::jsonObject({{"id", id}}));
        }
      }
      RelayContext c;
      c.id = app::newUuid();
      c.owner = s.session;
      c.roomGroupId = in.getString("roomGroupId");
      c.type = c.roomGroupId.empty() ? "direct" : "group";
      c.participants.push_back(s.session);
      if (const JsonValue* peers = in.find("peers"))
        for (const JsonValue& p : peers->items()) c.participants.push_back(p.text());
      // Checked before anything is stored, so a refused create leaves no context behind. This
      // refusal comes with status 200, so the caller has to look at ok in the body.
      for (const std::string& p : c.participants)
        if (!devices.count(p)) return fail(200, "peer-not-registered");
      contextOrder.push_back(c.id);
      // The id is copied first because c is moved from on the next line, and the reply still needs
      // it.
      const std::string id = c.id;
      contexts[id] = std::move(c);
      return reply(200, app::jsonObject({{"id", id}}));
    }
    // The operations from here on act on an existing context and require the sender to be a
    // participant.
    RelayContext* c = contextFor(s);
    if (!c) return fail(404, "context-not-found");
    if (s.op == "close") {
      c->closed = true;
      return reply(200, "{\"ok\":true}");
    }
    if (s.op == "accept") {
      // A later package from the same session replaces the earlier one.
      c->keyPackages[s.session] = in.getString("keyPackage");
      return reply(200, "{\"ok\":true}");
    }
    if (s.op == "read") {
      const int after = in.getInt("after");
      std::string messages = "[";
      const std::string device = devices[s.session].deviceId;
      for (const LogEntry& e : c->log) {
        // after is exclusive: with revisions 1 to 3 in the log, after = 1 returns 2 and 3.
        if (e.revision <= after) continue;
        if (messages.size() > 1) messages += ",";
        std::vector<std::pair<std::string, std::string>> strings{
            {"kind", e.kind}, {"from", e.from}, {"packet", e.packet}, {"operationId", e.operationId}};
        // A reader receives only the welcome made for its own device, so entries without one for
        // it lack the member.
        auto w = e.welcomes.find(device);
        if (w != e.welcomes.end()) strings.emplace_back("welcome", w->second);
        messages += app::jsonObject(strings, {{"revision", e.revision}, {"epoch", e.epoch}});
      }
      messages += "]";
      std::string packages;
      // Key packages are shown to the owner alone; for other readers the member is absent, not
      // empty.
      if (c->owner == s.session) {
        packages = ",\"packages\":{";
        bool first = true;
        for (auto& [sid, kp] : c->keyPackages) {
          if (!first) packages += ",";
          first = false;
          packages += app::jsonQuote(sid) + ":" + app::jsonQuote(kp);
        }
        packages += "}";
      }
      return reply(200, "{\"ok\":true,\"messages\":" + messages + ",\"rekeyRequired\":" +
                            (c->rekeyRequired ? "true" : "false") + ",\"epoch\":" + std::to_string(c->epoch) +
                            ",\"ready\":" + (c->ready ? "true" : "false") + packages + "}");
    }
    const int revision = c->log.empty() ? 0 : c->log.back().revision;
    if (s.op == "transition") {
      // A repeated transition must be recognised before the check below, which would refuse it
      // because the context is ready by then. The log's first entry is that commit, since appends
      // are refused until the context is ready.
      if (c->transitionOp == in.getString("operationId"))
        return reply(200, "{\"ok\":true,\"revision\":" + std::to_string(c->log.front().revision) + "}");
      // Example: the first commit names epoch 0 and revision 0 and becomes revision 1, after which
      // the context is at epoch 1. The next append must then name epoch 1 and revision 1, and
      // becomes revision 2.
      if (c->ready || in.getInt("epoch") != c->epoch || in.getInt("revision") != revision)
        return fail(409, "stale-revision");
      LogEntry e;
      e.revision = revision + 1;
      e.kind = "commit";
      e.epoch = c->epoch;
      e.from = devices[s.session].deviceId;
      e.packet = in.getString("commit");
      e.operationId = in.getString("operationId");
      // keys and items run in parallel: the welcome at position i belongs to the device id at
      // position i.
      if (const JsonValue* w = in.find("welcomes"))
        for (size_t i = 0; i < w->keys().size(); ++i) e.welcomes[w->keys()[i]] = w->items()[i].text();
      c->log.push_back(e);
      c->epoch += 1;
      c->ready = true;
      c->transitionOp = e.operationId;
      return reply(200, "{\"ok\":true,\"revision\":" + std::to_string(e.revision) + "}");
    }
    if (s.op == "head")
      return reply(200, "{\"ok\":true,\"epoch\":" + std::to_string(c->epoch) + ",\"rekeyRequired\":" +
                            (c->rekeyRequired ? "true" : "false") + ",\"revision\":" + std::to_string(revision) + "}");
    if (s.op == "append") {
      // The search for a known operation id comes before the revision check. A sender that missed
      // the reply repeats its old revision, and would otherwise get 409 for a message that is
      // already in the log.
      for (const LogEntry& e : c->log)
        if (e.operationId == in.getString("operationId"))
          return reply(200, "{\"ok\":true,\"duplicate\":true,\"revision\":" + std::to_string(e.revision) + "}");
      if (!c->ready || in.getInt("epoch") != c->epoch || in.getInt("revision") != revision)
        return fail(409, "stale-revision");
      LogEntry e;
      e.revision = revision + 1;
      e.kind = "application";
      e.epoch = c->epoch;
      e.from = devices[s.session].deviceId;
      e.packet = in.getString("packet");
      e.operationId = in.getString("operationId");
      c->log.push_back(e);
      return reply(200, "{\"ok\":true,\"duplicate\":false,\"revision\":" + std::to_string(e.revision) + "}");
    }
    return fail(404, "not-found");
  }
};

}  // namespace pm_test
