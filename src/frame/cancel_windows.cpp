// The DLL exports the eleven routines only: no host can name a cancel flag.
#include "frame/cancel.h"

namespace tavix {

const volatile int* cancel_flag() { return nullptr; }

}  // namespace tavix
