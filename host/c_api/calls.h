// How the C API's functions hand their work's failures back: a status, and
// the message on the calling thread.
#pragma once

#include <cfenv>
#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "host/include/tavix_host.h"
#include "host/input_error.h"
#include "host/saccades/saccade_parameters.h"
#include "host/study/fit.h"

namespace tavix::host::c_api {

// Keeps `message` as the calling thread's last failure; returns `status`.
std::int32_t failed(std::int32_t status, const std::string& message);

// Round-to-nearest for the length of a call, whatever the caller's mode,
// which is given back on leaving: every number the host forms or converts
// is the one tavix forms.
class NearestRounding {
public:
    NearestRounding() : caller_(std::fegetround()) {
        if (caller_ != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    }
    ~NearestRounding() {
        if (caller_ != FE_TONEAREST) std::fesetround(caller_);
    }
    NearestRounding(const NearestRounding&) = delete;
    NearestRounding& operator=(const NearestRounding&) = delete;

private:
    int caller_;
};

// Runs `work` (which returns a status) under round-to-nearest, turning an
// exception into its status.
template <typename Work>
std::int32_t guarded(Work&& work) noexcept {
    const NearestRounding nearest;
    try {
        return work();
    } catch (const InputError& e) {
        return failed(TAVIX_HOST_BAD_INPUT, e.what());
    } catch (const std::bad_alloc&) {
        return failed(TAVIX_HOST_FAILED, "out of memory");
    } catch (const std::exception& e) {
        return failed(TAVIX_HOST_FAILED, std::string("unexpected failure: ") + e.what());
    }
}

// What a fit tells beyond its values, as the C API's bits.
inline std::int32_t findings_bits(const FitFindings& f) {
    return (f.far ? TAVIX_HOST_FAR_FROM_LEAST_SQUARES : 0) |
           (f.rejectedThoughBestPasses ? TAVIX_HOST_REJECTED_THOUGH_BEST_PASSES : 0);
}

// The detector's settings of the C API's; InputError for a value refused.
SaccadeSettings saccade_settings(const tavix_host_saccade_settings& q);

// A C string as text; null as `fallback`.
inline std::string text(const char* s, const char* fallback = "") { return s ? s : fallback; }

}  // namespace tavix::host::c_api
