// Audio through the Echo's binaries as a host runs them: latency, declined rates, echoes at
// their time and at every playback head, tempo sync, runaway feedback, block slicing.

#include "support/EchoBinaries.h"
#include "support/Render.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace vantorel::integration
{
namespace
{
constexpr int echoLatency = 67;
constexpr double sampleRate = 48000.0;
constexpr int impulseAt = 1000;
// Early on purpose: the first echoes after preparing come at the session's time, not after a
// glide from the defaults. The feedback path's filters and the oversamplers spread an echo over
// a few samples.
constexpr int echoSpreadSamples = 3;

const std::vector<std::string> percentIds { "echofeedback", "echomix", "echodrive", "echowow", "echotone", "echoduck" };

/** "--set id=value" for a value in the parameter's own units. A VST3 host reads the text the
    plug-in shows (percent, or the wow speed as a period); an LV2 host the plain value. */
std::vector<std::string> set (const PluginBinary& plugin, const std::string& id, double value)
{
    if (plugin.format == "VST3")
    {
        if (std::find (percentIds.begin(), percentIds.end(), id) != percentIds.end())
            value *= 100.0;
        else if (id == "echowowrate")
            value = 1000.0 / value;
    }

    std::ostringstream text;
    text.precision (10);
    text << id << "=" << value;
    return { "--set", text.str() };
}

std::vector<std::string> setChoice (const std::string& id, const std::string& choice)
{
    return { "--set", id + "=" + choice };
}

std::vector<std::string> joined (std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

/** Plain echoes: the wet signal only, one repeat, no modulation. */
std::vector<std::string> plainEchoes (const PluginBinary& plugin)
{
    return joined ({ set (plugin, "echomix", 1.0), set (plugin, "echofeedback", 0.0), set (plugin, "echowow", 0.0) });
}

juce::AudioBuffer<float> impulse (int samples)
{
    juce::AudioBuffer<float> audio (2, samples);
    audio.clear();
    audio.setSample (0, impulseAt, 0.5f);
    audio.setSample (1, impulseAt, 0.5f);
    return audio;
}

/** Sample positions of the local maxima of |x| that reach a fraction of the largest. */
std::vector<int> peaksOf (const juce::AudioBuffer<float>& audio, int channel, float fraction)
{
    const auto* x = audio.getReadPointer (channel);
    const int n = audio.getNumSamples();
    const float top = audio.getMagnitude (channel, 0, n);
    std::vector<int> peaks;
    for (int i = 1; i + 1 < n; ++i)
    {
        const float a = std::abs (x[i]);
        if (top > 0.0f && a >= fraction * top && a > std::abs (x[i - 1]) && a >= std::abs (x[i + 1]))
            peaks.push_back (i);
    }
    return peaks;
}

void assertEverySampleFinite (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (audio.getSample (c, i))) << "channel " << c << ", sample " << i;
}

/** Where an echo of `seconds` from the impulse lands in the output. */
int echoPosition (double seconds)
{
    return impulseAt + echoLatency + static_cast<int> (std::lround (seconds * sampleRate));
}

class EchoAudio : public ::testing::TestWithParam<PluginBinary>
{
protected:
    ScratchFolder scratch;
};

TEST_P (EchoAudio, LatencyIs67AtEveryQualityAndSupportedRate)
{
    const auto& plugin = GetParam();
    struct Case
    {
        double rate;
        const char* quality;
    };
    const Case cases[] = { { 48000.0, "4x" }, { 48000.0, "8x" }, { 48000.0, "16x" },
                           { 8000.0, "16x" }, { 44100.0, "4x" }, { 96000.0, "8x" }, { 200000.0, "16x" } };
    for (const auto& c : cases)
    {
        const auto rendered = renderThrough (plugin, makeToneWithNoise (2, 2048, c.rate, 1), c.rate,
                                             setChoice ("oversample", c.quality), scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        EXPECT_EQ (rendered.startLatency, echoLatency) << c.rate << " Hz at " << c.quality;
        EXPECT_EQ ((int) rendered.report.back()["latencySamples"], echoLatency) << c.rate << " Hz at " << c.quality;
    }
}

TEST_P (EchoAudio, UnsupportedRatesPassAudioUnchangedWithNoLatency)
{
    const auto& plugin = GetParam();
    for (double rate : { 7999.0, 200001.0 })
    {
        const auto input = makeToneWithNoise (2, 8000, rate, 5);
        const auto rendered = renderThrough (plugin, input, rate, { "--block", "500" }, scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        EXPECT_EQ (rendered.startLatency, 0) << rate;
        EXPECT_EQ ((int) rendered.report.back()["latencySamples"], 0) << rate;
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (firstDifference (input.getReadPointer (c), rendered.output.getReadPointer (c), input.getNumSamples()), -1)
                << rate << " Hz, channel " << c;
    }
}

TEST_P (EchoAudio, AnImpulseReturnsAtTheEchoTime)
{
    const auto& plugin = GetParam();
    for (double echoMs : { 20.0, 350.0, 1234.0 })
    {
        const int expected = echoPosition (echoMs / 1000.0);
        const auto rendered = renderThrough (plugin, impulse (expected + 2000), sampleRate,
                                             joined ({ plainEchoes (plugin), set (plugin, "echotime", echoMs) }), scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        for (int c = 0; c < 2; ++c)
        {
            const auto peaks = peaksOf (rendered.output, c, 0.5f);
            ASSERT_EQ (peaks.size(), 1u) << echoMs << " ms, channel " << c;
            EXPECT_NEAR (peaks[0], expected, echoSpreadSamples) << echoMs << " ms, channel " << c;
        }
    }
}

TEST_P (EchoAudio, EachMultiHeadPatternPlaysAtEachHead)
{
    const auto& plugin = GetParam();
    struct Case
    {
        const char* pattern;
        std::vector<double> heads; // fractions of the echo time
    };
    const Case cases[] = {
        { "Dual", { 0.5, 1.0 } },
        { "Triple", { 1.0 / 3.0, 2.0 / 3.0, 1.0 } },
        { "1 + 3", { 1.0 / 3.0, 1.0 } },
        { "2 + 3", { 2.0 / 3.0, 1.0 } },
        { "Quad", { 0.25, 0.5, 0.75, 1.0 } },
    };
    constexpr double echoSec = 0.4;

    for (const auto& c : cases)
    {
        const auto rendered = renderThrough (plugin, impulse (echoPosition (echoSec) + 2000), sampleRate,
                                             joined ({ plainEchoes (plugin), set (plugin, "echotime", echoSec * 1000.0),
                                                       setChoice ("echoheads", c.pattern) }),
                                             scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        const auto peaks = peaksOf (rendered.output, 0, 0.5f);
        ASSERT_EQ (peaks.size(), c.heads.size()) << c.pattern;
        for (size_t k = 0; k < peaks.size(); ++k)
            EXPECT_NEAR (peaks[k], echoPosition (c.heads[k] * echoSec), echoSpreadSamples) << c.pattern << ", head " << k;
    }
}

TEST_P (EchoAudio, SyncedEchoesFollowTheHostTempo)
{
    const auto& plugin = GetParam();
    struct Case
    {
        const char* division;
        const char* tempo; // the test host's --tempo
        double seconds;
    };
    const Case cases[] = {
        { "1/4", "120", 0.5 },
        { "1/4", "60", 1.0 },
        { "1/8", "90", 1.0 / 3.0 },
        { "1/8.", "120", 0.375 },
        { "1/4T", "100", 0.4 },
        { "1/16T", "150", 1.0 / 15.0 },
        { "1/32", "120", 0.0625 },
        { "1/1", "120", 2.0 },
        { "1/4", "none", 0.5 }, // a transport without a tempo runs at 120 bpm
        { "1/4", "nan", 0.5 },
        { "1/4", "inf", 0.5 },
        { "1/4", "0", 0.5 },
        { "1/4", "-120", 0.5 },
        { "1/4", "10", 3.0 }, // held at 20 bpm
        { "1/1", "10", 5.0 }, // 12 s asked, the tape holds five
    };

    for (const auto& c : cases)
    {
        const int expected = echoPosition (c.seconds);
        const auto rendered = renderThrough (plugin, impulse (expected + 1500), sampleRate,
                                             joined ({ plainEchoes (plugin), setChoice ("echosync", c.division),
                                                       setChoice ("oversample", "4x"), { "--tempo", c.tempo } }),
                                             scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        const auto peaks = peaksOf (rendered.output, 0, 0.5f);
        ASSERT_EQ (peaks.size(), 1u) << c.division << " at " << c.tempo;
        EXPECT_NEAR (peaks[0], expected, echoSpreadSamples) << c.division << " at " << c.tempo << " bpm";
    }
}

TEST_P (EchoAudio, FullFeedbackWithALoudInputStaysBoundedForAMinute)
{
    const auto& plugin = GetParam();
    constexpr int minute = static_cast<int> (60 * sampleRate);
    juce::AudioBuffer<float> loud (2, minute);
    juce::Random random (3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < minute; ++i)
            loud.setSample (c, i, random.nextFloat() * 2.0f - 1.0f); // full-scale noise

    const auto rendered = renderThrough (plugin, loud, sampleRate,
                                         joined ({ set (plugin, "echofeedback", 1.0), set (plugin, "echodrive", 1.0),
                                                   set (plugin, "echowow", 1.0), set (plugin, "echomix", 1.0),
                                                   set (plugin, "echotime", 20.0), { "--set", "input=24" },
                                                   { "--block", "1024" } }),
                                         scratch);
    ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
    ASSERT_EQ (rendered.output.getNumSamples(), minute);
    assertEverySampleFinite (rendered.output);

    // The tape holds at most +-4 and the heads' make-up is bounded: no runaway.
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_LT (rendered.output.getMagnitude (c, 0, minute), 16.0f) << "channel " << c;
        const auto early = rendered.output.getRMSLevel (c, minute / 6, minute / 6);
        const auto late = rendered.output.getRMSLevel (c, minute - minute / 6, minute / 6);
        EXPECT_LT (late, 2.0f * early + 1e-3f) << "channel " << c << " keeps growing";
    }
}

TEST_P (EchoAudio, OutputIsTheSameWhateverTheHostsBlockSlicing)
{
    const auto& plugin = GetParam();
    const auto input = makeProgramme (2, 24000, sampleRate, 9);
    const auto busy = joined ({ set (plugin, "echofeedback", 0.8), set (plugin, "echowow", 1.0),
                                set (plugin, "echowowrate", 4.0), set (plugin, "echoduck", 0.5),
                                set (plugin, "echotime", 60.0), setChoice ("echoheads", "Quad"),
                                setChoice ("echocomp", "Pump"), setChoice ("oversample", "16x") });
    const std::vector<std::vector<std::string>> slicings { { "--block", "512" },
                                                           { "--block", "1" },
                                                           { "--block", "700", "--blocks-random", "11" } };
    std::vector<juce::AudioBuffer<float>> outputs;
    for (const auto& slicing : slicings)
    {
        auto arguments = busy;
        arguments.insert (arguments.end(), slicing.begin(), slicing.end());
        const auto rendered = renderThrough (plugin, input, sampleRate, arguments, scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        ASSERT_EQ (rendered.output.getNumSamples(), input.getNumSamples());
        assertEverySampleFinite (rendered.output);
        outputs.push_back (rendered.output);
    }

    for (size_t k = 1; k < outputs.size(); ++k)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (firstDifference (outputs[0].getReadPointer (c), outputs[k].getReadPointer (c), input.getNumSamples()), -1)
                << "slicing " << k << ", channel " << c;

    // And it is an echo, not the input passed through.
    EXPECT_NE (firstDifference (input.getReadPointer (0), outputs[0].getReadPointer (0), input.getNumSamples()), -1);
}

INSTANTIATE_TEST_SUITE_P (BothFormats,
                          EchoAudio,
                          ::testing::ValuesIn (echoBinaries()),
                          [] (const auto& info) { return info.param.format; });

} // namespace
} // namespace vantorel::integration
