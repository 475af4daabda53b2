/*
 * Compares login bodies, role ranks and translated captions with expected values and writes the
 * outcome to the given report. Bodies are built by buildLoginBody and read back with parseJson, so
 * the checks look at values and not at the layout of the text. The outcome is counted in passed
 * and failed, which give the summary line and the return value. The caption checks change the
 * global uiLanguage and put it back afterwards.
 */
#include "social/protocol_selftest.h"

#include <string>

#include "base/json.h"
#include "core/test_report.h"
#include "login/login_protocol.h"
#include "resources/language.h"

namespace app {

int protocolSelfTest(FILE* file) {
  int passed = 0, failed = 0;
  TestReport report{file, passed, failed};
  auto check = [&](bool pass, const char* caption) { testCheckNoFlush(report, pass, caption); };

  // Four Arabic letters, two UTF-8 bytes each, to show that text beyond ASCII survives the body.
  const std::string name = "محمد";
  const std::string clientId(32, 'a');
  const std::string roomSecret = "Harbor582!", nameSecret = "Tide731!";
  const LoginMachineFacts facts;
  // n is both the mode under test and the number expected in "mode", so renumbering LoginMode
  // would fail these checks.
  for (int n = 0; n <= 2; ++n) {
    const LoginMode mode = static_cast<LoginMode>(n);
    const std::string body = buildLoginBody("RK22", name, mode, 7, clientId, roomSecret, nameSecret, "", facts);
    JsonValue v;
    // A body that does not parse counts as failed checks and the run goes on; the pointers from
    // find are tested before use for the same reason.
    const bool parsed = parseJson(body, v) && v.isObject();
    check(parsed, "Login payload is valid JSON");
    check(parsed && v.getString("username") == name && v.getString("roomKey") == "RK22",
          "Unicode name and room preserved");
    const JsonValue* m = v.find("mode");
    const JsonValue* a = v.find("avatar");
    check(m && m->isNumber() && m->number() == n && a && a->isNumber() && a->number() == 7,
          "Login mode and avatar remain numeric");
    // Mode 0 sends neither secret, mode 1 the room secret, mode 2 both.
    check(v.getString("password") == (n >= 1 ? roomSecret : ""), "Only member/registered modes send room secret");
    check(v.getString("password2") == (n == 2 ? nameSecret : ""),
          "Independent name secret is sent only for registered login");
  }

  {
    JsonValue v;
    const bool parsed =
        parseJson(buildLoginBody("RK22", "Protected", LoginMode::Registered, 0, "", "", "RiverOak!", "", facts), v);
    check(parsed && v.getString("password").empty() && v.getString("password2") == "RiverOak!",
          "Protected name-only login keeps room field empty");
  }
  {
    // Backslash, double quote and line break must be escaped in JSON; left raw they would break
    // the parse or change the value.
    const std::string room = "a\\b\"c", nameOnly = "x\ny";
    JsonValue v;
    const bool parsed =
        parseJson(buildLoginBody("RK22", "Quote", LoginMode::Registered, 0, clientId, room, nameOnly, "", facts), v);
    check(parsed && v.getString("password") == room && v.getString("password2") == nameOnly,
          "Credential escaping round-trips exactly");
  }

  // The table below fixes master at 4, and admin and moderator share rank 2.
  check(roleRank("root") == 6 && roleRank("master") < 6, "Root rank 6 exceeds custom Master");
  const struct {
    const char* role;
    int rank;
  } ranks[] = {{"guest", 0}, {"member", 1}, {"admin", 2}, {"moderator", 2}, {"superadmin", 3}, {"master", 4}};
  for (const auto& r : ranks) check(roleRank(r.role) == r.rank, "Ordinary role ranks preserved");

  const int savedLanguage = uiLanguage;
  uiLanguage = 1;
  // Form keys of this program's own forms and language table.
  check(formText("TfrmJoinRequests", "btnbar.btnAccept.Caption", u"Accept") == u"موافق",
        "Join acceptance uses exact form key");
  // The same English "Accept" gives another Arabic word here than in the join form, so the lookup
  // has to go by form key and not by source text.
  check(formText("TfrmMyCam", "pnlRequest.btnAccept.Caption", u"Accept") == u"قبول",
        "Camera acceptance retains its distinct caption");
  check(formText("TfrmChangePW", "Label3.Caption", u"Confirm password :") == u"تأكيد كلمة المرور :",
        "Password caption retains form spelling");
  check(formText("Unknown", "Caption", u"Untranslated source") == u"Untranslated source",
        "Unknown reference keys do not invent a translation");
  uiLanguage = savedLanguage;

  std::fprintf(file, "SUMMARY passed=%d failed=%d\n", passed, failed);
  // The stream is flushed but not closed, as it belongs to the caller.
  std::fflush(file);
  return failed > 0 ? 1 : 0;
}

}  // namespace app
