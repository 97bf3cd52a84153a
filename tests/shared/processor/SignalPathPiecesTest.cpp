/*
 * Unit tests for the dry-signal delay, the level match and the ramp and flush helpers, each driven
 * in chunks as audio would be. The delay tests feed ramps or a tone and check the output against
 * the input shifted by the exact length, including across length changes. The level-match tests
 * run many blocks of constant levels and read the settled gain or the held energies. A fresh wet
 * buffer is built for every block because process writes the corrected signal back into it.
 */
#include "shared/processor/DryDelay.h"
#include "shared/processor/LevelMatch.h"
#include "shared/processor/Ramps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vantorel
{
namespace
{
// Channel c holds start + i + 100 * c, so every sample is distinct; with start 1, channel 1 begins
// at 101.
juce::AudioBuffer<float> ramp (int channels, int n, float start)
{
    juce::AudioBuffer<float> buffer (channels, n);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            buffer.setSample (c, i, start + static_cast<float> (i + 100 * c));

    return buffer;
}

TEST (DryDelay, DelaysByExactlyItsLengthAcrossChunks)
{
    DryDelay delay;
    // Two channels, a 45-sample length and blocks of up to 64; these arguments yield a capacity of
    // 512.
    delay.prepare (2, 45, 64);
    EXPECT_EQ (delay.getCapacity(), 512);

    std::vector<float> out;

    for (int chunk = 0; chunk < 5; ++chunk)
    {
        // Chunk k starts at 1 + 37k, so across chunks input sample j is j + 1, and delayed output
        // j should be j - 44 once j reaches 45.
        auto input = ramp (2, 37, static_cast<float> (1 + chunk * 37));
        delay.process (input, 2, 37);

        for (int i = 0; i < 37; ++i)
            out.push_back (delay.getDry (0)[i]);
    }

    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ (out[i], i < 45 ? 0.0f : static_cast<float> (i - 45 + 1)) << i;
}

TEST (DryDelay, LengthChangesOnlyWithinCapacityAndKeepsTheLine)
{
    DryDelay delay;
    delay.prepare (1, 40, 16);
    auto input = ramp (1, 16, 1.0f);

    for (int chunk = 0; chunk < 4; ++chunk)
        delay.process (input, 1, 16);

    delay.setLength (40); // unchanged: no crossfade
    delay.setLength (600); // beyond capacity: ignored
    EXPECT_EQ (delay.getLength(), 40);
    delay.process (input, 1, 16);
    // 64 samples have gone in, so 40 back from the new chunk is sample 24, which is sample 8 of
    // the repeated 16-sample ramp.
    EXPECT_EQ (delay.getDry (0)[0], input.getSample (0, 8)); // 40 behind: 2.5 chunks back

    // Longer: the line still holds the past, so the dry signal goes on (no zeros) and, after
    // the crossfade, is the input delayed by exactly the new length.
    delay.setLength (45);
    EXPECT_EQ (delay.getLength(), 45);

    // The input ramp runs 1 to 16 and the line is full, so any zero here would mean the
    // lengthening read past the written history.
    for (int chunk = 0; chunk * 16 < DryDelay::lengthFadeSamples; ++chunk)
    {
        delay.process (input, 1, 16);

        for (int i = 0; i < 16; ++i)
            EXPECT_GT (delay.getDry (0)[i], 0.0f) << chunk << " " << i;
    }

    delay.process (input, 1, 16);

    // 45 % 16 is 13, so dry sample i is input sample (i + 3) % 16; for example, i = 0 reads input
    // sample 3.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (delay.getDry (0)[i], input.getSample (0, (i + 16 - 45 % 16) % 16)) << i;

    // A reset still clears.
    delay.clear();
    // After the clear only 16 samples have been written, fewer than the length of 45, so every
    // read lands in cleared history.
    delay.process (input, 1, 16);

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (delay.getDry (0)[i], 0.0f) << i;
}

TEST (DryDelay, ALengthChangeCrossfadesWithoutAGapOrAStep)
{
    // A tone through an engine hand-over from 45 to 40 samples of latency and back, as the
    // bypassed Machine's dry path meets it: the read moves along a crossfade, never steps.
    constexpr double rate = 48000.0, hz = 440.0;
    constexpr int chunk = 512, chunks = 40;
    const auto tone = [] (int i) { return 0.5f * (float) std::sin (2.0 * 3.141592653589793 * hz * i / rate); };
    // The tone's own largest step from one sample to the next; the delayed output may exceed it by
    // only 5%.
    float steadyStep = 0.0f;

    for (int i = 1; i < chunk; ++i)
        steadyStep = std::max (steadyStep, std::abs (tone (i) - tone (i - 1)));

    DryDelay delay;
    delay.prepare (2, 45, chunk);
    std::vector<float> out;

    for (int k = 0; k < chunks; ++k)
    {
        // Each change gets 15 chunks to finish its crossfade before the next one or the end.
        if (k == 10)
            delay.setLength (40);
        else if (k == 25)
            delay.setLength (45);

        juce::AudioBuffer<float> input (2, chunk);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < chunk; ++i)
                input.setSample (c, i, tone (k * chunk + i));

        delay.process (input, 2, chunk);

        for (int i = 0; i < chunk; ++i)
        {
            // Both channels carry the same tone, so any difference would mean the channels were
            // delayed differently.
            ASSERT_EQ (delay.getDry (0)[i], delay.getDry (1)[i]);
            out.push_back (delay.getDry (0)[i]);
        }
    }

    float largest = 0.0f;

    // Starts at sample 100, past the line's first fill.
    for (std::size_t i = 100; i < out.size(); ++i)
        largest = std::max (largest, std::abs (out[i] - out[i - 1]));

    EXPECT_LT (largest, 1.05f * steadyStep); // the clear gave a step of the full tone, 0.5

    // Held, the dry signal is the input delayed by exactly the length.
    for (int i = 20 * chunk; i < 25 * chunk; ++i)
        ASSERT_EQ (out[static_cast<std::size_t> (i)], tone (i - 40)) << i;

    // Chunks 30 to 39 lie well after the change back to 45 at chunk 25.
    for (int i = 30 * chunk; i < chunks * chunk; ++i)
        ASSERT_EQ (out[static_cast<std::size_t> (i)], tone (i - 45)) << i;
}

TEST (DryDelay, ZeroLengthCopiesTheInput)
{
    DryDelay delay;
    // A zero length must pass the input through unchanged, sample for sample.
    delay.prepare (2, 0, 8);
    auto input = ramp (2, 8, 3.0f);
    delay.process (input, 2, 8);

    EXPECT_EQ (delay.getDry (1)[5], input.getSample (1, 5));
}

juce::AudioBuffer<float> constant (int channels, int n, float value)
{
    juce::AudioBuffer<float> buffer (channels, n);

    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, n);

    return buffer;
}

