#pragma once

#include "DryDelay.h"
#include "LevelMatch.h"
#include "../ui/MeterFeed.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace vantorel
{

/** Splits a host block into chunks of at most maxChunk samples and hands each to
    process (juce::AudioBuffer<float>&). The chunks refer to the block's own memory: nothing is
    copied or allocated. A maxChunk below 1 hands over the whole block. */
template <typename Process>
void forEachChunk (juce::AudioBuffer<float>& buffer, int maxChunk, Process&& process)
{
    const auto n = buffer.getNumSamples();

    if (maxChunk < 1 || n <= maxChunk)
    {
        process (buffer);
        return;
    }

    for (int offset = 0; offset < n; offset += maxChunk)
    {
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset,
                                        juce::jmin (maxChunk, n - offset));
        process (chunk);
    }
}

/** What a processor asks of one chunk: its channels and engine, its bypass decision and the
    targets its parameters set. */
struct ChunkRequest
{
    int inputChannels = 0;  ///< the processor's total input channels
    bool hasEngine = false; ///< without one the input passes unprocessed
    bool bypassed = false;
    float inputGain = 1.0f;  ///< factor the input gain ramps toward
    float outputGain = 1.0f; ///< factor the output gain ramps toward
    bool levelMatch = false;
};

/** The chain every product runs around its engine, one chunk at a time, in place: output-only
    channels cleared, non-finite samples flushed, the dry path delayed by the latency, input
    gain (flushed again, since a huge finite sample times the gain can overflow, and held within
    largestEngineInput; the level match then holds its energies while such a sample passes),
    input meters, the product's engine step, output gain, level match, the bypass crossfade toward
    the dry path, a last flush and the output meters.

    Threads: prepare and prepareDryDelay allocate and run while no audio runs; everything else
    runs on the audio thread and allocates nothing and takes no lock.
*/
class ChunkChain
{
public:
    /** What the engine step is given at most: +100 dBFS, far above any real signal and far
        enough below the float range that no engine overflows inside. */
    static constexpr float largestEngineInput = 1.0e5f;

    explicit ChunkChain (MeterFeed& meters) : meterFeed (meters) {}

    /** Ramp lengths for a rate; the bypass crossfade settles on the processed side, the gains at
        these factors, level match at unity; the meters' levels are cleared. `channels` bounds the
        channels ever processed. */
    void prepare (double sampleRate, int channels, float inputGain, float outputGain) noexcept;

    /** Sizes the dry delay for a latency and a largest chunk and clears it. Allocates. */
    void prepareDryDelay (int channels, int latencySamples, int blockSize);

    /** Follows an engine of another latency, when the dry delay has room for it. */
    void setDryDelayLength (int latencySamples) noexcept { dryDelay.setLength (latencySamples); }

    /** Forgets the signal: the dry delay and the level-match energies and gain. */
    void clear() noexcept;

    /** The next chunk starts from the dry path and fades to the processed signal. */
    void fadeInFromDry() noexcept;

    /** Runs the chain on a chunk; engineStep (juce::AudioBuffer<float>& chunk, int channels, int n)
        processes channels [0, channels) of the chunk's n samples in place, after the input gain
        and before the output gain. Without an engine, samples or input channels the input passes
        (never as NaN or infinity) and nothing else happens. */
    template <typename EngineStep>
    void process (juce::AudioBuffer<float>& chunk,
                  const ChunkRequest& request,
                  EngineStep&& engineStep) noexcept
    {
        const auto channels = beginChunk (chunk, request);

        if (channels == 0)
            return;

        engineStep (chunk, channels, chunk.getNumSamples());
        endChunk (chunk, channels, request);
    }

    const DryDelay& getDryDelay() const noexcept { return dryDelay; }

private:
    int beginChunk (juce::AudioBuffer<float>& chunk, const ChunkRequest& request) noexcept;
    void endChunk (juce::AudioBuffer<float>& chunk, int channels, const ChunkRequest& request) noexcept;

    MeterFeed& meterFeed;
    int preparedChannels = 2;
    juce::SmoothedValue<float> wetMix { 0.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> inputGain { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> outputGain { 1.0f };
    LevelMatch levelMatch;
    DryDelay dryDelay;
};

} // namespace vantorel
