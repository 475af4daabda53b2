// Style values that several control classes share. The numbers are the form stream's orders.
#pragma once

#include <cstdint>

namespace vcl {

// Horizontal placement of a caption or text: "taLeftJustify", "taRightJustify", "taCenter".
enum class TextAlignment : uint8_t { Left = 0, Right = 1, Center = 2 };

// One edge of a panel's bevel: "bvNone", "bvRaised", "bvLowered", "bvSpace" (a space draws nothing).
enum class BevelCut : uint8_t { None = 0, Raised = 1, Lowered = 2, Space = 3 };

}  // namespace vcl
