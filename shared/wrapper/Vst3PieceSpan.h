#pragma once

#include <pluginterfaces/base/ftypes.h>

#include <algorithm>

namespace vantorel::vst3
{

/** Where one piece of a split block lies within the whole block, in samples. */
struct PieceSpan
{
    Steinberg::int32 start = 0;
    Steinberg::int32 length = 0;
    Steinberg::int32 blockLength = 0;

    Steinberg::int32 end() const noexcept { return start + length; }

    /** Whether a sample offset counted from the block's start falls within the piece. */
    bool holds (Steinberg::int32 blockOffset) const noexcept
    {
        return blockOffset >= start && blockOffset - start < length;
    }

    /** A sample offset counted from the block's start, moved into the block: one before its
        start to its first sample, one at or past its end to its last. */
    Steinberg::int32 intoBlock (Steinberg::int32 blockOffset) const noexcept
    {
        return std::min (std::max (blockOffset, 0), blockLength - 1);
    }
};

} // namespace vantorel::vst3
