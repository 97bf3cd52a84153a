#include "echo/engine/EchoCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vantorel::echo
{
namespace
{
// A low base rate at 4x keeps the runs short; the maths does not depend on the rate.
constexpr double baseRate = 8000.0;
constexpr int factor = 4;
constexpr double rate = baseRate * factor;

/** An engine core with its modulation off, set to plain echoes. */
struct EchoRig
{
    EchoCore core;
    std::vector<std::vector<float>> audio;

    explicit EchoRig (int channels = 1)
    {
        core.wowDepthParam = 0.0;
        core.feedbackParam = 0.0;
        core.mixParam = 1.0;
        core.prepare (baseRate, channels);
        core.setOversampling (factor);
        core.updateTargets();
        core.reset(); // smoothed values start at their targets
        audio.resize (static_cast<std::size_t> (channels));
    }

    void apply()
    {
        core.updateTargets();
        core.reset();
    }

    /** Runs `length` samples of `input` (one value per sample, the same on every channel). */
    void run (const std::vector<float>& input)
    {
        std::vector<float*> pointers;
        for (auto& ch : audio)
        {
            ch = input;
            pointers.push_back (ch.data());
        }
        core.processOversampledBlock (pointers.data(), static_cast<int> (pointers.size()), static_cast<int> (input.size()));
    }

    float maxRecorded() const
    {
        float m = 0.0f;
        for (const auto& line : core.delayLines)
            for (float v : line)
                m = std::max (m, std::abs (v));
        return m;
    }
};

std::vector<float> impulse (int length, float height = 0.25f)
{
    std::vector<float> x (static_cast<std::size_t> (length), 0.0f);
    x[0] = height;
    return x;
}

/** Indices of the local maxima of |x| that reach `fraction` of the largest one. */
std::vector<int> peaksOf (const std::vector<float>& x, float fraction)
{
    float top = 0.0f;
    for (float v : x)
        top = std::max (top, std::abs (v));

    std::vector<int> peaks;
    for (std::size_t i = 1; i + 1 < x.size(); ++i)
    {
        const float a = std::abs (x[i]);
        if (a >= fraction * top && a > std::abs (x[i - 1]) && a >= std::abs (x[i + 1]))
            peaks.push_back (static_cast<int> (i));
    }
    return peaks;
}

TEST (EchoCore, DelayLinesHoldFiveSecondsAtSixteenTimesTheRate)
{
    EXPECT_EQ (EchoCore::delayLengthFor (44100.0), 3528004);
    EXPECT_EQ (EchoCore::delayLengthFor (48000.0), 3840004);
    EXPECT_EQ (EchoCore::delayLengthFor (200000.0), 16000004);

    EchoCore mono;
    mono.prepare (8000.0, 1);
    EXPECT_EQ (mono.delayLines.size(), 1u);
    EXPECT_EQ (mono.channelStates.size(), 1u);
    EXPECT_EQ (mono.delayLines[0].size(), 640004u);
}

TEST (EchoCore, AnImpulseComesBackAtTheEchoTimeAtEachHeadOfEachPattern)
{
    struct Case
    {
        int pattern;
        std::vector<double> heads; // fractions of the delay
    };
    const Case cases[] = {
        { 0, { 1.0 } },
        { 1, { 0.5, 1.0 } },
        { 2, { 1.0 / 3.0, 2.0 / 3.0, 1.0 } },
        { 3, { 1.0 / 3.0, 1.0 } },
        { 4, { 2.0 / 3.0, 1.0 } },
        { 5, { 0.25, 0.5, 0.75, 1.0 } },
    };
    constexpr double echoSec = 0.4;
    const int delay = static_cast<int> (echoSec * rate);
    // The feedback path's low-pass smears the impulse over a few samples.
    constexpr int smear = 6;

    for (const auto& c : cases)
    {
        EchoRig rig;
        rig.core.headPattern = c.pattern;
        rig.core.setEchoTime (echoSec);
        rig.apply();
        rig.run (impulse (delay + 200));

        const auto peaks = peaksOf (rig.audio[0], 0.5f);
        ASSERT_EQ (peaks.size(), c.heads.size()) << "pattern " << c.pattern;
        for (std::size_t k = 0; k < peaks.size(); ++k)
        {
            const int expected = static_cast<int> (std::round (c.heads[k] * delay));
            EXPECT_GE (peaks[k], expected) << "pattern " << c.pattern << " head " << k;
            EXPECT_LE (peaks[k], expected + smear) << "pattern " << c.pattern << " head " << k;
        }
    }
}

TEST (EchoCore, FeedbackRepeatsTheFullDelayWhateverTheHeads)
{
    EchoRig rig;
    rig.core.headPattern = 5; // "Quad"
    rig.core.feedbackParam = 0.8;
    rig.core.setEchoTime (0.1);
    rig.apply();
    const int delay = static_cast<int> (0.1 * rate);
    rig.run (impulse (2 * delay + 100));

    // The second round of taps follows the first at one full delay.
    const auto peaks = peaksOf (rig.audio[0], 0.1f);
    ASSERT_GE (peaks.size(), 8u);
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_NEAR (peaks[k + 4] - peaks[k], delay, 8) << "tap " << k;
}

TEST (EchoCore, EchoTimesOutsideFiveMillisecondsToFiveSecondsAreHeld)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double asked;
        double heldSec;
    };
    const Case cases[] = { { 0.001, 0.005 }, { -1.0, 0.005 }, { 12.0, 5.0 }, { 0.25, 0.25 } };

    for (const auto& c : cases)
    {
        EchoRig rig;
        rig.core.setEchoTime (c.asked);
        rig.apply();
        EXPECT_DOUBLE_EQ (rig.core.delaySamples, c.heldSec * rate) << c.asked;
    }

    // A time that is not finite is ignored: the last one stays, and the delay stays usable.
    EchoRig rig;
    rig.core.setEchoTime (0.2);
    rig.core.setEchoTime (nan);
    rig.core.setEchoTime (inf);
    rig.core.setEchoTime (-inf);
    rig.apply();
    EXPECT_DOUBLE_EQ (rig.core.delaySamples, 0.2 * rate);
    rig.run (impulse (static_cast<int> (0.2 * rate) + 50));
    const auto peaks = peaksOf (rig.audio[0], 0.5f);
    ASSERT_EQ (peaks.size(), 1u);
    EXPECT_NEAR (peaks[0], 0.2 * rate, 6);
}