// Runs seconds * rate / n blocks (600 blocks of 480 for the default 6 s) and returns the last
// corrected wet sample, by then settled.
float settleLevelMatch (float dryLevel, float wetLevel, bool enabled, double seconds = 6.0)
{
    constexpr double rate = 48000.0;
    constexpr int n = 480;
    LevelMatch match;
    match.prepare (rate);
    const auto dry = constant (2, n, dryLevel);
    auto last = 0.0f;

    for (int block = 0; block < static_cast<int> (seconds * rate / n); ++block)
    {
        auto wet = constant (2, n, wetLevel);
        match.process (wet, dry, 2, n, enabled);
        last = wet.getSample (0, n - 1);
    }

    return last;
}

/** Runs blocks of a constant processed level through the match against a dry buffer. */
void runBlocks (LevelMatch& match, const juce::AudioBuffer<float>& dry, float wetLevel, int blocks, bool enabled = true)
{
    for (int block = 0; block < blocks; ++block)
    {
        auto wet = constant (dry.getNumChannels(), dry.getNumSamples(), wetLevel);
        match.process (wet, dry, dry.getNumChannels(), dry.getNumSamples(), enabled);
    }
}

TEST (LevelMatch, BringsTheProcessedLevelToTheDryLevel)
{
    // 1.0 brought down to 0.25 needs a quarter of the gain, about -12 dB; the tolerance is 1% of
    // the dry level.
    EXPECT_NEAR (settleLevelMatch (0.25f, 1.0f, true), 0.25f, 0.0025f); // -12 dB correction
    EXPECT_NEAR (settleLevelMatch (0.5f, 0.25f, true), 0.5f, 0.005f);
}

TEST (LevelMatch, CorrectionStopsAtEighteenDecibels)
{
    const auto dry = 0.5f;
    // 30 dB apart exceeds the limit, so the gain stops at 10^(18/20) = 7.943282 upward, or
    // 10^(-18/20) = 0.1258925 downward.
    const auto wet = dry / std::pow (10.0f, 30.0f / 20.0f); // dry 30 dB louder
    EXPECT_NEAR (settleLevelMatch (dry, wet, true), wet * 7.943282f, wet * 0.01f);
    EXPECT_NEAR (settleLevelMatch (wet, dry, true), dry * 0.1258925f, dry * 0.01f);
}

