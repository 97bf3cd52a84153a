// The gain computer against worked numbers: threshold, knee, slope and make-up from the
// "Peak Reduction" and "Ratio" settings, the soft-knee curve, and the release that speeds up
// after heavy reduction.

#include "compressor/CompressorChoiceTables.h"
#include "compressor/engine/CompressorEngine.h"
#include "compressor/engine/GainComputer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantorel::compressor
{
namespace
{
std::unique_ptr<CompressorEngine> engineWith (double peak, double ratio, double rate = 48000.0)
{
    auto engine = CompressorEngine::create (rate, 2, 256);
    CompressorSettings settings;
    settings.peak = peak;
    settings.ratio = ratio;
    engine->setParameters (settings);
    return engine;
}

TEST (GainComputer, SettingsGiveThresholdKneeSlopeAndMakeup)
{
    struct Case
    {
        double peak, ratio;
        double thresholdDb, kneeDb, slope, makeupDb;
    };

    const Case cases[] {
        { 40.0, 2.5, -18.4, 7.3, 0.6, 2.12 },       // the defaults
        { 0.0, 2.5, -6.0, 7.3, 0.6, 0.0 },          // no reduction: still a threshold, unity make-up
        { 100.0, 2.5, -37.0, 7.3, 0.6, 5.3 },
        { 50.0, 1.5, -21.5, 8.0, 1.0 / 3.0, 2.25 }, // the widest knee
        { 50.0, 10.0, -21.5, 2.05, 0.9, 3.1 },      // a narrow one
        { 50.0, 12.0, -21.5, 2.0, 11.0 / 12.0, 3.125 },
        { 50.0, 40.0, -21.5, 2.0, 11.0 / 12.0, 3.125 }, // ratios beyond 12 are taken as 12
        { 150.0, 1.0, -37.0, 8.0, 1.0 - 1.0 / 1.2, 4.0 }, // and below 1.2 as 1.2; peak at most 100 %
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "peak " << c.peak << ", ratio " << c.ratio);
        const auto engine = engineWith (c.peak, c.ratio);
        EXPECT_NEAR (engine->getThresholdDb(), c.thresholdDb, 1e-9);
        EXPECT_NEAR (engine->getKneeDb(), c.kneeDb, 1e-9);
        EXPECT_NEAR (engine->getSlope(), c.slope, 1e-9);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (engine->getMakeupGain()), c.makeupDb, 1e-9);
    }
}

