// The mobile profile page self-test's checks and steps, fed the page's messages directly, with
// the report read back from a real file.
#include "profile/mobile_profile_selftest.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using app::MobileStep;

// Gives each test its own report file, counters and checks. The order of the members matters: they
// are initialised from top to bottom, and report uses the file and both counters while checks uses
// report. Helpers take it by reference because the destructor closes the file.
struct Report {
  FILE* file = tmpfile();
  int passed = 0, failed = 0;
  app::TestReport report{file, passed, failed};
  app::MobileProfileChecks checks{report};
  ~Report() {
    if (file) fclose(file);
  }
  // Reads the whole file from the start, so a test may call it between messages. The loop has to
  // run to the end of the file: a stream open for both reading and writing may go back to writing
  // without a seek only once a read has hit the end.
  std::string text() {
    std::string out;
    rewind(file);
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file)) > 0) out.append(buf, n);
    return out;
  }
};

// Must match the caption printed by the checks letter for letter, since the tests put PASS or FAIL
// in front of it and look for the resulting line.
constexpr char kEditorCaption[] = "Editor Save retains changed fields in the local native bridge";

// The added line break makes the match reach the end of the line, so a caption that is merely the
// beginning of a longer one is not found.
bool has(Report& r, const std::string& line) { return r.text().find(line + "\n") != std::string::npos; }

TEST(MobileProfileSelfTest, PageMustBeLargerThanTheLimit) {
  // One byte stands in for a page of any claimed size, which works only as long as the function
  // looks at the pointer and the size and does not read the contents. The limit itself is refused:
  // 100000 fails and 100001 passes.
  const char bytes[1] = {};
  EXPECT_FALSE(app::mobileProfilePagePacked(bytes, 100000));
  EXPECT_TRUE(app::mobileProfilePagePacked(bytes, 100001));
  EXPECT_FALSE(app::mobileProfilePagePacked(nullptr, 200000));
}

TEST(MobileProfileSelfTest, PhasesRunInThePagesOrderWithTheirCaptures) {
  struct Case {
    int phase;
    MobileStep step;
    int next;
  };
  // The phase numbers are names, not the running order. The page goes 0, 1, 2, 3, 4, 6, 7 and then
  // 5, which ends the run with no next phase. The captures follow phases 0 and 2, before the page
  // moves on to 1 and 3.
  const Case cases[] = {{0, MobileStep::CaptureViewer, 1}, {1, MobileStep::RunPhase, 2},
                        {2, MobileStep::CaptureEditor, 3}, {3, MobileStep::RunPhase, 4},
                        {4, MobileStep::RunPhase, 6},      {6, MobileStep::RunPhase, 7},
                        {7, MobileStep::RunPhase, 5},      {5, MobileStep::Finish, -1}};
  for (const Case& c : cases) {
    // A new report for each row keeps the failures apart, since the checks keep counts from one
    // message to the next.
    Report r;
    const app::MobileNext next =
        r.checks.onMessage(R"({"action":"mobile-check","phase":)" + std::to_string(c.phase) + "}");
    EXPECT_EQ(next.step, c.step) << c.phase;
    EXPECT_EQ(next.phase, c.next) << c.phase;
    EXPECT_GT(r.failed, 0) << c.phase;  // no flags: every check of the phase fails
    EXPECT_FALSE(app::mobileProfileScript(c.phase).empty()) << c.phase;
  }
  EXPECT_TRUE(app::mobileProfileScript(8).empty());
}

TEST(MobileProfileSelfTest, ViewerPhasePassesOnlyWithEveryFlag) {
  Report r;
  // Ten flags feed nine checks, so a check can depend on more than one flag. Only local is false
  // here, and that must fail its own check and leave the other eight passing.
  r.checks.onMessage(R"({"action":"mobile-check","phase":0,"royal":true,"laurels":true,"sweep":true,"noSelect":true,)"
                     R"("fit":true,"font":true,"literal":true,"local":false,"counters":true,"tree":true})");
  EXPECT_EQ(r.passed, 8);
  EXPECT_EQ(r.failed, 1);
  EXPECT_TRUE(has(r, "FAIL Profile names remain literal and browser receives no backend or remote resource URL"));
}

TEST(MobileProfileSelfTest, UnknownTextsAndPhasesChangeNothing) {
  Report r;
  // Covers text that is not JSON, a value that is not an object, a phase that is out of range,
  // missing or a string, an action the checks do not handle, and a missing action. None may write
  // a line or move a counter, or stray page messages would change the result.
  for (const char* text :
       {"not json", "[1]", R"({"action":"mobile-check","phase":8})", R"({"action":"mobile-check","phase":"0"})",
        R"({"action":"mobile-check"})", R"({"action":"photoOpen","index":0})", R"({"phase":0})"}) {
    EXPECT_EQ(r.checks.onMessage(text).step, MobileStep::None) << text;
  }
  EXPECT_EQ(r.passed + r.failed, 0);
  EXPECT_EQ(r.text(), "");
}