TEST (EchoCore, TheShortestHeadIsHeldAtFiveMilliseconds)
{
    EchoRig rig;
    rig.core.headPattern = 5;
    rig.core.setEchoTime (0.01);
    rig.apply();
    rig.run (impulse (static_cast<int> (0.02 * rate)));

    const auto peaks = peaksOf (rig.audio[0], 0.3f);
    ASSERT_FALSE (peaks.empty());
    EXPECT_GE (peaks[0], static_cast<int> (0.005 * rate)); // a 2.5 ms tap would come earlier
    EXPECT_LE (peaks[0], static_cast<int> (0.005 * rate) + 6);
}

TEST (EchoCore, SilenceStaysExactlySilentFromTheFirstSample)
{
    // The curve's anti-aliasing state rests at the bias: no click is recorded and fed back.
    EchoRig rig (2);
    rig.core.feedbackParam = 1.0;
    rig.core.drive = 1.0;
    rig.core.wowDepthParam = 1.0;
    rig.core.compAmount = 1.0;
    rig.apply();
    rig.run (std::vector<float> (static_cast<std::size_t> (0.1 * rate), 0.0f));

    EXPECT_EQ (rig.maxRecorded(), 0.0f);
    for (const auto& ch : rig.audio)
        for (float v : ch)
            ASSERT_EQ (v, 0.0f);
}

TEST (EchoCore, ANonFiniteValueInTheFeedbackPathResetsOnlyThatChannelWithoutAClick)
{
    EchoRig rig (2);
    rig.core.feedbackParam = 0.5;
    rig.core.setEchoTime (0.05);
    rig.apply();

    const int length = static_cast<int> (0.3 * rate);
    std::vector<float> left (static_cast<std::size_t> (length), 0.0f), right = left;
    left[0] = std::numeric_limits<float>::quiet_NaN();
    right[0] = 0.25f;
    float* pointers[] = { left.data(), right.data() };
    rig.core.processOversampledBlock (pointers, 2, length);

    for (const auto& line : rig.core.delayLines)
        for (float v : line)
            ASSERT_TRUE (std::isfinite (v));

    // The left channel recorded 0 and, with its curve state back at the bias, stays silent.
    for (std::size_t i = 1; i < left.size(); ++i)
        ASSERT_EQ (left[i], 0.0f) << i;
    EXPECT_GT (*std::max_element (right.begin(), right.end()), 0.05f); // the right one echoes on
}

