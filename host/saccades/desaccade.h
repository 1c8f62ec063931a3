// Desaccading: the samples of each detected saccade, widened by a margin in
// time on either side (within its trial), taken out of a mask before a
// routine is called, and counted over any range of samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/saccades/detect_saccades.h"
#include "host/saccades/gaze_samples.h"

namespace tavix::host {

// 1 for each usable sample whose stamp lies within marginMs of a saccade of
// its trial (from marginMs before the onset's stamp to marginMs after the
// offset's), 0 elsewhere: the samples desaccading takes out.  Samples that
// were not usable to begin with (a blink) are not marked.  Throws
// std::invalid_argument for a refused margin (see saccade_parameter).
std::vector<std::uint8_t> saccade_marks(const GazeSamples& samples, std::span<const Saccade> saccades,
                                        double marginMs = kDefaultMarginMs);

// Sets the mask byte of every marked sample to 0 (invalid for every routine).
void take_out(std::span<std::uint8_t> mask, std::span<const std::uint8_t> marks);

// The marked samples from first to last, inclusive (a cycle's saccade_samples).
std::size_t count_marked(std::span<const std::uint8_t> marks, std::size_t first, std::size_t last);

}  // namespace tavix::host
