// Audio through the Echo's binaries as a host runs them: latency, declined rates, echoes at
// their time and at every playback head, tempo sync, runaway feedback, block slicing, "Quality"
// switches while audio plays.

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

/** A change of "Quality" during playback, from one factor to another. */
struct QualitySwitch
{
    const char* from;
    const char* to;
    double speedUp; ///< how much faster the tape recorded before the switch plays after it
};

const QualitySwitch everyQualitySwitch[] = { { "4x", "8x", 2.0 }, { "8x", "16x", 2.0 }, { "4x", "16x", 4.0 },
                                             { "8x", "4x", 0.5 }, { "16x", "8x", 0.5 }, { "16x", "4x", 0.25 } };

std::vector<std::string> switchQuality (const QualitySwitch& change, int atSample)
{
    return joined ({ setChoice ("oversample", change.from),
                     { "--set-at", std::to_string (atSample) + ":oversample=" + change.to } });
}

/** The largest sample-to-sample step of a channel over [from, to). */
float largestStep (const juce::AudioBuffer<float>& audio, int channel, int from, int to)
{
    const auto* x = audio.getReadPointer (channel);
    float largest = 0.0f;
    for (int i = std::max (from, 1); i < to; ++i)
        largest = std::max (largest, std::abs (x[i] - x[i - 1]));
    return largest;
}

/** The longest run of samples that are exactly zero over [from, to). */
int longestSilence (const juce::AudioBuffer<float>& audio, int channel, int from, int to)
{
    const auto* x = audio.getReadPointer (channel);
    int longest = 0, run = 0;
    for (int i = from; i < to; ++i)
    {
        run = x[i] == 0.0f ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return longest;
}

// A "Quality" change while a 110 Hz sine at -12 dBFS plays neither drops the output nor steps it:
// the old factor hands over to the new one, the dry part and the echoes alike. The tape keeps
// what it recorded at the old factor and plays it at the new one (faster or slower, at a higher
// or lower pitch, for one echo time), so with echoes in the mix the steps may grow by that pitch
// change, and no more.
TEST_P (EchoAudio, QualitySwitchWhilePlayingLeavesNoGapOrStep)
{
    const auto& plugin = GetParam();
    constexpr int switchAt = 24000;
    constexpr double echoSec = 0.3;
    constexpr int echoSamples = static_cast<int> (echoSec * sampleRate);
    // Past the point where what the tape records after the switch reaches the heads.
    constexpr int checkedUntil = switchAt + echoSamples + 4800;
    constexpr double sineHz = 110.0;
    const float sineLevel = juce::Decibels::decibelsToGain (-12.0f);
    constexpr float stepAllowance = 1.1f;

    juce::AudioBuffer<float> sine (2, checkedUntil + 2400);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sine.getNumSamples(); ++i)
        {
            const double phase = juce::MathConstants<double>::twoPi * sineHz * i / sampleRate;
            sine.setSample (c, i, sineLevel * static_cast<float> (std::sin (phase)));
        }

    for (const double mix : { 0.0, 0.35 })
        for (const auto& change : everyQualitySwitch)
        {
            SCOPED_TRACE (::testing::Message() << change.from << " to " << change.to << ", mix " << mix);
            const auto settings = joined ({ set (plugin, "echomix", mix), set (plugin, "echofeedback", 0.0),
                                            set (plugin, "echowow", 0.0), set (plugin, "echotime", echoSec * 1000.0),
                                            switchQuality (change, switchAt) });
            const auto rendered = renderThrough (plugin, sine, sampleRate, settings, scratch);
            ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);

            for (const auto latency : reportedLatencies (rendered))
                EXPECT_EQ (latency, echoLatency);

            for (int c = 0; c < 2; ++c)
            {
                const float steady = largestStep (rendered.output, c, switchAt - 9600, switchAt - 480);
                const auto pitchChange = mix > 0.0 ? static_cast<float> (std::max (1.0, change.speedUp)) : 1.0f;
                const auto step = largestStep (rendered.output, c, switchAt - 480, checkedUntil);
                EXPECT_LE (step, stepAllowance * pitchChange * steady) << "channel " << c << ", steady step " << steady;
                EXPECT_LE (longestSilence (rendered.output, c, switchAt - 480, checkedUntil), 1) << "channel " << c;
            }
        }
}

// Echoes recorded before a switch are still on the tape after it and come back, at the new
// factor's speed: two clicks recorded shortly before the switch return closer together (or
// further apart) by the ratio of the factors, where the tape brings them to the heads.
TEST_P (EchoAudio, EchoesOnTapeBeforeAQualitySwitchReturnAfterIt)
{
    const auto& plugin = GetParam();
    constexpr int switchAt = 2400;
    constexpr int clickSpacing = 240;
    constexpr double echoSec = 0.2;
    constexpr double echoSamples = echoSec * sampleRate;
    // The input reaches the tape this many samples after it arrives, at every factor (the
    // up-sampler's share of the latency).
    constexpr double tapeDelaySamples = 39.7;
    constexpr int handOverSamples = 400;

    auto clicks = impulse (switchAt + static_cast<int> (echoSamples) * 3);
    clicks.setSample (0, impulseAt + clickSpacing, 0.5f);
    clicks.setSample (1, impulseAt + clickSpacing, 0.5f);

    for (const auto& change : everyQualitySwitch)
    {
        SCOPED_TRACE (::testing::Message() << change.from << " to " << change.to);
        const auto settings = joined ({ plainEchoes (plugin), set (plugin, "echotime", echoSec * 1000.0),
                                        switchQuality (change, switchAt) });
        const auto rendered = renderThrough (plugin, clicks, sampleRate, settings, scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);

        // Where the heads, running at the new speed, reach the first click on the tape.
        const double onTapeBeforeSwitch = (switchAt - impulseAt - tapeDelaySamples) / change.speedUp;
        const double firstReturn = switchAt + echoSamples - onTapeBeforeSwitch + echoLatency - tapeDelaySamples;

        constexpr int from = switchAt + handOverSamples;
        juce::AudioBuffer<float> afterSwitch (2, rendered.output.getNumSamples() - from);
        for (int c = 0; c < 2; ++c)
            afterSwitch.copyFrom (c, 0, rendered.output, c, from, afterSwitch.getNumSamples());

        for (int c = 0; c < 2; ++c)
        {
            const auto peaks = peaksOf (afterSwitch, c, 0.5f);
            ASSERT_EQ (peaks.size(), 2u) << "channel " << c;
            EXPECT_NEAR (from + peaks[0], firstReturn, echoSpreadSamples) << "channel " << c;
            EXPECT_NEAR (peaks[1] - peaks[0], clickSpacing / change.speedUp, echoSpreadSamples) << "channel " << c;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BothFormats,
                          EchoAudio,
                          ::testing::ValuesIn (echoBinaries()),
                          [] (const auto& info) { return info.param.format; });

} // namespace
} // namespace vantorel::integration
