// Infinities, NaNs and samples of absurd size in the input never reach a host's output as
// non-finite samples, nor silence or hold down a product for good.

#include "support/ProductBinaries.h"
#include "support/Render.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

namespace vantorel::integration
{
namespace
{
void expectAllFinite (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const auto* y = audio.getReadPointer (c);
        const auto* end = y + audio.getNumSamples();
        EXPECT_EQ (std::find_if (y, end, [] (float v) { return ! std::isfinite (v); }), end)
            << "channel " << c << " carries a non-finite sample";
    }
}

/** A render through one of the Machine's binaries, with what else the case varies. */
template <typename Varied>
class MachineRender : public ::testing::TestWithParam<std::tuple<PluginBinary, Varied>>
{
protected:
    ScratchFolder scratch;
};

using MachineNonFiniteInput = MachineRender<double>; // the sample rate

TEST_P (MachineNonFiniteInput, NeverReachesTheOutput)
{
    // 96 kHz is above the rates the tape engine is built for: the plug-in runs without it.
    const auto& [plugin, sampleRate] = GetParam();
    auto input = makeProgramme (2, 9600, sampleRate, 8);
    const float poison[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() };

    for (int i = 0; i < 12; ++i)
        input.setSample (i % 2, 100 + i * 701, poison[i % 3]);

    const auto rendered = renderThrough (plugin, input, sampleRate, { "--block", "256" }, scratch);
    ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
    expectAllFinite (rendered.output);
}

INSTANTIATE_TEST_SUITE_P (BothFormats,
                          MachineNonFiniteInput,
                          ::testing::Combine (::testing::ValuesIn (machineBinaries()),
                                              ::testing::Values (48000.0, 96000.0)),
                          [] (const auto& info) {
                              return std::get<0> (info.param).format + "_" +
                                     std::to_string ((int) std::get<1> (info.param)) + "Hz";
                          });

/** One product's binary and the input gain in dB (the defaults' is 0 dB). */
class HugeSample : public ::testing::TestWithParam<std::tuple<ProductBinary, int>>
{
protected:
    ScratchFolder scratch;
};

/** An input sample that the input gain takes to the largest sample an engine is let in, with
    the sign of the huge one; 0 for one that the processor flushes (an infinity, a NaN, or a
    sample that the gain takes past the float range). */
float heldEquivalent (float huge, int inputDb)
{
    constexpr float largestEngineInput = 1.0e5f; // +100 dBFS
    const auto gain = juce::Decibels::decibelsToGain (static_cast<float> (inputDb));

    if (! std::isfinite (huge * gain))
        return 0.0f;

    return std::copysign (2.0f * largestEngineInput / gain, huge);
}

// One sample at a time, far apart, of a size no real signal has, an infinity or a NaN. What
// enters an engine is held at +100 dBFS after the input gain; the rest would overflow inside,
// stay non-finite in a running state, or hold a detector down. From half a second after the
// sample on, each product gives within 3 dB the level it gives without that sample, and a
// second after it that level within 5%. The Echo repeats a sample held at +100 dBFS (as it
// repeats a click of +48 dBFS: its tape saturates): it must sound as it does with such a
// sample, and never lower than 3 dB below its level without it.
TEST_P (HugeSample, EveryProductSoundsAgainWithinHalfASecond)
{
    const auto& [plugin, inputDb] = GetParam();
    constexpr double sampleRate = 48000.0;
    constexpr int oneSecond = 48000;
    constexpr int firstAt = oneSecond / 2;
    constexpr int spacing = oneSecond * 5 / 4;
    constexpr int recoveredAfter = oneSecond / 2;
    constexpr int settledAfter = oneSecond;
    constexpr int window = oneSecond / 20;
    constexpr double recoveredWithinDb = 3.0;
    constexpr double settledTolerance = 0.05;
    constexpr auto inf = std::numeric_limits<float>::infinity();
    constexpr float hugeSamples[] { 1.0e15f, 1.0e30f, 1.0e38f, 3.4e38f, -3.4e38f, inf,
                                    std::numeric_limits<float>::quiet_NaN() };
    constexpr int spikes = static_cast<int> (std::size (hugeSamples));
    const bool repeatsTheSample = plugin.product == "Echo";

    const auto clean = makeToneWithNoise (2, firstAt + spikes * spacing, sampleRate, 5);
    auto input = clean;
    auto held = clean;

    for (int k = 0; k < spikes; ++k)
        for (int c = 0; c < input.getNumChannels(); ++c)
        {
            input.setSample (c, firstAt + k * spacing, hugeSamples[k]);
            held.setSample (c, firstAt + k * spacing, heldEquivalent (hugeSamples[k], inputDb));
        }

    const std::vector<std::string> inputGain { "--set", "input=" + std::to_string (inputDb) };
    const auto without = renderThrough (plugin.binary, clean, sampleRate, inputGain, scratch);
    ASSERT_EQ (without.process.exitCode, 0) << describe (without.process);
    const auto rendered = renderThrough (plugin.binary, input, sampleRate, inputGain, scratch);
    ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);

    expectAllFinite (rendered.output);