TEST (LevelMatch, OffLeavesUnityAndSilenceKeepsTheGain)
{
    // Disabled, the wet level of 0.8 comes through untouched.
    EXPECT_FLOAT_EQ (settleLevelMatch (0.1f, 0.8f, false, 1.0), 0.8f);

    LevelMatch match;
    match.prepare (48000.0);
    const auto dry = constant (1, 480, 0.25f);
    // 400 blocks of 480 are 4 s, enough for the target to settle near 0.5, half the gain, since
    // the wet is twice the dry.
    runBlocks (match, dry, 0.5f, 400);

    const auto settledTarget = match.getGainTarget();
    EXPECT_NEAR (settledTarget, 0.5f, 0.01f);

    const auto silence = constant (1, 480, 0.0f);
    // With both sides silent there is no ratio to measure, so the target must stay where it was.
    for (int block = 0; block < 400; ++block)
    {
        auto wet = constant (1, 480, 0.0f);
        match.process (wet, silence, 1, 480, true);
    }

    EXPECT_FLOAT_EQ (match.getGainTarget(), settledTarget);
}

TEST (LevelMatch, NonFiniteMeansCountAsSilence)
{
    LevelMatch match;
    match.prepare (48000.0);
    const auto dry = constant (1, 64, 0.5f);
    // An infinite wet level must not make the energy or the target non-finite.
    auto wet = constant (1, 64, std::numeric_limits<float>::infinity());
    match.process (wet, dry, 1, 64, true);

    EXPECT_TRUE (std::isfinite (match.getWetEnergy()));
    EXPECT_TRUE (std::isfinite (match.getGainTarget()));
}

TEST (LevelMatch, HeldEnergiesStayForTheChunksThatStartWithinTheHold)
{
    LevelMatch match;
    match.prepare (48000.0);
    const auto dry = constant (1, 480, 0.25f);
    runBlocks (match, dry, 0.5f, 400);

    const auto dryEnergy = match.getDryEnergy();
    const auto wetEnergy = match.getWetEnergy();
    const auto target = match.getGainTarget();

    // Held for 1000 samples from the next chunk on: the chunks at 0, 480 and 960 leave both
    // energies where they were, however loud either side is; the chunk at 1440 measures again.
    match.holdEnergiesFor (1000);
    match.holdEnergiesFor (10); // a shorter hold does not cut the running one short
    const auto loudDry = constant (1, 480, 1.0e30f);

    for (int block = 0; block < 3; ++block)
    {
        auto wet = constant (1, 480, 1.0e5f);
        match.process (wet, loudDry, 1, 480, true);
        EXPECT_EQ (match.getDryEnergy(), dryEnergy) << block;
        EXPECT_EQ (match.getWetEnergy(), wetEnergy) << block;
        EXPECT_EQ (match.getGainTarget(), target) << block;
    }

    // The fourth chunk, at 1440, lies past the 1000-sample hold, so it measures the loud dry
    // signal.
    runBlocks (match, loudDry, 0.5f, 1);
    EXPECT_GT (match.getDryEnergy(), 1.0e50);

    // A held match still ramps its gain to the target it had, and off still means unity.
    LevelMatch ramping;
    ramping.prepare (48000.0);
    // Two blocks are 960 samples, 20 ms, so the gain is still well above its target.
    runBlocks (ramping, dry, 0.5f, 2); // the 80 ms ramp toward -6 dB is under way
    ASSERT_GT (ramping.getGain(), ramping.getGainTarget() + 0.1f);

    ramping.holdEnergiesFor (48000);
    // 20 blocks are 200 ms, longer than the ramp, so the gain reaches the target, which the hold
    // keeps fixed.
    runBlocks (ramping, dry, 0.5f, 20);
    EXPECT_NEAR (ramping.getGain(), ramping.getGainTarget(), 1.0e-6f);
    EXPECT_LT (ramping.getGainTarget(), 1.0f);

    // One disabled block sets the target back to unity, hold or not.
    runBlocks (ramping, dry, 0.5f, 1, false);
    EXPECT_EQ (ramping.getGainTarget(), 1.0f);
}

