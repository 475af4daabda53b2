// Where the control classes meet the form: the loader's factory and the form's marquee timer.
#include "toolkit/control_factory.h"
#include "toolkit/form.h"
#include "toolkit/form_hooks.h"

namespace vcl {

void installControlClasses() {
  if (!controlFactory()) controlFactory() = &createControlByClassName;
  if (!marqueeTimerHandler()) marqueeTimerHandler() = [](Form* form) { form->stepMarquees(); };
}

}  // namespace vcl
