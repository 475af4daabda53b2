// The private typing line of the chat view: who is typing to the own user in private.
#pragma once

#include <cstdint>
#include <string>

namespace app {

class RoomModel;

// Drops the private typing marks that ran out or whose user left the room, then gives the line:
// the current tab's peer when that peer types, else the mark with the latest expiry; its display
// name and " is typing privately…" (Arabic in the Arabic UI), with " +N" for the N others typing.
// Empty when no mark is left.
std::u16string updatePrivateTypingMarks(RoomModel& model, uint64_t now, bool arabic);

}  // namespace app
