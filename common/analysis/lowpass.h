#pragma once

#include <vector>

namespace ostiv {

// Zero-phase low-pass for centre-of-pressure courses: a 2nd-order Butterworth section
// (bilinear transform with pre-warped cut-off) run forward, then backward over the result. The
// two passes cancel each other's phase shift, so peaks stay where they were, and square the
// magnitude response: in effect a 4th-order filter whose gain at the cut-off is 1/2 (−6 dB)
// instead of 1/√2. Both ends are extended by point reflection about the end value over three
// cut-off periods and each pass starts in the steady state of its first input, so a constant
// course comes back unchanged and the ends do not ring.
//
// cutoffHz must lie above 0 and below half the sampling rate; otherwise TOstivError with a
// German text. Fewer than two values are returned unchanged.
std::vector<double> LowPassZeroPhase(const std::vector<double>& values, double cutoffHz,
                                     double sampleRateHz);

} // namespace ostiv
