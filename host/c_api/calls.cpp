/*
 * Holds the failure text behind the C API's status codes and ties the C header's constants to the
 * C++ ones. Work that fails stores its text through failed() and returns the status; the caller
 * then asks for the text on the same thread, since every thread has its own. The assertions stop
 * the build when a constant on one side changes alone.
 */
#include "host/c_api/calls.h"

#include "host/study/fit.h"
#include "host/study/least_squares.h"
#include "host/study/sample_grid.h"
#include "host/time/time_stamps.h"

namespace tavix::host::c_api {

namespace {

thread_local std::string lastMessage;

}  // namespace

std::int32_t failed(std::int32_t status, const std::string& message) {
    lastMessage = message;
    return status;
}

}  // namespace tavix::host::c_api

using tavix::host::Outcome;

static_assert(TAVIX_HOST_ACCEPTED == static_cast<int>(Outcome::Accepted) &&
              TAVIX_HOST_REJECTED == static_cast<int>(Outcome::Rejected) &&
              TAVIX_HOST_TIMED_OUT_ACCEPTED == static_cast<int>(Outcome::TimedOutAccepted) &&
              TAVIX_HOST_TIMED_OUT_REJECTED == static_cast<int>(Outcome::TimedOutRejected) &&
              TAVIX_HOST_REPEATS_ACCEPTED == static_cast<int>(Outcome::RepeatsAccepted) &&
              TAVIX_HOST_REPEATS_REJECTED == static_cast<int>(Outcome::RepeatsRejected) &&
              TAVIX_HOST_NO_VALID_SAMPLES == static_cast<int>(Outcome::NoValidSamples) &&
              TAVIX_HOST_WORSE_THAN_MEAN == static_cast<int>(Outcome::WorseThanMean) &&
              TAVIX_HOST_OFF_GRID == static_cast<int>(Outcome::OffGrid));
static_assert(TAVIX_HOST_GRID_TOLERANCE == tavix::host::kGridTolerance);
static_assert(TAVIX_HOST_BREAK_INTERVALS == tavix::host::kBreakIntervals);
static_assert(TAVIX_HOST_FAR_SHARE == tavix::host::kFarShare &&
              TAVIX_HOST_FAR_NOISE_ERRORS == tavix::host::kFarNoiseErrors);

// The pointer leads into this thread's string, so the next failure on the thread may overwrite or
// move the text. A success leaves the old message in place.
extern "C" const char* tavix_host_message(void) { return tavix::host::c_api::lastMessage.c_str(); }

extern "C" const char* tavix_host_outcome_words(int32_t outcome) {
    if (outcome < TAVIX_HOST_ACCEPTED || outcome > TAVIX_HOST_OFF_GRID) return nullptr;
    return tavix::host::outcome_words(static_cast<Outcome>(outcome));
}
