// The cancel flag on Linux: the host's choice for its own thread, as the
// notice sink is (set only by the host, read only by the fits' polls).
#include "Tavix_Lib.h"
#include "frame/cancel.h"

namespace {

thread_local const volatile int* threadCancelFlag = nullptr;

}  // namespace

TAVIX_API(void) tavix_set_cancel(const volatile int* flag) { threadCancelFlag = flag; }

namespace tavix {

const volatile int* cancel_flag() { return threadCancelFlag; }

}  // namespace tavix
