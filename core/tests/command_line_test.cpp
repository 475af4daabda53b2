/*
 * Checks how an argument vector becomes launch settings. The first pass reads value switches into
 * options, the second looks for a self-test switch, the run mode is chosen from the vector
 * together with the parsed options, and a restart builds a shorter vector that is then quoted into
 * one command line. Results are compared with literal values, mostly for vectors built by args().
 * The login-case test feeds JSON text straight to applyLoginCase. The last test writes
 * process-wide variables, which it does not restore.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/tests/freed_watch.h"
#include "base/text.h"
#include "core/command_line.h"
#include "core/launch_state.h"
#include "core/settings.h"

namespace {

// The program path takes index 0, so the first item passed lands at index 1. The fixed indexes in
// the password test count from there.
app::ArgVector args(std::initializer_list<const char16_t*> items) {
  app::ArgVector v = {u"C:\\Ivra\\Ivra.exe"};
  for (const char16_t* s : items) v.emplace_back(s);
  return v;
}

TEST(CommandLine, FirstPassReadsEverySwitch) {
  // The strings and the delays differ from one another, so a value stored in the wrong field shows
  // up. --auto-view consumes two values (300, Bob) and --auto-dlg three (400, profile, dlg.png),
  // while --login-picker consumes none; a wrong count would shift the reading of everything behind
  // it.
  app::FirstPass p = app::parseFirstPass(args({u"--snapshot",
                                               u"TFRMLOGIN",
                                               u"out.png",
                                               u"--lang",
                                               u"ar",
                                               u"--server",
                                               u"http://127.0.0.1:8080",
                                               u"--login",
                                               u"R1",
                                               u"--login-snap",
                                               u"login.png",
                                               u"--login-mode",
                                               u"2",
                                               u"--login-picker",
                                               u"--room",
                                               u"R2",
                                               u"--user",
                                               u"sam",
                                               u"--pass",
                                               u"p1",
                                               u"--name-pass",
                                               u"p2",
                                               u"--login-case",
                                               u"case.json",
                                               u"--mode",
                                               u"1",
                                               u"--room-snapshot",
                                               u"room.png",
                                               u"--snap-delay",
                                               u"900",
                                               u"--auto-cam",
                                               u"100",
                                               u"--auto-audio",
                                               u"200",
                                               u"--auto-view",
                                               u"300",
                                               u"Bob",
                                               u"--auto-dlg",
                                               u"400",
                                               u"profile",
                                               u"dlg.png",
                                               u"--cam-snap",
                                               u"cam",
                                               u"--lobby-snap",
                                               u"lobby.png"}));
  const app::LaunchOptions& o = p.options;
  EXPECT_EQ(o.snapshotForm, u"TFRMLOGIN");
  EXPECT_EQ(o.snapshotPath, u"out.png");
  // The language is kept as a number: 1 for "ar", 0 for another code, -1 when no code was read.
  EXPECT_EQ(o.language, 1);
  EXPECT_EQ(o.server, u"http://127.0.0.1:8080");
  EXPECT_EQ(o.loginRoomKey, u"R1");
  EXPECT_EQ(o.roomKey, u"R2");
  EXPECT_EQ(o.user, u"sam");
  EXPECT_EQ(o.pass, u"p1");
  EXPECT_EQ(o.namePass, u"p2");
  EXPECT_EQ(o.loginCaseFile, u"case.json");
  EXPECT_EQ(o.mode, 1);
  EXPECT_EQ(o.snapDelayMs, 900);
  EXPECT_EQ(o.autoCamMs, 100);
  EXPECT_EQ(o.autoAudioMs, 200);
  EXPECT_EQ(o.autoViewMs, 300);
  EXPECT_EQ(o.autoDialogMs, 400);
  EXPECT_EQ(p.loginSnapshotPath, u"login.png");
  EXPECT_EQ(p.loginMode, 2);
  EXPECT_TRUE(p.loginPicker);
  EXPECT_EQ(p.roomSnapshotPath, u"room.png");
  EXPECT_EQ(p.autoViewUser, u"Bob");
  EXPECT_EQ(p.dialogPage, "profile");
  EXPECT_EQ(p.dialogSnapshotPath, u"dlg.png");
  // Set because all three values of --auto-dlg were there; with fewer the switch does not match at
  // all.
  EXPECT_TRUE(p.dialogAutomation);
  EXPECT_EQ(p.camSnapshotBase, u"cam");
  EXPECT_EQ(p.lobbySnapshotPath, u"lobby.png");
}

// Passwords given on the command line live on in the first pass's secret strings only: the
// vector's copies are wiped, short ones (inside the string object) and long ones alike, and nothing
// freed afterwards holds them.
TEST(CommandLine, PasswordArgumentsAreWipedAfterTheFirstPass) {
  // In common standard libraries the first secret, 6 UTF-16 units, fits inside the string object,
  // while the second, 36 units, needs a heap block. Wiping has to work for both storage forms.
  for (const std::u16string_view secret :
       {std::u16string_view(u"pw-71c"), std::u16string_view(u"room password 9f02e7d1c3b5 kept long")}) {
    // Declared outside the inner block so that it outlives the vector and the first pass; their
    // destructors run while it is still watching.
    wipe_watch::FreedWatch watch(secret);
    {
      app::ArgVector argv = args({u"--room", u"R", u"--user", u"u", u"--mode", u"2", u"--pass"});
      // Appending can make the vector grow and give up an older block that already held the first
      // secret, so memory freed here matters as well as the final storage.
      argv.emplace_back(secret);
      argv.emplace_back(u"--name-pass");
      argv.emplace_back(secret);
      argv.emplace_back(u"--server");
      argv.emplace_back(u"http://127.0.0.1:1");
      {
        app::FirstPass p = app::parseFirstPass(argv);
        // The wipe has to follow the parse, which still needs to read the values. The copies in p
        // are separate and stay usable, as the next two checks show.
        app::wipePasswordArguments(argv);
        EXPECT_EQ(p.options.pass, secret);
        EXPECT_EQ(p.options.namePass, secret);
        // Counting from the program path at 0, --pass is at 7 and --name-pass at 9, so their
        // values are at 8 and 10. The values are emptied rather than erased: no element moves, and
        // --server at 11 keeps its value at 12 for restartArguments below.
        EXPECT_EQ(argv[8], u"");
        EXPECT_EQ(argv[10], u"");
        // Scans the full capacity and not just the length, because an emptied string can still
        // hold its old characters in the buffer. The factor 2 turns UTF-16 units into bytes.
        for (const auto& a : argv) EXPECT_FALSE(wipe_watch::contains(a.data(), a.capacity() * 2, secret));
        EXPECT_EQ(app::restartArguments(argv), (app::ArgVector{u"--server", u"http://127.0.0.1:1"}));
      }
    }
    // Both owners are gone by now, so this covers the first pass's own copies too: they must be
    // wiped when it is destroyed.
    EXPECT_EQ(watch.unwiped(), 0);
  }
  // --pass is the last of two elements, at index 1, so the wipe must neither reach for index 2 nor
  // clear the switch itself.
  app::ArgVector trailing = args({u"--pass"});
  app::wipePasswordArguments(trailing);  // a switch without its value
  EXPECT_EQ(trailing.back(), u"--pass");
}

TEST(CommandLine, FirstPassDefaults) {
  app::FirstPass p = app::parseFirstPass(args({}));
  // -1 means that the switch was not given. It cannot be 0 here, because 0 is what an explicit
  // "en" gives.
  EXPECT_EQ(p.options.language, -1);
  EXPECT_EQ(p.options.mode, 0);
  EXPECT_EQ(p.options.snapDelayMs, 1500);
  EXPECT_EQ(p.options.autoCamMs, -1);
  EXPECT_EQ(p.options.autoViewMs, -1);
  EXPECT_EQ(p.options.autoAudioMs, -1);
  EXPECT_EQ(p.options.autoDialogMs, -1);
  EXPECT_EQ(p.loginMode, -1);
  EXPECT_FALSE(p.loginPicker);
  EXPECT_FALSE(p.dialogAutomation);
}

TEST(CommandLine, FirstPassEdgeCases) {
  // Any code but "ar" is English; a value switch at the end is skipped.
  EXPECT_EQ(app::parseFirstPass(args({u"--lang", u"AR"})).options.language, 0);
  EXPECT_EQ(app::parseFirstPass(args({u"--lang", u"en"})).options.language, 0);
  EXPECT_EQ(app::parseFirstPass(args({u"--lang"})).options.language, -1);
  EXPECT_EQ(app::parseFirstPass(args({u"--user", u"a", u"--room"})).options.roomKey, u"");

  // --login-picker takes nothing: what follows is a switch of its own.
  app::FirstPass picker = app::parseFirstPass(args({u"--login-picker", u"--room", u"R"}));
  EXPECT_TRUE(picker.loginPicker);
  EXPECT_EQ(picker.options.roomKey, u"R");

  // --auto-dlg with two arguments does not match; the pass goes on right after the switch.
  app::FirstPass dlg = app::parseFirstPass(args({u"--auto-dlg", u"--user", u"x"}));
  // Only --user and x follow, one short of the three values needed. Had the switch swallowed what
  // was there, the user below would be lost.
  EXPECT_FALSE(dlg.dialogAutomation);
  EXPECT_EQ(dlg.options.autoDialogMs, -1);
  EXPECT_EQ(dlg.options.user, u"x");

  // A consumed value is not read as a switch; unknown arguments are skipped silently.
  app::FirstPass value = app::parseFirstPass(args({u"--user", u"--room", u"--bogus", u"--room", u"K"}));
  // --user consumes the --room at index 2, so reading resumes at --bogus, and the second --room,
  // at index 4, takes K.
  EXPECT_EQ(value.options.user, u"--room");
  EXPECT_EQ(value.options.roomKey, u"K");

  // Switches compare exactly.
  EXPECT_EQ(app::parseFirstPass(args({u"--Room", u"K"})).options.roomKey, u"");
  EXPECT_EQ(app::parseFirstPass(args({u"--room=K"})).options.roomKey, u"");

  // Numbers are read like wcstol: leading blanks, sign, leading digits; no digits give 0.
  struct Case {
    const char16_t* text;
    int value;
  } numbers[] = {{u"  42ms", 42},
                 {u"-7", -7},
                 {u"+3", 3},
                 {u"x", 0},
                 {u"", 0},
                 {u"99999999999999", INT32_MAX},
                 {u"-99999999999999", INT32_MIN}};
  // A number too large for 32 bits stops at the nearest limit instead of wrapping: fourteen nines
  // give INT32_MAX, and the same digits with a minus sign give INT32_MIN.
  for (const auto& c : numbers)
    EXPECT_EQ(app::parseFirstPass(args({u"--snap-delay", c.text})).options.snapDelayMs, c.value);
}

TEST(CommandLine, SecondPassFindsTheFirstSelfTestByPosition) {
  // --social-selftest is at index 3 and --games-selftest at 5, each with its argument; the earlier
  // one wins, and --lang ar in front of it does not get in the way.
  auto call = app::findSelfTest(args({u"--lang", u"ar", u"--social-selftest", u"r1.txt", u"--games-selftest", u"r2"}));
  ASSERT_TRUE(call);
  EXPECT_EQ(call->test, app::SelfTest::Social);
  EXPECT_EQ(call->reportPath(), u"r1.txt");

  // A switch without its argument is not recognised; a later one still is.
  EXPECT_FALSE(app::findSelfTest(args({u"--lang", u"--games-selftest"})));
  auto later = app::findSelfTest(args({u"--games-selftest", u"--vid-selftest", u"v.txt"}));
  ASSERT_TRUE(later);
  EXPECT_EQ(later->test, app::SelfTest::Games);  // the report path may itself look like a switch
  EXPECT_EQ(later->reportPath(), u"--vid-selftest");

  // At most two elements: no second pass at all.
  EXPECT_FALSE(app::findSelfTest(args({u"--games-selftest"})));
  EXPECT_FALSE(app::findSelfTest(args({u"--unknown-selftest", u"r"})));
  // Names compare exactly, so one capital letter is enough to miss the switch.
  EXPECT_FALSE(app::findSelfTest(args({u"--Games-selftest", u"r"})));
}

TEST(CommandLine, SecondPassArgumentsOfSpecialSwitches) {
  // The encryption library test needs three arguments after it.
  EXPECT_FALSE(app::findSelfTest(args({u"--private-mls-selftest", u"lib.dll", u"abcd"})));
  auto mls = app::findSelfTest(args({u"--private-mls-selftest", u"lib.dll", u"abcd", u"r.txt"}));
  ASSERT_TRUE(mls);
  // The arguments keep their order, and the report path is the last of them: here index 2, not the
  // element right behind the switch.
  EXPECT_EQ(mls->arguments, (std::vector<std::u16string>{u"lib.dll", u"abcd", u"r.txt"}));
  EXPECT_EQ(mls->reportPath(), u"r.txt");

  // --grab is a flag of its own in front of the probe switch. It is not counted among the
  // arguments, and the probe is still found behind it at index 2.
  auto probe = app::findSelfTest(args({u"--grab", u"--camera-probe", u"p.txt"}));
  ASSERT_TRUE(probe);
  EXPECT_TRUE(probe->grab);
  EXPECT_FALSE(app::findSelfTest(args({u"--camera-probe", u"p.txt"}))->grab);
}

TEST(CommandLine, EverySelfTestSwitchIsRecognised) {
  const auto& table = app::selfTestSwitches();
  // Adding or removing a table entry fails here until this number is changed along with it.
  EXPECT_EQ(table.size(), 31u);
  for (const auto& s : table) {
    // Each entry is tried with exactly the arguments it declares. One declaring none would give a
    // vector of two elements, which findSelfTest turns down, so every entry must take at least one
    // argument.
    app::ArgVector v = {u"Ivra.exe", std::u16string(s.name)};
    // Three arguments become arg0, arg1 and arg2. The number is a single character, so it stays a
    // digit for up to ten arguments.
    for (int i = 0; i < s.arguments; ++i) v.push_back(u"arg" + std::u16string(1, char16_t(u'0' + i)));
    auto call = app::findSelfTest(v);
    ASSERT_TRUE(call) << std::string(s.name.begin(), s.name.end());
    EXPECT_EQ(call->test, s.test);
    EXPECT_EQ(int(call->arguments.size()), s.arguments);
  }
}

TEST(CommandLine, RunModeChoice) {
  // Both parameters must come from the same vector, since the choice depends on raw positions as
  // well as on the parsed options.
  auto mode = [](const app::ArgVector& v) { return app::chooseRunMode(v, app::parseFirstPass(v).options); };
  // --sheet counts at index 1 with two values behind it. Without the second value, or at index 3
  // behind --lang ar, the mode stays Normal.
  EXPECT_EQ(mode(args({u"--sheet", u"out.png", u"U0"})), app::RunMode::PictureSheet);
  EXPECT_EQ(mode(args({u"--sheet", u"out.png"})), app::RunMode::Normal);
  EXPECT_EQ(mode(args({u"--lang", u"ar", u"--sheet", u"out.png", u"U0"})), app::RunMode::Normal);
  // From here on the order of precedence shows: a form snapshot beats a room with a user, which
  // beats --login. --login with a room but no user still opens the dialog, and a user without a
  // room changes nothing.
  EXPECT_EQ(mode(args({u"--room", u"R", u"--user", u"u", u"--snapshot", u"F", u"o.png"})), app::RunMode::FormSnapshot);
  EXPECT_EQ(mode(args({u"--login", u"L", u"--room", u"R", u"--user", u"u"})), app::RunMode::DirectLogin);
  EXPECT_EQ(mode(args({u"--login", u"L", u"--room", u"R"})), app::RunMode::LoginDialog);
  EXPECT_EQ(mode(args({u"--user", u"u"})), app::RunMode::Normal);
}

// What is kept is the server, then one switch for the login to continue to; --lang and the
// snapshot switches are dropped. That switch is --login when the program was running as the login
// dialog alone, otherwise --resume-login. A --login beside --room and --user does not count as the
// dialog, because that start is a direct login. An old --resume-login value gives way to the new
// key.
TEST(CommandLine, RestartKeepsTheServerAndTheLoginItContinuesTo) {
  struct Case {
    app::ArgVector argv;
    std::u16string loginRoomKey;  // the room whose login chose the language; empty for the lobby's menu
    // Holds no program path; buildCommandLine takes that separately.
    app::ArgVector kept;
  } cases[] = {
      {{u"p"}, u"", {}},
      {{u"p", u"--lang", u"ar", u"--lobby-snap", u"x.png"}, u"", {}},
      {{u"p", u"--server", u"http://127.0.0.1:9/", u"--lang", u"en"}, u"", {u"--server", u"http://127.0.0.1:9/"}},
      // The first pass's reading wins: the last --server, and not a value of another switch.
      {{u"p", u"--server", u"http://a/", u"--server", u"http://b/"}, u"", {u"--server", u"http://b/"}},
      {{u"p", u"--user", u"--server", u"--room", u"r"}, u"", {}},
      {{u"p", u"--server"}, u"", {}},
      // The lobby's way into a room: the restarted lobby opens that room's login.
      {{u"p", u"--server", u"http://a/"}, u"lobby-cafe", {u"--server", u"http://a/", u"--resume-login", u"lobby-cafe"}},
      {{u"p", u"--resume-login", u"old"}, u"gate-room", {u"--resume-login", u"gate-room"}},
      // The login dialog alone comes back as itself; its test switches do not.
      {{u"p", u"--server", u"http://a/", u"--login", u"gate-room", u"--login-snap", u"s.png"},
       u"gate-room",
       {u"--server", u"http://a/", u"--login", u"gate-room"}},
      // A direct login's room (its favourites opened another room's login): the lobby takes over.
      {{u"p", u"--room", u"r", u"--user", u"u", u"--login", u"x"}, u"club", {u"--resume-login", u"club"}},
  };
  for (const Case& c : cases) EXPECT_EQ(app::restartArguments(c.argv, c.loginRoomKey), c.kept);
}

// The receiving end of a restart: the switch restartArguments writes has to be read back here. It
// must leave the run mode Normal, because it is the lobby that opens the login.
TEST(CommandLine, ResumeLoginIsReadByTheFirstPass) {
  EXPECT_EQ(app::parseFirstPass({u"p", u"--resume-login", u"lobby-cafe"}).options.resumeLoginKey, u"lobby-cafe");
  EXPECT_EQ(app::parseFirstPass({u"p", u"--resume-login"}).options.resumeLoginKey, u"");
  EXPECT_EQ(
      app::chooseRunMode({u"p", u"--resume-login", u"k"}, app::parseFirstPass({u"p", u"--resume-login", u"k"}).options),
      app::RunMode::Normal);
}

TEST(CommandLine, ArgumentsAreQuotedForTheWindowsReader) {
  struct Case {
    std::u16string arg, quoted;
  } cases[] = {
      {u"plain", u"plain"},
      {u"", u"\"\""},
      {u"two words", u"\"two words\""},
      {u"C:\\dir\\file", u"C:\\dir\\file"},
      {u"C:\\my dir\\", u"\"C:\\my dir\\\\\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"a\\\"b", u"\"a\\\\\\\"b\""},
      {u"tab\there", u"\"tab\there\""},
  };
  for (const Case& c : cases) EXPECT_EQ(app::quoteCommandLineArgument(c.arg), c.quoted) << app::utf16ToUtf8(c.arg);
  // Each part is quoted on its own and only when it needs it: the path and the address contain
  // spaces, --server does not.
  EXPECT_EQ(app::buildCommandLine(u"C:\\Program Files\\Ivra.exe", {u"--server", u"http://h/a b"}),
            u"\"C:\\Program Files\\Ivra.exe\" --server \"http://h/a b\"");
}

TEST(LoginCase, ReadsTheCaseFileOnlyForALocalServer) {
  const std::string text =
      R"({"roomKey":"R9","mode":2.9,"username":"sam","roomSecret":"a","nameSecret":"b","resultFile":"out.json"})";
  app::LoginPreset preset;
  std::u16string roomKey;
  EXPECT_EQ(app::applyLoginCase(text, "http://127.0.0.1:8080", preset, roomKey), 0);
  EXPECT_TRUE(preset.caseFile);
  EXPECT_EQ(roomKey, u"R9");
  // The fraction is cut off, not rounded: 2.9 gives 2.
  EXPECT_EQ(preset.mode, 2);
  EXPECT_EQ(preset.username, u"sam");
  EXPECT_EQ(preset.roomSecret, u"a");
  EXPECT_EQ(preset.nameSecret, u"b");
  EXPECT_EQ(preset.resultFile, "out.json");

  app::LoginPreset stringMode;
  EXPECT_EQ(app::applyLoginCase(R"({"mode":"2","username":5})", "http://localhost:1", stringMode, roomKey), 0);
  // A mode given as text is not converted and leaves 0, whereas a numeric user name is accepted as
  // its text, "5".
  EXPECT_EQ(stringMode.mode, 0);
  EXPECT_EQ(stringMode.username, u"5");

  struct Case {
    const char* text;
    const char* server;
    int exitCode;
  } cases[] = {
      {"", "http://127.0.0.1:1", 6},
      {"{", "http://127.0.0.1:1", 6},
      {"{}", app::defaultApiBaseUrl, 7},
      {"{}", "https://127.0.0.1:1", 7},
      {"{}", "http://127.0.0.1", 7},
      {"{}", "http://127.0.0.10:1", 7},
      {"{}", "http://localhost.example.com:1", 7},
      {"{}", "http://127.0.0.1:1@remote.example/", 7},
      {"{}", "http://localhost:80@remote.example:80/api", 7},
      {"{}", "http://127.0.0.1:1\\remote.example", 7},
      {"{}", "http://127.0.0.1:/", 7},
      {"{}", "http://localhost:1", 0},
      {"{}", "http://127.0.0.1:3000/api?x=1", 0},
  };
  for (const auto& c : cases) {
    // A fresh preset for each case, so that caseFile left true by an earlier success cannot hide a
    // failure.
    app::LoginPreset p;
    EXPECT_EQ(app::applyLoginCase(c.text, c.server, p, roomKey), c.exitCode) << c.text << " " << c.server;
    EXPECT_EQ(p.caseFile, c.exitCode == 0);
  }
}

TEST(LaunchState, SwitchesReachTheProcessWideVariables) {
  // The values differ from what an absent switch gives, so each check proves a transfer. The
  // variables keep them for the rest of the process, and a later test that relies on defaults has
  // to set them itself.
  app::applyLaunchSwitches(app::parseFirstPass(
      args({u"--login-mode", u"1", u"--auto-dlg", u"5", u"vote", u"v.png", u"--lobby-snap", u"l.png"})));
  EXPECT_EQ(app::loginPreset.mode, 1);
  EXPECT_EQ(app::dialogPage, "vote");
  EXPECT_EQ(app::dialogSnapshotPath, u"v.png");
  EXPECT_EQ(app::lobbySnapshotPath, u"l.png");
}

}  // namespace
