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
#include <string>
#include <vector>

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
};

const QualitySwitch everyQualitySwitch[] = { { "4x", "8x" }, { "8x", "16x" }, { "4x", "16x" },
                                             { "8x", "4x" }, { "16x", "8x" }, { "16x", "4x" } };

/** How much faster the tape plays after a change between two "Quality" choices ("4x", ...). */
double speedUpOf (const std::string& from, const std::string& to)
{
    return std::stod (to) / std::stod (from);
}

/** The largest sample-to-sample step of a channel over [from, to). */
float largestStep (const juce::AudioBuffer<float>& audio, int channel, int from, int to)
{
    const auto* x = audio.getReadPointer (channel);
    float largest = 0.0f;
    for (int i = std::max (from, 1); i < std::min (to, audio.getNumSamples()); ++i)
        largest = std::max (largest, std::abs (x[i] - x[i - 1]));
    return largest;
}

/** The longest run of samples that are exactly zero over [from, to). */
int longestSilence (const juce::AudioBuffer<float>& audio, int channel, int from, int to)
{
    const auto* x = audio.getReadPointer (channel);
    int longest = 0, run = 0;
    for (int i = from; i < std::min (to, audio.getNumSamples()); ++i)
    {
        run = x[i] == 0.0f ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return longest;
}

/** One or two changes of "Quality": to `first`, then (when `then` is set) to `then` a few
    samples later. */
struct QualityChange
{
    std::string first;
    std::string then;
    int apartSamples = 0;
};

/** A session with changes far enough apart that each one's echoes have settled before the next. */
struct SwitchSession
{
    double mix;
    double feedback;
    double echoSec;
    std::string startsAt;
    std::vector<QualityChange> changes;
};

/** Each change of "Quality" singly: a round through all six pairs of factors, back to 8x. */
std::vector<QualityChange> everySingleChange()
{
    std::vector<QualityChange> changes;
    for (const char* to : { "16x", "4x", "8x", "4x", "16x", "8x" })
        changes.push_back ({ to, "", 0 });
    return changes;
}

/** Two changes in a row 10, 100, 200 and 300 samples apart (in the hold, and early, midway and
    late in the first change's fade), onward and straight back, from and back to 8x. */
std::vector<QualityChange> everyPairOfChanges()
{
    std::vector<QualityChange> changes;
    for (const int apart : { 10, 100, 200, 300 })
    {
        changes.push_back ({ "16x", "4x", apart }); // 8x to 16x to 4x
        changes.push_back ({ "16x", "4x", apart }); // and straight back to 4x
        changes.push_back ({ "8x", "16x", apart }); // 4x to 8x to 16x
        changes.push_back ({ "8x", "16x", apart }); // and straight back to 16x
        changes.push_back ({ "8x", "", 0 });
    }
    return changes;
}

// A "Quality" change while a 110 Hz sine at -12 dBFS plays neither drops the output nor steps it,
// singly or two in a row, with and without echoes in the mix and with the echoes' feedback high:
// the old factor hands over to the new one, the dry part and the echoes alike. With echoes in
// the mix the steps are allowed what the tape would add if it replayed its recording at the new
// factor's speed (it keeps the pitch: QualitySwitchKeepsTheEchoesAtTheInputsPitch below); what
// the feedback records goes on from the echoes heard, so no step comes round with the tape
// either. One render per session, the changes spaced apart, each checked until its recording has
// come round twice.
TEST_P (EchoAudio, QualitySwitchWhilePlayingLeavesNoGapOrStep)
{
    const auto& plugin = GetParam();
    constexpr double sineHz = 110.0;
    const float sineLevel = juce::Decibels::decibelsToGain (-12.0f);
    // Past the sine's own steps at the pitch the tape plays at, allowed for the echoes.
    constexpr float stepAllowance = 1.1f;
    constexpr float echoStepAllowance = 4.0f;

    const SwitchSession sessions[] = {
        { 0.0, 0.0, 0.3, "8x", everySingleChange() },   { 0.35, 0.0, 0.3, "8x", everySingleChange() },
        { 0.0, 0.9, 0.1, "8x", everySingleChange() },   { 0.5, 0.9, 0.1, "8x", everySingleChange() },
        { 1.0, 0.9, 0.1, "8x", everySingleChange() },   { 0.0, 0.9, 0.1, "8x", everyPairOfChanges() },
        { 0.5, 0.9, 0.1, "8x", everyPairOfChanges() },  { 1.0, 0.9, 0.1, "8x", everyPairOfChanges() },
        // Early on, when 16x would read further back than the tape has recorded since the start.
        { 1.0, 0.9, 0.2, "4x", { { "16x", "", 0 } } },
    };

    for (const auto& session : sessions)
    {
        SCOPED_TRACE (::testing::Message() << "mix " << session.mix << ", feedback " << session.feedback);
        // Room for the steady steps before a change, and for its recording to come round twice.
        const auto echoSamples = static_cast<int> (session.echoSec * sampleRate);
        const int spacing = 2 * echoSamples + 12000;
        const int total = spacing * (static_cast<int> (session.changes.size()) + 1) + spacing / 2;
        juce::AudioBuffer<float> sine (2, total);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < total; ++i)
            {
                const double phase = juce::MathConstants<double>::twoPi * sineHz * i / sampleRate;
                sine.setSample (c, i, sineLevel * static_cast<float> (std::sin (phase)));
            }

        auto settings = joined ({ set (plugin, "echomix", session.mix), set (plugin, "echofeedback", session.feedback),
                                  set (plugin, "echowow", 0.0), set (plugin, "echotime", session.echoSec * 1000.0),
                                  setChoice ("oversample", session.startsAt) });
        for (size_t k = 0; k < session.changes.size(); ++k)
        {
            const auto& change = session.changes[k];
            const int at = spacing * static_cast<int> (k + 1);
            settings.push_back ("--set-at");
            settings.push_back (std::to_string (at) + ":oversample=" + change.first);
            if (! change.then.empty())
            {
                settings.push_back ("--set-at");
                settings.push_back (std::to_string (at + change.apartSamples) + ":oversample=" + change.then);
            }
        }

        const auto rendered = renderThrough (plugin, sine, sampleRate, settings, scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        for (const auto latency : reportedLatencies (rendered))
            EXPECT_EQ (latency, echoLatency);

        std::string factor = session.startsAt;
        for (size_t k = 0; k < session.changes.size(); ++k)
        {
            const auto& change = session.changes[k];
            const int at = spacing * static_cast<int> (k + 1);
            double speedUp = speedUpOf (factor, change.first);
            if (! change.then.empty())
                speedUp = std::max ({ speedUp, speedUpOf (factor, change.then),
                                      speedUpOf (change.first, change.then) });
            SCOPED_TRACE (::testing::Message() << factor << " to " << change.first
                                               << (change.then.empty() ? "" : " then " + change.then) << " "
                                               << change.apartSamples << " samples later, at sample " << at);
            factor = change.then.empty() ? change.first : change.then;

            const int until = at + change.apartSamples + 2 * echoSamples + 1000;
            for (int c = 0; c < 2; ++c)
            {
                const float steady = largestStep (rendered.output, c, at - 9600, at - 480);
                const auto pitchStep = std::max (echoStepAllowance, stepAllowance * static_cast<float> (speedUp));
                const auto allowance = session.mix > 0.0 ? pitchStep : stepAllowance;
                EXPECT_LE (largestStep (rendered.output, c, at - 480, until), allowance * steady)
                    << "channel " << c << ", steady step " << steady;
                EXPECT_LE (longestSilence (rendered.output, c, at - 480, until), 1) << "channel " << c;
            }
        }
    }
}

// Echoes recorded before a switch are still on the tape after it and come back at their time:
// every head reads what lies before the switch at the rate it was recorded, so two clicks
// recorded shortly before it return one echo time later, as far apart as they were played. The
// switch comes at once, even this early, when the tape holds less than the new factor's heads
// would read at their own rate.
TEST_P (EchoAudio, EchoesOnTapeBeforeAQualitySwitchReturnAfterIt)
{
    const auto& plugin = GetParam();
    constexpr double echoSec = 0.2;
    constexpr int echoSamples = static_cast<int> (echoSec * sampleRate);
    constexpr int clickAt = 2000;
    constexpr int switchAt = clickAt + 1400;
    constexpr int clickSpacing = 240;
    constexpr int handOverSamples = 400;

    juce::AudioBuffer<float> clicks (2, switchAt + echoSamples * 3);
    clicks.clear();
    for (int c = 0; c < 2; ++c)
    {
        clicks.setSample (c, clickAt, 0.5f);
        clicks.setSample (c, clickAt + clickSpacing, 0.5f);
    }

    for (const auto& change : everyQualitySwitch)
    {
        SCOPED_TRACE (::testing::Message() << change.from << " to " << change.to);
        const auto settings = joined ({ plainEchoes (plugin), set (plugin, "echotime", echoSec * 1000.0),
                                        setChoice ("oversample", change.from),
                                        { "--set-at", std::to_string (switchAt) + ":oversample=" + change.to } });
        const auto rendered = renderThrough (plugin, clicks, sampleRate, settings, scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);

        constexpr int from = switchAt + handOverSamples;
        juce::AudioBuffer<float> afterSwitch (2, rendered.output.getNumSamples() - from);
        for (int c = 0; c < 2; ++c)
            afterSwitch.copyFrom (c, 0, rendered.output, c, from, afterSwitch.getNumSamples());

        for (int c = 0; c < 2; ++c)
        {
            const auto peaks = peaksOf (afterSwitch, c, 0.5f);
            ASSERT_EQ (peaks.size(), 2u) << "channel " << c;
            EXPECT_NEAR (from + peaks[0], clickAt + echoSamples + echoLatency, echoSpreadSamples) << "channel " << c;
            EXPECT_NEAR (peaks[1] - peaks[0], clickSpacing, echoSpreadSamples) << "channel " << c;
        }
    }
}

/** The strongest frequency of a channel over [from, from + length), in hertz: the peak of its
    Hann-windowed spectrum, found on a 10 Hz grid and refined to a hundredth of a hertz. */
double dominantHzOf (const juce::AudioBuffer<float>& audio, int channel, int from, int length)
{
    const auto* x = audio.getReadPointer (channel, from);
    std::vector<double> windowed (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        windowed[static_cast<size_t> (i)] =
            x[i] * (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (length - 1)));

    const auto magnitudeAt = [&windowed, length] (double hz)
    {
        // A rotating phasor, renormalised now and then so that it stays on the unit circle.
        const double step = juce::MathConstants<double>::twoPi * hz / sampleRate;
        const double stepRe = std::cos (step), stepIm = std::sin (step);
        double re = 0.0, im = 0.0, phasorRe = 1.0, phasorIm = 0.0;
        for (int i = 0; i < length; ++i)
        {
            re += windowed[static_cast<size_t> (i)] * phasorRe;
            im -= windowed[static_cast<size_t> (i)] * phasorIm;
            const double nextRe = phasorRe * stepRe - phasorIm * stepIm;
            phasorIm = phasorRe * stepIm + phasorIm * stepRe;
            phasorRe = nextRe;
            if (i % 1024 == 0)
            {
                const double norm = std::hypot (phasorRe, phasorIm);
                phasorRe /= norm;
                phasorIm /= norm;
            }
        }
        return std::hypot (re, im);
    };

    double bestHz = 0.0, best = -1.0;
    for (double hz = 20.0; hz <= 4000.0; hz += 10.0)
        if (const double m = magnitudeAt (hz); m > best)
        {
            best = m;
            bestHz = hz;
        }

    // Golden-section search within one grid step either side.
    constexpr double goldenRatio = 0.6180339887498949;
    double low = bestHz - 10.0, high = bestHz + 10.0;
    while (high - low > 0.01)
    {
        const double a = high - goldenRatio * (high - low), b = low + goldenRatio * (high - low);
        if (magnitudeAt (a) > magnitudeAt (b))
            high = b;
        else
            low = a;
    }
    return 0.5 * (low + high);
}

// Every head reads what lies before a "Quality" change at the rate it was recorded, so the echoes
// keep the input's pitch after each change, both ways between every pair of factors, with and
// without feedback. They used to replay the tape at the new rate for one echo time: an octave
// down from 8x to 4x, two from 16x to 4x, an octave up from 4x to 8x. The changes of one session
// are chained, each checked in 100 ms windows until the next, with no gap and no step beyond
// the switch test's allowance above.
TEST_P (EchoAudio, QualitySwitchKeepsTheEchoesAtTheInputsPitch)
{
    const auto& plugin = GetParam();
    constexpr double sineHz = 330.0;
    const float sineLevel = juce::Decibels::decibelsToGain (-12.0f);
    constexpr double echoSec = 1.0;
    constexpr int firstChangeAt = static_cast<int> (1.5 * sampleRate);
    constexpr int spacing = static_cast<int> (1.3 * sampleRate); // one echo time and its handover
    constexpr int window = static_cast<int> (0.1 * sampleRate);
    constexpr float echoStepAllowance = 4.0f;
    const auto changes = everySingleChange(); // every pair of factors both ways, from and back to 8x

    const int total = firstChangeAt + spacing * static_cast<int> (changes.size());
    juce::AudioBuffer<float> sine (2, total);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < total; ++i)
            sine.setSample (c, i, sineLevel * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * sineHz * i / sampleRate)));

    for (const double feedback : { 0.0, 0.9 })
    {
        SCOPED_TRACE (::testing::Message() << "feedback " << feedback);
        auto settings = joined ({ set (plugin, "echomix", 1.0), set (plugin, "echofeedback", feedback),
                                  set (plugin, "echowow", 0.0), set (plugin, "echotime", echoSec * 1000.0),
                                  setChoice ("oversample", "8x") });
        for (size_t k = 0; k < changes.size(); ++k)
        {
            settings.push_back ("--set-at");
            settings.push_back (std::to_string (firstChangeAt + spacing * static_cast<int> (k)) + ":oversample=" + changes[k].first);
        }

        const auto rendered = renderThrough (plugin, sine, sampleRate, settings, scratch);
        ASSERT_EQ (rendered.process.exitCode, 0) << describe (rendered.process);
        ASSERT_EQ (rendered.output.getNumSamples(), total);

        std::string factor = "8x";
        for (size_t k = 0; k < changes.size(); ++k)
        {
            const int at = firstChangeAt + spacing * static_cast<int> (k);
            SCOPED_TRACE (::testing::Message() << factor << " to " << changes[k].first << " at sample " << at);
            factor = changes[k].first;
            for (int c = 0; c < 2; ++c)
            {
                for (int start = at; start + window <= at + spacing; start += window)
                    EXPECT_NEAR (dominantHzOf (rendered.output, c, start, window), sineHz, 0.01 * sineHz)
                        << "channel " << c << ", window from sample " << start;

                const float steady = largestStep (rendered.output, c, at - 9600, at - 480);
                EXPECT_LE (largestStep (rendered.output, c, at - 480, at + spacing), echoStepAllowance * steady)
                    << "channel " << c << ", steady step " << steady;
                EXPECT_LE (longestSilence (rendered.output, c, at - 480, at + spacing), 1) << "channel " << c;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BothFormats,
                          EchoAudio,
                          ::testing::ValuesIn (echoBinaries()),
                          [] (const auto& info) { return info.param.format; });

} // namespace
} // namespace vantorel::integration
