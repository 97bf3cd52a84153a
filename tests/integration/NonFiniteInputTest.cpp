// Infinities and NaNs in the input never reach a host's output.

#include "support/Render.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantorel::integration
{
namespace
{
using FormatAndRate = std::tuple<PluginBinary, double>;

class MachineNonFiniteInput : public ::testing::TestWithParam<FormatAndRate>
{
protected:
    ScratchFolder scratch;
};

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

    for (int c = 0; c < rendered.output.getNumChannels(); ++c)
    {
        const auto* y = rendered.output.getReadPointer (c);
        const auto* end = y + rendered.output.getNumSamples();
        EXPECT_EQ (std::find_if (y, end, [] (float v) { return ! std::isfinite (v); }), end)
            << "channel " << c << " carries a non-finite sample";
    }
}

INSTANTIATE_TEST_SUITE_P (BothFormats,
                          MachineNonFiniteInput,
                          ::testing::Combine (::testing::ValuesIn (machineBinaries()),
                                              ::testing::Values (48000.0, 96000.0)),
                          [] (const auto& info) {
                              return std::get<0> (info.param).format + "_" +
                                     std::to_string ((int) std::get<1> (info.param)) + "Hz";
                          });

} // namespace
} // namespace vantorel::integration
