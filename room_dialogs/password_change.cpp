#include "room_dialogs/password_change.h"

#include "base/json.h"
#include "base/secure_wipe.h"
#include "base/text.h"
#include "core/login_mode.h"

namespace app {

namespace {

// The text as a JSON string literal in UTF-8; the UTF-8 copy is wiped.
std::string quotedSecret(std::u16string_view text) {
  std::string utf8 = utf16ToUtf8(text);
  std::string quoted = jsonQuote(utf8);
  secureWipe(utf8);
  return quoted;
}

}  // namespace

bool isMasterAccount(std::string_view role, std::string_view usernameUtf8) {
  return role == "master" && toLowerUtf16(utf8ToUtf16(usernameUtf8)) == u"master";
}

std::string checkPasswordChange(const PasswordChangeInput& in, bool master) {
  if (in.current.empty()) return "invalid-current-password";
  if (master && in.masterCode.empty()) return "invalid-master-code";
  if (in.next.size() < (master ? 6u : 4u)) return "new-password-too-short";
  if (!(in.next == in.confirm)) return "password-confirmation-mismatch";
  return {};
}

PasswordChangeRequest passwordChangeRequest(const PasswordChangeInput& in, bool master, std::string_view sessionId) {
  PasswordChangeRequest r;
  r.path = master ? kMasterPasswordPath : kAccountPasswordPath;
  std::string body = "{\"sessionId\":" + jsonQuote(sessionId);
  const std::pair<const char*, std::u16string_view> members[] = {{"oldPassword", in.current.view()},
                                                                 {"newPassword", in.next.view()},
                                                                 {"confirmPassword", in.confirm.view()},
                                                                 {"masterCode", master ? in.masterCode.view() : u""}};
  // Reserved up front, so that appending never leaves an unwiped copy in a freed buffer.
  size_t size = body.size() + 2;
  // (at most three UTF-8 bytes a unit, each at most six characters once quoted).
  for (const auto& [name, value] : members) size += std::char_traits<char>::length(name) + value.size() * 18 + 8;
  body.reserve(size);
  for (const auto& [name, value] : members) {
    std::string quoted = quotedSecret(value);
    body += ",\"";
    body += name;
    body += "\":";
    body += quoted;
    secureWipe(quoted);
  }
  body += "}";
  r.body = ivra::SecretString(std::move(body));
  return r;
}

void adoptChangedPassword(Session& session, const PasswordChangeInput& in) {
  std::string utf8 = utf16ToUtf8(in.next.view());
  // A registered login signs in again with its name password; the others with the room password.
  if (session.loginMode == LoginMode::Registered && !session.nameSecret.empty())
    session.nameSecret = ivra::SecretString(std::move(utf8));
  else
    session.roomSecret = ivra::SecretString(std::move(utf8));
}

}  // namespace app
