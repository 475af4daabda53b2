// The login body, the reply mapping, the failure messages and the role ranks.
#include "login/login_protocol.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "core/error_texts.h"
#include "core/net_reply.h"
#include "resources/language.h"
#include "resources/language_table.h"

namespace {

// In member order: the device key, the rejoin secret, the network country and the rejectWarnings
// flag, as the first test's expected text shows.
const app::LoginMachineFacts kFacts{"dk", "rejoin", "AE", false};

// Compares the whole text, so member order, escaping and the lack of white space are all fixed.
// The quotes in the name must come out escaped, and mode and avatar must be numbers, not strings.
TEST(LoginBody, MembersInFixedOrderWithoutWhiteSpace) {
  EXPECT_EQ(
      app::buildLoginBody("RK1", "Ali \"A\"", app::LoginMode::Registered, 17, "cid", "roompw", "namepw", "",
                          {"dk", "rejoin", "AE", true}),
      R"({"username":"Ali \"A\"","roomKey":"RK1","clientId":"cid","deviceKey":"dk","privateRejoinSecret":"rejoin",)"
      R"("clientPlatform":"windows","resumeToken":"","password":"roompw","password2":"namepw","networkCountry":"AE",)"
      R"("mode":2,"avatar":17,"rejectWarnings":true})");
}

// Both passwords are passed in for every mode, and the builder has to drop those the mode does not
// use. Mode 1, for example, sends "roompw" and an empty password2.
TEST(LoginBody, PasswordsFollowTheMode) {
  struct Case {
    int mode;
    const char* password;
    const char* password2;
  } cases[] = {{0, "", ""}, {1, "roompw", ""}, {2, "roompw", "namepw"}};
  for (const auto& c : cases) {
    JsonValue v;
    ASSERT_TRUE(app::parseJson(
        app::buildLoginBody("RK", "n", app::LoginMode(c.mode), 0, "c", "roompw", "namepw", "resume", kFacts), v));
    EXPECT_EQ(v.getString("password"), c.password) << c.mode;
    EXPECT_EQ(v.getString("password2"), c.password2) << c.mode;
    EXPECT_EQ(v.getInt("mode"), c.mode);
    EXPECT_EQ(v.getString("resumeToken"), "resume");
    // The count is the same in all modes: an unused password is sent as an empty string, not left
    // out.
    EXPECT_EQ(v.keys().size(), 13u);
    EXPECT_FALSE(v.getBool("rejectWarnings"));
  }
}

// The id is spliced into a finished body instead of the body being rebuilt, so a poll repeats the
// first request exactly and adds one member at the end.
TEST(LoginBody, GateRequestIdGoesLastAndOnlyWhenKnown) {
  std::string body = app::buildLoginBody("RK", "n", app::LoginMode::Guest, 3, "c", "", "", "", kFacts);
  std::string gated = app::withGateRequestId(body, "gate-7");
  // The expected text is the body without its closing brace, then the new member and a new brace.
  EXPECT_EQ(gated, body.substr(0, body.size() - 1) + R"(,"gateRequestId":"gate-7"})");
  JsonValue v;
  ASSERT_TRUE(app::parseJson(gated, v));
  EXPECT_EQ(v.keys().back(), "gateRequestId");
  // With no id the body must come back unchanged, without an empty member.
  EXPECT_EQ(app::withGateRequestId(body, ""), body);
  EXPECT_EQ(app::gateCancelBody("g1", "R K", "c\"1"), R"({"gateRequestId":"g1","roomKey":"R K","clientId":"c\"1"})");
  // The key is encoded byte by byte from UTF-8: the space becomes %20, the slash %2F so that it
  // cannot split the path, and é its two bytes %C3%A9.
  EXPECT_EQ(app::loginInfoPath("a b/é"), "/api/v1/room/login-info?roomKey=a%20b%2F%C3%A9");
}

// The expected values are those of skipping everything but ASCII letters and then taking the first
// two in upper case. "USA" gives "US"; U+0639 followed by "AB" gives "AB", but followed by "A"
// alone it leaves one letter and so gives nothing.
TEST(LoginBody, NetworkCountryIsTwoAsciiLettersOrEmpty) {
  struct Case {
    std::u16string iso;
    const char* expected;
  } cases[] = {{u"AE", "AE"}, {u"sy", "SY"}, {u"USA", "US"},   {u"\u00c4E", ""},   {u"A", ""},
               {u"", ""},     {u"001", ""},  {u"\u0639A", ""}, {u"\u0639AB", "AB"}};
  for (const auto& c : cases) EXPECT_EQ(app::networkCountryFromIso(c.iso), c.expected) << app::utf16ToUtf8(c.iso);
  // A country that is not two letters never reaches the body.
  JsonValue v;
  // The body builder is stricter than the conversion above: it does not cut three letters down to
  // two but sends an empty country.
  ASSERT_TRUE(app::parseJson(
      app::buildLoginBody("RK", "n", app::LoginMode::Guest, 0, "c", "", "", "", {"d", "r", "XYZ", false}), v));
  EXPECT_EQ(v.getString("networkCountry"), "");
}