TEST (EchoCore, FullFeedbackWithALoudInputStaysBoundedAndFinite)
{
    for (double drive : { 0.0, 1.0 })
    {
        EchoRig rig (2);
        rig.core.feedbackParam = 1.0;
        rig.core.drive = drive;
        rig.core.wowDepthParam = 1.0;
        rig.core.setEchoTime (0.02);
        rig.apply();

        std::vector<float> loud (static_cast<std::size_t> (4 * rate));
        std::uint32_t seed = 1;
        for (auto& v : loud)
        {
            seed = seed * 1664525u + 1013904223u;
            v = 8.0f * (static_cast<float> (seed >> 8) / 16777216.0f - 0.5f); // +-4, far above full scale
        }
        rig.run (loud);

        EXPECT_LE (rig.maxRecorded(), 4.0f);
        for (const auto& ch : rig.audio)
            for (float v : ch)
                ASSERT_TRUE (std::isfinite (v) && std::abs (v) < 100.0f);
    }
}

TEST (EchoCore, TapeCompressionSettlesOnASteadyEchoInsteadOfSinking)
{
    // A steady tone: once both envelopes have settled the compression lets it through; a gain
    // that sank to its floor would leave the recorded level 24 dB down.
    auto recordedRms = [] (double amount)
    {
        EchoRig rig;
        rig.core.compAmount = amount;
        rig.core.compTime = 1.0;
        rig.apply();
        std::vector<float> tone (static_cast<std::size_t> (4 * rate));
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5f * static_cast<float> (std::sin (6.283185307179586 * 440.0 * static_cast<double> (i) / rate));
        rig.run (tone);

        const auto& line = rig.core.delayLines[0];
        double sum = 0.0;
        const int count = static_cast<int> (0.1 * rate);
        for (int k = 1; k <= count; ++k)
        {
            const double v = line[static_cast<std::size_t> ((rig.core.writeIndex - k + rig.core.delayLength) % rig.core.delayLength)];
            sum += v * v;
        }
        return std::sqrt (sum / count);
    };

    const double off = recordedRms (0.0);
    const double pump = recordedRms (1.0);
    EXPECT_GT (off, 0.1);
    EXPECT_GT (pump, off * 0.9);
    EXPECT_LE (pump, off * 1.0001);
}

TEST (EchoCore, FactorChangeSnapsTheDelayAndKeepsTheEchoes)
{
    EchoRig rig;
    rig.core.setEchoTime (0.3);
    rig.apply();
    rig.run (impulse (100));
    const auto recorded = rig.core.delayLines[0];

    rig.core.setOversampling (16);
    EXPECT_EQ (rig.core.factorClass, 16);
    EXPECT_DOUBLE_EQ (rig.core.oversampledRate, baseRate * 16);
    EXPECT_DOUBLE_EQ (rig.core.delaySamples, 0.3 * baseRate * 16);
    EXPECT_EQ (rig.core.delayLines[0], recorded);

    // A new echo time glides instead: about 63 % of the way after 90 ms.
    rig.core.setOversampling (4);
    rig.core.setEchoTime (0.1);
    rig.run (std::vector<float> (static_cast<std::size_t> (0.09 * rate), 0.0f));
    const double travelled = (0.3 * rate - rig.core.delaySamples) / (0.2 * rate);
    EXPECT_NEAR (travelled, 1.0 - std::exp (-1.0), 0.01);
}

TEST (EchoCore, ResetStartsEverySmoothedValueAtItsTarget)
{
    EchoRig rig;
    rig.core.feedbackParam = 0.9;
    rig.core.mixParam = 0.2;
    rig.core.wowDepthParam = 0.7;
    rig.core.duckParam = 0.4;
    rig.core.setEchoTime (1.2);
    rig.core.updateTargets();
    rig.run (impulse (500));
    rig.core.reset();

    EXPECT_EQ (rig.core.feedbackNow, 0.9);
    EXPECT_EQ (rig.core.mixNow, 0.2);
    EXPECT_EQ (rig.core.wowDepthNow, 0.7);
    EXPECT_EQ (rig.core.duckNow, 0.4);
    EXPECT_EQ (rig.core.driftCountdown, rig.core.driftHold);
    EXPECT_EQ (rig.core.driftHold, static_cast<int> (0.4 * rate));
    EXPECT_DOUBLE_EQ (rig.core.delaySamples, 1.2 * rate);
    EXPECT_EQ (rig.maxRecorded(), 0.0f);
}

