// Whether the C library reports AVX-512 F, BW, DQ and VL usable: the
// processor has them, the kernel saves their registers, and the system's
// settings do not mask them (GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX512F).
// The Linux platform layer's answer, and what the host replay checks.
#pragma once

#include <sys/platform/x86.h>

namespace tavix::platform {

inline bool c_library_reports_avx512() {
    return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512DQ) &&
           CPU_FEATURE_ACTIVE(AVX512VL);
}

}  // namespace tavix::platform
