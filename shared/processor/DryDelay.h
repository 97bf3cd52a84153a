#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vantorel
{

/** The latency-aligned dry signal: one circular delay line per channel, delaying the input by
    the reported latency so that bypass and level match compare like with like. */
class DryDelay
{
public:
    /** Sizes the lines for a latency (capacity max(latency + 1, 512)) and the chunk copy for a
        block size, and clears both. Allocates. */
    void prepare (int channels, int latencySamples, int blockSize);

    /** Clears the lines over their whole capacity and the chunk copy; restarts at position 0. */
    void clear() noexcept;

    /** Takes a new delay length when it differs and fits the capacity, clearing the lines.
        A latency above the capacity keeps the old length. */
    void setLength (int latencySamples) noexcept;

    /** Copies the first n samples of channels [0, channels) into the dry buffer, delayed by the
        current length. */
    void process (const juce::AudioBuffer<float>& input, int channels, int n) noexcept;

    const float* getDry (int channel) const noexcept { return dryBuffer.getReadPointer (channel); }
    const juce::AudioBuffer<float>& getDryBuffer() const noexcept { return dryBuffer; }
    int getNumChannels() const noexcept { return dryDelay.getNumChannels(); }
    int getLength() const noexcept { return dryDelayLength; }
    int getCapacity() const noexcept { return dryCapacity; }

private:
    juce::AudioBuffer<float> dryDelay;
    int dryDelayLength = 0;
    int dryCapacity = 0;
    int dryWritePos = 0;
    juce::AudioBuffer<float> dryBuffer;
};

} // namespace vantorel