TEST (EchoCore, DuckingHoldsTheEchoDownWhileTheInputPlays)
{
    auto echoPeak = [] (double ducking)
    {
        EchoRig rig;
        rig.core.duckParam = ducking;
        rig.core.setEchoTime (0.1);
        rig.apply();
        // A 0.1 s burst at full scale, then its echo heard while a steady input still plays.
        std::vector<float> x (static_cast<std::size_t> (0.2 * rate), 1.0f);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = (i / 32) % 2 == 0 ? 1.0f : -1.0f; // a 500 Hz square wave
        rig.run (x);
        float peak = 0.0f;
        for (std::size_t i = static_cast<std::size_t> (0.15 * rate); i < x.size(); ++i)
            peak = std::max (peak, std::abs (rig.audio[0][i]));
        return peak;
    };

    // With mix 1 the output is the echo alone; ducking 1 at full input leaves about 1 - tanh 3.
    EXPECT_GT (echoPeak (0.0), 0.05f);
    EXPECT_LT (echoPeak (1.0), echoPeak (0.0) * 0.01f);
}

TEST (EchoCore, WowAndDriftMoveTheEchoOnlyWhenAsked)
{
    auto echoPeakIndex = [] (double depth, int silenceBefore)
    {
        EchoRig rig;
        rig.core.wowDepthParam = depth;
        rig.core.setEchoTime (0.2);
        rig.apply();
        rig.run (std::vector<float> (static_cast<std::size_t> (silenceBefore), 0.0f));
        rig.run (impulse (static_cast<int> (0.25 * rate)));
        return peaksOf (rig.audio[0], 0.5f).at (0);
    };

    const int plain = echoPeakIndex (0.0, 0);
    EXPECT_EQ (echoPeakIndex (0.0, static_cast<int> (0.3 * rate)), plain);
    EXPECT_NE (echoPeakIndex (1.0, static_cast<int> (0.3 * rate)), plain);
}

TEST (EchoCore, ModulationRatesAndDepthFollowWowSpeedAndTapeSpeed)
{
    struct Case
    {
        double wowHz, ips;
        double sine1Hz, sine2Hz, depthScale;
    };
    const Case cases[] = {
        { 0.15, 15.0, 0.15, 1.35, std::sqrt (0.5) },
        { 10.0, 3.75, 10.0, 90.0, std::sqrt (2.0) },
        { 0.7, 30.0, 0.7, 6.3, 0.5 },
        { 0.01, 0.5, 0.05, 0.45, std::sqrt (7.5) },
        { 50.0, 100.0, 20.0, 180.0, std::sqrt (0.125) },
    };
    for (const auto& c : cases)
    {
        EchoRig rig;
        rig.core.wowRate = c.wowHz;
        rig.core.ips = c.ips;
        rig.core.updateTargets();
        EXPECT_NEAR (rig.core.lfoStep1 * rate / 6.283185307179586, c.sine1Hz, 1e-9) << c.wowHz;
        EXPECT_NEAR (rig.core.lfoStep2 * rate / 6.283185307179586, c.sine2Hz, 1e-9) << c.wowHz;
        EXPECT_NEAR (rig.core.depthScale, c.depthScale, 1e-12) << c.ips;
    }
}

TEST (EchoCore, ToneAndCompressionTermsOfTheReferenceSettings)
{
    EchoRig rig;
    rig.core.drive = 0.35;
    rig.core.tone = 0.0;
    rig.core.ips = 15.0;
    rig.core.family = characterModes::balanced;
    rig.core.updateTargets();
    const double lowpassHz = 4800.0 * std::sqrt (2.0) * 0.8075;
    EXPECT_NEAR (rig.core.lowpassCoeff, 1.0 - std::exp (-6.283185307179586 * lowpassHz / rate), 1e-12);
    EXPECT_NEAR (rig.core.highpassPole, std::exp (-6.283185307179586 * 128.0 / rate), 1e-12);

    rig.core.compAmount = 1.0; // "Pump"
    rig.core.updateTapeCompression();
    EXPECT_TRUE (rig.core.compEnabled);
    EXPECT_DOUBLE_EQ (rig.core.compExponent, 0.875);
    EXPECT_NEAR (20.0 * std::log10 (rig.core.compFloor), -24.0, 1e-9);
    EXPECT_NEAR (20.0 * std::log10 (rig.core.compMakeup), 6.0, 1e-9);

    rig.core.compAmount = 0.0; // "Off"
    rig.core.updateTapeCompression();
    EXPECT_FALSE (rig.core.compEnabled);
    EXPECT_EQ (rig.core.compMakeup, 1.0);
}

