// Hosts that prepare a plug-in for one block length and then hand it longer blocks, which the
// VST3 format forbids and hosts do all the same: every binary runs on as if the blocks had the
// announced length, a parameter change landing at its sample.

#include "support/EchoBinaries.h"
#include "support/Render.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vantorel::integration
{
namespace
{
constexpr double renderRateHz = 48000.0;
constexpr int announcedBlockSamples = 512;
constexpr int inputSamples = 40000;
// Lies within a block of every length handed over below but at the start of none, and leaves a
// whole block of the longest before it.
constexpr int outputChangeAt = 20000;
constexpr double outputChangeDb = -12.0;
constexpr float rampRoundingLimit = 1.0e-6f;

std::vector<PluginBinary> everyBinary()
{
    auto binaries = machineBinaries();

    for (const auto& more : { compressorBinaries(), echoBinaries() })
        binaries.insert (binaries.end(), more.begin(), more.end());

    return binaries;
}

class LongerBlocksThanAnnounced : public ::testing::TestWithParam<PluginBinary>
{
protected:
    ScratchFolder scratch;
};

TEST_P (LongerBlocksThanAnnounced, RunAsBlocksOfTheAnnouncedLengthWithTheChangeAtItsSample)
{
    const auto& plugin = GetParam();
    const auto input = makeToneWithNoise (2, inputSamples, renderRateHz, 7);
    const std::vector<std::string> outputChange{ "--set-at", std::to_string (outputChangeAt) + ":output="
                                                                 + std::to_string (outputChangeDb) };

    auto announced = outputChange;
    announced.insert (announced.end(), { "--block", std::to_string (announcedBlockSamples) });
    const auto reference = renderThrough (plugin, input, renderRateHz, announced, scratch);
    ASSERT_EQ (reference.process.exitCode, 0) << describe (reference.process);
    ASSERT_EQ (reference.output.getNumSamples(), inputSamples);

    // The change is heard from its sample on.
    constexpr int span = 2000;
    EXPECT_LT (rmsOf (reference.output, 0, outputChangeAt + span, outputChangeAt + 2 * span),
               0.5 * rmsOf (reference.output, 0, outputChangeAt - span, outputChangeAt));

    for (const auto handedOver : { 2 * announcedBlockSamples, 8 * announcedBlockSamples,
                                   32 * announcedBlockSamples, announcedBlockSamples + 1 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (handedOver));
        auto longer = outputChange;
        longer.insert (longer.end(), { "--block", std::to_string (handedOver), "--prepare-block",
                                       std::to_string (announcedBlockSamples) });
        const auto rendered = renderThrough (plugin, input, renderRateHz, longer, scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        ASSERT_EQ (rendered.output.getNumSamples(), inputSamples);

        for (int c = 0; c < 2; ++c)
        {
            const auto* expected = reference.output.getReadPointer (c);
            const auto* actual = rendered.output.getReadPointer (c);

            if (handedOver % announcedBlockSamples == 0)
            {
                EXPECT_EQ (firstDifference (expected, actual, inputSamples), -1) << "channel " << c;
                continue;
            }

            // Pieces of other lengths end the processors' chunks elsewhere while the change's
            // gain ramp runs, and a ramp moves on by a chunk at a time with its own rounding (so
            // do the LV2 builds): the same up to that rounding, far below what the change landing
            // a sample late makes (about 2.6e-4 here).
            EXPECT_EQ (firstDifference (expected, actual, outputChangeAt), -1) << "channel " << c;

            auto largest = 0.0f;

            for (int i = 0; i < inputSamples; ++i)
                largest = std::max (largest, std::abs (expected[i] - actual[i]));

            EXPECT_LT (largest, rampRoundingLimit) << "channel " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EveryBinary,
                          LongerBlocksThanAnnounced,
                          ::testing::ValuesIn (everyBinary()),
                          [] (const auto& info) { return productOf (info.param) + "_" + info.param.format; });

} // namespace
} // namespace vantorel::integration
