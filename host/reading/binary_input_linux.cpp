/*
 * Does nothing, because Linux streams pass line ends through untranslated.
 */
#include "host/reading/binary_input.h"

namespace tavix::host {

void read_standard_input_as_bytes() {}

}  // namespace tavix::host