// Matching is exact: "Root" and "root " get rank 0, the same as a guest or an unknown role, so a
// malformed role never gains rights. "admin" and "moderator" share rank 2.
TEST(RoleRank, ExactNamesOnly) {
  struct Case {
    const char* role;
    int rank;
  } cases[] = {{"root", 6},   {"master", 4}, {"superadmin", 3}, {"admin", 2}, {"moderator", 2},
               {"member", 1}, {"guest", 0},  {"", 0},           {"Root", 0},  {"root ", 0}};
  for (const auto& c : cases) EXPECT_EQ(app::roleRank(c.role), c.rank) << c.role;
}

// Builds the reply of a completed exchange without a network. An empty body counts as not being
// JSON, whatever the parser answers for it.
net::Reply reply(int status, const char* body) {
  net::Reply r;
  r.transportOk = true;
  r.status = status;
  r.body = body;
  r.jsonOk = app::parseJson(body, r.json) && *body;
  return r;
}

// The error code in the body decides and not the HTTP status: "gate-pending" is recognised with
// 200 and with 409, and even without a request id. A body that cannot be parsed counts as a
// failure despite its status 200.
TEST(LoginReply, Classification) {
  EXPECT_EQ(app::classifyLoginReply(reply(200, R"({"ok":true,"sessionId":"s"})")), app::LoginOutcome::Accepted);
  EXPECT_EQ(app::classifyLoginReply(reply(200, R"({"ok":false,"error":"gate-pending","gateRequestId":"g"})")),
            app::LoginOutcome::GatePending);
  EXPECT_EQ(app::classifyLoginReply(reply(409, R"({"ok":false,"error":"gate-pending"})")),
            app::LoginOutcome::GatePending);
  EXPECT_EQ(app::classifyLoginReply(reply(200, R"({"ok":false,"error":"room-locked"})")), app::LoginOutcome::Failed);
  EXPECT_EQ(app::classifyLoginReply(reply(200, "not json")), app::LoginOutcome::Failed);
  // Left at its defaults, this stands for an exchange that never completed, which reports
  // "network-error".
  net::Reply down;
  EXPECT_EQ(app::classifyLoginReply(down), app::LoginOutcome::Failed);
  EXPECT_EQ(down.errorCode(), "network-error");
}

// Feeds in members of the wrong type along with good ones: a fraction, a text where a number
// belongs and an unknown member. None of them may stop the rest from being filled in.
TEST(LoginReply, FillsTheSessionFromTheServersMembers) {
  JsonValue v;
  ASSERT_TRUE(app::parseJson(
      R"({"sessionId":"S","privateMediaAuthToken":"P","resumeToken":"R","roomKey":"RK","username":"U","role":"admin",)"
      R"("roomId":12.9,"avatar":"x","color":"#336699","identityKind":"premium","extra":1})",
      v));
  app::Session s;
  // Set before the fill, because the reply carries no passwords and must not clear what the login
  // stored.
  s.roomSecret = "kept";
  app::fillSessionFromReply(v, s);
  EXPECT_EQ(s.sessionId, "S");
  EXPECT_EQ(s.privateMediaAuthToken, "P");
  EXPECT_EQ(s.resumeToken, "R");
  EXPECT_EQ(s.roomKey, "RK");
  EXPECT_EQ(s.username, "U");
  EXPECT_EQ(s.role, "admin");
  EXPECT_EQ(s.identityKind, "premium");
  // 12.9 is cut to 12, not rounded, and the avatar "x" falls back to 0.
  EXPECT_EQ(s.roomId, 12);
  EXPECT_EQ(s.avatar, 0);
  // The red and blue bytes change places: 33 66 99 in the reply becomes 99 66 33, with red in the
  // lowest byte as in a Windows COLORREF.
  EXPECT_EQ(s.color, 0x00996633);
  EXPECT_EQ(s.roomSecret, "kept");
  // No "permissions": the defaults stay.
  EXPECT_TRUE(s.sendText && s.sendPrivate && s.sendVoice && s.sendPublic && s.sendCamera);
  EXPECT_FALSE(s.clearText || s.sendPhoto || s.manageRoom);
}

