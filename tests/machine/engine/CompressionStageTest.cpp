/*
 * Exercises CompressionStage through its public state. A stage is configured by setSpeed (rate and
 * tape speed), cleared by resetState, then given setAmount, and process works in place on an array
 * of channel pointers. The tests read the stage's envelopes, energy trackers, makeup gain and time
 * constants directly. They check that an amount of zero passes audio unchanged and that reset
 * makes the stage equal to a fresh one. They also check that bursts are squeezed and made up
 * within bounds, that the detector is linked across channels, and that tape speed scales only the
 * slow release.
 */
#include "machine/engine/CompressionStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace vantorel::machine
{
namespace
{

// Uses a fixed order: rate and speed first, then a reset, then amount and drive. Every stage in
// these tests is built this way at 48 kHz.
CompressionStage makeStage (double compression, double speedIps = 15.0, double drive = 0.0)
{
    CompressionStage stage;
    stage.setSpeed (48000.0, speedIps);
    stage.resetState();
    stage.setAmount (compression, drive);
    return stage;
}

// Quiet low-frequency bed with bursts of loud treble: the part above the split gets squeezed.
std::vector<float> burstSignal (std::size_t length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> x (length);

    for (std::size_t i = 0; i < length; ++i)
    {
        // Sections alternate every 4800 samples (100 ms at 48 kHz): even sections are quiet, odd
        // ones carry a loud burst, so the first burst starts at sample 4800.
        const bool burst = (i / 4800) % 2 == 1;
        x[i] = 0.1f * static_cast<float> (
                          std::sin (2.0 * 3.141592653589793 * 60.0 * static_cast<double> (i) / 48000.0)) +
               (burst ? 0.7f : 0.02f) * noise (random);
    }

    return x;
}

TEST (CompressionStage, OffPassesTheSignalWithUnitMakeup)
{
    auto stage = makeStage (0.0);
    auto left = burstSignal (48000, 1), right = burstSignal (48000, 2);
    const auto inLeft = left, inRight = right;
    float* channels[] = {left.data(), right.data()};

    stage.process (channels, 2, static_cast<int> (left.size()));

    // Exactly 1, not merely close to it: at zero amount the makeup gain does not move.
    EXPECT_EQ (stage.makeupGain, 1.0);

    for (std::size_t i = 0; i < left.size(); ++i)
    {
        ASSERT_NEAR (left[i], inLeft[i], 1e-7f) << i;
        ASSERT_NEAR (right[i], inRight[i], 1e-7f) << i;
    }
}

TEST (CompressionStage, ResetClearsStatesAndMakeup)
{
    auto stage = makeStage (1.0);
    auto x = burstSignal (24000, 3);
    float* channels[] = {x.data()};
    stage.process (channels, 1, static_cast<int> (x.size()));
    ASSERT_NE (stage.makeupGain, 1.0);

    stage.resetState();
    EXPECT_EQ (stage.makeupGain, 1.0);
    EXPECT_EQ (stage.fastEnv, 0.0);
    EXPECT_EQ (stage.slowEnv, 0.0);
    EXPECT_EQ (stage.inEnergy, 0.0);
    EXPECT_EQ (stage.outEnergy, 0.0);
    EXPECT_EQ (stage.lowState[0], 0.0);
    EXPECT_EQ (stage.lowState[1], 0.0);

    // And the stage then behaves as a fresh one.
    auto fresh = makeStage (1.0);
    // a and b start identical, so exact equality after processing shows the reset stage carries
    // nothing over from its earlier run.
    auto a = burstSignal (9600, 4), b = a;
    float* pa[] = {a.data()};
    float* pb[] = {b.data()};
    stage.process (pa, 1, 9600);
    fresh.process (pb, 1, 9600);
    EXPECT_EQ (a, b);
}

TEST (CompressionStage, SqueezesTransientsAndMakesUpTheEnergyWithinLimits)
{
    // Three amounts from light to full. Each must lower the peak at the burst onset, reach some
    // gain below 1, and raise makeup above 1 but no higher than 2.
    for (const double amount : {0.15, 0.45, 1.0})
    {
        auto stage = makeStage (amount);
        auto x = burstSignal (96000, 5);
        const auto input = x;
        float* channels[] = {x.data()};

        double lowestGain = 1.0, highestMakeup = 1.0;

        for (std::size_t i = 0; i < x.size(); ++i)
        {
            // Processes one sample per call so the envelopes can be read after every step; the
            // channel pointer is advanced by hand.
            stage.process (channels, 1, 1);
            channels[0]++;

            // Tracks the lowest value of (slow/fast) raised to exponent/2 while the fast envelope
            // leads. For example, slow 0.25, fast 1 and exponent 2 give 0.25.
            if (stage.fastEnv > stage.slowEnv)
                lowestGain =
                    std::min (lowestGain, std::pow (stage.slowEnv / stage.fastEnv, 0.5 * stage.exponent));

            highestMakeup = std::max (highestMakeup, stage.makeupGain);
        }

        double inPeak = 0.0, outPeak = 0.0;

        for (std::size_t i = 4800; i < 4900; ++i) // the onset of the first burst
        {
            inPeak = std::max (inPeak, static_cast<double> (std::abs (input[i])));
            outPeak = std::max (outPeak, static_cast<double> (std::abs (x[i])));
        }

        EXPECT_LT (outPeak, inPeak) << amount;
        EXPECT_LT (lowestGain, 1.0) << amount;
        EXPECT_GT (highestMakeup, 1.0) << amount;
        EXPECT_LE (highestMakeup, 2.0) << amount;

        for (const float v : x)
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (CompressionStage, LinkedDetectorAveragesOverChannels)
{
    // Two identical channels detect the same level as one: the detector divides by the count.
    auto mono = makeStage (0.7);
    auto stereo = makeStage (0.7);
    auto m = burstSignal (48000, 6);
    auto l = m, r = m;
    float* pm[] = {m.data()};
    float* ps[] = {l.data(), r.data()};

    mono.process (pm, 1, static_cast<int> (m.size()));
    stereo.process (ps, 2, static_cast<int> (l.size()));

    for (std::size_t i = 0; i < m.size(); ++i)
    {
        // The tolerance allows for rounding when two channels are averaged, yet left and right
        // must still match each other exactly.
        ASSERT_NEAR (l[i], m[i], 1e-6f) << i;
        ASSERT_EQ (l[i], r[i]) << i;
    }

    // Averaging two identical channels must give exactly the same envelope as one.
    EXPECT_EQ (mono.fastEnv, stereo.fastEnv);
}

// Only the slow release depends on tape speed; the fast attack is the same at 3.75 and 15 ips.
TEST (CompressionStage, SlowerTapeSlowsTheSlowEnvelope)
{
    const auto at375 = makeStage (0.5, 3.75);
    const auto at15 = makeStage (0.5, 15.0);
    const auto at30 = makeStage (0.5, 30.0);

    EXPECT_GT (at375.slowRelease, at15.slowRelease);
    EXPECT_LT (at30.slowRelease, at15.slowRelease);
    EXPECT_EQ (at375.fastAttack, at15.fastAttack);
    // At 15 ips the slow release is exp(-1 / (0.28 × 48000)), a 0.28 s time constant. At 3.75 ips
    // that time is stretched by 1.3, to 0.364 s.
    EXPECT_NEAR (at15.slowRelease, std::exp (-1.0 / (0.28 * 48000.0)), 1e-15);
    EXPECT_NEAR (at375.slowRelease, std::exp (-1.0 / (0.28 * 48000.0 * 1.3)), 1e-15);
}

} // namespace
} // namespace vantorel::machine
