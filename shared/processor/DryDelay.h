#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vantorel
{

/** The latency-aligned dry signal: one circular delay line per channel, delaying the input by
    the reported latency so that bypass and level match compare like with like.

    A new length keeps what the lines hold: the read moves to the new length along a short
    crossfade from the old one, so that a bypassed signal goes on through a latency change. At
    a steady length the dry signal is the input delayed by exactly that length.

    Threads: prepare allocates and runs while no audio runs; everything else runs on the audio
    thread and allocates nothing. */
class DryDelay
{
public:
    /** Samples over which the read crossfades to a new length: about 5 ms at the rates of the
        one product whose latency changes (up to 50 kHz). */
    static constexpr int lengthFadeSamples = 256;

    /** Sizes the lines for a latency (capacity max(latency + 1, 512)) and the chunk copy for a
        block size, and clears both. Allocates. */
    void prepare (int channels, int latencySamples, int blockSize);

    /** Clears the lines over their whole capacity and the chunk copy, and ends a crossfade. */
    void clear() noexcept;

    /** Takes a new delay length when it differs and fits the capacity, keeping the lines'
        contents; the read crossfades from the old length (or, during a crossfade, from the
        length it was heading for). A latency above the capacity keeps the old length. */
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
    juce::AudioBuffer<float> dryDelay; // dryCapacity + 1 samples per channel: any length fits
    int dryDelayLength = 0;
    int dryCapacity = 0;
    int dryWritePos = 0;
    int fadeFromLength = 0;
    int fadeDone = lengthFadeSamples; // no crossfade running
    juce::AudioBuffer<float> dryBuffer;
};

} // namespace vantorel
