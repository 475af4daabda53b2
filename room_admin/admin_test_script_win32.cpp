/*
 * Drives the room window and its modal dialogs from a list of text steps by calling the controls'
 * own handlers. load fills the list, and tick, meant to be called repeatedly, works through it in
 * order. run answers true when a step is done or given up, which moves on to the next, and false
 * when the step should be tried again on a later tick. Finished steps write a log line, so a test
 * can follow the progress.
 */
#include "room_admin/admin_test_script_win32.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "base/text.h"
#include "room_state/room_test_log_win32.h"
#include "room_window/room_win32.h"
#include "toolkit/buttons.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/modal.h"
#include "toolkit/native_controls.h"
#include "toolkit/scroll_ctl.h"

namespace app {
namespace {

// Copies unit by unit, which fits because wchar_t holds UTF-16 on Windows.
std::wstring wide(const std::string& utf8) {
  const std::u16string w = utf8ToUtf16(utf8);
  return std::wstring(w.begin(), w.end());
}

// The first word of text, and the rest after one blank.
std::pair<std::string, std::string> split(const std::string& text) {
  // Cutting at the first blank alone lets a value keep its blanks: "set FORM CTL a b" yields the
  // verb, form and control in turn and leaves "a b".
  const size_t space = text.find(' ');
  if (space == std::string::npos) return {text, {}};
  return {text.substr(0, space), text.substr(space + 1)};
}

vcl::Form* modalDialog(const std::string& name) {
  for (vcl::Form* f : vcl::modalStack())
    if (f->resourceName == name && f->modalRunning) return f;
  return nullptr;
}

// The named item, when it and every item above it are shown and enabled; else null.
vcl::MenuItem* shownItem(const std::vector<std::unique_ptr<vcl::MenuItem>>& items, const std::string& name) {
  for (const auto& item : items) {
    if (item->name == name) return item->Visible && item->Enabled ? item.get() : nullptr;
    if (vcl::findMenuItem(item->items, name)) return item->Visible ? shownItem(item->items, name) : nullptr;
  }
  return nullptr;
}

}  // namespace

void AdminTestScript::load() {
  steps_.clear();
  next_ = 0;
  for (std::string& line : roomTestScript(L"IVRA_TEST_ADMIN_SCRIPT"))
    if (line[0] != '#') steps_.push_back(std::move(line));
}

void AdminTestScript::tick(RoomWin& room, uint64_t now) {
  // One tick may run several steps. A step that is not ready ends the loop without advancing
  // next_, so later steps cannot overtake it.
  while (next_ < steps_.size() && now >= waitUntil_ && !room.loop.closing) {
    const auto [verb, arg] = split(steps_[next_]);
    if (!run(room, verb, arg, now)) return;
    ++next_;
  }
}

bool AdminTestScript::run(RoomWin& room, const std::string& verb, const std::string& arg, uint64_t now) {
  if (verb == "wait") {
    // With now at 1000, "wait 500" holds the next step until a tick at 1500 or later. Negative or
    // non-numeric text counts as 0.
    waitUntil_ = now + uint64_t(std::max(0, std::atoi(arg.c_str())));
    roomTestLog("script wait");
    return true;
  }
  if (verb == "waitfile") {
    if (GetFileAttributesW(wide(arg).c_str()) == INVALID_FILE_ATTRIBUTES) return false;
    roomTestLog("script waitfile");
    return true;
  }
  if (verb == "select") {
    // As a click on the user's row of the list.
    for (size_t i = 0; i < room.model.users.size(); ++i)
      if (room.model.users[i].username == arg) {
        if (room.userList) {
          room.userList->selectedIndex = int(i);
          if (room.userList->onSelect) room.userList->onSelect(room.userList, int(i));
          room.userList->invalidate();
        }
        roomTestLog("script select " + arg);
        return true;
      }
    // The user is not in the list yet, so the step is repeated.
    return false;
  }
  if (verb == "button") {
    // As a click on a button of the room window.
    vcl::Ctl* button = room.form ? room.form->findByName(arg) : nullptr;
    // An unavailable button is logged and passed over, unlike a disabled control in a dialog,
    // which is waited for.
    if (!button || !button->Visible || !button->Enabled || !button->onClick) {
      roomTestLog("script button " + arg + " unavailable");
      return true;
    }
    // Logged before the call, since a handler that opens a modal dialog may not return until it
    // closes.
    roomTestLog("script button " + arg);
    button->onClick(button);
    return true;
  }
  if (verb == "menu") {
    // As a choice in the user menu: its rules are applied when it opens, then the item runs.
    vcl::PopupMenu* menu = room.form ? room.form->findPopupMenu("ULMenu") : nullptr;
    if (!menu) return false;
    // Must precede shownItem, which reads the visible and enabled states that the popup rules set.
    if (menu->onPopup) menu->onPopup();
    vcl::MenuItem* item = shownItem(menu->items, arg);
    if (!item || !item->onClick) {
      roomTestLog("script menu " + arg + " unavailable");
      return true;
    }
    roomTestLog("script menu " + arg);
    item->onClick(item);
    return true;
  }
  // Steps on a modal dialog: FORM CTL [VALUE].
  const auto [form, rest] = split(arg);
  const auto [name, value] = split(rest);
  vcl::Form* dialog = modalDialog(form);
  // A dialog that is not running yet is waited for, while a control missing from a running one is
  // logged and skipped.
  if (!dialog) return false;
  vcl::Ctl* control = dialog->findByName(name);
  if (!control) {
    roomTestLog("script " + verb + " " + form + " " + name + " missing");
    return true;
  }
  if (verb == "set") {
    if (auto* edit = dynamic_cast<vcl::Edit*>(control)) {
      edit->setText(utf8ToUtf16(value));
      if (edit->onChange) edit->onChange(edit);
    }
  } else if (verb == "check") {
    // Any value other than "on" clears the box.
    if (auto* box = dynamic_cast<vcl::CheckBox*>(control)) box->setChecked(value == "on", true);
  } else if (verb == "click") {
    if (!control->Enabled) return false;  // not yet: try again
    roomTestLog("script click " + form + " " + name);
    if (control->onClick) control->onClick(control);
    return true;
  }
  roomTestLog("script " + verb + " " + form + " " + name);
  return true;
}

}  // namespace app
