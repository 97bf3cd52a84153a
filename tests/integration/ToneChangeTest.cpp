// "Tape Character" and "Preamp" changed while the Machine runs, through both formats: the tape
// keeps its bias tone going in silence, and a change must not tick, nor step a tone passing
// through.

#include "support/Render.h"
#include "support/TestAudio.h"
#include "support/EveryChange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

namespace vantorel::integration
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int settleSamples = 9600;  // before the first change
constexpr int holdSamples = 7200;    // 150 ms per row: the 35 ms ramp, the tape's glide, the latency
constexpr float minus80Db = 1.0e-4f; // the loudest a change in silence may leave
const std::string outputAtPlus24 = "output=24"; // the loudest the Machine can play it back

struct Row
{
    const char* parameter;
    int defaultRow;
};

const Row changedRows[] = {{"character", 5}, {"preamp", 1}};

/** The rows of a choice parameter of the plug-in, by name. */
juce::StringArray rowNames (const PluginBinary& plugin, const char* parameter)
{
    const auto listing = runTestHostForJson ({"list", plugin.path});
    const auto choices = parameterById (listing, parameter)["choices"];
    juce::StringArray names;
    if (const auto* array = choices.getArray())
        for (const auto& choice : *array)
            names.add (choice.toString());
    return names;
}

float loudest (const juce::AudioBuffer<float>& audio, int from, int to)
{
    float largest = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        largest = std::max (largest, audio.getMagnitude (c, from, to - from));
    return largest;
}

std::string decibels (float level)
{
    std::ostringstream text;
    text.precision (1);
    text << std::fixed << 20.0 * std::log10 (std::max (level, 1.0e-12f)) << " dBFS";
    return text.str();
}

class MachineToneChange : public ::testing::TestWithParam<PluginBinary>
{
protected:
    ScratchFolder scratch;
};

// Every change from one row to another, in both qualities, played back 24 dB up.
TEST_P (MachineToneChange, EveryCharacterOrPreampChangeInSilenceStaysSilent)
{
    const auto& plugin = GetParam();

    for (const auto& row : changedRows)
    {
        const auto names = rowNames (plugin, row.parameter);
        ASSERT_GT (names.size(), 1) << row.parameter;
        const auto walk = test::everyChange (names.size(), row.defaultRow);
        const int changes = (int)walk.size() - 1;
        juce::AudioBuffer<float> silence (2, settleSamples + changes * holdSamples);
        silence.clear();

        for (const auto* quality : {"8x", "4x"})
        {
            std::vector<std::string> arguments{"--set", outputAtPlus24, "--set",
                                               std::string ("oversample=") + quality};
            for (int k = 1; k <= changes; ++k)
                arguments.insert (arguments.end(),
                                  {"--set-at", std::to_string (settleSamples + (k - 1) * holdSamples) + ":" +
                                                   row.parameter + "=" + std::to_string (walk[(size_t)k])});

            const auto rendered = renderThrough (plugin, silence, sampleRate, arguments, scratch);
            ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
            ASSERT_EQ (rendered.output.getNumSamples(), silence.getNumSamples());

            for (int k = 1; k <= changes; ++k)
            {
                const int at = settleSamples + (k - 1) * holdSamples;
                const auto level = loudest (rendered.output, at, at + holdSamples);
                EXPECT_LT (level, minus80Db)
                    << row.parameter << " " << names[walk[(size_t)k - 1]] << " to " << names[walk[(size_t)k]]
                    << " at " << quality << ": " << decibels (level);
            }
        }
    }
}

