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

    A switch of factor either restarts the path (the new oversampler and the alignment start
    from silence) or, for a stage whose state can run at two rates side by side, crossfades:
    the old path keeps running alone until the new one's output has arrived, then hands over
    along a smoothstep, so the switch leaves neither a gap nor a step. An unbroken switch also
    keeps the stage's input whole for a stage that remembers it (a tape): the new oversampler
    first runs on the recent input, and every factor hands the stage the input at the same
    moment, so the stage hears no start from silence and no jump in time.

    Threads: prepare() allocates and runs while no audio runs; setFactor(), process() and
    reset() allocate nothing and run on the audio thread (or wherever the owner runs them).
*/
class OversamplerSet
{
public:
    static constexpr int numFactors = 3;
    static constexpr int maxChannels = 2;

    /** Samples over which a crossfading switch hands over, after the new path's latency. */
    static constexpr int switchFadeSamples = 256;

    /** How long the alignment rings are: the largest alignment the factors need, or the whole
        latency (for a product that wants room beyond the alignment). */
    enum class AlignRing
    {
        largestAlignment,
        maxLatency
    };

    /** What a change of factor does to the oversampled path. */
    enum class Switch
    {
        restart,   ///< the new factor starts from silence
        crossfade, ///< the old factor runs on until the new one's output has arrived, then fades out
        unbroken   ///< crossfades, and the stage hears the input without a break (see the class)
    };

    /** One oversampler: half-band equiripple FIR stages, maximum quality, integer latency, prepared
        for blocks of up to maxBlock base-rate samples. */
    static std::unique_ptr<juce::dsp::Oversampling<float>> createOversampler (int channels, int order, int maxBlock);

    /** The class (4, 8 or 16) that serves an oversampling factor: above 15 is 16x, below 8 is 4x. */
    static int factorClassOf (int factor) noexcept;

    /** Index (0, 1, 2) of a factor class 4, 8 or 16. */
    static int indexOfClass (int factorClass) noexcept;

    /** Builds all three oversamplers for channels (1..2) and blocks of up to maxBlock samples,
        measures their latencies and sizes the alignment rings. Allocates; may throw
        std::bad_alloc. The active class starts at 8. */
    void prepare (int channels,
                  int maxBlock,
                  AlignRing ring = AlignRing::largestAlignment,
                  Switch switchMode = Switch::restart);

    /** Makes the class of this factor active. A change clears the new factor's oversampler and
        alignment (and, when restarting, everything); an unbroken switch then runs them on the
        recent input at the next process(). Nothing is allocated and the latency stays.
        While a crossfade's fade runs (both paths heard) a change waits: nothing changes and the
        owner, who sets the factor at every chunk, has it taken once the fade is done.
        Returns true when the new factor's path was cleared: the stage's own state for that
        factor must then start afresh too. */
    bool setFactor (int factor) noexcept;

    /** Clears all three oversamplers, the alignment rings and the recent input, and ends any
        handover. */
    void reset() noexcept;

    /** Runs channels [0, numChannels) of n samples through the active oversampler: up-samples,
        calls stage (juce::dsp::AudioBlock<float>& block, int factorIndex) on the oversampled block,
        down-samples back into the same channels and pads to the common latency. During a
        crossfading switch the old factor runs as well, on a copy of the input. numChannels and n
        must not exceed what prepare() was given. */
    template <typename Stage>
    void process (float* const* channels, int numChannelsIn, int n, Stage&& stage) noexcept
    {
        const auto nc = std::min (numChannelsIn, numChannels);

        if (switchMode == Switch::unbroken)
        {
            if (primePending)
                primeActivePath (nc);

            rememberInput (channels, nc, n);
        }

        if (fadingFromIndex < 0)
        {
            runPath (activeIndex, channels, nc, n, stage);
            return;
        }

        float* old[maxChannels] = { oldPath[0].data(), oldPath[1].data() };

        for (int c = 0; c < nc; ++c)
            std::copy (channels[c], channels[c] + n, old[c]);

        runPath (fadingFromIndex, old, nc, n, stage);
        runPath (activeIndex, channels, nc, n, stage);
        handOver (channels, old, nc, n);
    }

    int getLatencySamples() const noexcept { return maxLatency; }
    int getFactorClass() const noexcept { return factorClass; }
    int getActiveIndex() const noexcept { return activeIndex; }
    bool isHandingOver() const noexcept { return fadingFromIndex >= 0; }
    /** A handover's fade runs: both paths are heard, and a change of factor waits for its end. */
    bool isFading() const noexcept { return fadingFromIndex >= 0 && holdSamplesLeft == 0; }
    /** The index of the factor fading out, or -1 when none is. */
    int getFadingIndex() const noexcept { return fadingFromIndex; }
    int getOversamplerLatency (int index) const noexcept { return oversamplerLatency[static_cast<size_t> (index)]; }
    int getAlignSamples (int index) const noexcept { return alignSamples[static_cast<size_t> (index)]; }
    /** Of the alignment, the samples run in front of the up-sampler (unbroken switches only). */
    int getLeadSamples (int index) const noexcept { return leadSamples[static_cast<size_t> (index)]; }
    int getAlignRingLength() const noexcept { return static_cast<int> (alignDelay[0][0].size()); }
    int getNumChannels() const noexcept { return numChannels; }

private:
    template <typename Stage>
    void runPath (int index, float* const* channels, int nc, int n, Stage& stage) noexcept
    {
        auto& oversampler = *oversamplers[static_cast<size_t> (index)];
        juce::dsp::AudioBlock<float> block (channels, static_cast<size_t> (nc), static_cast<size_t> (n));
        lead (index, channels, nc, n);
        auto upsampled = oversampler.processSamplesUp (block);
        stage (upsampled, index);
        oversampler.processSamplesDown (block);
        align (index, channels, nc, n);
    }

    void lead (int index, float* const* channels, int channelCount, int n) noexcept;
    void align (int index, float* const* channels, int channelCount, int n) noexcept;
    void handOver (float* const* channels, float* const* old, int nc, int n) noexcept;
    void clearPath (int index) noexcept;
    void rememberInput (const float* const* channels, int nc, int n) noexcept;
    void primeActivePath (int nc) noexcept;

    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, numFactors> oversamplers;
    std::array<int, numFactors> oversamplerLatency {};
    std::array<int, numFactors> alignSamples {};
    int maxLatency = 0;
    int numChannels = 0;
    int maxBlockSize = 1;
    int factorClass = 8;
    int activeIndex = 1;
    Switch switchMode = Switch::restart;

    // Per factor, per channel: the alignment ring and its position, after the down-sampler and
    // (unbroken switches) in front of the up-sampler.
    std::array<std::array<std::vector<float>, maxChannels>, numFactors> alignDelay;
    std::array<std::array<int, maxChannels>, numFactors> alignDelayPos {};
    std::array<int, numFactors> leadSamples {};
    std::array<std::array<std::vector<float>, maxChannels>, numFactors> leadDelay;
    std::array<std::array<int, maxChannels>, numFactors> leadDelayPos {};

    // A crossfading switch: the factor faded out (-1 when none), the samples to wait for the new
    // path's output, and how far the fade has come.
    int fadingFromIndex = -1;
    int holdSamplesLeft = 0;
    int fadeSamplesDone = 0;
    std::array<std::vector<float>, maxChannels> oldPath; // also the scratch a priming runs in

    // An unbroken switch: the latest input, oldest sample at recentPos, and whether the active
    // path still has to run on it.
    std::array<std::vector<float>, maxChannels> recentInput;
    int recentPos = 0;
    bool primePending = false;
};

} // namespace vantorel
