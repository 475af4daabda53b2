/*
 * Builds the text, in the UI language, that tells the user a login worked although there is no
 * room window to show.
 */
#include "login/room_entry.h"

#include "base/text.h"
#include "login/login_protocol.h"
#include "resources/language.h"

namespace app {

std::u16string roomNotBuiltText(const Session& session) {
  // The room's name is preferred; the key stands in when the name is empty.
  const std::u16string room = session.roomName.empty() ? utf8ToUtf16(session.roomKey) : session.roomName;
  const std::u16string name = utf8ToUtf16(session.username);
  const std::u16string role = roleDisplayName(session.role, uiLanguage == 1);
  if (uiLanguage == 1)
    return u"تم الدخول إلى " + room + u" باسم " + name + u" (" + role +
           u").\nنافذة الغرفة غير متوفرة في هذا الإصدار بعد.";
  return u"Logged in to " + room + u" as " + name + u" (" + role + u").\nThe room window is not built yet.";
}

}  // namespace app
