// The profile editor page's contract: the render model built from the editor's controls, and the
// page's messages turned into actions (values copied into the controls first).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "profile/profile_card.h"

namespace app {

struct PasswordFields {
  std::u16string current, fresh, confirm, code;
};

struct EditorModelInput {
  const ProfileForm* form = nullptr;
  bool premium = false;
  bool arabic = false;
  uint8_t accentR = 84, accentG = 84, accentB = 93;
  std::string expiry;  // UTF-8
  bool passwordMode = false;
  std::string walletJson = "null";
};

std::string editorRenderModel(const EditorModelInput& in);

enum class EditorAction {
  None,
  SnapshotReady,
  PurchaseInfo,
  Close,
  DragWindow,
  SaveProfile,
  OpenGifts,
  SavePassword,
  PickNameStyle,
  OpenPhotos,
};

// One page message. Unparsable ones, unknown actions and anything while busy give None;
// "saveProfile" copies the page's values into form (mood only for premium accounts, the style
// never), "savePassword" into pw; "pickNameStyle" is for premium accounts only.
EditorAction readEditorMessage(std::string_view text, bool busy, bool premium, ProfileForm& form, PasswordFields& pw);

// Client size of the editor for a work area.
std::pair<int, int> editorClientSize(int workWidth, int workHeight);

}  // namespace app
