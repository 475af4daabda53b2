// The end of a process that may still have busy threads. Ending the ordinary way stops the other
// threads wherever they are and then runs every library's detach notification and the runtime's
// teardown in the ending thread; a lock one of the stopped threads held (the allocator's, say)
// then waits for ever, and Wine hangs so where Windows would end the process. This end flushes
// the C streams and ends the process at once: no static destructor and no detach notification
// runs, so nothing can wait on a stopped thread.
#pragma once

namespace ivra {

[[noreturn]] void endProcessNow(int exitCode);

}  // namespace ivra
