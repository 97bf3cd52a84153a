// Infinities and NaNs in the input never reach a host's output, nor silence it for good.

#include "support/Render.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>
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

using MachineHugeSample = MachineRender<int>; // the input gain in dB

// One finite sample near the top of the float range: at 0 dB it reaches the tape, 12 dB up it
// overflows to infinity on the way in. Either way the tape must sound again, as it would have
// without that sample, within a second.
TEST_P (MachineHugeSample, SoundsAgainWithinASecond)
{
    const auto& [plugin, inputDb] = GetParam();
    constexpr double sampleRate = 48000.0;
    constexpr int oneSecond = 48000;
    constexpr int hugeAt = oneSecond / 2;
    constexpr int measured = oneSecond / 4;
    constexpr float hugeSample = 3.0e38f;
    constexpr double levelTolerance = 0.05;

    const auto clean = makeToneWithNoise (2, hugeAt + oneSecond + measured, sampleRate, 5);
    auto input = clean;

    for (int c = 0; c < input.getNumChannels(); ++c)
        input.setSample (c, hugeAt, hugeSample);

    const std::vector<std::string> inputGain { "--set", "input=" + std::to_string (inputDb) };
    const auto reference = renderThrough (plugin, clean, sampleRate, inputGain, scratch);
    ASSERT_EQ (reference.process.exitCode, 0) << describe (reference.process);
    const auto rendered = renderThrough (plugin, input, sampleRate, inputGain, scratch);
    ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);

    expectAllFinite (rendered.output);

    for (int c = 0; c < rendered.output.getNumChannels(); ++c)
    {
        const auto expected = rmsOf (reference.output, c, hugeAt + oneSecond, hugeAt + oneSecond + measured);
        EXPECT_NEAR (rmsOf (rendered.output, c, hugeAt + oneSecond, hugeAt + oneSecond + measured), expected,
                     levelTolerance * expected)
            << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P (BothFormats,
                          MachineHugeSample,
                          ::testing::Combine (::testing::ValuesIn (machineBinaries()), ::testing::Values (0, 12)),
                          [] (const auto& info) {
                              return std::get<0> (info.param).format + "_Input" +
                                     std::to_string (std::get<1> (info.param)) + "dB";
                          });

} // namespace
} // namespace vantorel::integration
