// Where the control classes plug into the form: the factory the loader asks for each object that is
// not an image list or a menu, and the form's marquee timer (id 3). Both are set by the control
// classes at start-up; unset, no object becomes a control and the timer does nothing.
#pragma once

#include <functional>
#include <string>

namespace vcl {

class Ctl;
class Form;

// A new control for the class name, or null for an unknown class (the object and its subtree are
// skipped).
using ControlFactory = std::function<Ctl*(const std::string& className)>;
ControlFactory& controlFactory();

std::function<void(Form*)>& marqueeTimerHandler();

}  // namespace vcl
