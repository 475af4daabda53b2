// The bar above the composer while a private conversation is on screen (Windows): the partner's or
// group's name, "Add person" (the add-person dialog: a direct chat becomes a group with the chosen
// user, a group invites them) and, for a group, "Leave group". The chat view gives up the bar's
// 36 pixels while it shows. UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vcl {
class Form;
class Panel;
class GlossyBtn;
class Label;
}  // namespace vcl

namespace app {

class RoomWin;
class PrivateGroups;

class PrivateBar {
 public:
  // encrypted: whether group texts travel encrypted now (else the label says they do not).
  PrivateBar(RoomWin& room, PrivateGroups& groups, std::function<bool()> encrypted);
  ~PrivateBar();
  PrivateBar(const PrivateBar&) = delete;
  PrivateBar& operator=(const PrivateBar&) = delete;

  // Shows, hides and lays out the bar for the conversation on screen; cheap when nothing changed.
  void refresh();
  void showAddPersonDialog();

  vcl::Panel* panel() const { return panel_; }
  vcl::GlossyBtn* addButton() const { return add_; }
  vcl::GlossyBtn* leaveButton() const { return leave_; }
  vcl::Label* label() const { return label_; }
  // A test run's choice in the add-person dialog (the display name to pick), set only with the
  // room test log against a local test server.
  std::u16string testPick;
  // Self-tests: runs once the add-person dialog is shown, while it runs.
  std::function<void(vcl::Form& dialog)> onDialogShown;

 private:
  void create();
  void applyColours();

  RoomWin& room_;
  PrivateGroups& groups_;
  std::function<bool()> encrypted_;
  vcl::Panel* panel_ = nullptr;  // owned by the text-chat panel
  vcl::GlossyBtn *add_ = nullptr, *leave_ = nullptr;
  vcl::Label* label_ = nullptr;
  std::string shownKey_;
  std::u16string shownLabel_;
  bool shownAdd_ = false, shownLeave_ = false;
  bool coloured_ = false;
  uint32_t shownBar_ = 0, shownAccent_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
