/*
 * Drives VantorelAudioProcessor through ProcessorRig to check latency reporting, passthrough
 * without an engine, bypass, level matching, block splitting, handling of non-finite input,
 * allocation-free processing, a live quality switch, reset and destruction. Each test builds its
 * own rig and sets any parameter the prepared engine must see before calling prepare. Several
 * tests compare the output with the input delayed by getLatencySamples(), so the reported latency
 * must equal the real delay. Tests that wait on the background builder poll up to a deadline
 * instead of assuming a fixed time.
 */
#include "ProcessorTestRig.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <thread>

namespace vantorel::machine
{
namespace
{
using testing::ProcessorRig;
using testing::rms;
using testing::sineInput;

TEST (MachineLatency, FollowsTheEngineAndIsZeroWithoutOne)
{
    struct Case
    {
        double rate;
        float oversample;
        int latency;
    };

    // An engine is built for rates up to 50000 Hz, reporting 45 samples at oversample 1 and 40 at
    // oversample 0. Rates of 50001 Hz and above, zero, negative and NaN get no engine and report
    // 0.
    const std::vector<Case> cases {
        { 44100.0, 1, 45 },
        { 48000.0, 1, 45 },
        { 48000.0, 0, 40 },
        { 50000.0, 1, 45 },
        { 50001.0, 1, 0 },
        { 96000.0, 1, 0 },
        { 0.0, 1, 0 },
        { -44100.0, 1, 0 },
        { std::numeric_limits<double>::quiet_NaN(), 1, 0 },
    };

    for (const auto& c : cases)
    {
        ProcessorRig rig;
        // Set before prepare so the engine is built at this quality from the start.
        rig.set ("oversample", c.oversample);
        rig.prepare (c.rate, 512);
        EXPECT_EQ (rig.processor.getLatencySamples(), c.latency) << c.rate << " Hz, oversample " << c.oversample;
    }
}

TEST (MachineProcessing, WithoutAnEngineTheInputPassesUnchanged)
{
    for (const auto rate : { 96000.0, 0.0, std::numeric_limits<double>::quiet_NaN() })
    {
        ProcessorRig rig;
        rig.prepare (rate, 256);
        const auto input = sineInput (2, 4000, 96000.0);
        // With no engine and a latency of 0, the output must match the input bit for bit, with no
        // delay.
        EXPECT_EQ (rig.run (input, 256), input) << rate;
    }
}

TEST (MachineProcessing, WithoutAnEngineNonFiniteInputStillBecomesSilence)
{
    ProcessorRig rig;
    rig.prepare (96000.0, 256);
    auto input = sineInput (2, 1000, 96000.0);
    // NaN and -inf are placed at single positions. Only those samples must become 0, and their
    // neighbours must pass unchanged.
    input[0][10] = std::numeric_limits<float>::quiet_NaN();
    input[1][20] = -std::numeric_limits<float>::infinity();

    const auto output = rig.run (input, 256);

    EXPECT_EQ (output[0][10], 0.0f);
    EXPECT_EQ (output[1][20], 0.0f);
    EXPECT_EQ (output[0][11], input[0][11]);
}

TEST (MachineProcessing, TheTapeChangesTheSoundAndStaysFinite)
{
    ProcessorRig rig;
    rig.prepare (48000.0, 512);
    const auto input = sineInput (2, 48000, 48000.0);
    const auto output = rig.run (input, 512);

    for (const auto& channel : output)
        for (const auto x : channel)
            ASSERT_TRUE (std::isfinite (x));

    // Levels are measured over the second half second, clear of the start of the run.
    const auto level = rms (output[0], 24000, 48000);
    EXPECT_GT (level, 0.5 * rms (input[0], 24000, 48000));
    EXPECT_LT (level, 2.0 * rms (input[0], 24000, 48000));

    double difference = 0.0;
    for (size_t i = 24000; i < 48000; ++i)
        difference = std::max (difference, static_cast<double> (std::abs (output[0][i] - input[0][i - 45])));
    EXPECT_GT (difference, 1e-3) << "the output should not be the delayed input";
}

// After the 25 ms bypass crossfade the output is the input delayed by the reported latency,
// sample for sample, whichever bypass is used.
TEST (MachineProcessing, BypassGivesTheInputDelayedByTheLatency)
{
    // "host" is not a parameter id. It selects the run flag for host bypass instead of setting a
    // parameter.
    for (const auto* bypassId : { "bypass", "intbypass", "host" })
    {
        ProcessorRig rig;
        rig.prepare (48000.0, 480);
        const auto latency = rig.processor.getLatencySamples();
        const auto input = sineInput (2, 48000, 48000.0, 440.0);

        // The first 9600 samples (200 ms at 48 kHz) play without bypass, so the engine is already
        // running when bypass arrives.
        const std::vector<std::vector<float>> firstHalf { { input[0].begin(), input[0].begin() + 9600 },
                                                           { input[1].begin(), input[1].begin() + 9600 } };
        const std::vector<std::vector<float>> secondHalf { { input[0].begin() + 9600, input[0].end() },
                                                            { input[1].begin() + 9600, input[1].end() } };
        rig.run (firstHalf, 480);

        const auto hostBypass = std::string (bypassId) == "host";
        if (! hostBypass)
            rig.set (bypassId, 1.0f);

        const auto output = rig.run (secondHalf, 480, hostBypass);
        // The crossfade is 1200 samples at 48 kHz, plus one 480-sample block of margin, giving
        // 1680.
        const auto settled = static_cast<size_t> (0.025 * 48000) + 480;

        for (size_t c = 0; c < 2; ++c)
            for (auto i = settled; i < output[c].size(); ++i)
                ASSERT_EQ (output[c][i], input[c][9600 + i - static_cast<size_t> (latency)]) << bypassId << " at " << i;
    }
}

TEST (MachineProcessing, LevelMatchCancelsTheOutputGain)
{
    ProcessorRig rig;
    // The output is boosted by 12 dB with level match on, and only the sixth second is measured.
    // The result must come within 0.5 dB of the input level.
    rig.set ("output", 12.0f);
    rig.set ("levelmatch", 1.0f);
    rig.prepare (48000.0, 512);
    const auto input = sineInput (2, 48000 * 6, 48000.0, 997.0, 0.1f);
    const auto output = rig.run (input, 512);

    const auto inLevel = rms (input[0], 48000 * 5, 48000 * 6);
    const auto outLevel = rms (output[0], 48000 * 5, 48000 * 6);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (outLevel / inLevel), 0.0, 0.5);
}

TEST (MachineProcessing, LongHostBlocksAreSplitIntoPreparedChunks)
{
    const auto input = sineInput (2, 8000, 48000.0);

    ProcessorRig longBlocks;
    longBlocks.prepare (48000.0, 256);
    // A processor prepared for 256 receives 1000-sample blocks. It must split each block into 256,
    // 256, 256 and 232 and give exactly what those pieces give when fed one by one.
    const auto fromLongBlocks = longBlocks.run (input, 1000);

    // The same chunk boundaries, delivered by the host as separate blocks: 256, 256, 256, 232.
    ProcessorRig chunked;
    chunked.prepare (48000.0, 256);
    std::vector<std::vector<float>> fromChunks (2);
    for (int start = 0; start < 8000; start += 1000)
        for (const auto& [offset, length] : { std::pair { 0, 256 }, { 256, 256 }, { 512, 256 }, { 768, 232 } })
        {
            const std::vector<std::vector<float>> piece { { input[0].begin() + start + offset, input[0].begin() + start + offset + length },
                                                          { input[1].begin() + start + offset, input[1].begin() + start + offset + length } };
            const auto out = chunked.run (piece, length);
            for (size_t c = 0; c < 2; ++c)
                fromChunks[c].insert (fromChunks[c].end(), out[c].begin(), out[c].end());
        }

    EXPECT_EQ (fromLongBlocks, fromChunks);
}

TEST (MachineProcessing, HostBlockSizeBelowOneStillProcessesSafely)
{
    ProcessorRig rig;
    // The prepared block size is 0, and 3000-sample blocks follow. The output must still be finite
    // and clearly above silence in its second half.
    rig.prepare (48000.0, 0);
    const auto output = rig.run (sineInput (2, 6000, 48000.0), 3000);

    for (const auto x : output[1])
        ASSERT_TRUE (std::isfinite (x));

    EXPECT_GT (rms (output[1], 3000, 6000), 0.05);
}

TEST (MachineProcessing, MonoInMonoOutFeedsBothMeterSlots)
{
    // A one-channel rig at 44100 Hz gets the 45-sample engine. The single channel's sample count
    // (8820, which is 200 ms) and its peak must appear in both meter slots.
    ProcessorRig rig (1);
    rig.prepare (44100.0, 256);
    ASSERT_EQ (rig.processor.getLatencySamples(), 45);
    const auto output = rig.run (sineInput (1, 8820, 44100.0), 256);

    EXPECT_GT (rms (output[0], 4410, 8820), 0.05);
    auto& feed = rig.processor.getMeterFeed();
    EXPECT_EQ (feed.inCount[0].load(), 8820);
    EXPECT_EQ (feed.inCount[1].load(), 8820);
    EXPECT_EQ (feed.outPeak[1].load(), feed.outPeak[0].load());
    EXPECT_GT (feed.outPeak[0].load(), 0.05f);
}

TEST (MachineProcessing, NonFiniteInputBecomesSilenceBeforeAnythingReadsIt)
{
    ProcessorRig rig;
    rig.set ("input", 24.0f);
    rig.set ("preamp", 8.0f); // "Crushed": the hottest drive
    rig.prepare (48000.0, 256);
    auto input = sineInput (2, 24000, 48000.0, 997.0, 0.9f);
    const auto inf = std::numeric_limits<float>::infinity();
    // NaN and infinity are injected at 1000, 1777, 2554 and onward. Channel 1 alternates by
    // parity, so 1000 gets +inf and 1777 gets -inf.
    for (size_t i = 1000; i < 24000; i += 777)
    {
        input[0][i] = std::numeric_limits<float>::quiet_NaN();
        input[1][i] = (i % 2 == 0) ? inf : -inf;
    }
    // The largest float is finite, so it is not replaced, yet the driven output must still stay
    // finite.
    input[0][5000] = std::numeric_limits<float>::max();

    const auto output = rig.run (input, 256);

    for (const auto& channel : output)
        for (const auto x : channel)
            ASSERT_TRUE (std::isfinite (x));

    // In bypass the dry path shows the replaced samples as zeros at their delayed positions.
    ProcessorRig bypassed;
    bypassed.set ("bypass", 1.0f);
    bypassed.prepare (48000.0, 256);
    const auto dry = bypassed.run (input, 256);
    const auto latency = static_cast<size_t> (bypassed.processor.getLatencySamples());
    // 1777 is the second replaced position and 1778 its untouched neighbour, each seen latency
    // samples later in the dry path.
    EXPECT_EQ (dry[0][1777 + latency], 0.0f);
    EXPECT_EQ (dry[1][1777 + latency], 0.0f);
    EXPECT_EQ (dry[0][1778 + latency], input[0][1778]);
    EXPECT_EQ (dry[1][1778 + latency], input[1][1778]);
}

TEST (MachineProcessing, ProcessingAllocatesNothingOnTheAudioThread)
{
    ProcessorRig rig;
    rig.set ("wowflutter", 4.0f);
    rig.set ("levelmatch", 1.0f);
    rig.prepare (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    const auto input = sineInput (2, 512, 48000.0);

    const auto processOneBlock = [&] {
        for (int c = 0; c < 2; ++c)
            std::copy (input[static_cast<size_t> (c)].begin(), input[static_cast<size_t> (c)].end(), block.getWritePointer (c));
        rig.processor.processBlock (block, midi);
    };

    processOneBlock(); // the process-wide tables are built on first use

    // Counts allocations from here to the end of the test's scope, so the warm-up block above is
    // excluded.
    const vantorel::testing::ScopedAllocationCounter counter;

    // Within the counted blocks, a preamp change at block 20, bypass at block 40 and reset at
    // block 60 must all run without allocating.
    for (int b = 0; b < 200; ++b)
    {
        if (b == 20)
            rig.set ("preamp", 6.0f);
        if (b == 40)
            rig.set ("bypass", 1.0f);
        if (b == 60)
            rig.processor.reset();

        processOneBlock();
    }

    EXPECT_EQ (counter.count(), 0u);
}

// At 48 kHz the switch from 8x to 4x changes the latency from 45 to 40, which is the signal that
// the new engine has been published.
TEST (MachineProcessing, QualitySwitchWhileRunningHandsOverWithoutAGapOrBurst)
{
    ProcessorRig rig;
    rig.prepare (48000.0, 480);
    ASSERT_EQ (rig.processor.getLatencySamples(), 45);

    juce::AudioBuffer<float> block (2, 480);
    juce::MidiBuffer midi;
    std::vector<float> output;
    const auto input = sineInput (2, 480 * 2000, 48000.0, 220.0, 0.25f);
    int position = 0;

    const auto processOneBlock = [&] {
        for (int c = 0; c < 2; ++c)
            std::copy_n (input[static_cast<size_t> (c)].begin() + position, 480, block.getWritePointer (c));
        rig.processor.processBlock (block, midi);
        output.insert (output.end(), block.getReadPointer (0), block.getReadPointer (0) + 480);
        position += 480;
    };

    for (int b = 0; b < 100; ++b)
        processOneBlock();

    // The reference peak runs from sample 24000 (0.5 s in) up to the switch.
    const auto peakBefore = *std::max_element (output.begin() + 24000, output.end());
    const auto switchAt = output.size();
    rig.set ("oversample", 0.0f);

    // The builder settles for 120 ms, builds, and publishes; keep the audio running meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    // Each loop pass sleeps 2 ms, so real time passes for the builder. The 20 s deadline turns a
    // build that never happens into an assertion failure instead of a hang.
    while (rig.processor.getLatencySamples() != 40 && std::chrono::steady_clock::now() < deadline)
    {
        processOneBlock();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    ASSERT_EQ (rig.processor.getLatencySamples(), 40);

    for (int b = 0; b < 100; ++b)
        processOneBlock();

    // No gap: every 10 ms window after the switch keeps its level; no burst: the peak stays.
    const auto windowLevelBefore = rms (output, switchAt - 4800, switchAt);
    for (auto start = switchAt; start + 480 <= output.size(); start += 480)
    {
        ASSERT_GT (rms (output, start, start + 480), 0.7 * windowLevelBefore) << "gap at " << start;
        ASSERT_LT (*std::max_element (output.begin() + static_cast<long> (start), output.begin() + static_cast<long> (start) + 480),
                   1.1f * peakBefore)
            << "burst at " << start;
    }

    // No click: the largest step between samples stays that of a 220 Hz sine, not a jump.
    float largestStep = 0.0f;
    // The largest sample-to-sample step after the switch must stay under 1.5 times the largest
    // step seen after 0.5 s and before it.
    for (auto i = switchAt; i + 1 < output.size(); ++i)
        largestStep = std::max (largestStep, std::abs (output[i + 1] - output[i]));

    float largestStepBefore = 0.0f;
    for (auto i = size_t (24000); i + 1 < switchAt; ++i)
        largestStepBefore = std::max (largestStepBefore, std::abs (output[i + 1] - output[i]));

    EXPECT_LT (largestStep, 1.5f * largestStepBefore);
}

TEST (MachineProcessing, ResetClearsTheRunningStateAndTheTailFallsSilent)
{
    ProcessorRig rig;
    rig.prepare (48000.0, 256);
    // After 100 ms of signal and a reset, silence in must give an output RMS below 1e-3. Any state
    // left running would leave a tail.
    rig.run (sineInput (2, 4800, 48000.0), 256);

    rig.processor.reset();
    std::vector<std::vector<float>> silence (2, std::vector<float> (4800, 0.0f));
    const auto output = rig.run (silence, 256);

    EXPECT_LT (rms (output[0], 0, 4800), 1e-3);
}

TEST (MachineLifecycle, DestructionWithAnIdleBuilderReturnsPromptly)
{
    auto rig = std::make_unique<ProcessorRig>();
    rig->prepare (48000.0, 512);

    // Destroying a prepared rig whose builder has no pending request must finish in under a
    // second.
    const auto start = std::chrono::steady_clock::now();
    rig.reset();
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (1000));
}

} // namespace
} // namespace vantorel::machine