TEST (EchoCore, CubicReadInterpolatesAcrossTheWrap)
{
    const std::vector<float> ramp { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };
    EXPECT_FLOAT_EQ (EchoCore::readCubic (ramp.data(), 8, 3.0), 3.0f);
    EXPECT_FLOAT_EQ (EchoCore::readCubic (ramp.data(), 8, 3.5), 3.5f);   // exact on a line
    EXPECT_FLOAT_EQ (EchoCore::readCubic (ramp.data(), 8, 11.25), 3.25f); // one lap on
    // Between the last and the first sample the neighbours come from both ends.
    const std::vector<float> flat (8, 2.0f);
    EXPECT_FLOAT_EQ (EchoCore::readCubic (flat.data(), 8, 7.5), 2.0f);
    EXPECT_FLOAT_EQ (EchoCore::readCubic (flat.data(), 8, 15.9), 2.0f);
}

TEST (EchoCore, MixZeroPassesTheInputWhileTheDelayKeepsRecording)
{
    EchoRig rig;
    rig.core.mixParam = 0.0;
    rig.apply();
    std::vector<float> x (1000);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.1f * static_cast<float> (std::sin (0.05 * static_cast<double> (i)));
    rig.run (x);
    EXPECT_EQ (rig.audio[0], x);
    EXPECT_GT (rig.maxRecorded(), 0.05f);
}

/** Two channels of noise, the same for a given seed. */
std::vector<std::vector<float>> stereoNoise (int length, std::uint32_t seed)
{
    std::vector<std::vector<float>> noise (2, std::vector<float> (static_cast<std::size_t> (length)));
    for (auto& channel : noise)
        for (auto& v : channel)
        {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
        }
    return noise;
}

void runCore (EchoCore& core, std::vector<std::vector<float>>& audio)
{
    float* channels[] = { audio[0].data(), audio[1].data() };
    core.processOversampledBlock (channels, 2, static_cast<int> (audio[0].size()));
}

// A factor being left fades out by playing the tape with a copy of the core's transport: up to
// where the tape ends, it sounds exactly as the core would (heads, wow, drift, ducking, mix),
// moves its copy as the core moves its own, and leaves the core and the tape untouched.
TEST (EchoCore, PlayingBackWithACopyOfTheTransportSoundsAsTheCoreDoes)
{
    EchoCore core;
    core.wowDepthParam = 0.8;
    core.wowRate = 3.0;
    core.feedbackParam = 0.7;
    core.mixParam = 0.6;
    core.duckParam = 0.4;
    core.compAmount = 0.8;
    core.headPattern = 2; // "Triple": the first head at a third of the delay
    core.prepare (baseRate, 2);
    core.setOversampling (factor);
    core.setEchoTime (0.05);
    core.updateTargets();
    auto recorded = stereoNoise (4000, 1);
    runCore (core, recorded);

    EchoTransport copy = core;
    const int tapeEnd = core.writeIndex;
    EchoCore untouched = core;

    // Shorter than the first head's delay: every head still reads what was recorded before.
    constexpr int length = 400;
    const auto input = stereoNoise (length, 2);
    auto played = input, processed = input, processedByTwin = input;
    float* channels[] = { played[0].data(), played[1].data() };
    core.playBack (channels, 2, length, copy, tapeEnd);
    runCore (core, processed);
    runCore (untouched, processedByTwin);

    EXPECT_EQ (played, processed);
    EXPECT_EQ (processed, processedByTwin);
    EXPECT_EQ (copy.writeIndex, core.writeIndex);
    EXPECT_EQ (copy.delaySamples, core.delaySamples);
    EXPECT_EQ (copy.driftNow, core.driftNow);
    EXPECT_EQ (copy.duckEnvelope, core.duckEnvelope);
    EXPECT_EQ (copy.mixNow, core.mixNow);
}

