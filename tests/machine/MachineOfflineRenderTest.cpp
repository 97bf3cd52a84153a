// A host that renders offline (a bounce, LV2 freewheeling) runs blocks far faster or slower than
// real time: the Machine's Quality then applies from the block that first sees it, however long
// the builder takes, while in real time the builder still lets requests settle.

#include "ProcessorTestRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vantorel::machine
{
namespace
{
using testing::ProcessorRig;
using testing::sineInput;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int latencyAt4x = 40;
constexpr int latencyAt8x = 45;
constexpr float quality4x = 0.0f;
constexpr float quality8x = 1.0f;

/** Runs `blocks` blocks of the input from block `first` on, appending channel 0's output. */
void runBlocks (ProcessorRig& rig,
                const std::vector<std::vector<float>>& input,
                int first,
                int blocks,
                std::vector<float>& out)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int b = first; b < first + blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            std::copy_n (input[static_cast<size_t> (c)].begin() + b * blockSize, blockSize,
                         block.getWritePointer (c));

        rig.processor.processBlock (block, midi);
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockSize);
    }
}

TEST (MachineOffline, AQualityChangeAppliesFromTheBlockThatSeesIt)
{
    // Set before the first block (as an LV2 host delivers it), during the render, or asked for
    // while playing in real time just before the host turns to rendering offline.
    enum class Requested
    {
        beforeTheFirstBlock,
        whileRendering,
        inRealTimeBefore
    };

    for (const auto requested :
         {Requested::beforeTheFirstBlock, Requested::whileRendering, Requested::inRealTimeBefore})
    {
        SCOPED_TRACE ((int)requested);
        ProcessorRig rig;
        rig.processor.setNonRealtime (requested != Requested::inRealTimeBefore);
        rig.prepare (rate, blockSize);
        ASSERT_EQ (rig.processor.getEngineLatency(), latencyAt8x);

        const auto input = sineInput (2, 8 * blockSize, rate);
        std::vector<float> out;

        if (requested != Requested::beforeTheFirstBlock)
            runBlocks (rig, input, 0, 2, out);

        rig.set ("oversample", quality4x);

        if (requested == Requested::inRealTimeBefore)
        {
            runBlocks (rig, input, 2, 1, out); // the request; the builder settles
            rig.processor.setNonRealtime (true);
        }

        runBlocks (rig, input, 3, 1, out);
        EXPECT_EQ (rig.processor.getEngineLatency(), latencyAt4x);
    }
}

TEST (MachineOffline, ARenderIsTheSameHoweverFastItRuns)
{
    // Quality switches, two of them within the builder's settle time, in a render that runs
    // flat out and in one that stalls for longer than a real-time build after each switch.
    struct Switch
    {
        int block;
        float quality;
    };
    const Switch switches[] = {{10, quality4x}, {30, quality8x}, {32, quality4x}};
    constexpr int blocks = 60;
    const auto input = sineInput (2, blocks * blockSize, rate, 220.0);

    const auto render = [&] (std::chrono::milliseconds stallAfterSwitch)
    {
        ProcessorRig rig;
        rig.processor.setNonRealtime (true);
        rig.prepare (rate, blockSize);
        std::vector<float> out;
        int block = 0;

        for (const auto& s : switches)
        {
            runBlocks (rig, input, block, s.block - block, out);
            rig.set ("oversample", s.quality);
            runBlocks (rig, input, s.block, 1, out);
            block = s.block + 1;
            std::this_thread::sleep_for (stallAfterSwitch);
        }

        runBlocks (rig, input, block, blocks - block, out);
        EXPECT_EQ (rig.processor.getEngineLatency(), latencyAt4x);
        return out;
    };

    const auto fast = render (std::chrono::milliseconds (0));
    const auto slow = render (std::chrono::milliseconds (300));
    ASSERT_EQ (fast.size(), slow.size());
    EXPECT_EQ (fast, slow);
}

TEST (MachineOffline, APreparationSupersedesARequestStillSettling)
{
    // A host that starts an offline bounce right after a Quality change prepares again: the
    // engine built there has the new Quality, and the request still settling builds nothing.
    const auto input = sineInput (2, 40 * blockSize, rate, 220.0);

    ProcessorRig switched;
    switched.prepare (rate, blockSize);
    std::vector<float> ignored;
    runBlocks (switched, input, 0, 2, ignored);
    switched.set ("oversample", quality4x);
    runBlocks (switched, input, 2, 1, ignored); // the request; the builder settles

    ProcessorRig fresh;
    fresh.set ("oversample", quality4x);

    for (auto* rig : {&switched, &fresh})
    {
        rig->processor.setNonRealtime (true);
        rig->prepare (rate, blockSize);
    }

    std::vector<float> afterSwitch, afterFresh;
    for (int b = 0; b < 40; b += 10)
    {
        runBlocks (switched, input, b, 10, afterSwitch);
        runBlocks (fresh, input, b, 10, afterFresh);
        std::this_thread::sleep_for (std::chrono::milliseconds (100)); // past the settle time
    }

    EXPECT_EQ (afterSwitch, afterFresh);
}

TEST (MachineRealTime, AQualityChangeWaitsForTheSettleTime)
{
    // Playing in real time the builder lets requests settle for 120 ms before it builds, however
    // many blocks pass meanwhile. (A busy machine only makes the wait longer.)
    constexpr auto settleTime = std::chrono::milliseconds (120);
    ProcessorRig rig;
    rig.prepare (rate, blockSize);
    const auto input = sineInput (2, 4 * blockSize, rate);
    std::vector<float> out;
    runBlocks (rig, input, 0, 2, out);

    rig.set ("oversample", quality4x);
    const auto requested = std::chrono::steady_clock::now();
    runBlocks (rig, input, 2, 1, out);

    const auto deadline = requested + std::chrono::seconds (20);
    while (rig.processor.getEngineLatency() != latencyAt4x && std::chrono::steady_clock::now() < deadline)
    {
        runBlocks (rig, input, 3, 1, out);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ASSERT_EQ (rig.processor.getEngineLatency(), latencyAt4x);
    EXPECT_GE (std::chrono::steady_clock::now() - requested, settleTime);
}

} // namespace
} // namespace vantorel::machine
