// Right-to-left layout of a built form: what an Arabic window does to controls laid out left to
// right. Portable.
#pragma once

namespace vcl {

class Ctl;

// Every control under parent that is not aligned changes sides within its own parent (its one-sided
// anchor follows); labels swap left and right alignment, left-aligned button captions go right,
// check boxes read from the right with the box on the right, edits align right. An edit's alignment
// takes effect when its window is made.
void mirrorControls(Ctl* parent);

}  // namespace vcl
