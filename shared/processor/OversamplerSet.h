#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <vector>

namespace vantorel
{

/** Three prepared oversamplers (4x, 8x, 16x) behind one constant latency.

    Every factor is padded with an alignment delay up to the largest oversampler latency, so
    the oversampled path is delayed by exactly getLatencySamples() whatever the active factor,
    and switching factors never changes the latency a host sees.

    Threads: prepare() allocates and runs while no audio runs; setFactor(), process() and
    reset() allocate nothing and run on the audio thread (reset() on whichever thread owns the
    engine at the time).
*/
class OversamplerSet
{
public:
    static constexpr int numFactors = 3;
    static constexpr int maxChannels = 2;

    /** How long the alignment rings are: the largest alignment the factors need, or the whole
        latency (for a product that wants room beyond the alignment). */
    enum class AlignRing
    {
        largestAlignment,
        maxLatency
    };

    /** One oversampler: half-band equiripple FIR stages, maximum quality, integer latency, prepared
        for blocks of up to maxBlock base-rate samples. */
    static std::unique_ptr<juce::dsp::Oversampling<float>> createOversampler (int channels, int order, int maxBlock);

    /** The class (4, 8 or 16) that serves an oversampling factor: above 15 is 16x, below 8 is 4x. */
    static int factorClassOf (int factor) noexcept;

    /** Builds all three oversamplers for channels (1..2) and blocks of up to maxBlock samples,
        measures their latencies and sizes the alignment rings. Allocates; may throw
        std::bad_alloc. The active class starts at 8. */
    void prepare (int channels, int maxBlock, AlignRing ring = AlignRing::largestAlignment);

    /** Makes the class of this factor active. A change resets the oversamplers and clears the
        alignment rings; nothing is allocated and the latency stays. Returns true on a change. */
    bool setFactor (int factor) noexcept;

    /** Clears all three oversamplers and the alignment rings. */
    void reset() noexcept;

    /** Runs channels [0, numChannels) of n samples through the active oversampler: up-samples,
        calls stage (juce::dsp::AudioBlock<float>&) on the oversampled block, down-samples back
        into the same channels and pads to the common latency. numChannels and n must not exceed
        what prepare() was given. */
    template <typename Stage>
    void process (float* const* channels, int numChannels, int n, Stage&& stage) noexcept
    {
        auto& oversampler = *oversamplers[static_cast<size_t> (activeIndex)];
        juce::dsp::AudioBlock<float> block (channels, static_cast<size_t> (numChannels), static_cast<size_t> (n));
        auto upsampled = oversampler.processSamplesUp (block);
        stage (upsampled);
        oversampler.processSamplesDown (block);
        align (channels, numChannels, n);
    }

    int getLatencySamples() const noexcept { return maxLatency; }
    int getFactorClass() const noexcept { return factorClass; }
    int getOversamplerLatency (int index) const noexcept { return oversamplerLatency[static_cast<size_t> (index)]; }
    int getAlignSamples (int index) const noexcept { return alignSamples[static_cast<size_t> (index)]; }
    int getAlignRingLength() const noexcept { return static_cast<int> (alignDelay[0].size()); }
    int getNumChannels() const noexcept { return numChannels; }

private:
    void align (float* const* channels, int channelCount, int n) noexcept;
    void clearAlignment() noexcept;

    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, numFactors> oversamplers;
    std::array<int, numFactors> oversamplerLatency {};
    std::array<int, numFactors> alignSamples {};
    int maxLatency = 0;
    int numChannels = 0;
    int factorClass = 8;
    int activeIndex = 1;
    std::array<std::vector<float>, maxChannels> alignDelay;
    std::array<int, maxChannels> alignDelayPos {};
};

} // namespace vantorel
