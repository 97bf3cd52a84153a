#pragma once

#include "shared/dsp/ShelfDesign.h"

#include <emmintrin.h>

// What the tape core's stages need to list their running states once, for one channel or for
// two side by side.
namespace vantorel::machine::tapecore
{

/** A state's value, a flag and the core shelf's section state for one channel (numLanes 1) or
    two side by side, one channel per lane (numLanes 2). */
template <int numLanes>
struct StateLanes;

template <>
struct StateLanes<1>
{
    using Value = double;
    using ShelfState = dsp::SectionState;
    using Flag = bool;
    static Value one() noexcept { return 1.0; }
};

template <>
struct StateLanes<2>
{
    using Value = __m128d;
    struct ShelfState
    {
        __m128d x1, x2, y1, y2;
    };
    using Flag = bool[2];
    static Value one() noexcept { return _mm_set1_pd (1.0); }
};

/** How the guard treats a state at the end of each call. */
enum class StateRole
{
    decays, ///< summed, and flushed to zero once tiny
    holds,  ///< summed, never flushed
    phasor, ///< summed; the bias phasor, kept on the unit circle
    cache   ///< a pure function of the others' history: neither summed nor cleared
};

} // namespace vantorel::machine::tapecore