// Saves are remembered when they arrive and judged only when the phase 2 message comes, so the
// save has to be sent first. The flags in that message cover the other editor check and do not
// excuse a missing save.
TEST(MobileProfileSelfTest, EditorSaveNeedsExactlyOneSaveOfTheEditedFixture) {
  constexpr char kEdited[] = R"({"action":"saveProfile","profile":{"realName":"Edited name"}})";
  constexpr char kPhase2[] = R"({"action":"mobile-check","phase":2,"fields":9,"expiry":true,"tabs":true})";
  {
    Report r;
    r.checks.onMessage(kEdited);
    r.checks.onMessage(kPhase2);
    EXPECT_TRUE(has(r, std::string("PASS ") + kEditorCaption));
    EXPECT_TRUE(has(r, "PASS Premium editor uses mobile nine-field order, Info/Social/Photos and expiry"));
  }
  {
    // Both saves are correct by themselves, so the failure comes from the count alone: a page that
    // sends its save twice must not pass.
    Report r;  // two saves, both of the edited name
    r.checks.onMessage(kEdited);
    r.checks.onMessage(kEdited);
    r.checks.onMessage(kPhase2);
    EXPECT_TRUE(has(r, std::string("FAIL ") + kEditorCaption));
  }
  // Each of these is a single save, so the count is right and the content decides. A password
  // member spoils the save even when it is empty, and so does another name or a missing profile.
  for (const char* save :
       {R"({"action":"saveProfile","profile":{"realName":"Edited name","currentPassword":""}})",
        R"({"action":"saveProfile","profile":{"realName":"Fixture"}})", R"({"action":"saveProfile"})"}) {
    Report r;
    r.checks.onMessage(save);
    EXPECT_FALSE(r.checks.editedSaved) << save;
    r.checks.onMessage(kPhase2);
    EXPECT_TRUE(has(r, std::string("FAIL ") + kEditorCaption)) << save;
  }
}

TEST(MobileProfileSelfTest, BridgeMessagesAreCheckedAsTheyArrive) {
  Report r;
  // The constants are pasted into the JSON without escaping, so they must not contain quotes or
  // backslashes.
  const std::string password = std::string(R"({"action":"savePassword","currentPassword":")") +
                               app::kMobileCurrentPassword + R"(","nameCode":")" + app::kMobileNameCode +
                               R"(","newPassword":")" + app::kMobileNewPassword + R"(","confirmPassword":")" +
                               app::kMobileNewPassword + "\"}";
  r.checks.onMessage(password);
  // The name code and the new password swapped: the fields are wired to the wrong members.
  r.checks.onMessage(std::string(R"({"action":"savePassword","currentPassword":")") + app::kMobileCurrentPassword +
                     R"(","nameCode":")" + app::kMobileNewPassword + R"(","newPassword":")" + app::kMobileNameCode +
                     R"(","confirmPassword":")" + app::kMobileNewPassword + "\"}");
  r.checks.onMessage(R"({"action":"submitComment","text":"A real comment"})");
  // The checks do not trim the text themselves. Trimming is the page's job, so a comment that
  // arrives with blanks around it is a failure.
  r.checks.onMessage(R"({"action":"submitComment","text":"  A real comment  "})");
  // The parent id makes this a reply, which is counted apart from plain comments. That is why
  // three submitComment messages give two comments and one reply.
  r.checks.onMessage(R"({"action":"submitComment","text":"A reply","parentId":"comment-1"})");
  r.checks.onMessage(R"({"action":"deleteComment","commentId":"comment-2"})");
  // The full text is compared, which also proves that each message wrote exactly one line, at once
  // and in order of arrival.
  EXPECT_EQ(r.text(),
            "PASS Password and immutable name code use the four correct separate fields\n"
            "FAIL Password and immutable name code use the four correct separate fields\n"
            "PASS Photo comment sends trimmed literal text\n"
            "FAIL Photo comment sends trimmed literal text\n"
            "PASS Reply submits with the selected parent ID\n"
            "FAIL Owned comment deletion routes the selected opaque id\n");
  // The counters count messages, not passes: one of the two password messages failed, and so did
  // the only deletion, yet all are counted.
  EXPECT_EQ(r.checks.passwords, 2);
  EXPECT_EQ(r.checks.comments, 2);
  EXPECT_EQ(r.checks.replies, 1);
  EXPECT_EQ(r.checks.deletes, 1);
  // The comments phase wants exactly one plain comment.
  r.checks.onMessage(R"({"action":"mobile-check","phase":4,"literal":true})");
  EXPECT_TRUE(has(r, "FAIL Mobile photo comments are literal and owner/comment actions are independently wired"));
}

TEST(MobileProfileSelfTest, PageErrorIsAFailedCheckAndEndsTheRun) {
  Report r;
  // A script error ends the run at once, since a broken page may never send its next phase. Its
  // message goes into the report line so that the cause can be read there.
  EXPECT_EQ(r.checks.onMessage(R"({"action":"mobile-error","message":"x is not defined"})").step, MobileStep::Finish);
  EXPECT_EQ(r.text(), "FAIL Page script error: x is not defined\n");
}

TEST(MobileProfileSelfTest, InfoPhaseReadsTheFixtureValues) {
  Report r;
  const std::string name = app::kMobileRealName;
  // The first two messages differ only in the second value, and the third has the wrong image
  // count and too few values. Just one of the three may pass. Only totals are compared, so print
  // the report text to see which message broke.
  r.checks.onMessage(R"({"action":"mobile-check","phase":1,"images":1,"values":[")" + name +
                     R"(","Male","a","b","c","d","e"]})");
  r.checks.onMessage(R"({"action":"mobile-check","phase":1,"images":1,"values":[")" + name +
                     R"(","Female","a","b","c","d","e"]})");
  r.checks.onMessage(R"({"action":"mobile-check","phase":1,"images":2,"values":[")" + name + R"("]})");
  EXPECT_EQ(r.passed, 1);
  EXPECT_EQ(r.failed, 2);
}

}  // namespace
