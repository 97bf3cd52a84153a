#pragma once

#include <pluginterfaces/base/ftypes.h>

namespace vantorel::vst3
{

/** Where one piece of a split block lies within the whole block, in samples. */
struct PieceSpan
{
    Steinberg::int32 start = 0;
    Steinberg::int32 length = 0;

    /** Whether a sample offset counted from the block's start falls within the piece. */
    bool holds (Steinberg::int32 blockOffset) const noexcept
    {
        return blockOffset >= start && blockOffset - start < length;
    }
};

} // namespace vantorel::vst3
