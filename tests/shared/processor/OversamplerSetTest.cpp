#include "shared/processor/OversamplerSet.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vantorel
{
namespace
{
constexpr int commonLatency = 67;

/** Index of the largest magnitude. */
int peakIndex (const std::vector<float>& samples)
{
    int best = 0;

    for (int i = 1; i < static_cast<int> (samples.size()); ++i)
        if (std::abs (samples[static_cast<size_t> (i)]) > std::abs (samples[static_cast<size_t> (best)]))
            best = i;

    return best;
}

/** Runs an impulse at sample `at` through the set with a pass-through stage, in chunks. */
std::vector<float> impulseThrough (OversamplerSet& set, int channels, int total, int at, int chunk)
{
    std::vector<std::vector<float>> audio (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (total)));

    for (auto& channel : audio)
        channel[static_cast<size_t> (at)] = 1.0f;

    for (int start = 0; start < total; start += chunk)
    {
        const auto n = std::min (chunk, total - start);
        std::vector<float*> pointers;

        for (auto& channel : audio)
            pointers.push_back (channel.data() + start);

        set.process (pointers.data(), channels, n, [] (juce::dsp::AudioBlock<float>&) {});
    }

    return audio.back();
}

TEST (OversamplerSet, PadsEveryFactorToTheLargestLatency)
{
    for (const auto channels : { 1, 2 })
    {
        OversamplerSet set;
        set.prepare (channels, 256);

        EXPECT_EQ (set.getOversamplerLatency (0), 61);
        EXPECT_EQ (set.getOversamplerLatency (1), 65);
        EXPECT_EQ (set.getOversamplerLatency (2), 67);
        EXPECT_EQ (set.getLatencySamples(), commonLatency);
        EXPECT_EQ (set.getAlignSamples (0), 6);
        EXPECT_EQ (set.getAlignSamples (1), 2);
        EXPECT_EQ (set.getAlignSamples (2), 0);
        EXPECT_EQ (set.getAlignRingLength(), 6);
        EXPECT_EQ (set.getFactorClass(), 8);
    }
}

TEST (OversamplerSet, AlignmentRingCanSpanTheWholeLatency)
{
    OversamplerSet set;
    set.prepare (2, 64, OversamplerSet::AlignRing::maxLatency);
    EXPECT_EQ (set.getAlignRingLength(), commonLatency);
}

TEST (OversamplerSet, FactorClasses)
{
    struct Case
    {
        int factor;
        int factorClass;
    };

    for (const auto& c : { Case { -3, 4 }, Case { 1, 4 }, Case { 4, 4 }, Case { 7, 4 }, Case { 8, 8 },
                           Case { 15, 8 }, Case { 16, 16 }, Case { 64, 16 } })
        EXPECT_EQ (OversamplerSet::factorClassOf (c.factor), c.factorClass) << c.factor;
}

// A linear-phase path: an impulse peaks exactly at the common latency for every factor and any
// chunking, so the processed signal always lines up with the latency-delayed dry signal.
TEST (OversamplerSet, EveryFactorDelaysByTheCommonLatency)
{
    for (const auto factor : { 4, 8, 16 })
        for (const auto chunk : { 1, 37, 256 })
        {
            OversamplerSet set;
            set.prepare (2, 256);
            set.setFactor (factor);
            const auto out = impulseThrough (set, 2, 1024, 300, chunk);

            EXPECT_EQ (peakIndex (out), 300 + commonLatency) << factor << "x in chunks of " << chunk;
            EXPECT_GT (out[300 + commonLatency], 0.5f) << factor << "x";
        }
}

TEST (OversamplerSet, SwitchingFactorRestartsThePathWithoutAllocatingOrMovingTheLatency)
{
    OversamplerSet set;
    set.prepare (2, 128);
    impulseThrough (set, 2, 128, 100, 128); // leaves the impulse inside the filters

    {
        const testing::ScopedAllocationCounter allocations;
        EXPECT_FALSE (set.setFactor (8)) << "the active class: nothing to do";
        EXPECT_TRUE (set.setFactor (16));
        EXPECT_TRUE (set.setFactor (4));
        EXPECT_EQ (allocations.count(), 0u);
    }

    EXPECT_EQ (set.getFactorClass(), 4);
    EXPECT_EQ (set.getLatencySamples(), commonLatency);

    // The switch cleared the old impulse: silence in gives exactly silence out.
    std::vector<float> left (128), right (128);
    float* channels[] = { left.data(), right.data() };
    set.process (channels, 2, 128, [] (juce::dsp::AudioBlock<float>&) {});

    for (const auto v : left)
        ASSERT_EQ (v, 0.0f);
}

TEST (OversamplerSet, StageSeesTheOversampledBlock)
{
    for (const auto factor : { 4, 8, 16 })
    {
        OversamplerSet set;
        set.prepare (1, 100);
        set.setFactor (factor);
        std::vector<float> samples (100, 0.25f);
        float* channels[] = { samples.data() };
        size_t seenLength = 0, seenChannels = 0;

        set.process (channels, 1, 100, [&] (juce::dsp::AudioBlock<float>& block) {
            seenLength = block.getNumSamples();
            seenChannels = block.getNumChannels();
            block.clear();
        });

        EXPECT_EQ (seenLength, static_cast<size_t> (100 * factor));
        EXPECT_EQ (seenChannels, 1u);

        for (const auto v : samples)
            ASSERT_EQ (v, 0.0f) << "the stage's result is what comes down";
    }
}

} // namespace
} // namespace vantorel
