/*
 * Lock-free writers the audio thread uses to fill a MeterFeed for the message thread to drain.
 * Between drains, peaks only rise and sums and counts only grow, so each update is a
 * compare-exchange loop or a fetch_add rather than a plain store. A mono chunk is written into
 * both slots, so both sides of the meter read the same.
 */
#include "MeterFeed.h"

namespace vantorel
{
namespace
{
void raiseTo (std::atomic<float>& slot, float value) noexcept
{
    auto current = slot.load();

    // On failure compare_exchange_weak reloads current, so the loop stops as soon as the slot
    // already holds a value at least as large.
    while (value > current && ! slot.compare_exchange_weak (current, value))
    {
    }
}

void addTo (std::atomic<float>& slot, float amount) noexcept
{
    auto current = slot.load();

    // The retry loop adds the amount to the latest value, so a drain's exchange with zero in
    // between is never overwritten with a stale sum.
    while (! slot.compare_exchange_weak (current, current + amount))
    {
    }
}
} // namespace

void MeterFeed::clearLevels() noexcept
{
    for (int k = 0; k < 2; ++k)
    {
        inPeak[k].store (0.0f);
        outPeak[k].store (0.0f);
        inSumSq[k].store (0.0f);
        outSumSq[k].store (0.0f);
        inCount[k].store (0);
        outCount[k].store (0);
    }
}

void accumulatePeak (std::atomic<float> (&peaks)[2],
                     const juce::AudioBuffer<float>& buffer,
                     int channelCount,
                     int sampleCount) noexcept
{
    if (channelCount < 1)
        return;

    const auto channels = juce::jmin (channelCount, 2);

    for (int k = 0; k < channels; ++k)
    {
        const auto magnitude = buffer.hasBeenCleared() ? 0.0f
                                                       : buffer.getMagnitude (k, 0, sampleCount);
        raiseTo (peaks[k], magnitude);
    }

    if (channelCount == 1)
        raiseTo (peaks[1], peaks[0].load());
}

void accumulatePower (std::atomic<float> (&sums)[2],
                      std::atomic<int> (&counts)[2],
                      const juce::AudioBuffer<float>& buffer,
                      int channelCount,
                      int sampleCount) noexcept
{
    if (channelCount < 1)
        return;

    const auto channels = juce::jmin (channelCount, 2);
    float monoSum = 0.0f;

    for (int k = 0; k < channels; ++k)
    {
        const auto* samples = buffer.getReadPointer (k);
        float sum = 0.0f;

        for (int i = 0; i < sampleCount; ++i)
            sum += samples[i] * samples[i];

        addTo (sums[k], sum);
        counts[k].fetch_add (sampleCount);
        // This is read only when there is a single channel, where it holds that channel's sum.
        monoSum = sum;
    }

    if (channelCount == 1)
    {
        addTo (sums[1], monoSum);
        counts[1].fetch_add (sampleCount);
    }
}

} // namespace vantorel
