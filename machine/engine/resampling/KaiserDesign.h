#pragma once

#include <vector>

namespace vantorel::machine
{

/** A linear-phase low-pass FIR with a Kaiser window (beta 12.265), normalised to unit gain at
    0 Hz. The length is `numTaps`, made odd by adding one; a request below one tap gives the
    single tap {1}. Allocates: call it while preparing, never on the audio thread. */
std::vector<double> designKaiserLowpass (int numTaps, double cutoffHz, double rate);

} // namespace vantorel::machine