// Three outcomes per flag: a missing member keeps the default, a boolean true grants, and anything
// else denies. So clearText 1 does not grant, and sendCamera 0 takes away a right that is on by
// default.
TEST(LoginReply, PermissionsNeedABooleanTrueToGrantAndAnyOtherValueToDeny) {
  struct Case {
    const char* permissions;
    bool sendText, sendPrivate, clearText, sendPhoto, manageRoom, sendCamera;
  } cases[] = {
      {R"({"sendText":false,"clearText":1})", false, true, false, false, false, true},
      {R"({"sendPrivate":"yes","sendPhoto":true,"manageRoom":true,"sendCamera":0})", true, false, false, true, true,
       false},
      {R"({})", true, true, false, false, false, true},
      {R"("all")", true, true, false, false, false, true},  // not an object: flags untouched
  };
  for (const auto& c : cases) {
    JsonValue v;
    // The permissions are pasted in as raw JSON, which lets a case use a plain string in place of
    // an object.
    ASSERT_TRUE(app::parseJson(std::string(R"({"sessionId":"s","permissions":)") + c.permissions + "}", v));
    app::Session s;
    app::fillSessionFromReply(v, s);
    EXPECT_EQ(s.sendText, c.sendText) << c.permissions;
    EXPECT_EQ(s.sendPrivate, c.sendPrivate) << c.permissions;
    // No case names these two, so they must keep their default of true throughout.
    EXPECT_TRUE(s.sendVoice && s.sendPublic) << c.permissions;
    EXPECT_EQ(s.clearText, c.clearText) << c.permissions;
    EXPECT_EQ(s.sendPhoto, c.sendPhoto) << c.permissions;
    EXPECT_EQ(s.manageRoom, c.manageRoom) << c.permissions;
    EXPECT_EQ(s.sendCamera, c.sendCamera) << c.permissions;
  }
}

// Anything but a hash and six digits gives 0, the session's value for no colour. Lower-case hex
// digits are accepted.
TEST(LoginReply, ColourNeedsHashAndSixDigits) {
  EXPECT_EQ(app::loginReplyColor("#FF0000"), 0x000000FF);
  EXPECT_EQ(app::loginReplyColor("#00ff00"), 0x0000FF00);
  EXPECT_EQ(app::loginReplyColor("FF0000"), 0);
  EXPECT_EQ(app::loginReplyColor("#FFF"), 0);
  EXPECT_EQ(app::loginReplyColor(""), 0);
}

// Installs a small language table, so the expected texts do not depend on the real resources.
class LoginErrorText : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each row holds a section, a resource name, the English text and the Arabic text, separated
    // by tabs. Only three resources are defined; the other messages expected below are not in this
    // table.
    app::setLanguageTable(app::parseLanguageTable(
        "ResourceStrings\tUnitLogin_rsErrUN\tPlease Enter valid name\tيرجى كتابة اسم صحيح\n"
        "ResourceStrings\tUnitLogin_rsXChr\t This Character is not allowed\t هذا الحرف غير مسموح\n"
        "ResourceStrings\tUnitMain_rsLBADPWT\tWrong Password\tكلمة مرور غير صحيحة\n"));
  }
  // The language is a process-wide setting, so a test that switched to Arabic would otherwise
  // change the texts seen by later ones.
  void TearDown() override { app::uiLanguage = 0; }
  std::string text(const char* code, const net::Reply* r = nullptr) {
    return app::utf16ToUtf8(app::loginErrorText(code, r));
  }
};

// Codes in one group must give the same message. The space at the start of the character message
// comes from the table and has to survive.
TEST_F(LoginErrorText, EveryCodeGroupInBothLanguages) {
  struct Case {
    std::vector<const char*> codes;
    const char* english;
    const char* arabic;
  } cases[] = {
      {{"empty-username"}, "Please Enter valid name", "يرجى كتابة اسم صحيح"},
      {{"username-too-short"}, "The name is too short.", "الاسم قصير جدًا."},
      {{"invalid-username-character"}, " This Character is not allowed", " هذا الحرف غير مسموح"},
      {{"username-too-long"}, "The name contains more than 30 characters.", "الاسم يحتوي على أكثر من 30 حرف"},
      {{"invalid-member-credentials", "invalid-room-password"}, "Wrong room password.", "كلمة مرور الغرفة غير صحيحة"},
      {{"invalid-name-credentials"}, "Wrong name password.", "كلمة مرور الاسم غير صحيحة"},
      {{"registered-passwords-required", "registered-passwords-mismatch", "member-password-required",
        "root-credentials-or-room-grant-invalid"},
       "Wrong Password",
       "كلمة مرور غير صحيحة"},
      {{"registered-account-required"},
       "This name is protected.\nPlease enter the correct password.",
       "هذا الاسم محمي\nيرجى ادخال كلمة مرور صحيحة"},
      {{"room-member-login-required"},
       "This name is a room member.\nUse Member or Registered with the room password.",
       "هذا الاسم عضو في الغرفة\nادخل من نافذة عضو أو مسجل بكلمة مرور الغرفة"},
      {{"gate-rejected", "gate-request-expired"},
       "The room moderator did not approve your entry request.",
       "عذرًا، مشرف الغرفة لم يوافق على طلبك بالدخول للغرفة"},
      {{"gate-no-masters"},
       "No moderators are available to approve your entry request.",
       "لا يوجد مشرفون للموافقة على طلب دخولك"},
      {{"machine-lock-requires-account", "machine-locked-to-another-device", "invalid-client-id"},
       "You cannot enter from this device.",
       "غير مسموح لك بالدخول من هذا الجهاز"},
      {{"room-locked"}, "The room is locked.", "الغرفة مقفلة"},
      {{"user-banned-from-room", "ip-banned-from-room", "client-banned-from-room"},
       "You are banned from this room.",
       "محظور من الدخول"},
  };
  // Language 0 is English and 1 is Arabic.
  for (int language : {0, 1}) {
    app::uiLanguage = language;
    for (const auto& c : cases)
      for (const char* code : c.codes) EXPECT_EQ(text(code), language ? c.arabic : c.english) << code;
  }
}