// A host's automation on silence: a new row of either every 2 to 10 ms, played back 24 dB up.
TEST_P (MachineToneChange, AnAutomationStormInSilenceStaysSilent)
{
    const auto& plugin = GetParam();
    constexpr int seconds = 2;
    juce::AudioBuffer<float> silence (2, seconds * (int)sampleRate);
    silence.clear();

    for (const auto* quality : {"8x", "4x"})
    {
        std::vector<std::string> arguments{"--set", outputAtPlus24, "--set",
                                           std::string ("oversample=") + quality};
        std::uint32_t rng = 99;
        const auto next = [&rng] (std::uint32_t range)
        {
            rng = rng * 1664525u + 1013904223u;
            return (int)((rng >> 8) % range);
        };
        for (int at = settleSamples; at < silence.getNumSamples() - settleSamples; at += 96 + next (384))
            arguments.insert (arguments.end(),
                              {"--set-at", std::to_string (at) + ":character=" + std::to_string (next (8)),
                               "--set-at",
                               std::to_string (at + next (96)) + ":preamp=" + std::to_string (next (9))});

        const auto rendered = renderThrough (plugin, silence, sampleRate, arguments, scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        const auto level = loudest (rendered.output, 0, rendered.output.getNumSamples());
        EXPECT_LT (level, minus80Db) << quality << ": " << decibels (level);
    }
}

// A step shows in the output's sample-to-sample difference: a gain or timbre that moves smoothly
// keeps it within the largest difference the steady tone shows before or after the change, and a
// click adds its size to it. No click may be as large as the tone's own slope: the difference
// through the change stays below twice the steady one. (The tape alone keeps within 2% of it; the
// stages after it take their new coefficients chunk by chunk, and a new family's curves at once,
// which adds a little.)
TEST_P (MachineToneChange, AChangeUnderASineDoesNotStep)
{
    const auto& plugin = GetParam();
    constexpr int hold = 14400;        // 300 ms per row
    constexpr int changeWindow = 9600; // the ramp, the glide and the latency, with room
    constexpr int steadyWindow = 2400;
    const std::vector<std::pair<const char*, std::vector<int>>> walks{
        {"character",
         {5, 0, 3, 7, 1, 5}},           // Balanced, Vintage Dark, Vintage Gritty, Modern Crisp, Vintage Warm
        {"preamp", {1, 6, 0, 8, 4, 1}}, // Clean, Hot, Transparent, Crushed, Warm
    };

    for (const double frequency : {100.0, 1000.0})
    {
        for (const auto& [parameter, walk] : walks)
        {
            const int changes = (int)walk.size() - 1;
            juce::AudioBuffer<float> tone (2, settleSamples + changes * hold);
            for (int i = 0; i < tone.getNumSamples(); ++i)
                for (int c = 0; c < 2; ++c)
                    tone.setSample (c, i,
                                    (float)(0.25 * std::sin (2.0 * juce::MathConstants<double>::pi *
                                                             frequency * i / sampleRate)));

            std::vector<std::string> arguments{"--set",
                                               std::string (parameter) + "=" + std::to_string (walk[0])};
            for (int k = 1; k <= changes; ++k)
                arguments.insert (arguments.end(),
                                  {"--set-at", std::to_string (settleSamples + (k - 1) * hold) + ":" +
                                                   parameter + "=" + std::to_string (walk[(size_t)k])});

            const auto rendered = renderThrough (plugin, tone, sampleRate, arguments, scratch);
            ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
            const auto* y = rendered.output.getReadPointer (0);
            const auto largestDifference = [y] (int from, int to)
            {
                float largest = 0.0f;
                for (int n = from; n < to; ++n)
                    largest = std::max (largest, std::abs (y[n] - y[n - 1]));
                return largest;
            };

            for (int k = 1; k <= changes; ++k)
            {
                const int at = settleSamples + (k - 1) * hold;
                const auto steady = std::max (largestDifference (at - steadyWindow, at),
                                              largestDifference (at + hold - steadyWindow, at + hold));
                EXPECT_LT (largestDifference (at, at + changeWindow), 2.0f * steady)
                    << parameter << " row " << walk[(size_t)k - 1] << " to " << walk[(size_t)k] << " under "
                    << frequency << " Hz";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BothFormats,
                          MachineToneChange,
                          ::testing::ValuesIn (machineBinaries()),
                          [] (const auto& info) { return info.param.format; });

} // namespace
} // namespace vantorel::integration
