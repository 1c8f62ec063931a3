// The evaluations of one pass that evaluate_grid chooses among.
#pragma once

#include "sinefit/pass/core.h"
#include "sinefit/pass/scan_tables.h"

namespace tavix::sinefit::pass {

// Without a valid sample: every sum is 0.0 (scan_order_pass.cpp).
bool evaluate_without_samples(const Grid& grid, Best& best, const ScanSurvey& phases, const ScanSurvey& offsets);

// With a NaN sum at every grid point: the last one wins (scan_order_pass.cpp).
bool last_point_wins(const Stretch& stretch, const Grid& grid, Best& best, const ScanSurvey& phases,
                     const ScanSurvey& offsets);

// In scan order, also where a sum can be NaN (scan_order_pass.cpp).
bool evaluate_in_scan_order(const Stretch& stretch, const Grid& grid, Best& best, const SampleSums& samples,
                            const ScanSurvey& phases, const ScanSurvey& offsets, const PassOptions& options);

// With the phase outermost, through the bounds, where no sum can be NaN
// (phase_pipeline.cpp).
bool evaluate_phase_outermost(const Stretch& stretch, const Grid& grid, Best& best, const SampleSums& samples,
                              const ScanSurvey& phases, const ScanSurvey& offsets, const PassOptions& options);

}  // namespace tavix::sinefit::pass
