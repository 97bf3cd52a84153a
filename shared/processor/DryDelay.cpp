/*
 * Delays each channel's input through a circular line and writes the delayed samples into a
 * per-chunk dry buffer that callers read after process. All channels start from the same write
 * position, which advances once per chunk after every channel has used it. setLength only records
 * a crossfade, and process runs it by reading both the old and the new length behind each write
 * until lengthFadeSamples have passed.
 */
#include "DryDelay.h"

#include "Ramps.h"

namespace vantorel
{
namespace
{
constexpr int minimumCapacitySamples = 512;
}

void DryDelay::prepare (int channels, int latencySamples, int blockSize)
{
    dryDelayLength = juce::jmax (0, latencySamples);
    // The line is one sample longer than the capacity, so a read at the largest allowed length,
    // dryCapacity behind the write, lands on the oldest slot, which has not yet been overwritten.
    dryCapacity = juce::jmax (dryDelayLength + 1, minimumCapacitySamples);
    dryDelay.setSize (channels, dryCapacity + 1);
    dryBuffer.setSize (channels, juce::jmax (1, blockSize));
    clear();
}

void DryDelay::clear() noexcept
{
    dryDelay.clear();
    dryBuffer.clear();
    dryWritePos = 0;
    fadeDone = lengthFadeSamples;
}

void DryDelay::setLength (int latencySamples) noexcept
{
    if (latencySamples == dryDelayLength || latencySamples < 0 || latencySamples > dryCapacity)
        return;

    fadeFromLength = dryDelayLength;
    fadeDone = 0;
    dryDelayLength = latencySamples;
}

void DryDelay::process (const juce::AudioBuffer<float>& input, int channels, int n) noexcept
{
    const auto size = dryDelay.getNumSamples();

    if (size == 0)
        return; // not prepared: no channel to delay

    // Steps back `length` slots with wrap-around; this holds for lengths up to `size`, which the
    // capacity check in setLength keeps.
    const auto positionBehind = [size] (int position, int length) noexcept
    { return position >= length ? position - length : position - length + size; };

    for (int c = 0; c < channels; ++c)
    {
        const auto* in = input.getReadPointer (c);
        auto* line = dryDelay.getWritePointer (c);
        auto* dry = dryBuffer.getWritePointer (c);
        auto position = dryWritePos;
        auto done = fadeDone;

        // Each sample goes in before its read, so a length of 0 reads the input itself.
        for (int i = 0; i < n; ++i)
        {
            line[position] = in[i];
            dry[i] = line[positionBehind (position, dryDelayLength)];

            if (done < lengthFadeSamples)
            {
                const auto share = smoothstep (static_cast<float> (++done) / static_cast<float> (lengthFadeSamples));
                const auto from = line[positionBehind (position, fadeFromLength)];
                dry[i] = share * dry[i] + (1.0f - share) * from;
            }

            if (++position == size)
                position = 0;
        }
    }

    // Each channel counted the fade on its own copy, so the shared counters move on by n only
    // once.
    fadeDone = juce::jmin (lengthFadeSamples, fadeDone + n);
    dryWritePos = static_cast<int> ((static_cast<long long> (dryWritePos) + n) % size);
}

} // namespace vantorel
