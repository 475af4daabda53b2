// A scripted management HTTP client and canned replies, shared by the controller's and the
// backup page's tests.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "base/json.h"
#include "core/net_reply.h"
#include "room_admin/manage_controller.h"

namespace room_admin_test {

struct FakeHttp : app::ManageHttp {
  struct Call {
    std::string method, path, body;
    net::AliveFlag alive;
    net::ReplyCallback done;
  };
  std::deque<Call> calls;
  void get(std::string path, net::AliveFlag alive, net::ReplyCallback done) override {
    calls.push_back({"GET", std::move(path), "", std::move(alive), std::move(done)});
  }
  void post(std::string path, std::string body, net::AliveFlag alive, net::ReplyCallback done) override {
    calls.push_back({"POST", std::move(path), std::move(body), std::move(alive), std::move(done)});
  }
  // Delivers the reply of call i as the client does: never once its flag has expired.
  void reply(size_t i, const net::Reply& r) {
    Call& c = calls.at(i);
    if (c.alive && *c.alive) c.done(r);
  }
};

inline net::Reply okReply(std::string_view body) {
  net::Reply r;
  r.transportOk = true;
  r.status = 200;
  r.body = body;
  r.jsonOk = app::parseJson(body, r.json);
  return r;
}

inline net::Reply status(int code, std::string_view body = "") {
  net::Reply r = okReply(body.empty() ? "{}" : body);
  r.status = code;
  return r;
}

}  // namespace room_admin_test