// Past the end of its tape the core records at another rate (or the tape still holds takes from
// seconds ago): a playback never reads there, even with the shortest echo, and holds the last
// samples recorded before its end instead.
TEST (EchoCore, PlaybackReadsNothingPastTheEndOfItsTape)
{
    EchoRig rig;
    rig.core.setEchoTime (0.005);
    rig.apply();
    rig.run (std::vector<float> (1000, 0.0f));

    EchoTransport copy = rig.core;
    const int tapeEnd = rig.core.writeIndex;
    auto& line = rig.core.delayLines[0];
    std::fill (line.begin() + tapeEnd, line.begin() + tapeEnd + 2000, 1.0f);

    std::vector<float> silence (1000, 0.0f);
    float* channels[] = { silence.data() };
    rig.core.playBack (channels, 1, 1000, copy, tapeEnd);

    for (std::size_t i = 0; i < silence.size(); ++i)
        ASSERT_EQ (silence[i], 0.0f) << "sample " << i;
}

// After a change of factor class every head, the playback heads as well as the feedback head,
// reads what lies before the change at the rate it was recorded: an impulse recorded at 4x comes
// back at each head of "Quad" at its time, though the heads read it at 16x (or at 4x after 16x).
TEST (EchoCore, EveryHeadReadsAcrossAChangeAtTheRateItWasRecorded)
{
    constexpr double echoSec = 0.2;
    constexpr double switchSec = 0.02;
    for (const auto& [from, to] : { std::pair { 4, 16 }, std::pair { 16, 4 }, std::pair { 8, 4 } })
    {
        EchoCore core;
        core.wowDepthParam = 0.0;
        core.feedbackParam = 0.0;
        core.mixParam = 1.0;
        core.headPattern = 5; // "Quad"
        core.prepare (baseRate, 1);
        core.setOversampling (from);
        core.setEchoTime (echoSec);
        core.updateTargets();
        core.reset();

        // The output with the time of each sample, the rate changing at switchSec.
        std::vector<float> out;
        std::vector<double> times;
        double t = 0.0;
        for (const auto& [factorClass, untilSec] : { std::pair { from, switchSec }, std::pair { to, 0.21 } })
        {
            if (factorClass != core.factorClass)
            {
                core.beginTapeStretch (factorClass);
                core.setOversampling (factorClass);
                core.updateTargets();
            }
            const double r = baseRate * factorClass;
            std::vector<float> x (static_cast<std::size_t> (std::lround ((untilSec - t) * r)), 0.0f);
            if (t == 0.0)
                x[0] = 0.25f;
            float* channels[] = { x.data() };
            core.processOversampledBlock (channels, 1, static_cast<int> (x.size()));
            for (std::size_t i = 0; i < x.size(); ++i)
                times.push_back (t + static_cast<double> (i) / r);
            out.insert (out.end(), x.begin(), x.end());
            t = times.back() + 1.0 / r;
        }

        const auto peaks = peaksOf (out, 0.5f);
        ASSERT_EQ (peaks.size(), 4u) << from << "x to " << to << "x";
        for (std::size_t k = 0; k < peaks.size(); ++k)
            EXPECT_NEAR (times[static_cast<std::size_t> (peaks[k])], 0.25 * (k + 1) * echoSec, 1e-3)
                << from << "x to " << to << "x, head " << k;
    }
}

// Across a change from 16x down to 4x the feedback head reads what lies before it at 16x: at the
// longest echo with the wow at its deepest that is more than a whole tape length of 16x samples
// back from where the change began, and the read stays on the tape.
TEST (EchoCore, TheFeedbackHeadAcrossAChangeReadsWithinTheTapeAtTheLongestEchoAndDeepestWow)
{
    EchoCore core;
    core.setEchoTime (EchoCore::maxDelaySec);
    core.feedbackParam = 1.0;
    core.mixParam = 0.5;
    core.wowDepthParam = 1.0;
    core.ips = 0.5;
    core.prepare (baseRate, 1);
    core.setOversampling (16);
    core.updateTargets();
    core.reset();

    // Both sines at their peak: the delay at its longest.
    core.lfoPhase1 = core.lfoPhase2 = 0.5 * 3.141592653589793;
    core.beginTapeStretch (factor);
    core.setOversampling (factor);
    core.updateTargets();
    ASSERT_EQ (core.stretches.size(), 2);

    std::vector<float> samples (64, 0.25f);
    float* channels[] = { samples.data() };
    core.processOversampledBlock (channels, 1, static_cast<int> (samples.size()));
    for (const auto v : samples)
        EXPECT_TRUE (std::isfinite (v));
}

} // namespace
} // namespace vantorel::echo
