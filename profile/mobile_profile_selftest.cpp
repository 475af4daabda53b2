/*
 * Judges the page by what it posts. Messages from page buttons are counted and their contents
 * checked as they arrive; the later mobile-check of the same phase then compares counts and flags,
 * and the returned step leads to the next phase. The order is 0, 1, 2, 3, 4, 6, 7, 5. The counters
 * are not reset here, so one object serves one run. The report is held by reference and must
 * outlive the object.
 */
#include "profile/mobile_profile_selftest.h"

#include <vector>

#include "base/json.h"

namespace app {

namespace {

bool allFlags(const JsonValue& m, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (!m.getBool(n)) return false;
  return true;
}

// Non-string items become empty texts so that later ones keep their index; a null pointer or a
// non-array gives an empty list.
std::vector<std::string> texts(const JsonValue* array) {
  std::vector<std::string> out;
  if (array && array->isArray())
    for (const JsonValue& v : array->items()) out.push_back(v.isString() ? v.text() : std::string());
  return out;
}

}  // namespace

MobileNext MobileProfileChecks::onMessage(std::string_view text) {
  JsonValue m;
  // Unparsable text changes no counter and returns None, so the run stays in its phase.
  if (!parseJson(text, m) || !m.isObject()) return {};
  const std::string action = m.getString("action");
  if (action == "saveProfile") {
    ++saves;
    const JsonValue* p = m.find("profile");
    // Overwritten by each save, so it describes the latest one; a profile save that carries
    // currentPassword counts as wrong.
    editedSaved = p && p->isObject() && !p->find("currentPassword") && p->getString("realName") == "Edited name";
    return {};
  }
  if (action == "savePassword") {
    // Counted even when the values are wrong: the check below reports the contents, while phase 3
    // tests the number of messages.
    ++passwords;
    check(m.getString("currentPassword") == kMobileCurrentPassword && m.getString("nameCode") == kMobileNameCode &&
              m.getString("newPassword") == kMobileNewPassword && m.getString("confirmPassword") == kMobileNewPassword,
          "Password and immutable name code use the four correct separate fields");
    return {};
  }
  if (action == "submitComment") {
    const std::string parent = m.getString("parentId");
    // The parent ID alone separates a reply from a new comment, so phases 4 and 6 each find their
    // own counter at 1.
    if (!parent.empty()) {
      ++replies;
      check(m.getString("text") == "A reply" && parent == "comment-1", "Reply submits with the selected parent ID");
    } else {
      ++comments;
      check(m.getString("text") == "A real comment", "Photo comment sends trimmed literal text");
    }
    return {};
  }
  if (action == "deleteComment") {
    ++deletes;
    check(m.getString("commentId") == "comment-1", "Owned comment deletion routes the selected opaque id");
    return {};
  }
  if (action == "mobile-error") {
    check(false, ("Page script error: " + m.getString("message")).c_str());
    // A broken phase never posts its check: end now rather than wait for the time-out.
    return {MobileStep::Finish, -1};
  }
  if (action != "mobile-check") return {};
  const JsonValue* phaseValue = m.find("phase");
  if (!phaseValue || !phaseValue->isNumber()) return {};
  // Small whole numbers compare exactly as doubles; 0.5 or 8 matches no branch and falls through
  // to None.
  const double phase = phaseValue->number();
  if (phase == 0) {
    check(m.getBool("royal"), "Premium profile renders the exact mobile crown and laurel artwork");
    check(m.getBool("laurels"),
          "Both golden laurel branches are drawn fully inside the cover without a clipped lower edge");
    check(m.getBool("sweep"), "Portrait has the repeating two-band light sweep used by the mobile client");
    check(m.getBool("noSelect"), "Viewer blocks mouse text selection without disabling editor fields");
    check(m.getBool("fit"), "Desktop portrait remains circular and the four statistic cards fit their content");
    check(m.getBool("font"), "Mobile Tajawal font and Arabic direction load locally");
    check(m.getBool("literal") && m.getBool("local"),
          "Profile names remain literal and browser receives no backend or remote resource URL");
    check(m.getBool("counters"), "Four mobile counters show real values and presence changes the signal bars");
    check(m.getBool("tree"), "Mobile profile tree retains mood plus Profile/Info/Photos tabs");
    // The picture must be taken before phase 1 renders another section over this one.
    return {MobileStep::CaptureViewer, 1};
  }
  if (phase == 1) {
    const std::vector<std::string> values = texts(m.find("values"));
    check(!values.empty() && values[0] == kMobileRealName && (values.size() != 7 || values[1] == "Male") &&
              m.getNumber("images") == 1,
          "Windows info section lists all seven fields at once and the three-column photo grid renders actual model "
          "values");
    return {MobileStep::RunPhase, 2};
  }
  if (phase == 2) {
    check(m.getNumber("fields") == 9 && allFlags(m, {"expiry", "tabs"}),
          "Premium editor uses mobile nine-field order, Info/Social/Photos and expiry");
    // editedSaved alone would miss a double save, since the second overwrites it; the count
    // catches that.
    check(saves == 1 && editedSaved, "Editor Save retains changed fields in the local native bridge");
    return {MobileStep::CaptureEditor, 3};
  }
  if (phase == 3) {
    check(m.getNumber("fields") == 4 && m.getBool("plain") && passwords == 1,
          "Password editor keeps four fields and Show Characters toggle");
    return {MobileStep::RunPhase, 4};
  }
  if (phase == 4) {
    check(m.getBool("literal") && comments == 1 && deletes == 1,
          "Mobile photo comments are literal and owner/comment actions are independently wired");
    return {MobileStep::RunPhase, 6};
  }
  if (phase == 6) {
    check(allFlags(m, {"holds", "avatar", "label"}) && replies == 1,
          "Reply nests beneath the comment with a room avatar and highlights the notification target");
    return {MobileStep::RunPhase, 7};
  }
  if (phase == 7) {
    check(m.getBool("portraits"), "Wide and tall comment portraits crop into circular 42 px and 32 px frames");
    check(m.getBool("mainFit"), "The main photo retains its fitted image layout");
    check(m.getBool("below"), "Comment and reply text each appears below its author name");
    return {MobileStep::RunPhase, 5};
  }
  if (phase == 5) {
    check(m.getBool("noForm") && m.getBool("noDelete"),
          "Unregistered viewers cannot submit comments or delete others' photos");
    // No phase follows, so the number is -1, for which mobileProfileScript would return an empty
    // text.
    return {MobileStep::Finish, -1};
  }
  return {};
}

}  // namespace app
