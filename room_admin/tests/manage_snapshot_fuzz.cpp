// Management snapshots and mute data from the server: any bytes go through the snapshot parse,
// the General page texts, the editor entry, the send restrictions and the time helpers, without
// faults.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/json.h"
#include "room_admin/account_editor.h"
#include "room_admin/manage_model.h"
#include "room_admin/send_restrictions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const app::ManageClock clock = app::ManageClock::fixed(13400000000000, static_cast<int>(size % 1500) - 750);
  JsonValue v;
  if (!app::parseJson(text, v)) v = JsonValue();
  app::ManageSnapshot s = app::parseManageSnapshot(v, {"master", "master"}, clock);
  for (const app::ManageAccount& a : s.accounts) {
    app::canEditAccount(s.caps, a, "master");
    for (char x : app::kPermissionLetters) app::letterImage(a, x);
    app::AccountEditorModel editor(s.caps, a);
    editor.deniedToSend({});
  }
  app::filteredAccountRows(s.accounts, {{true, false, false, true}, true, u"a"});
  app::generalTexts(v, {2026, 1, 1}, clock);
  app::accountEditorEntry(v, static_cast<int>(size % 2), u"x");
  app::SendRestrictions r;
  app::applySendRestrictions(r, v, text, 13400000000000, 1000);
  app::applyMuteEvent(r, v, size % 2 == 0, 13400000000000, 2000);
  app::muteRemainingText(r, 3000);
  // The raw text as each kind of time.
  app::expiryInfo(text, {2026, 1, 1}, clock);
  app::remainingText(text, clock);
  app::isoToLocalText(text, clock);
  app::parseIsoTimeMs(text);
  return 0;
}
