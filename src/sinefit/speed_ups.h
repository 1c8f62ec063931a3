// The one list of the speed-ups of the evaluation of a pass (README, "The
// evaluation of a pass"): one row each, with its switch in PassOptions (on
// by default), the file of src/sinefit/pass/ that holds it and what it does.
// PassOptions, the differential test's option sets and the benchmark's
// SpeedUp cases are made from it; tests/check_speed_ups.py holds the
// README's table to it.  Every set of switches gives the same results.
#pragma once

// X(switch, file, what it does)
#define TAVIX_SPEED_UPS(X)                                                                               \
  X(phaseOutermost, "phase_pipeline.cpp", "each phase's sines formed once, the phase scan outermost")    \
  X(abandonSums, "exact_sums.h", "a sum left once it can no longer win")                                 \
  X(sideBySide, "exact_sums.h", "the sums of a row formed a few side by side")                           \
  X(pointBound, "offset_quadratic.h", "a grid point ruled out by its offset quadratic")                  \
  X(rowBound, "offset_quadratic.h", "a row ruled out by its quadratic's least value")                    \
  X(phaseSkip, "phase_skip.h", "phases ruled out by their angle from the model's minimum")               \
  X(nearestFirst, "phase_skip.h", "the phases the skip leaves visited nearest its minimum first")        \
  X(phaseBox, "phase_box.h", "a phase ruled out over the pass's box of amplitudes and offsets")          \
  X(offsetLattice, "offset_lattice.h", "the box's rows also see the distance to the nearest offset")     \
  X(offsetWindow, "offset_window.h", "a row's offsets narrowed to a window around its vertex")           \
  X(rowSift, "row_sift.h", "rows and phases passed over by the mean of their sines")                     \
  X(nearSines, "near_sines.h", "a phase's least float sums followed from estimated sines")               \
  X(followedSums, "followed_sums.h", "the same for stretches of many valid samples")                     \
  X(avx512Lanes, "followed_lanes.cpp", "the followed sums in AVX-512 lanes, where the processor allows") \
  X(phaseTurner, "phase_turner.h", "phases' cosines and sines by rotation")
