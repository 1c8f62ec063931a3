// What the processor and the system offer beyond the baseline the library
// is built for, asked of the processor itself.
#pragma once

namespace tavix {

// Whether the processor has AVX-512 F, BW, DQ and VL (CPUID) and the system
// saves their registers (XGETBV: the opmask and all ZMM state enabled).
// Asked anew on every call, which costs microseconds under a hypervisor
// (CPUID leaves the guest): the platform layers ask once per process.
bool processor_offers_avx512();

}  // namespace tavix
