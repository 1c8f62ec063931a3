// What the processor and the system offer beyond the baseline the library
// is built for, asked at run time.
#pragma once

namespace tavix {

// The name of the environment variable that, set to anything but "" or
// "0", keeps the library on its scalar code where it could use AVX-512:
// the same results, for tests and for comparing the two.
inline constexpr const char* kScalarOnlyVariable = "TAVIX_NO_AVX512";

// Whether AVX-512 F, BW, DQ and VL may be used now: the processor has them
// (CPUID), the system saves their registers (XGETBV: the opmask and all
// ZMM state enabled) and kScalarOnlyVariable does not forbid them.  What
// the processor and the system offer cannot change while the process runs,
// and asking costs microseconds under a hypervisor (CPUID leaves the
// guest), so that answer is kept from the first question on; the
// environment is read on every one.  No result depends on the answer.
bool avx512_usable();

}  // namespace tavix
