// The finished look of the vote windows: the room's colours, framed edits, the Send or Vote
// button as the filled primary one (readable when disabled) beside a light Cancel, and in Arabic
// the whole window read from the right.
#pragma once

namespace vcl {
class Form;
class Edit;
}  // namespace vcl

namespace app {

class RoomWin;

// Applied once after the pack form is loaded and before the window is filled.
void dressVoteForm(RoomWin& room, vcl::Form& form, bool arabic);
// A memo shows its vertical scroll bar only while its text is taller than the memo (on the left
// in a mirrored window).
void fitVoteMemo(vcl::Edit* memo);

}  // namespace app
