// The social page's command table, its query rules, the reply text and the scripts run in the page.
#include "social/social_commands.h"

#include <gtest/gtest.h>

namespace {

// Page messages go in as JSON text and come out as plain values: an action, or a request with
// method, path and body. The tests compare those values and the generated script strings directly,
// so no window, page or server is involved. The later tests follow the way back, where a server
// reply is turned into reply text, placed in a script for the page, or searched for a gift ticket.
JsonValue json(const std::string& text) {
  JsonValue v;
  EXPECT_TRUE(app::parseJson(text, v)) << text;
  return v;
}

// Only the command is put in quotes. The data and id are pasted as raw JSON, which lets a test
// send a wrong type, such as the id "\"5\"" as a string or an array as data.
app::SocialRequest request(const std::string& command, const std::string& data, const std::string& id = "7") {
  return app::socialRequest(
      json("{\"action\":\"rpc\",\"id\":" + id + ",\"command\":\"" + command + "\",\"data\":" + data + "}"));
}

// GET commands carry their arguments in the query, POST commands in a rewritten body with no spare
// spaces. Peer ids are percent-encoded, so "x&y=1#" becomes x%26y%3D1%23 and cannot add a
// parameter or cut the query short. The wallet offset is cut to a whole number and held between 0
// and 1000000: 49.9 gives 49, 2500000 gives 1000000, and -5 or a string gives 0.
TEST(SocialCommands, Table) {
  struct Case {
    const char* command;
    const char* data;
    const char* method;
    const char* path;
    const char* body;
  } cases[] = {
      {"state", "{}", "GET", "/api/v1/room/friends/state", ""},
      {"locate", "{\"peerId\":\"a b\"}", "GET", "/api/v1/room/friends/locate?peerId=a%20b", ""},
      {"locate", "{\"peerId\":\"x&y=1#\"}", "GET", "/api/v1/room/friends/locate?peerId=x%26y%3D1%23", ""},
      {"conversation", "{\"peerId\":\"f1\"}", "GET", "/api/v1/room/friends/conversation?peerId=f1", ""},
      {"send", "{\"peerId\":\"f1\", \"text\":\"hi \\\"x\\\"\", \"operationId\":\"u\"}", "POST",
       "/api/v1/room/friends/send", "{\"peerId\":\"f1\",\"text\":\"hi \\\"x\\\"\",\"operationId\":\"u\"}"},
      {"read", "{\"peerId\":\"f1\",\"through\":4}", "POST", "/api/v1/room/friends/read",
       "{\"peerId\":\"f1\",\"through\":4}"},
      {"clear", "{\"peerId\":\"f1\",\"through\":2}", "POST", "/api/v1/room/friends/clear",
       "{\"peerId\":\"f1\",\"through\":2}"},
      {"remove", "{\"peerId\":\"f1\"}", "POST", "/api/v1/room/friends/remove", "{\"peerId\":\"f1\"}"},
      {"catalog", "{}", "GET", "/api/v1/room/gifts/catalog", ""},
      {"wallet", "{}", "GET", "/api/v1/room/gifts/wallet?offset=0", ""},
      {"wallet", "{\"offset\":-5}", "GET", "/api/v1/room/gifts/wallet?offset=0", ""},
      {"wallet", "{\"offset\":0.5}", "GET", "/api/v1/room/gifts/wallet?offset=0", ""},
      {"wallet", "{\"offset\":49.9}", "GET", "/api/v1/room/gifts/wallet?offset=49", ""},
      {"wallet", "{\"offset\":2500000}", "GET", "/api/v1/room/gifts/wallet?offset=1000000", ""},
      {"wallet", "{\"offset\":\"12\"}", "GET", "/api/v1/room/gifts/wallet?offset=0", ""},
      {"giftSend", "{\"giftId\":\"lion\"}", "POST", "/api/v1/room/gifts/send", "{\"giftId\":\"lion\"}"},
      {"giftLink", "{\"giftId\":\"lion\"}", "POST", "/api/v1/room/gifts/link", "{\"giftId\":\"lion\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.data);
    const app::SocialRequest r = request(c.command, c.data);
    // A failed assertion here ends the whole test, so the later rows are not run.
    ASSERT_TRUE(r.valid);
    EXPECT_EQ(r.id, 7);
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.body, c.body);
    // Of the commands in the table, only conversation asks for capture protection.
    EXPECT_EQ(r.protectCapture, std::string(c.command) == "conversation");
  }
  // A report is flagged and hands over its peer id separately, since its body also needs the
  // session id and a description, which reportBody takes.
  const app::SocialRequest report = request("reportFriend", "{\"peerId\":\"f1\"}");
  ASSERT_TRUE(report.valid);
  EXPECT_TRUE(report.report);
  EXPECT_EQ(report.path, "/api/v1/room/report");
  EXPECT_EQ(report.peerId, "f1");
}

// The id must be a number from 1 to 10000000; both ends are tried along with their neighbours 0
// and 10000001. The data must be an object, and command names are matched with their case, so
// "State" is unknown.
TEST(SocialCommands, DroppedMessages) {
  struct Case {
    const char* id;
    const char* command;
    const char* data;
    bool valid;
  } cases[] = {
      {"0", "state", "{}", false}, {"10000001", "state", "{}", false}, {"10000000", "state", "{}", true},
      {"1", "state", "{}", true},  {"1.9", "state", "{}", true},       {"\"5\"", "state", "{}", false},
      {"3", "state", "[]", false}, {"3", "state", "\"x\"", false},     {"3", "deleteAll", "{}", false},
      {"3", "State", "{}", false},
  };
  for (const Case& c : cases) EXPECT_EQ(request(c.command, c.data, c.id).valid, c.valid) << c.id << " " << c.command;
  // With no id there is nothing to address a reply to, so the message is dropped.
  EXPECT_FALSE(app::socialRequest(json("{\"action\":\"rpc\",\"command\":\"state\",\"data\":{}}")).valid);
}

// Broken JSON, a value that is not an object and an unknown action all end as Ignored, so a caller
// has one case to handle instead of an error path.
TEST(SocialCommands, MessagesParse) {
  struct Case {
    const char* text;
    app::SocialAction action;
  } cases[] = {
      {"{\"action\":\"rpc\"}", app::SocialAction::Rpc},
      {"{\"action\":\"chatView\",\"view\":\"chat\"}", app::SocialAction::ChatView},
      {"{\"action\":\"preview\",\"giftId\":\"lion\"}", app::SocialAction::Preview},
      {"{\"action\":\"giftSent\"}", app::SocialAction::GiftSent},
      {"{\"action\":\"close\"}", app::SocialAction::Close},
      {"{\"action\":\"videoEnded\"}", app::SocialAction::VideoEnded},
      {"{\"action\":\"ready\"}", app::SocialAction::Ready},
      {"{\"action\":\"other\"}", app::SocialAction::Ignored},
      {"[1]", app::SocialAction::Ignored},
      {"{\"action\":", app::SocialAction::Ignored},
  };
  for (const Case& c : cases) EXPECT_EQ(app::parseSocialMessage(c.text).action, c.action) << c.text;
  EXPECT_TRUE(app::isSocialViewMode("gifts"));
  // "conversation" is a command of the page, not a mode the window can be opened in.
  EXPECT_FALSE(app::isSocialViewMode("conversation"));
  EXPECT_TRUE(app::socialModeProtectsCapture("chat"));
  EXPECT_FALSE(app::socialModeProtectsCapture("wallet"));
  EXPECT_FALSE(app::socialModeProtectsCapture("gifts"));
}

TEST(SocialCommands, ReplyTextIsReserialisedNeverPasted) {
  // A body that parses is written anew: nothing the server sent survives as raw script text.
  EXPECT_EQ(app::socialReplyText("{ \"ok\" : false , \"error\":\"friends-not-friends\" }", true),
            "{\"ok\":false,\"error\":\"friends-not-friends\"}");
  // The escaped quote is decoded by the parser and escaped again on writing. Left bare, it would
  // end the string and the rest would run as script.
  EXPECT_EQ(app::socialReplyText("{\"t\":\"a\\u0022);x(\"}", true), "{\"t\":\"a\\\");x(\"}");
  // A valid object followed by more text does not count as JSON. The whole reply is replaced by
  // the fixed error, not cut after the object.
  EXPECT_EQ(app::socialReplyText("{\"ok\":true}); alert(1); ({", true),
            "{\"ok\":false,\"error\":\"connection-failed\"}");
  EXPECT_EQ(app::socialReplyText("", true), "{\"ok\":false,\"error\":\"connection-failed\"}");
  // The flag outweighs the body: a failed transfer reports connection-failed even when the text
  // parses.
  EXPECT_EQ(app::socialReplyText("{\"ok\":true}", false), "{\"ok\":false,\"error\":\"connection-failed\"}");
  // The reply is placed in the call as an object literal without quotes, so it must already have
  // passed through socialReplyText.
  EXPECT_EQ(app::nativeReplyScript(12, "{\"ok\":true}"), "window.nativeReply(12,{\"ok\":true});");
  // Cancelling is reported as ok with a separate mark, so the page can tell it from a failure.
  EXPECT_EQ(app::cancelledReplyScript(3), "window.nativeReply(3,{ok:true,cancelled:true});");
}

TEST(SocialCommands, OpenScriptAndReportBody) {
  // The peer's quote is escaped inside its string, while the catalog goes in as a literal with its
  // numbers, booleans and nulls intact.
  EXPECT_EQ(app::socialOpenScript("chat", "f\"1", "Sara", false, json("{\"gifts\":[1.5,true,null]}")),
            "window.socialOpen({mode:\"chat\",peer:\"f\\\"1\",name:\"Sara\",language:\"en\","
            "catalog:{\"gifts\":[1.5,true,null]}});");
  // A default JsonValue is written as null, so the page still gets a catalog field when there is
  // none to pass.
  EXPECT_EQ(app::socialOpenScript("friends", "", "", true, JsonValue{}),
            "window.socialOpen({mode:\"friends\",peer:\"\",name:\"\",language:\"ar\",catalog:null});");
  // With no evidence the field is left out entirely, not sent empty.
  EXPECT_EQ(app::reportBody("s1", "f1", "spam \"x\"", ""),
            "{\"sessionId\":\"s1\",\"type\":\"user\",\"friendPeerId\":\"f1\",\"description\":\"spam \\\"x\\\"\"}");
  EXPECT_EQ(app::reportBody("s1", "f1", "d", "QUJD"),
            "{\"sessionId\":\"s1\",\"type\":\"user\",\"friendPeerId\":\"f1\",\"description\":\"d\","
            "\"evidenceBase64\":\"QUJD\"}");
}

// A ticket is accepted only with status 200, a boolean true for ok and a string of exactly 43
// letters, digits, hyphens or underscores. A 1 in place of true is refused, and so is a good body
// under status 409.
TEST(SocialCommands, GiftLinkTicketOnlyFromAnOkReplyOfTheRightShape) {
  const std::string good(43, 'A');
  struct Case {
    int status;
    std::string body;
    bool taken;
  } cases[] = {
      {200, R"({"ok":true,"ticket":")" + good + "\"}", true},
      {200, R"({"ok":true,"ticket":"aZ09_-)" + std::string(37, 'x') + "\"}", true},
      {200, R"({"ok":true,"ticket":")" + std::string(42, 'A') + "\"}", false},  // one short
      {200, R"({"ok":true,"ticket":")" + std::string(44, 'A') + "\"}", false},
      {200, R"({"ok":true,"ticket":")" + std::string(42, 'A') + "+\"}", false},  // not URL-safe
      {200, R"({"ok":true,"ticket":")" + std::string(42, 'A') + "#\"}", false},  // would end the fragment
      {200, R"({"ok":1,"ticket":")" + good + "\"}", false},
      {200, R"({"ticket":")" + good + "\"}", false},
      {409, R"({"ok":true,"ticket":")" + good + "\"}", false},
      {200, R"({"ok":true,"ticket":43})", false},
  };
  for (const Case& c : cases) {
    JsonValue v;
    ASSERT_TRUE(app::parseJson(c.body, v)) << c.body;
    // A refused ticket comes back as an empty string, so callers must test for that before
    // building a link.
    EXPECT_EQ(app::giftLinkTicket(c.status, true, v), c.taken ? v.getString("ticket") : "") << c.body;
  }
  JsonValue v;
  ASSERT_TRUE(app::parseJson(R"({"ok":true,"ticket":")" + good + "\"}", v));
  // The same good body is refused when the transfer flag is false.
  EXPECT_EQ(app::giftLinkTicket(200, false, v), "");
  // The ticket is appended to the fragment unescaped, which the character rule above makes
  // possible. Browsers do not send the fragment to the server.
  EXPECT_EQ(app::giftLinkUrl(good), "https://ivra.app/account/#gift=" + good);
}

}  // namespace
