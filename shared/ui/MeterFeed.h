#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace vantorel
{

/** Level values handed from the audio thread to the editor's meters.

    The audio thread only raises the peaks and adds to the sums and counts; the message thread
    only exchanges them with zero, so every amount is drained exactly once.
*/
struct MeterFeed
{
    std::atomic<float> inPeak[2] {};
    std::atomic<float> outPeak[2] {};
    std::atomic<float> gainReduction { 0.0f };
    std::atomic<float> inSumSq[2] {};
    std::atomic<float> outSumSq[2] {};
    std::atomic<int> inCount[2] {};
    std::atomic<int> outCount[2] {};

    // Message thread only.
    float lastInRms = 0.0f;
    float lastOutRms = 0.0f;

    /** Stores zero into the peaks, sums and counts; call only while no audio runs. */
    void clearLevels() noexcept;
};

/** Raises each peak slot to the chunk's channel magnitude (audio thread, lock-free). */
void accumulatePeak (std::atomic<float> (&peaks)[2],
                     const juce::AudioBuffer<float>& buffer,
                     int channelCount,
                     int sampleCount) noexcept;

/** Adds each channel's sum of squares and sample count (audio thread, lock-free). */
void accumulatePower (std::atomic<float> (&sums)[2],
                      std::atomic<int> (&counts)[2],
                      const juce::AudioBuffer<float>& buffer,
                      int channelCount,
                      int sampleCount) noexcept;

} // namespace vantorel
