// Module load on Linux: a shared-object constructor sets the loading
// thread's x87 control to the model's.  Unload releases nothing.
#include "fp_control.h"

namespace {
__attribute__((constructor)) void tavix_module_load() { tavix::set_model_x87_control(); }
}  // namespace
