// Plugs the control classes into the form loader before the program's entry runs, so that every
// form the program loads gets its controls.
#include "toolkit/control_factory.h"

namespace {
const bool kControlClassesInstalled = (vcl::installControlClasses(), true);
}  // namespace