TEST (Ramps, RampLengthsAreFlooredAndSafeForUnusableRates)
{
    // Lengths are floored: 0.035 s at 44100 Hz is 1543.5, giving 1543, and 0.012 s gives 529.2,
    // giving 529. A zero, negative, NaN or infinite rate gives 0.
    EXPECT_EQ (rampLengthSamples (0.025, 48000.0), 1200);
    EXPECT_EQ (rampLengthSamples (0.035, 44100.0), 1543);
    EXPECT_EQ (rampLengthSamples (0.012, 44100.0), 529);
    EXPECT_EQ (rampLengthSamples (0.025, 0.0), 0);
    EXPECT_EQ (rampLengthSamples (0.025, -44100.0), 0);
    EXPECT_EQ (rampLengthSamples (0.025, std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ (rampLengthSamples (0.025, std::numeric_limits<double>::infinity()), 0);
}

TEST (Ramps, FlushReplacesOnlyNonFiniteSamples)
{
    juce::AudioBuffer<float> buffer (2, 4);
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // The largest finite float and the subnormal 1e-40 must survive; only infinities and NaN
    // become zero.
    const float values[2][4] { { 1.0f, inf, -inf, std::numeric_limits<float>::max() }, { nan, -0.5f, 1e-40f, 0.0f } };

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            buffer.setSample (c, i, values[c][i]);

    flushNonFinite (buffer, 2, 4);

    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
    EXPECT_EQ (buffer.getSample (0, 1), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 2), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 3), std::numeric_limits<float>::max());
    EXPECT_EQ (buffer.getSample (1, 0), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 1), -0.5f);
}

TEST (Ramps, FlushAndBoundZeroesNonFiniteSamplesAndHoldsTheRestWithinTheLimit)
{
    constexpr float limit = 1.0e5f;
    const auto inf = std::numeric_limits<float>::infinity();
    const auto largest = std::numeric_limits<float>::max();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const float in[] { 1.0f, inf, -inf, nan, largest, -largest, 2.0e5f, -1.0e30f, -0.5f, limit, 1e-40f };
    // Non-finite values become zero. Finite values beyond the limit clamp to plus or minus the
    // limit. The limit itself and the subnormal pass unchanged.
    const float out[] { 1.0f, 0.0f, 0.0f, 0.0f, limit, -limit, limit, -limit, -0.5f, limit, 1e-40f };
    constexpr int n = static_cast<int> (std::size (in));
    juce::AudioBuffer<float> buffer (2, n);

    for (int i = 0; i < n; ++i)
    {
        buffer.setSample (0, i, in[i]);
        // Channel 1 holds the negated input, so clamping is checked in both directions.
        buffer.setSample (1, i, -in[i]);
    }

    EXPECT_TRUE (flushNonFiniteAndBound (buffer, 2, n, limit));

    for (int i = 0; i < n; ++i)
    {
        EXPECT_EQ (buffer.getSample (0, i), out[i]) << i;
        EXPECT_EQ (buffer.getSample (1, i), -out[i]) << i;
    }

    // It tells whether it changed anything: not for samples within the limit, the limit included.
    juce::AudioBuffer<float> within (2, 3);
    for (int c = 0; c < 2; ++c)
    {
        within.setSample (c, 0, c == 0 ? limit : -limit);
        within.setSample (c, 1, 0.5f);
        within.setSample (c, 2, 0.0f);
    }
    EXPECT_FALSE (flushNonFiniteAndBound (within, 2, 3, limit));

    // Each value just beyond the limit is reported as a change once; the second call finds the
    // buffer already within bounds.
    for (const auto beyond : { std::nextafter (limit, 2.0f * limit), -2.0f * limit, inf, nan })
    {
        auto one = within;
        one.setSample (1, 2, beyond);
        EXPECT_TRUE (flushNonFiniteAndBound (one, 2, 3, limit)) << beyond;
        EXPECT_FALSE (flushNonFiniteAndBound (one, 2, 3, limit)) << "held already: " << beyond;
    }
}

TEST (BypassCrossfade, MovesToDryAlongASmoothstepAndKeepsDryWhenProcessedIsNonFinite)
{
    juce::SmoothedValue<float> wetMix;
    // A 4-step linear ramp from 1 to 0 gives wet positions 0.75, 0.5, 0.25 and 0, which the
    // smoothstep shapes.
    wetMix.reset (4);
    wetMix.setCurrentAndTargetValue (1.0f);
    wetMix.setTargetValue (0.0f);

    auto processed = constant (1, 8, 1.0f);
    processed.setSample (0, 6, std::numeric_limits<float>::quiet_NaN());
    const auto dry = constant (1, 8, -1.0f);

    applyBypassCrossfade (processed, dry, 1, 8, wetMix);

    // Smoothstep(0.75) is 0.84375, and 2 * 0.84375 - 1 gives 0.6875. From the fourth sample on,
    // the mix is fully dry, so the NaN at sample 6 yields -1.
    const float expected[] { 0.6875f, 0.0f, -0.6875f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f };
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (processed.getSample (0, i), expected[i], 1e-6f) << i;
}

} // namespace
} // namespace vantorel
