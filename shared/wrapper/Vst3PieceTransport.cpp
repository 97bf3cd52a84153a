/*
 * Derives the transport a piece of a split block starts with from the block's own, moving fields
 * by the piece's offset at the block's sample rate and tempo. Each field moves only when its
 * validity flags are set and, for positions, while playing.
 */
#include "Vst3PieceTransport.h"

#include <cmath>

namespace vantorel::vst3
{
namespace
{
using Steinberg::Vst::ProcessContext;

constexpr double nanosecondsPerSecond = 1.0e9;
constexpr double secondsPerMinute = 60.0;
constexpr double quarterNotesPerWholeNote = 4.0;

bool has (const ProcessContext& context, Steinberg::uint32 flags) noexcept
{
    // Every bit in flags must be set, not just one.
    return (context.state & flags) == flags;
}

/** Moves the last bar's start on to the bar that holds the (moved) musical position. */
void moveBarStart (ProcessContext& context) noexcept
{
    if (! has (context, ProcessContext::kBarPositionValid | ProcessContext::kTimeSigValid)
        || context.timeSigNumerator <= 0 || context.timeSigDenominator <= 0)
        return;

    // Bar length in quarter notes: 6/8 gives 6 × 4 / 8 = 3.
    const auto barQuarterNotes =
        context.timeSigNumerator * quarterNotesPerWholeNote / context.timeSigDenominator;
    // Bar at 8, position 14.5, 4/4: floor(6.5 / 4) = 1, so the bar moves to 12.
    const auto barsPassed =
        std::floor ((context.projectTimeMusic - context.barPositionMusic) / barQuarterNotes);

    // A bar never moves backwards, and a NaN or infinite count leaves it alone.
    if (std::isfinite (barsPassed) && barsPassed > 0.0)
        context.barPositionMusic += barsPassed * barQuarterNotes;
}
} // namespace

ProcessContext transportAt (const ProcessContext& block, Steinberg::int32 offsetSamples) noexcept
{
    auto piece = block;

    if (offsetSamples == 0)
        return piece;

    // At a sample rate of zero, the sample positions still move but the system time and the music
    // position do not.
    const auto seconds = block.sampleRate > 0.0 ? offsetSamples / block.sampleRate : 0.0;

    if (has (block, ProcessContext::kSystemTimeValid))
        piece.systemTime += (Steinberg::int64) std::llround (seconds * nanosecondsPerSecond);

    piece.state &= ~(Steinberg::uint32) ProcessContext::kClockValid;

    if (! has (block, ProcessContext::kPlaying))
        return piece;

    piece.projectTimeSamples += offsetSamples;

    if (has (block, ProcessContext::kContTimeValid))
        piece.continousTimeSamples += offsetSamples;

    if (has (block, ProcessContext::kProjectTimeMusicValid | ProcessContext::kTempoValid)
        && std::isfinite (block.tempo) && block.tempo > 0.0)
    {
        // 24000 samples at 48000 Hz is 0.5 s; at 120 bpm that is one quarter note.
        piece.projectTimeMusic += seconds * block.tempo / secondsPerMinute;
        moveBarStart (piece);
    }

    return piece;
}

} // namespace vantorel::vst3
