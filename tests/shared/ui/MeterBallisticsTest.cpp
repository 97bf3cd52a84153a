#include "shared/ui/MeterBallistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantorel
{
namespace
{
constexpr int settleTicks = 400;

float dbToGain (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

MeterChannel settledAt (float rms)
{
    MeterChannel channel;

    for (int i = 0; i < settleTicks; ++i)
        channel.update (rms, 0.0f);

    return channel;
}

TEST (MeterBallistics, TwoStagesRiseAndFallByTheTickCoefficient)
{
    MeterChannel channel;
    channel.update (1.0f, 0.0f);
    EXPECT_FLOAT_EQ (channel.rms, meterSmoothing);
    EXPECT_FLOAT_EQ (channel.level, meterSmoothing * meterSmoothing);

    channel.update (1.0f, 0.0f);
    const auto rms2 = meterSmoothing + (1.0f - meterSmoothing) * meterSmoothing;
    EXPECT_FLOAT_EQ (channel.rms, rms2);
    EXPECT_FLOAT_EQ (channel.level, meterSmoothing * meterSmoothing + (rms2 - meterSmoothing * meterSmoothing) * meterSmoothing);

    // Release: silence brings both stages back toward zero the same way.
    auto falling = settledAt (1.0f);
    falling.update (0.0f, 0.0f);
    EXPECT_FLOAT_EQ (falling.rms, 1.0f - meterSmoothing);
    EXPECT_LT (falling.level, 1.0f);

    for (int i = 0; i < settleTicks; ++i)
        falling.update (0.0f, 0.0f);

    EXPECT_EQ (levelToVu (falling.level), silenceVu);
}

TEST (MeterBallistics, SineLevelsReadOnTheVuScale)
{
    struct Case
    {
        float rmsDbfs;
        float vu;
        const char* readout;
    };

    // 0 VU is -18 dBFS RMS; the readout has one decimal and a plus above +0.05.
    for (const auto& c : { Case { -18.0f, 0.0f, "0.0 VU" }, Case { -17.9f, 0.1f, "+0.1 VU" },
                           Case { -18.04f, -0.04f, "0.0 VU" }, // never "-0.0"
                           Case { -24.0f, -6.0f, "-6.0 VU" }, Case { -39.0f, -21.0f, "-21.0 VU" },
                           Case { -12.0f, 6.0f, "+6.0 VU" } })
    {
        const auto vu = levelToVu (settledAt (dbToGain (c.rmsDbfs)).level);
        EXPECT_NEAR (vu, c.vu, 1.0e-3f) << c.rmsDbfs;
        EXPECT_EQ (vuReadout (vu), c.readout) << c.rmsDbfs;
    }

    // At and below the scale's end there is no readout.
    for (const auto vu : { -21.5f, -22.0f, silenceVu })
        EXPECT_TRUE (vuReadout (vu).isEmpty()) << vu;

    for (const auto level : { 0.0f, 1.0e-6f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
        EXPECT_EQ (levelToVu (level), silenceVu) << level;
}

TEST (MeterBallistics, NeedleAnglesFollowTheScale)
{
    struct Case
    {
        float vu;
        float angle;
    };

    for (const auto& c : { Case { needleRestVu, -0.5147684f }, Case { 0.0f, 0.2412f }, Case { 3.0f, 0.58f },
                           Case { 10.0f, 0.58f }, Case { -20.0f, 1.16f * 0.1f / 1.4125375f - 0.58f } })
        EXPECT_NEAR (needleAngle (c.vu), c.angle, 1.0e-4f) << c.vu;

    // The scale rows, with their printed numbers.
    ASSERT_EQ (vuMarks.size(), 12u);
    EXPECT_EQ (vuMarks.front().vu, -20.0f);
    EXPECT_EQ (vuMarks.back().vu, 3.0f);
    int majors = 0;

    for (size_t i = 0; i < vuMarks.size(); ++i)
    {
        majors += vuMarks[i].major ? 1 : 0;

        if (i > 0)
        {
            EXPECT_GT (needleAngle (vuMarks[i].vu), needleAngle (vuMarks[i - 1].vu));
        }
    }

    EXPECT_EQ (majors, 8);
    EXPECT_EQ (vuMarkText (-20.0f), "-20");
    EXPECT_EQ (vuMarkText (0.0f), "0");
    EXPECT_EQ (vuMarkText (3.0f), "+3");
}

TEST (MeterBallistics, ClipLampHoldsNinetyTicksAndRestartsOnAnotherClip)
{
    MeterChannel channel;
    channel.update (0.1f, 0.99f);
    EXPECT_FALSE (channel.clip);

    channel.update (0.1f, 1.0f);
    EXPECT_TRUE (channel.clip);

    for (int tick = 1; tick < clipHoldTicks; ++tick)
    {
        channel.update (0.1f, 0.5f);
        ASSERT_TRUE (channel.clip) << "went out after " << tick << " ticks";
    }

    channel.update (0.1f, 0.5f);
    EXPECT_FALSE (channel.clip);

    // A further clip restarts the whole count.
    channel.update (0.1f, 1.5f);

    for (int tick = 1; tick < clipHoldTicks - 1; ++tick)
        channel.update (0.1f, 0.0f);

    channel.update (0.1f, 2.0f);

    for (int tick = 1; tick < clipHoldTicks; ++tick)
        channel.update (0.1f, 0.0f);

    EXPECT_TRUE (channel.clip);
}

TEST (MeterBallistics, ANonFiniteReadingCountsAsSilenceAndLeavesNoNaN)
{
    // A huge input squared in float overflows the feed's sum.
    MeterFeed feed;
    juce::AudioBuffer<float> huge (1, 64);

    for (int i = 0; i < huge.getNumSamples(); ++i)
        huge.setSample (0, i, 1.0e30f);

    accumulatePower (feed.inSumSq, feed.inCount, huge, 1, huge.getNumSamples());
    const auto reading = drainMeterFeed (feed);
    ASSERT_FALSE (std::isfinite (reading.inRms));

    auto channel = settledAt (0.5f);
    channel.update (reading.inRms, 1.0f);
    EXPECT_EQ (channel.rms, 0.0f);
    EXPECT_EQ (channel.level, 0.0f);
    EXPECT_TRUE (channel.clip);

    // The next readings move it again, and the last RMS kept for idle ticks is not the bad one.
    channel.update (0.5f, 0.0f);
    EXPECT_FLOAT_EQ (channel.rms, 0.5f * meterSmoothing);
    EXPECT_EQ (feed.lastInRms, 0.0f);

    MeterChannel nanChannel;
    nanChannel.update (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN());
    nanChannel.update (0.25f, 0.0f);
    EXPECT_TRUE (std::isfinite (nanChannel.level));
    EXPECT_FALSE (nanChannel.clip);
}

TEST (MeterBallistics, DrainingKeepsTheLastRmsWhileNoBlocksArrive)
{
    MeterFeed feed;
    juce::AudioBuffer<float> block (2, 100);
    block.clear();

    for (int i = 0; i < 100; ++i)
    {
        block.setSample (0, i, 0.5f);
        block.setSample (1, i, -0.5f);
    }

    accumulatePower (feed.inSumSq, feed.inCount, block, 2, 100);
    accumulatePeak (feed.inPeak, block, 2, 100);
    auto first = drainMeterFeed (feed);
    EXPECT_FLOAT_EQ (first.inRms, 0.5f);
    EXPECT_FLOAT_EQ (first.inPeak, 0.5f);
    EXPECT_EQ (first.outRms, 0.0f);

    // No samples since: the RMS stays, the peak has drained.
    const auto idle = drainMeterFeed (feed);
    EXPECT_FLOAT_EQ (idle.inRms, 0.5f);
    EXPECT_EQ (idle.inPeak, 0.0f);

    // What piled up before a meter existed is thrown away, and the kept RMS forgotten.
    block.setSample (0, 0, 1.5f);
    accumulatePower (feed.inSumSq, feed.inCount, block, 2, 100);
    accumulatePeak (feed.inPeak, block, 2, 100);
    accumulatePower (feed.outSumSq, feed.outCount, block, 2, 100);
    discardStaleMeterFeed (feed);
    const auto fresh = drainMeterFeed (feed);
    EXPECT_EQ (fresh.inRms, 0.0f);
    EXPECT_EQ (fresh.inPeak, 0.0f);
    EXPECT_EQ (fresh.outRms, 0.0f);
}

TEST (MeterBallistics, GainReductionRisesFastHoldsThenFalls)
{
    GainReductionBallistics gr;
    gr.update (10.0f);
    EXPECT_FLOAT_EQ (gr.grLevel, 5.0f); // rising: k = 0.5
    EXPECT_FLOAT_EQ (gr.grHold, 5.0f);
    EXPECT_EQ (gr.grHoldTicks, GainReductionBallistics::holdTicks);

    for (int i = 0; i < 60; ++i)
        gr.update (10.0f);

    const auto peak = gr.grHold;
    gr.update (0.0f);
    EXPECT_FLOAT_EQ (gr.grLevel, peak - peak * meterSmoothing); // falling: k = 0.44856876

    // The held value stays 40 ticks (the first falling tick among them), then falls 0.4 dB
    // per tick to zero.
    for (int i = 1; i < GainReductionBallistics::holdTicks; ++i)
    {
        gr.update (0.0f);
        ASSERT_FLOAT_EQ (gr.grHold, peak) << i;
    }

    gr.update (0.0f);
    EXPECT_FLOAT_EQ (gr.grHold, peak - 0.4f);

    for (int i = 0; i < 100; ++i)
        gr.update (0.0f);

    // Once down, the hold follows the decaying level.
    EXPECT_LT (gr.grHold, 1.0e-6f);

    gr.update (std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (std::isfinite (gr.grLevel));
}

} // namespace
} // namespace vantorel
