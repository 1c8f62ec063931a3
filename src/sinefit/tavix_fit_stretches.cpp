// Many fits of stretches of one recording in one call, for hosts that pay
// for every call they make (an interpreter that gives up and takes back a
// lock around each).  Each fit is the exported routine's own call with the
// stretch's elements, one after another on the calling thread; the notices
// they raise are counted per stretch instead of shown, and the time each
// takes is measured on the library's clock.  Linux only.
#include "Tavix_Lib.h"
#include "frame/elapsed_clock.h"
#include "frame/notice_sink_linux.h"

namespace {

void count_notice(const char*, const char*, void* context) { ++*static_cast<int32_t*>(context); }

}  // namespace

TAVIX_API(void) tavix_fit_stretches(int32_t fullSweep, const float* samples, const uint8_t* mask, int32_t count,
                                    const int32_t* startIndices, const int32_t* endIndices, float* amplitudes,
                                    float* phases, float* offsets, float* acceptanceFractions, const float* timeLimit,
                                    int32_t* noticeCounts, float* elapsedSeconds) {
    const auto fit = fullSweep != 0 ? FitToSine2CosCycle : FitToSineCycle;
    for (int32_t k = 0; k < count; ++k) {
        noticeCounts[k] = 0;
        const auto host = tavix::platform::exchange_notice_sink({count_notice, &noticeCounts[k]});
        const tavix::ext started = tavix::elapsed_seconds();
        fit(samples, startIndices[k], endIndices[k], &amplitudes[k], &phases[k], &offsets[k], mask,
            &acceptanceFractions[k], timeLimit);
        elapsedSeconds[k] = tavix::to_float(tavix::elapsed_seconds() - started);
        tavix::platform::exchange_notice_sink(host);
    }
}