    auto levelDb = [] (const Rendered& render, int channel, int from, int to) {
        return juce::Decibels::gainToDecibels (rmsOf (render.output, channel, from, to), -400.0);
    };

    // What each product must sound as: as without the samples, or the Echo as with them held.
    auto expected = without;
    if (repeatsTheSample)
    {
        expected = renderThrough (plugin.binary, held, sampleRate, inputGain, scratch);
        ASSERT_EQ (expected.process.exitCode, 0) << describe (expected.process);
    }

    for (int k = 0; k < spikes; ++k)
    {
        const auto at = firstAt + k * spacing;

        for (int c = 0; c < rendered.output.getNumChannels(); ++c)
        {
            for (int from = at + recoveredAfter; from + window <= at + spacing; from += window)
            {
                const auto heard = levelDb (rendered, c, from, from + window);
                const auto when = "sample " + std::to_string (hugeSamples[k]) + ", channel "
                                + std::to_string (c) + ", " + std::to_string ((from - at) * 1000 / oneSecond)
                                + " ms after it";
                EXPECT_GE (heard, levelDb (without, c, from, from + window) - recoveredWithinDb) << when;
                EXPECT_LE (heard, levelDb (expected, c, from, from + window) + recoveredWithinDb) << when;
            }

            const auto settled = rmsOf (expected.output, c, at + settledAfter, at + spacing);
            EXPECT_NEAR (rmsOf (rendered.output, c, at + settledAfter, at + spacing), settled,
                         settledTolerance * settled)
                << "sample " << hugeSamples[k] << ", channel " << c;
        }
    }
}

// With Level Match on, the match compares the dry input with what the product made of it. A
// sample that the chain held or flushed on its way into the engine must not steer it: from half
// a second after it, each product plays within 3 dB of the same render without it (a steady
// 440 Hz sine at -6 dBFS), where a match steered by it would stay lifted or lowered by up to
// 18 dB for seconds or minutes.
TEST_P (HugeSample, LevelMatchIsNotSteeredByIt)
{
    const auto& [plugin, inputDb] = GetParam();
    constexpr double sampleRate = 48000.0;
    constexpr int oneSecond = 48000;
    constexpr int firstAt = oneSecond;
    constexpr int spacing = oneSecond * 3 / 2;
    constexpr int recoveredAfter = oneSecond / 2;
    constexpr int window = oneSecond / 20;
    constexpr double withinDb = 3.0;
    constexpr float minus6Db = 0.5f;
    constexpr float hugeSamples[] { 1.0e30f, 3.4e38f, std::numeric_limits<float>::infinity(),
                                    std::numeric_limits<float>::quiet_NaN() };
    constexpr int spikes = static_cast<int> (std::size (hugeSamples));

    const auto clean = makeSine (2, firstAt + spikes * spacing, sampleRate, 440.0, minus6Db);
    auto input = clean;

    for (int k = 0; k < spikes; ++k)
        for (int c = 0; c < input.getNumChannels(); ++c)
            input.setSample (c, firstAt + k * spacing, hugeSamples[k]);

    const std::vector<std::string> settings { "--set", "input=" + std::to_string (inputDb), "--set", "levelmatch=On" };
    const auto without = renderThrough (plugin.binary, clean, sampleRate, settings, scratch);
    ASSERT_EQ (without.process.exitCode, 0) << describe (without.process);
    const auto rendered = renderThrough (plugin.binary, input, sampleRate, settings, scratch);
    ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);

    expectAllFinite (rendered.output);

    for (int k = 0; k < spikes; ++k)
    {
        const auto at = firstAt + k * spacing;

        for (int c = 0; c < rendered.output.getNumChannels(); ++c)
        {
            // The window furthest off tells how far and when.
            auto worstDb = 0.0;
            auto worstFrom = at;

            for (int from = at + recoveredAfter; from + window <= at + spacing; from += window)
            {
                const auto offDb = juce::Decibels::gainToDecibels (rmsOf (rendered.output, c, from, from + window), -400.0)
                                 - juce::Decibels::gainToDecibels (rmsOf (without.output, c, from, from + window), -400.0);
                if (std::abs (offDb) > std::abs (worstDb))
                {
                    worstDb = offDb;
                    worstFrom = from;
                }
            }

            EXPECT_LE (std::abs (worstDb), withinDb)
                << "sample " << hugeSamples[k] << ", channel " << c << ": " << worstDb << " dB off "
                << (worstFrom - at) * 1000 / oneSecond << " ms after it";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EveryProductBothFormats,
                          HugeSample,
                          ::testing::Combine (::testing::ValuesIn (productBinaries()),
                                              ::testing::Values (-24, 0, 12, 24)),
                          [] (const auto& info) {
                              const auto& plugin = std::get<0> (info.param);
                              const auto inputDb = std::get<1> (info.param);
                              return plugin.product + "_" + plugin.binary.format + "_Input"
                                   + (inputDb < 0 ? "Minus" : "") + std::to_string (std::abs (inputDb))
                                   + "dB";
                          });

} // namespace
} // namespace vantorel::integration
