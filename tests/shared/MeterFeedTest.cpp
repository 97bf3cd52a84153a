/*
 * Tests the meter accumulators and the feed they fill: accumulatePeak keeps each slot's largest
 * absolute sample, and accumulatePower adds squares and sample counts, both as atomics that a
 * reader drains by exchanging with zero. Each test builds a small juce::AudioBuffer with bufferOf,
 * feeds it through the accumulators, and reads the slots with load(). One test runs two writer
 * threads against a draining reader to check that nothing is lost or counted twice. Mono input
 * must reach both slots, and channels past the count given are skipped.
 */
#include "shared/ui/MeterFeed.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vantorel
{
namespace
{
juce::AudioBuffer<float> bufferOf (std::initializer_list<std::vector<float>> channels)
{
    // The first channel's length sets the length of every channel, so the list must not be empty
    // and no channel may be shorter than the first.
    const auto numSamples = static_cast<int> (channels.begin()->size());
    juce::AudioBuffer<float> buffer (static_cast<int> (channels.size()), numSamples);
    int c = 0;

    for (const auto& samples : channels)
    {
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, samples[static_cast<size_t> (i)]);
        ++c;
    }

    return buffer;
}

TEST (MeterFeed, PeaksOnlyRiseAndPowerAccumulates)
{
    MeterFeed feed;
    auto loud = bufferOf ({ { 0.1f, -0.8f, 0.2f }, { 0.3f, 0.1f, -0.2f } });
    auto quiet = bufferOf ({ { 0.05f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f } });

    accumulatePeak (feed.inPeak, loud, 2, 3);
    // The quiet block's 0.05 is below the 0.8 already held, so the peak stays. A peak only rises
    // until it is cleared.
    accumulatePeak (feed.inPeak, quiet, 2, 3);
    EXPECT_FLOAT_EQ (feed.inPeak[0].load(), 0.8f);
    EXPECT_FLOAT_EQ (feed.inPeak[1].load(), 0.3f);

    accumulatePower (feed.inSumSq, feed.inCount, loud, 2, 3);
    // Squares are summed per channel. The -0.8 adds 0.64, the same as +0.8 would.
    EXPECT_FLOAT_EQ (feed.inSumSq[0].load(), 0.01f + 0.64f + 0.04f);
    EXPECT_FLOAT_EQ (feed.inSumSq[1].load(), 0.09f + 0.01f + 0.04f);
    EXPECT_EQ (feed.inCount[0].load(), 3);
    EXPECT_EQ (feed.inCount[1].load(), 3);
}

TEST (MeterFeed, MonoFeedsBothSlots)
{
    MeterFeed feed;
    auto mono = bufferOf ({ { 0.5f, -0.25f } });

    accumulatePeak (feed.outPeak, mono, 1, 2);
    accumulatePower (feed.outSumSq, feed.outCount, mono, 1, 2);

    // With one channel given, slot 1 gets the same peak and power as slot 0: 0.5² + 0.25² =
    // 0.3125.
    EXPECT_FLOAT_EQ (feed.outPeak[1].load(), feed.outPeak[0].load());
    EXPECT_FLOAT_EQ (feed.outPeak[0].load(), 0.5f);
    EXPECT_FLOAT_EQ (feed.outSumSq[0].load(), 0.3125f);
    EXPECT_FLOAT_EQ (feed.outSumSq[1].load(), 0.3125f);
    EXPECT_EQ (feed.outCount[1].load(), 2);
}

TEST (MeterFeed, ClearedBufferCountsPowerButNoPeak)
{
    MeterFeed feed;
    juce::AudioBuffer<float> cleared (2, 16);
    cleared.clear();

    accumulatePeak (feed.inPeak, cleared, 2, 16);
    accumulatePower (feed.inSumSq, feed.inCount, cleared, 2, 16);

    EXPECT_EQ (feed.inPeak[0].load(), 0.0f);
    // Silence still adds its 16 samples to the count, so an RMS taken over the drained count falls
    // toward zero and does not hold a stale level.
    EXPECT_EQ (feed.inCount[0].load(), 16);
}

TEST (MeterFeed, ZeroChannelsChangeNothingAndExtraChannelsAreIgnored)
{
    MeterFeed feed;
    auto three = bufferOf ({ { 0.1f }, { 0.2f }, { 0.9f } });

    accumulatePeak (feed.inPeak, three, 0, 1);
    accumulatePower (feed.inSumSq, feed.inCount, three, 0, 1);
    EXPECT_EQ (feed.inPeak[0].load(), 0.0f);
    EXPECT_EQ (feed.inCount[0].load(), 0);

    // With three channels given, the third channel's 0.9 reaches neither slot. Slot 1 keeps
    // channel 1's 0.2.
    accumulatePeak (feed.inPeak, three, 3, 1);
    EXPECT_FLOAT_EQ (feed.inPeak[0].load(), 0.1f);
    EXPECT_FLOAT_EQ (feed.inPeak[1].load(), 0.2f);
}

TEST (MeterFeed, ClearLevelsKeepsGainReductionAndRms)
{
    MeterFeed feed;
    feed.inPeak[0] = 1.0f;
    feed.outCount[1] = 7;
    feed.gainReduction = 3.0f;
    feed.lastInRms = 0.5f;

    // clearLevels zeroes peaks and counts but leaves gainReduction and lastInRms as they were.
    feed.clearLevels();

    EXPECT_EQ (feed.inPeak[0].load(), 0.0f);
    EXPECT_EQ (feed.outCount[1].load(), 0);
    EXPECT_EQ (feed.gainReduction.load(), 3.0f);
    EXPECT_EQ (feed.lastInRms, 0.5f);
}

// Two audio writers race a reader that drains by exchanging with zero, as the meters do.
// Every sample count and every unit of power must be drained exactly once, and the largest
// peak written must be seen by some drain.
TEST (MeterFeed, ConcurrentWritersAndDrainingReaderLoseNothing)
{
    MeterFeed feed;
    constexpr int blocksPerWriter = 20000;
    constexpr int blockSize = 8;
    constexpr int numWriters = 2;
    std::atomic<int> writersDone { 0 };

    const auto writer = [&] (int seed) {
        juce::AudioBuffer<float> block (2, blockSize);
        block.clear();

        for (int b = 0; b < blocksPerWriter; ++b)
        {
            // 0.5 in every sample gives an exact float square of 0.25 per sample.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, 0.5f);

            // Seed 0 raises channel 0 to 0.75 at block 10000, and seed 1 raises channel 1 to 0.875
            // at block 10001. The next pass refills every sample with 0.5, so each raise lasts
            // only one block.
            if (b == blocksPerWriter / 2 + seed)
                block.setSample (seed % 2, 3, 0.75f + 0.125f * static_cast<float> (seed));

            accumulatePeak (feed.inPeak, block, 2, blockSize);
            accumulatePower (feed.inSumSq, feed.inCount, block, 2, blockSize);
        }

        writersDone.fetch_add (1);
    };

    double drainedSum[2] {};
    long long drainedCount[2] {};
    float drainedPeak[2] {};

    const auto drainOnce = [&] {
        for (int k = 0; k < 2; ++k)
        {
            drainedPeak[k] = std::max (drainedPeak[k], feed.inPeak[k].exchange (0.0f));
            drainedSum[k] += feed.inSumSq[k].exchange (0.0f);
            drainedCount[k] += feed.inCount[k].exchange (0);
        }
    };

    std::vector<std::thread> writers;
    for (int w = 0; w < numWriters; ++w)
        writers.emplace_back (writer, w);

    // Draining while the writers run makes each exchange race their additions.
    while (writersDone.load() < numWriters)
        drainOnce();

    for (auto& t : writers)
        t.join();

    // A last drain after the joins collects whatever the writers added after the loop's final
    // drain.
    drainOnce();

    // 2 writers × 20000 blocks × 8 samples gives 320000 samples per channel.
    constexpr long long expectedCount = static_cast<long long> (numWriters) * blocksPerWriter * blockSize;
    EXPECT_EQ (drainedCount[0], expectedCount);
    EXPECT_EQ (drainedCount[1], expectedCount);

    // The one block with a raised sample adds its square minus 0.25 once.
    EXPECT_NEAR (drainedSum[0], static_cast<double> (expectedCount) * 0.25 + (0.75 * 0.75 - 0.25), 1.0);
    EXPECT_NEAR (drainedSum[1], static_cast<double> (expectedCount) * 0.25 + (0.875 * 0.875 - 0.25), 1.0);
    EXPECT_FLOAT_EQ (drainedPeak[0], 0.75f);
    EXPECT_FLOAT_EQ (drainedPeak[1], 0.875f);
}

} // namespace
} // namespace vantorel