TEST (GainComputer, SoftKneeCurveGivesTheWorkedReductions)
{
    // The defaults: threshold -18.4 dB, knee 7.3 dB, slope 0.6.
    struct Case
    {
        double levelDb;
        double reductionDb;
    };

    const Case cases[] {
        { -10.4, 4.8 },    // 8 dB over, above the knee
        { -16.0, 1.5042 }, // 2.4 dB over, inside the knee
        { -18.4, 0.5475 }, // on the threshold: half-way into the knee
        { -22.05, 0.0 },   // the knee's lower edge
        { -40.0, 0.0 },
        { 0.0, 11.04 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (targetReductionDb (c.levelDb + 18.4, 7.3, 0.6), c.reductionDb, 5e-4) << c.levelDb << " dBFS";
}

TEST (GainComputer, SteadyToneSettlesOnTheCurve)
{
    // A steady full-wave level (a DC input) settles the detector, and the reduction follows.
    struct Case
    {
        double levelDb;
        double reductionDb;
    };

    for (const auto& c : { Case { -10.4, 4.8 }, Case { -16.0, 1.5042 }, Case { -30.0, 0.0 } })
    {
        const auto engine = engineWith (40.0, 2.5);
        const auto level = static_cast<float> (std::pow (10.0, c.levelDb / 20.0));
        std::vector<float> left (256, level), right (256, level);
        float* channels[] = { left.data(), right.data() };

        for (int k = 0; k < 400; ++k)
        {
            std::fill (left.begin(), left.end(), level);
            std::fill (right.begin(), right.end(), level);
            engine->process (channels, 2, 256);
        }

        EXPECT_NEAR (engine->getGainReductionDb(), c.reductionDb, 0.02) << c.levelDb << " dBFS";
    }
}

TEST (GainComputer, ReleaseRunsFasterAfterHeavyReduction)
{
    Ballistics ballistics;
    ballistics.attackCoeff = 0.5;
    ballistics.releaseCoeff = 0.001;
    ballistics.fastReleaseCoeff = 0.02;

    struct Case
    {
        double reductionDb;
        double targetDb;
        double expectedDb;
    };

    const Case cases[] {
        { 12.0, 0.0, 12.0 - 12.0 * 0.02 },                    // beyond 9 dB: all fast
        { 9.0, 0.0, 9.0 - 9.0 * 0.02 },
        { 4.5, 0.0, 4.5 - 4.5 * (0.001 + 0.019 * 0.5) },      // half-way: half of the difference
        { 0.9, 0.0, 0.9 - 0.9 * (0.001 + 0.019 * 0.1) },      // near 0 dB: nearly the nominal release
        { 4.5, 2.0, 4.5 - 2.5 * (0.001 + 0.019 * 0.5) },      // toward a smaller target
        { 2.0, 6.0, 4.0 },                                    // attack
        { 5e-7, 0.0, 0.0 },                                   // below 1e-6 dB: none
    };

    for (const auto& c : cases)
        EXPECT_NEAR (ballistics.step (c.reductionDb, c.targetDb), c.expectedDb, 1e-12) << c.reductionDb << " toward " << c.targetDb;
}

TEST (GainComputer, ResponseRowsSetAttackAndRelease)
{
    // Each "Response" row's times, and the fast release at a twentieth of the release time.
    struct Case
    {
        int row;
        const char* label;
        double attackMs, releaseMs;
    };

    const Case cases[] { { 0, "Drift", 45.0, 1600.0 }, { 1, "Velvet", 22.0, 1100.0 }, { 2, "Warm", 10.0, 750.0 },
                         { 3, "Punch", 4.0, 420.0 },   { 4, "Snap", 1.2, 220.0 },    { 5, "Bite", 0.3, 110.0 } };

    for (const auto rate : { 44100.0, 96000.0 })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (::testing::Message() << c.label << " at " << rate << " Hz");
            const auto& row = responsePresets[static_cast<size_t> (c.row)];
            EXPECT_STREQ (row.label, c.label);

            auto engine = CompressorEngine::create (rate, 2, 64);
            CompressorSettings settings;
            settings.attackMs = row.attackMs;
            settings.releaseMs = row.releaseMs;
            engine->setParameters (settings);

            const auto& b = engine->getBallistics();
            EXPECT_DOUBLE_EQ (b.attackCoeff, 1.0 - std::exp (-1.0 / (c.attackMs / 1000.0 * rate)));
            EXPECT_DOUBLE_EQ (b.releaseCoeff, 1.0 - std::exp (-1.0 / (c.releaseMs / 1000.0 * rate)));
            EXPECT_DOUBLE_EQ (b.fastReleaseCoeff, 1.0 - std::exp (-1.0 / (0.05 * c.releaseMs / 1000.0 * rate)));
        }

    // Times outside what the ballistics allow are held to 0.05..100 ms and 20..8000 ms.
    auto engine = CompressorEngine::create (48000.0, 1, 64);
    CompressorSettings extreme;
    extreme.attackMs = 0.0;
    extreme.releaseMs = 1.0e6;
    engine->setParameters (extreme);
    EXPECT_DOUBLE_EQ (engine->getBallistics().attackCoeff, 1.0 - std::exp (-1.0 / (0.00005 * 48000.0)));
    EXPECT_DOUBLE_EQ (engine->getBallistics().releaseCoeff, 1.0 - std::exp (-1.0 / (8.0 * 48000.0)));
}

TEST (GainComputer, RecoveryFromHeavyReductionIsFirstFastThenNominal)
{
    const auto engine = engineWith (100.0, 10.0);
    const auto& b = engine->getBallistics();
    const auto fs = engine->getSampleRate();
    const auto releaseSeconds = 0.7; // the default settings' release

    EXPECT_NEAR (b.releaseCoeff, 1.0 - std::exp (-1.0 / (releaseSeconds * fs)), 1e-15);
    EXPECT_NEAR (b.fastReleaseCoeff, 1.0 - std::exp (-1.0 / (0.05 * releaseSeconds * fs)), 1e-15);

    // From 20 dB down to 10 dB the release runs at one twentieth of its time; near 0 dB it
    // slows toward its own.
    const auto samplesToFall = [&b] (double from, double to) {
        int samples = 0;

        for (auto g = from; g > to; ++samples)
            g = b.step (g, 0.0);

        return samples;
    };

    const auto fast = samplesToFall (20.0, 10.0) / fs;
    const auto slow = samplesToFall (1.0, 0.5) / fs;
    EXPECT_NEAR (fast, 0.05 * releaseSeconds * std::log (2.0), 0.002);
    EXPECT_GT (slow, 8.0 * fast);
    EXPECT_LT (slow, releaseSeconds * std::log (2.0));
}

} // namespace
} // namespace vantorel::compressor
