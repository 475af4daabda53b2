/*
 * Checks how an error code becomes a message in English or Arabic. The code lists are compared
 * with the program's tables first, then each code is looked up in both languages, and case tables
 * pin the exact wording and the order in which the sources of a text are tried. The lookup reads
 * two language globals and a replaceable language table, so the tests set these through the scope
 * objects Language and TableRows, which reset them at the end of the scope.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "core/error_texts.h"
#include "core/settings.h"
#include "resources/language.h"
#include "resources/language_table.h"

namespace {

// Takes the two globals separately because some codes follow the settings' language and others the
// interface language; only a mixed pair such as 0 and 1 shows which one a code obeys. The
// destructor writes 0 to both instead of restoring the earlier values, so a second object must not
// be created while one is still in use.
struct Language {
  Language(int ui, int settingsLanguage) {
    app::uiLanguage = ui;
    app::settings.language = settingsLanguage;
  }
  ~Language() {
    app::uiLanguage = 0;
    app::settings.language = 0;
  }
};

// Splits at any run of white space, so the blanks between codes and the line breaks of the lists
// below carry no meaning. An empty text gives an empty list.
std::vector<std::string> words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  // The read is also the loop condition: it fails once no word is left, so no empty entry is added
  // at the end.
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The order is part of the check: entry i here must equal entry i of the program's table, so a new
// code goes in at the same position and the two counts of 168 change with it. The literals are
// joined without a separator, which is why each one but the last ends in a blank; without it two
// codes would merge into one word and the count would be one short.
const char* kEnglishCodes =
    "network-error invalid-room-key room-not-found room-expired room-locked invalid-room-password "
    "room-capacity-reached username-already-in-room invalid-username-character username-too-short "
    "username-too-long empty-username invalid-avatar invalid-mode invalid-client-id user-banned-from-room "
    "ip-banned-from-room client-banned-from-room registered-account-required registered-required "
    "member-required guest-password-not-allowed machine-lock-requires-account machine-locked-to-another-device "
    "room-session-expired text-sending-disabled public-message-not-allowed private-messages-disabled "
    "private-messages-admins-only private-messages-members-only message-too-many-lines recipient-not-in-room "
    "invalid-message master-authentication-failed role-account-limit-reached clear-text-not-allowed "
    "invalid-room-status wrong-password invalid-password password-required password-mismatch account-not-found "
    "account-exists room-list-unavailable room-state-unavailable user-action-not-allowed unban-not-allowed "
    "invalid-user-action invalid-duration invalid-warning target-not-found-or-protected higher-role-protected "
    "master-user-protected broadcast-not-allowed warning-not-allowed invalid-warning-message "
    "reported-warning-not-found no-admin-recipients active-user-not-found member-password-required "
    "root-credentials-or-room-grant-invalid invalid-name-credentials invalid-member-credentials invalid-name-code "
    "name-code-required too-many-password-attempts registered-passwords-mismatch image-sending-disabled "
    "voice-moderator-required invalid-voice-action microphone-occupied livekit-recovery-pending "
    "livekit-not-configured voice-not-connected voice-not-allowed no-microphone microphone-open-failed "
    "microphone-lost voice-publish-failed voice-publish-permission-timeout voice-token-unavailable "
    "message-too-long camera-start-not-allowed camera-not-allowed camera-access-denied camera-busy "
    "camera-disconnected camera-unsupported camera-open-failed camera-not-found camera-no-format "
    "camera-publish-failed camera-encryption-required camera-encryption-unavailable "
    "camera-encryption-revision-mismatch camera-encrypted-publication-missing camera-no-video livekit-not-ready "
    "livekit-camera-token-unavailable livekit-camera-stop-failed camera-not-running camera-request-already-pending "
    "target-camera-not-allowed camera-request-target-not-in-room camera-request-expired-or-not-found "
    "camera-request-responder-mismatch camera-requester-left-room camera-request-already-handled "
    "invalid-camera-response invalid-camera-snapshot target-not-found bad-request invalid-current-password "
    "new-password-too-short password-confirmation-mismatch invalid-password-character password-too-long "
    "invalid-password-fields own-profile-only password-change-failed room-management-not-allowed "
    "account-management-not-allowed account-role-management-not-allowed account-permission-delegation-not-allowed "
    "adding-master-not-allowed master-account-protected invalid-username invalid-account-role "
    "invalid-account-flags invalid-account-password device-ban-not-allowed invalid-ip-address invalid-ban-kind "
    "primary-master-only room-settings-not-allowed room-lock-password-required invalid-room-color "
    "invalid-room-capacity invalid-talking-duration invalid-room-lock-mode invalid-title "
    "clear-login-history-not-allowed user-not-in-room invalid-profile invalid-profile-field "
    "invalid-profile-style invalid-profile-social profile-too-long invalid-profile-character "
    "profile-save-failed premium-profile-feature-required profile-album-full photo-caption-too-long "
    "invalid-photo-caption invalid-profile-jpeg profile-photo-must-fit-640 upload-too-large "
    "profile-photo-upload-failed invalid-photo-id own-photo-not-found photo-set-failed photo-delete-failed "
    "invalid-vote-packet vote-not-allowed vote-sender-mismatch invalid-vote-question vote-not-active "
    "vote-question-mismatch";

// Compared as a set, so the order here is free. It is not a subset of the English list:
// identity-required, for one, appears only here, and such a code gets the generic message in
// English.
const char* kArabicCodes =
    "message-too-long network-error camera-start-not-allowed camera-not-allowed camera-access-denied camera-busy "
    "camera-disconnected camera-unsupported camera-open-failed camera-not-found camera-no-format "
    "camera-publish-failed camera-no-video camera-encryption-required camera-encryption-unavailable "
    "camera-encryption-revision-mismatch camera-encrypted-publication-missing livekit-not-ready "
    "livekit-camera-token-unavailable invalid-room-key room-not-found room-session-expired room-locked "
    "invalid-room-password invalid-member-credentials invalid-name-credentials invalid-identity-password "
    "registered-passwords-required member-password-required registered-passwords-mismatch "
    "root-credentials-or-room-grant-invalid wrong-password invalid-password invalid-account-password "
    "username-already-in-room registered-account-required identity-required profile-account-required "
    "private-messages-disabled room-private-disabled private-messages-admins-only private-messages-members-only "
    "message-too-many-lines reported-warning-not-found target-protected room-master-names-disabled "
    "room-settings-locked";

TEST(ErrorTexts, TablesHoldEveryCodeInOrder) {
  auto english = app::englishErrorCodes();
  auto expected = words(kEnglishCodes);
  // Both sizes are asserted, not just expected, because the loop below uses one index for both
  // lists and would read past the end of the shorter one.
  ASSERT_EQ(english.size(), 168u);
  ASSERT_EQ(expected.size(), 168u);
  for (size_t i = 0; i < english.size(); ++i) EXPECT_EQ(english[i], expected[i]) << i;

  auto arabic = app::arabicErrorCodes();
  // The set drops duplicates, so 47 is the number of different codes, and a code listed twice in
  // the program's table would not show up here.
  std::set<std::string_view> a(arabic.begin(), arabic.end());
  auto expectedArabic = words(kArabicCodes);
  EXPECT_EQ(a.size(), 47u);
  // The program's codes are string views, so they are copied into strings to give both sets the
  // same type. Sets are sorted, which makes the comparison independent of table order.
  EXPECT_EQ(std::set<std::string>(expectedArabic.begin(), expectedArabic.end()),
            std::set<std::string>(a.begin(), a.end()));
}

TEST(ErrorTexts, EveryCodeHasATextInBothLanguages) {
  // The text an unknown code such as http-500 gets. A listed code that returns it has no row of
  // its own, so the lookup below would have fallen through without any other sign.
  const std::u16string genericEn = u"Unable to complete the request. Please try again.";
  const std::u16string genericAr = u"تعذر تنفيذ الطلب. تحقق من الاتصال وحاول مرة أخرى.";
  std::vector<std::string_view> codes = app::englishErrorCodes();
  for (std::string_view own : app::ownErrorCodes()) codes.push_back(own);  // the program's own failures too
  for (std::string_view code : codes) {
    // Declared outside the two blocks so that the texts outlive the Language objects. Each block
    // ends its object before the next begins; otherwise the reset to 0 could hit the wrong lookup.
    std::u16string en, ar;
    {
      Language l(0, 0);
      en = app::errorText(code);
    }
    {
      Language l(1, 1);
      ar = app::errorText(code);
    }
    EXPECT_FALSE(en.empty()) << code;
    EXPECT_NE(en, genericEn) << code;
    EXPECT_NE(ar, genericAr) << code;  // every row has an Arabic text of its own
    bool hasArabicLetter = false;
    // U+0600 to U+06FF is the Unicode block for Arabic; alef, U+0627, lies in it. One such
    // character is enough, since a message may also hold digits, blanks and punctuation. A row
    // that fell back to its English text would have none and fail here.
    for (char16_t c : ar) hasArabicLetter |= c >= 0x0600 && c <= 0x06FF;
    EXPECT_TRUE(hasArabicLetter) << code;
  }
}

// The rows of the pack's language table that the cases below read.
struct TableRows {
  TableRows() {
    // Each line is one row of four fields split by tabs: group, name, English text, Arabic text.
    // The first row's English text is the message of room-capacity-reached, and the second row
    // supplies the text of private-message-rejected. The Arabic text in the first row is what the
    // case table expects, so editing one means editing the other.
    app::setLanguageTable(app::parseLanguageTable(
        "TfrmMain\tlblFull.Caption\tThe room is full.\tالغرفة ممتلئة تمامًا\n"
        "ResourceStrings\tUnitMain_rsNOPVT\tThis user does not accept private messages.\tالمستخدم لا يستقبل الخاص\n"));
  }
  // Installs an empty table, so the rows do not reach tests that run later.
  ~TableRows() { app::setLanguageTable({}); }
};

TEST(ErrorTexts, LanguageRules) {
  // Must stay alive until the loop has ended, as the lookups read the installed table on every
  // pass.
  TableRows rows;
  // Each row gives the interface language, the settings' language, the code and the full message.
  // An empty code reads "Unknown error", while a code without a row gets the generic request
  // message. With the pair 0 and 1, room-warnings-disabled comes out in Arabic and
  // private-message-rejected in English, which shows that the first follows the settings and the
  // second the interface.
  struct Case {
    int ui, settingsLanguage;
    const char* code;
    std::u16string expected;
  } cases[] = {
      {0, 0, "network-error", u"Cannot reach the server. Check your connection."},
      {1, 1, "network-error", u"تعذر الاتصال بالسيرفر. تحقق من اتصالك وحاول مجددًا."},
      {0, 0, "http-500", u"Unable to complete the request. Please try again."},
      {1, 1, "http-500", u"تعذر تنفيذ الطلب. تحقق من الاتصال وحاول مرة أخرى."},
      {0, 0, "", u"Unknown error"},
      {1, 1, "", u"خطأ غير معروف"},
      {0, 0, "camera-not-found", u"No webcam found"},
      {0, 0, "room-capacity-reached", u"The room is full."},
      {1, 1, "room-capacity-reached", u"الغرفة ممتلئة تمامًا"},  // the language table wins
      {1, 1, "room-expired", u"انتهت صلاحية هذه الغرفة."},      // no translation: the row's own text
      {0, 0, "identity-required", u"Unable to complete the request. Please try again."},  // Arabic table only
      {1, 1, "identity-required", u"هذه الميزة متاحة للحسابات المسجلة فقط."},
      {0, 0, "password-change-failed", u"Error Changing Password"},
      // The five fixed codes follow the settings' language.
      {0, 0, "warning-rejected", u"This user does not accept warnings."},
      {1, 1, "warning-rejected", u"هذا المستخدم لا يستقبل التحذيرات"},
      {0, 1, "room-warnings-disabled", u"التحذيرات غير مفعلة من قبل الماستر"},
      {1, 0, "profile-changed-reopen", u"The profile has changed. Reopen the editor before saving."},
      {0, 0, "private-messages-forbidden", u"You are not allowed to use private messages."},
      // The resource string, in the UI language, never the English table.
      {0, 1, "private-message-rejected", u"This user does not accept private messages."},
      {1, 0, "private-message-rejected", u"المستخدم لا يستقبل الخاص"},
  };
  for (const auto& c : cases) {
    // Created anew on each pass, so a case starts from its own pair of languages and leaves
    // nothing to the next one.
    Language l(c.ui, c.settingsLanguage);
    // The message adds the interface language because the same code occurs in several rows and
    // would not identify the failing one by itself.
    EXPECT_EQ(app::errorText(c.code), c.expected) << c.code << " ui=" << c.ui;
  }
}

TEST(ErrorTexts, EnglishRowsReadAsWritten) {
  Language l(0, 0);
  // Different codes may share one message: the three ban codes all read "You are banned from this
  // room.", so a message cannot be turned back into its code. Numbers such as 7 lines, 350
  // characters or 15 minutes are compared as part of the wording only; nothing here ties them to
  // the limits that are enforced.
  struct Case {
    const char* code;
    std::u16string text;
  } cases[] = {
      {"invalid-room-key", u"Invalid room key."},
      {"room-expired", u"This room has expired."},
      {"username-too-short", u"The name is too short."},
      {"user-banned-from-room", u"You are banned from this room."},
      {"ip-banned-from-room", u"You are banned from this room."},
      {"client-banned-from-room", u"You are banned from this room."},
      {"registered-account-required", u"This name is registered. Log in as a member with its password."},
      {"machine-locked-to-another-device", u"This account is locked to another device."},
      {"room-session-expired", u"The session has expired."},
      {"message-too-many-lines", u"You cannot send more than 7 lines."},
      {"message-too-long", u"You cannot send more than 350 characters."},
      {"target-not-found-or-protected", u"The user was not found or is protected."},
      {"higher-role-protected", u"You cannot do this to a user with a higher role."},
      {"too-many-password-attempts", u"Too many attempts. Please try again in 15 minutes."},
      {"microphone-occupied", u"The microphone is occupied."},
      {"livekit-recovery-pending", u"The voice service is restarting. Try again shortly."},
      {"voice-publish-permission-timeout", u"The server did not allow talking in time. Try again."},
      {"camera-encryption-revision-mismatch", u"The camera session changed. Close the camera and open it again."},
      {"invalid-current-password", u"Wrong password."},
      {"new-password-too-short", u"The new password must be at least 6 characters."},
      {"own-profile-only", u"You are not allowed to do this."},
      {"invalid-room-color", u"Invalid room color."},
      {"profile-photo-must-fit-640", u"The picture must fit in 640 x 640."},
      {"upload-too-large", u"The picture is too large."},
      {"invalid-vote-question", u"The question is invalid (5 characters at least)."},
      {"vote-question-mismatch", u"This vote is no longer active."},
  };
  // A mismatch does not stop the loop, so one run reports every wrong row, each with its code.
  for (const auto& c : cases) EXPECT_EQ(app::errorText(c.code), c.text) << c.code;
}

}  // namespace