// One reply carries all three details, and each code must pick only its own: the reason for a
// locked room, the remaining time for a ban, the character for a bad name. The 2400 seconds come
// out as 40 minutes.
TEST_F(LoginErrorText, ReplyDetailsAreAppended) {
  net::Reply r = reply(200, R"({"ok":false,"reason":"Closed fixture","banRemainingSeconds":2400,"character":"<"})");
  EXPECT_EQ(text("room-locked", &r), "The room is locked.\nClosed fixture");
  EXPECT_EQ(text("ip-banned-from-room", &r), "You are banned from this room.\nRemaining: 40 minutes");
  EXPECT_EQ(text("invalid-username-character", &r), " This Character is not allowed\n«<»");
  app::uiLanguage = 1;
  EXPECT_EQ(text("room-locked", &r), "الغرفة مقفلة\nClosed fixture");
  EXPECT_EQ(text("ip-banned-from-room", &r), "محظور من الدخول\nالمدة المتبقية: 40 دقيقة");
  // A body that is not JSON adds nothing.
  net::Reply plain = reply(500, "reason");
  // Still in Arabic from the switch above. The message stands alone, with no line break after it.
  EXPECT_EQ(text("room-locked", &plain), "الغرفة مقفلة");
}

// Codes are case-sensitive: "Room-Locked" is not the known "room-locked", so it takes the general
// path like any unknown code.
TEST_F(LoginErrorText, OtherCodesFallBackToTheGeneralErrorTexts) {
  EXPECT_EQ(app::loginErrorText("network-error", nullptr), app::errorText("network-error"));
  EXPECT_EQ(app::loginErrorText("", nullptr), app::errorText(""));
  EXPECT_EQ(app::loginErrorText("Room-Locked", nullptr), app::errorText("Room-Locked"));
}

TEST(BanRemaining, UnitIsTheLargestThatFitsAndCountsRoundUp) {
  struct Case {
    double seconds;
    const char* english;
  } cases[] = {{2400, "\nRemaining: 40 minutes"},
               {3600, "\nRemaining: 1 hours"},
               {3601, "\nRemaining: 2 hours"},
               {59, "\nRemaining: 1 minutes"},
               {86400, "\nRemaining: 1 days"},
               {200000, "\nRemaining: 3 days"},
               {0, ""},
               {-5, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(app::utf16ToUtf8(app::banRemainingText(c.seconds, false)), c.english) << c.seconds;
  EXPECT_EQ(app::utf16ToUtf8(app::banRemainingText(7200, true)), "\nالمدة المتبقية: 2 ساعة");
  // An absurdly large time is capped at 10 to the power of 15 days, so the count stays within a
  // 64-bit integer.
  EXPECT_EQ(app::utf16ToUtf8(app::banRemainingText(1e300, false)), "\nRemaining: 1000000000000000 days");
}

}  // namespace

namespace {

// Only the Arabic display translates. In English even a known role is shown as its code, and an
// unknown one is passed through in Arabic too.
TEST(LoginProtocol, RoleNamesFollowTheLanguage) {
  EXPECT_EQ(app::roleDisplayName("guest", true), u"زائر");
  EXPECT_EQ(app::roleDisplayName("master", true), u"ماستر");
  EXPECT_EQ(app::roleDisplayName("guest", false), u"guest");
  EXPECT_EQ(app::roleDisplayName("founder", true), u"founder");  // unknown codes stay as sent
}

}  // namespace
