/*
 * Gives the sentences that explain how the fit of a cycle ended and whether its amplitude, phase
 * and gain count, with a separate one for far cycles. The texts name command-line options such as
 * --accept and --time-limit, so renaming an option means changing it here as well.
 */
#include "page/outcome_words.h"

namespace tavix::tool {

using host::Outcome;

std::string plain_words(Outcome outcome) {
    // There is no default, which lets a compiler that checks enumerations warn about an Outcome
    // without a sentence; such a value gets the empty string after the switch.
    switch (outcome) {
        case Outcome::Accepted:
            return "the fitted sine explains the cycle's samples well enough (its squared error is at most the "
                   "acceptance fraction, --accept, of their spread): its amplitude, phase and gain count";
        case Outcome::Rejected:
            return "no sine explained the samples well enough, so the fit wrote the flat line at their mean: the "
                   "cycle has no amplitude, phase or gain";
        // A search that ends early has two outcomes, by whether its best sine was good enough:
        // here the time limit ended it, in the next pair a repeated round did.
        case Outcome::TimedOutAccepted:
            return "the search ran out of its time (--time-limit) before it had narrowed down; the best sine it had "
                   "found was good enough and counts";
        case Outcome::TimedOutRejected:
            return "the search ran out of its time (--time-limit), and the best sine it had found was not good "
                   "enough: no amplitude, phase or gain";
        case Outcome::RepeatsAccepted:
            return "the search came back to where an earlier round of it had been, so it stopped early rather than "
                   "repeat itself (common and harmless); its sine was good enough and counts";
        case Outcome::RepeatsRejected:
            return "the search stopped early rather than repeat itself, and its best sine was not good enough: no "
                   "amplitude, phase or gain";
        case Outcome::NoValidSamples:
            return "every sample of the cycle is invalid (a blink, lost tracking, a gap in the rows): nothing was "
                   "fitted";
        case Outcome::WorseThanMean:
            return "the fitted sine explains the samples worse than their mean does (a flat stretch fitted at "
                   "amplitude 0): it is not accepted, and the cycle has no amplitude, phase or gain";
        case Outcome::OffGrid:
            return "the cycle's time stamps could not be placed on the grid of the sampling interval, so it was not "
                   "fitted: no values";
        case Outcome::Abandoned:
            return "one pass of the search ran longer than --give-up-after, so the fit was stopped: no values";
    }
    return "";
}

// Far qualifies a sine that was accepted, so it has a text of its own instead of a case in the
// switch above.
const char* const kFarWords =
    "far: the accepted sine lies farther from the best (least-squares) sine of the same samples than their noise "
    "allows; its gain and phase lag are left out of the medians unless --keep-far";

}  // namespace tavix::tool
