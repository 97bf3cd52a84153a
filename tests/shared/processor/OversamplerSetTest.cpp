#include "shared/processor/OversamplerSet.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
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

        set.process (pointers.data(), channels, n, [] (juce::dsp::AudioBlock<float>&, int) {});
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
    for (const auto mode : { OversamplerSet::Switch::restart, OversamplerSet::Switch::unbroken })
        for (const auto factor : { 4, 8, 16 })
            for (const auto chunk : { 1, 37, 256 })
            {
                OversamplerSet set;
                set.prepare (2, 256, OversamplerSet::AlignRing::largestAlignment, mode);
                set.setFactor (factor);
                set.reset();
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
    set.process (channels, 2, 128, [] (juce::dsp::AudioBlock<float>&, int) {});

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

        set.process (channels, 1, 100, [&] (juce::dsp::AudioBlock<float>& block, int) {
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

/** A 440 Hz sine at 48 kHz through the set, switching factors at the given samples; returns the
    largest deviation from the sine delayed by the common latency. */
float worstDeviationAcrossSwitches (OversamplerSet::Switch mode, const std::vector<std::pair<int, int>>& switches)
{
    constexpr int total = 9600, chunk = 64;
    OversamplerSet set;
    set.prepare (1, chunk, OversamplerSet::AlignRing::largestAlignment, mode);
    const auto sine = [] (int i) { return i < 0 ? 0.0f : 0.5f * static_cast<float> (std::sin (0.0575958653 * i)); };
    float worst = 0.0f;
    size_t next = 0;
    int asked = set.getFactorClass();

    for (int start = 0; start < total; start += chunk)
    {
        while (next < switches.size() && switches[next].first <= start)
            asked = switches[next++].second;

        set.setFactor (asked); // at every chunk, as the products do

        std::vector<float> samples (chunk);

        for (int i = 0; i < chunk; ++i)
            samples[static_cast<size_t> (i)] = sine (start + i);

        float* channels[] = { samples.data() };
        set.process (channels, 1, chunk, [] (juce::dsp::AudioBlock<float>&, int) {});

        if (start >= 1024) // past the first fill of the filters
            for (int i = 0; i < chunk; ++i)
                worst = std::max (worst, std::abs (samples[static_cast<size_t> (i)] - sine (start + i - commonLatency)));
    }

    return worst;
}

TEST (OversamplerSet, CrossfadingSwitchLeavesNoGap)
{
    const std::vector<std::vector<std::pair<int, int>>> switchPlans {
        { { 2048, 16 } },
        { { 2048, 4 }, { 4096, 16 }, { 6144, 8 } },
        { { 2048, 16 }, { 2080, 4 } },  // switched again while the first switch is waiting
        { { 2048, 16 }, { 2080, 8 } },  // and straight back
        { { 2048, 16 }, { 2176, 4 } },  // and again in the middle of its fade
    };

    for (const auto mode : { OversamplerSet::Switch::crossfade, OversamplerSet::Switch::unbroken })
        for (const auto& plan : switchPlans)
            EXPECT_LT (worstDeviationAcrossSwitches (mode, plan), 0.01f)
                << "switches: " << plan.size() << ", first at " << plan.front().first;

    // What the crossfade saves: a restart starts the new path from silence.
    EXPECT_GT (worstDeviationAcrossSwitches (OversamplerSet::Switch::restart, switchPlans[0]), 0.4f);
}

// A change that arrives while both paths are heard waits for the fade to end: dropping the old
// path there would step by its share. Before the fade (in the hold) it is taken at once.
TEST (OversamplerSet, ChangeDuringTheFadeWaitsForItsEnd)
{
    for (const auto mode : { OversamplerSet::Switch::crossfade, OversamplerSet::Switch::unbroken })
    {
        OversamplerSet set;
        set.prepare (2, 16, OversamplerSet::AlignRing::maxLatency, mode);
        std::vector<float> left (16, 0.1f), right (16, -0.1f);
        float* channels[] = { left.data(), right.data() };
        const auto nothing = [] (juce::dsp::AudioBlock<float>&, int) {};

        EXPECT_TRUE (set.setFactor (16));
        set.process (channels, 2, 16, nothing);
        EXPECT_TRUE (set.setFactor (4)) << "in the hold: the path on its way in is replaced";
        EXPECT_EQ (set.getFactorClass(), 4);

        int processed = 0;
        while (! set.isFading())
        {
            set.process (channels, 2, 16, nothing);
            processed += 16;
        }
        EXPECT_GE (processed, commonLatency);
        EXPECT_LT (processed, commonLatency + 16);

        while (set.isFading())
        {
            EXPECT_FALSE (set.setFactor (8));
            EXPECT_EQ (set.getFactorClass(), 4);
            set.process (channels, 2, 16, nothing);
        }

        EXPECT_FALSE (set.isHandingOver());
        EXPECT_TRUE (set.setFactor (8));
        EXPECT_EQ (set.getFactorClass(), 8);
    }
}

// Paths that sound different (each factor's stage gives its own level): two changes 10, 100, 200
// or 300 samples apart glide from level to level, however far the first fade has come.
TEST (OversamplerSet, TwoChangesInARowNeverStepWhenThePathsDiffer)
{
    constexpr int chunk = 10, firstAt = 2000, total = 4000;

    for (const auto mode : { OversamplerSet::Switch::crossfade, OversamplerSet::Switch::unbroken })
        for (const auto apart : { 10, 100, 200, 300 })
            for (const auto& [to, then] : { std::pair { 16, 4 }, std::pair { 16, 8 }, std::pair { 4, 16 } })
            {
                OversamplerSet set;
                set.prepare (1, chunk, OversamplerSet::AlignRing::maxLatency, mode);
                const auto levelOfFactor = [] (juce::dsp::AudioBlock<float>& block, int index)
                { block.fill (static_cast<float> (index + 1)); };
                float largestStep = 0.0f, previous = 0.0f;

                for (int start = 0; start < total; start += chunk)
                {
                    set.setFactor (start < firstAt ? 8 : (start < firstAt + apart ? to : then));
                    std::vector<float> samples (chunk, 0.0f);
                    float* channels[] = { samples.data() };
                    set.process (channels, 1, chunk, levelOfFactor);

                    for (const auto v : samples)
                    {
                        if (start >= firstAt)
                            largestStep = std::max (largestStep, std::abs (v - previous));
                        previous = v;
                    }
                }

                // A smoothstep over the fade moves at most 1.5 / fade of the levels' distance.
                EXPECT_LT (largestStep, 2.0f * 1.5f * 2.0f / OversamplerSet::switchFadeSamples)
                    << "8x to " << to << "x, then " << then << "x " << apart << " samples later";
                const auto level = static_cast<float> (OversamplerSet::indexOfClass (then) + 1);
                EXPECT_NEAR (previous, level, 0.01f * level) << "the last factor's level, through its filters";
            }
}

TEST (OversamplerSet, CrossfadingSwitchRunsBothPathsOnlyUntilTheHandoverIsDone)
{
    OversamplerSet set;
    set.prepare (2, 32, OversamplerSet::AlignRing::largestAlignment, OversamplerSet::Switch::crossfade);
    std::vector<float> left (32, 0.1f), right (32, 0.1f);
    float* channels[] = { left.data(), right.data() };
    int stagesRun = 0;
    const auto countingStage = [&stagesRun] (juce::dsp::AudioBlock<float>&, int) { ++stagesRun; };

    {
        const testing::ScopedAllocationCounter allocations;
        EXPECT_TRUE (set.setFactor (16));
        set.process (channels, 2, 32, countingStage);
        EXPECT_EQ (allocations.count(), 0u);
    }

    EXPECT_EQ (stagesRun, 2) << "old and new path";
    EXPECT_TRUE (set.isHandingOver());

    for (int k = 0; k < (commonLatency + OversamplerSet::switchFadeSamples) / 32 + 1; ++k)
        set.process (channels, 2, 32, countingStage);

    EXPECT_FALSE (set.isHandingOver());
    stagesRun = 0;
    set.process (channels, 2, 32, countingStage);
    EXPECT_EQ (stagesRun, 1);
}

/** Noise in chunks through a set with a stage that records what it is handed at the active
    factor, switching from one factor to another before the chunk at switchAt. */
struct StageInputRecorder
{
    static constexpr int chunk = 48;
    OversamplerSet set;
    std::vector<float> heard; // the active factor's oversampled input, channel 0
    std::vector<float> output;

    StageInputRecorder (int from, int to, int switchAt, int total)
    {
        set.prepare (2, chunk, OversamplerSet::AlignRing::maxLatency, OversamplerSet::Switch::unbroken);
        set.setFactor (from);
        set.reset();
        juce::Random random (11);

        for (int start = 0; start < total; start += chunk)
        {
            if (start == switchAt)
                set.setFactor (to);

            std::vector<float> left (chunk), right (chunk);
            for (int i = 0; i < chunk; ++i)
            {
                left[static_cast<size_t> (i)] = random.nextFloat() - 0.5f;
                right[static_cast<size_t> (i)] = random.nextFloat() - 0.5f;
            }

            float* channels[] = { left.data(), right.data() };
            set.process (channels, 2, chunk, [this] (juce::dsp::AudioBlock<float>& block, int index) {
                if (index == set.getActiveIndex())
                    for (size_t i = 0; i < block.getNumSamples(); ++i)
                        heard.push_back (block.getSample (0, static_cast<int> (i)));
            });
            output.insert (output.end(), left.begin(), left.end());
        }
    }
};

// A stage that remembers its input (a tape) hears it unbroken across an unbroken switch: the new
// factor's oversampler first runs on the recent input, so from the switch on the stage is handed
// exactly what it would have been handed had that factor run all along, and the output follows.
TEST (OversamplerSet, UnbrokenSwitchHandsTheStageTheInputAsIfTheFactorHadRunAllAlong)
{
    constexpr int switchAt = 48 * 20, total = 48 * 40;

    for (const auto& [from, to] : { std::pair { 4, 8 }, std::pair { 8, 16 }, std::pair { 4, 16 },
                                    std::pair { 8, 4 }, std::pair { 16, 8 }, std::pair { 16, 4 } })
    {
        const StageInputRecorder switched (from, to, switchAt, total);
        const StageInputRecorder allAlong (to, to, switchAt, total);
        const auto after = static_cast<size_t> (switchAt * to);

        ASSERT_EQ (switched.heard.size(), after / to * from + (total - switchAt) * static_cast<size_t> (to));
        const auto firstAfter = switched.heard.size() - (total - switchAt) * static_cast<size_t> (to);
        for (size_t i = 0; i < (total - switchAt) * static_cast<size_t> (to); ++i)
            ASSERT_EQ (switched.heard[firstAfter + i], allAlong.heard[after + i])
                << from << "x to " << to << "x, sample " << i;

        constexpr int handedOver = switchAt + commonLatency + OversamplerSet::switchFadeSamples;
        for (int i = handedOver; i < total; ++i)
            ASSERT_NEAR (switched.output[static_cast<size_t> (i)], allAlong.output[static_cast<size_t> (i)], 1.0e-6f)
                << from << "x to " << to << "x, sample " << i;
    }
}

// Every factor hands the stage the input after the same delay (to well within a sample): whole
// samples of the alignment run in front of the faster factors' up-samplers, whose own delay is
// shorter. The latency after the down-sampler stays the common one.
TEST (OversamplerSet, UnbrokenSwitchHandsEveryFactorTheInputAtTheSameMoment)
{
    constexpr int impulseAt = 10;
    std::vector<double> arrival;

    for (const auto factor : { 4, 8, 16 })
    {
        OversamplerSet set;
        set.prepare (1, 128, OversamplerSet::AlignRing::largestAlignment, OversamplerSet::Switch::unbroken);
        set.setFactor (factor);
        set.reset();
        EXPECT_LE (set.getLeadSamples (set.getActiveIndex()), set.getAlignSamples (set.getActiveIndex()));

        std::vector<float> samples (128, 0.0f);
        samples[impulseAt] = 1.0f;
        float* channels[] = { samples.data() };
        std::vector<float> heard;
        set.process (channels, 1, 128, [&heard] (juce::dsp::AudioBlock<float>& block, int) {
            for (size_t i = 0; i < block.getNumSamples(); ++i)
                heard.push_back (block.getSample (0, static_cast<int> (i)));
        });
        arrival.push_back (static_cast<double> (peakIndex (heard)) / factor - impulseAt);
    }

    const auto [earliest, latest] = std::minmax_element (arrival.begin(), arrival.end());
    EXPECT_LT (*latest - *earliest, 0.25) << "4x " << arrival[0] << ", 8x " << arrival[1] << ", 16x " << arrival[2];
}

TEST (OversamplerSet, UnbrokenSwitchAllocatesNothing)
{
    OversamplerSet set;
    set.prepare (2, 16, OversamplerSet::AlignRing::maxLatency, OversamplerSet::Switch::unbroken);
    std::vector<float> left (16, 0.1f), right (16, -0.1f);
    float* channels[] = { left.data(), right.data() };
    const auto nothing = [] (juce::dsp::AudioBlock<float>&, int) {};

    const testing::ScopedAllocationCounter allocations;
    for (const auto factor : { 16, 4, 8, 4 })
    {
        EXPECT_TRUE (set.setFactor (factor));
        for (int k = 0; k < 30; ++k)
            set.process (channels, 2, 16, nothing);
    }
    EXPECT_EQ (allocations.count(), 0u);
}

} // namespace
} // namespace vantorel
