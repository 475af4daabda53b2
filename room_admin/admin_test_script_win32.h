// A test run's scripted moderator (IVRA_TEST_ADMIN_SCRIPT, only with the room test log against a
// local test server): the room window is driven through its user list, its user menu and the
// dialogs that menu opens, one step per housekeeping tick, each step logged as "script <verb>".
// Steps, one a line:
//   wait MS            go on after MS milliseconds
//   waitfile PATH      go on once the file exists
//   select NAME        select NAME in the user list (waits until NAME is in the room)
//   menu ITEM          choose ITEM of the user menu for the selected user (its rules applied first;
//                      a hidden or disabled item is logged "script menu ITEM unavailable")
//   button NAME        click the room window's button NAME (a hidden one: "... unavailable")
//   set FORM CTL TEXT  type TEXT into the edit CTL of the modal dialog FORM (waits for the dialog)
//   check FORM CTL on|off
//   click FORM CTL     click the button CTL of the modal dialog FORM
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

class RoomWin;

class AdminTestScript {
 public:
  // Reads the script when the hook is set for this run; otherwise the script is empty.
  void load();
  bool empty() const { return steps_.empty(); }
  void tick(RoomWin& room, uint64_t now);

 private:
  // True when the step is done; false to try it again on a later tick.
  bool run(RoomWin& room, const std::string& verb, const std::string& arg, uint64_t now);

  std::vector<std::string> steps_;
  size_t next_ = 0;
  uint64_t waitUntil_ = 0;
};

}  // namespace app
