#include "machine/MachineChoiceTables.h"
#include "machine/engine/common/WindowedSinc.h"
#include "machine/engine/wowflutter/WowFlutterStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantorel::machine
{
namespace
{

WowFlutterStage makeWowFlutterStage (double wowFlutter, double speedIps = 15.0, int channels = 2)
{
    WowFlutterStage stage;
    stage.allocate (48000.0, channels);
    stage.setAmount (wowFlutter, speedIps);
    stage.resetState();
    return stage;
}

std::vector<float> ramp (std::size_t length)
{
    std::vector<float> x (length);

    for (std::size_t i = 0; i < length; ++i)
        x[i] = static_cast<float> (std::sin (0.003 * static_cast<double> (i))) * 0.5f;

    return x;
}

TEST (WowFlutterStage, OffPassesTheSignalButKeepsWritingTheRings)
{
    auto stage = makeWowFlutterStage (0.0);
    auto left = ramp (3000), right = ramp (3000);
    const auto input = left;
    float* channels[] = {left.data(), right.data()};

    stage.process (channels, 2, 3000);

    EXPECT_EQ (left, input);
    EXPECT_EQ (stage.writeIndex, 3000);
    EXPECT_EQ (stage.clock, 3000.0);

    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (stage.rings[0][static_cast<std::size_t> (i)], input[static_cast<std::size_t> (i)]);
}

TEST (WowFlutterStage, EveryRowDelaysByAtLeastTheMinimum)
{
    for (std::size_t row = 1; row < wowFlutterPresets.size(); ++row)
    {
        for (const double speed : tapeSpeedsIps)
        {
            auto stage = makeWowFlutterStage (wowFlutterPresets[row].amount, speed, 1);
            ASSERT_TRUE (stage.active);

            // An impulse after a while; the response must not start before 16 - 12 samples and
            // must centre between the shortest and the longest delay the setting allows.
            constexpr int impulseAt = 3000;
            const int length = impulseAt + 2 * static_cast<int> (stage.baseDelayTarget) + 64;
            std::vector<float> x (static_cast<std::size_t> (length), 0.0f);
            x[impulseAt] = 1.0f;
            float* channels[] = {x.data()};
            stage.process (channels, 1, length);

            for (int i = 0; i < impulseAt + 4; ++i)
                ASSERT_EQ (x[static_cast<std::size_t> (i)], 0.0f)
                    << wowFlutterPresets[row].label << " " << speed << " " << i;

            double sum = 0.0, weighted = 0.0;

            for (int i = impulseAt; i < length; ++i)
            {
                sum += x[static_cast<std::size_t> (i)];
                weighted += x[static_cast<std::size_t> (i)] * (i - impulseAt);
            }

            const double centre = weighted / sum;
            EXPECT_GE (centre, WowFlutterStage::minDelaySamples - 1.0)
                << wowFlutterPresets[row].label << " " << speed;
            EXPECT_LE (centre, 2.0 * stage.baseDelayTarget - WowFlutterStage::minDelaySamples + 1.0)
                << wowFlutterPresets[row].label << " " << speed;
        }
    }
}

TEST (WowFlutterStage, SwitchingOffFadesToTheUndelayedSignal)
{
    auto stage = makeWowFlutterStage (41.0);
    auto x = ramp (4800);
    float* channels[] = {x.data()};
    stage.process (channels, 1, 4800);
    EXPECT_NE (x, ramp (4800));

    const double glidedBase = stage.baseDelay;
    stage.setAmount (0.0, 15.0);
    EXPECT_FALSE (stage.active);
    EXPECT_TRUE (stage.isFading());

    // Within the fade the delayed signal still sounds; from its end on the samples pass as
    // they came, bit for bit.
    const int fadeSamples = static_cast<int> (WowFlutterStage::settingFadeSec * 48000.0);
    auto y = ramp (4800);
    const auto input = y;
    float* again[] = {y.data()};
    stage.process (again, 1, 4800);
    EXPECT_FALSE (stage.isFading());
    EXPECT_NE (y[static_cast<std::size_t> (fadeSamples / 2)], input[static_cast<std::size_t> (fadeSamples / 2)]);

    for (int i = fadeSamples; i < 4800; ++i)
        ASSERT_EQ (y[static_cast<std::size_t> (i)], input[static_cast<std::size_t> (i)]) << i;

    // The setting fading out keeps the base delay on its course (here at rest); off, it stands
    // still, so that switching on starts from where it was.
    EXPECT_EQ (stage.baseDelay, glidedBase);
}

TEST (WowFlutterStage, BaseDelayGlidesOnlyWhileActive)
{
    auto stage = makeWowFlutterStage (41.0);
    ASSERT_EQ (stage.baseDelay, stage.baseDelayTarget);

    stage.setAmount (100.0, 15.0);
    const double from = stage.baseDelay, to = stage.baseDelayTarget;
    stage.advanceClock (2400); // 50 ms: one time constant
    EXPECT_NEAR ((stage.baseDelay - from) / (to - from), 1.0 - std::exp (-1.0), 1e-3);
    EXPECT_EQ (stage.clock, 2400.0);
    EXPECT_EQ (stage.writeIndex, 2400);

    stage.setAmount (0.0, 15.0);
    const double frozen = stage.baseDelay;
    stage.advanceClock (stage.ringSize);
    EXPECT_EQ (stage.baseDelay, frozen);
    EXPECT_EQ (stage.writeIndex, 2400); // wrapped round the ring once
}

TEST (WowFlutterStage, MonoUsesTheFirstRingWithItsNegativeDepth)
{
    auto stage = makeWowFlutterStage (41.0, 15.0, 1);
    ASSERT_EQ (stage.channels, 1);
    ASSERT_EQ (stage.channelDepthMs.size(), 1u);
    EXPECT_LT (stage.channelDepthMs[0], 0.0);

    // Channels past the rings are left alone.
    auto stereo = makeWowFlutterStage (41.0, 15.0, 1);
    auto a = ramp (1000), b = ramp (1000);
    const auto input = b;
    float* channels[] = {a.data(), b.data()};
    stereo.process (channels, 2, 1000);
    EXPECT_EQ (b, input);
    EXPECT_NE (a, input);
}

TEST (WowFlutterStage, ChunkingDoesNotChangeTheModulation)
{
    // The modulation's sines are rotated from sample to sample and set afresh at fixed sample
    // numbers, so chunks of any length, across settings and a reset, give the same samples.
    for (const int chunk : {1, 63, 77, 512})
    {
        auto whole = makeWowFlutterStage (100.0, 7.5), pieces = makeWowFlutterStage (100.0, 7.5);
        const auto input = ramp (6000);
        auto wl = input, wr = input, pl = input, pr = input;

        auto run = [] (WowFlutterStage& stage, float* left, float* right, int length, int step)
        {
            for (int offset = 0; offset < length; offset += step)
            {
                float* channels[] = {left + offset, right + offset};
                stage.process (channels, 2, std::min (step, length - offset));
            }
        };

        run (whole, wl.data(), wr.data(), 3000, 3000);
        run (pieces, pl.data(), pr.data(), 3000, chunk);
        whole.setAmount (150.0, 3.75);
        pieces.setAmount (150.0, 3.75);
        run (whole, wl.data() + 3000, wr.data() + 3000, 3000, 3000);
        run (pieces, pl.data() + 3000, pr.data() + 3000, 3000, chunk);

        EXPECT_EQ (wl, pl) << chunk;
        EXPECT_EQ (wr, pr) << chunk;
    }
}

TEST (WowFlutterStage, SincReadMatchesTheDirectWeights)
{
    // The read builds its weights from three trigonometric values; each must equal the window
    // times the sinc at its own distance, including a position exactly on a sample, where the
    // tap 12 away drops out and the centre tap's sinc is 1.
    std::vector<float> ring (64);

    for (std::size_t i = 0; i < ring.size(); ++i)
        ring[i] = static_cast<float> (std::sin (0.37 * static_cast<double> (i)) +
                                      0.1 * static_cast<double> (i % 5));

    for (const double p : {30.0, 30.5, 30.25, 30.0 + 1e-13, 31.0 - 1e-9, 40.123456789, 17.999})
    {
        double value = 0.0, weight = 0.0;
        const auto base = static_cast<std::int64_t> (std::floor (p));

        for (std::int64_t j = base - 11; j <= base + 12; ++j)
        {
            const double delta = p - static_cast<double> (j);

            if (std::abs (delta) >= 12.0)
                continue;

            const double w = windowedSincWeight (delta);
            weight += w;
            value += w * ring[static_cast<std::size_t> (j)];
        }

        const auto sums = readWindowedSinc (
            p, [&ring] (std::int64_t j) { return static_cast<double> (ring[static_cast<std::size_t> (j)]); });
        EXPECT_NEAR (sums.weight, weight, 1e-13) << p;
        EXPECT_NEAR (sums.value, value, 1e-13) << p;
    }
}

TEST (WowFlutterStage, PairedSincReadsEqualSingleReadsBitForBit)
{
    // Both lanes of the paired read must give exactly the single read's sums, also on a sample
    // (the centre tap's sinc is 1 and the tap 12 away drops out) and across the ring's wrap.
    std::vector<float> first (64), second (64);

    for (std::size_t i = 0; i < first.size(); ++i)
    {
        first[i] = static_cast<float> (std::sin (0.37 * static_cast<double> (i)));
        second[i] = static_cast<float> (std::cos (0.11 * static_cast<double> (i * i)) - 0.3);
    }

    const std::int64_t mask = 63;
    const float* const rings[] = {first.data(), second.data()};
    const double positions[] = {30.0,        30.5, 30.0 + 1e-13, 31.0 - 1e-9,
                                64.0 + 3.25, 75.0, 40.123456789, 17.999};

    const WindowedSincPairKernels* const kernels = &windowedSincPairKernels;
    {
        for (const double a : positions)
        {
            for (const double b : positions)
            {
                const double p[] = {a, b};
                const auto pair = readWindowedSincPair (p, rings, mask, *kernels);

                for (int lane = 0; lane < 2; ++lane)
                {
                    const float* ring = rings[lane];
                    const auto single = readWindowedSinc (p[lane], [ring, mask] (std::int64_t j)
                                                          { return static_cast<double> (ring[j & mask]); });
                    EXPECT_EQ (pair[static_cast<std::size_t> (lane)].weight, single.weight) << a << " " << b;
                    EXPECT_EQ (pair[static_cast<std::size_t> (lane)].value, single.value) << a << " " << b;
                }
            }
        }
    }
}

TEST (WowFlutterStage, SincTrigonometryOfAPieceEqualsSingleReadsBitForBit)
{
    // A piece's trigonometry runs several samples per vector; every sample must still get what
    // a read of its own gets, including an odd count's last sample and the ends of the range.
    constexpr int count = 37;
    double frac[2 * count];

    for (int i = 0; i < 2 * count; ++i)
        frac[i] = std::fmod (0.0123 + 0.618033988749895 * i, 1.0);

    frac[0] = 0.0;
    frac[3] = 1.0 - 1e-16;
    frac[2 * count - 1] = 0.5;

    const WindowedSincPairKernels* const kernels = &windowedSincPairKernels;
    {
        double sinFrac[2 * count], windowCos[2 * count], windowSin[2 * count];
        kernels->trig (frac, sinFrac, windowCos, windowSin, count);

        for (int i = 0; i < 2 * count; ++i)
        {
            const double f = frac[i];
            const double angle = windowedSinc::pi * f / windowedSinc::halfWidth;
            EXPECT_EQ (sinFrac[i], boundedTrig::sinToQuarterTurn (windowedSinc::pi * std::min (f, 1.0 - f))) << i;
            EXPECT_EQ (windowCos[i], boundedTrig::cosToTwelfthTurn (angle)) << i;
            EXPECT_EQ (windowSin[i], boundedTrig::sinToTwelfthTurn (angle)) << i;
        }
    }
}

TEST (WowFlutterStage, TwoSamplesSincSumsEqualTheirReadsBitForBit)
{
    // Two samples' sums side by side must be each read's own sums, across the ring's wrap too.
    std::vector<float> first (64), second (64);

    for (std::size_t i = 0; i < first.size(); ++i)
    {
        first[i] = static_cast<float> (std::sin (0.29 * static_cast<double> (i)));
        second[i] = static_cast<float> (std::cos (0.13 * static_cast<double> (i * i)) + 0.2);
    }

    const std::int64_t mask = 63;
    const float* const rings[] = {first.data(), second.data()};
    const std::int64_t firsts[][2] = {{5, 9}, {50, 61}, {63, 0}, {120, 77}};

    alignas (32) double weights[2][windowedSinc::numTaps][2];

    for (int r = 0; r < 2; ++r)
        for (int t = 0; t < windowedSinc::numTaps; ++t)
            for (int l = 0; l < 2; ++l)
                weights[r][t][l] = std::sin (1.7 * t + 0.9 * l + 2.3 * r) / (1.0 + t);

    const WindowedSincPairKernels* const kernels = &windowedSincPairKernels;
    {
        for (const auto& a : firsts)
        {
            for (const auto& b : firsts)
            {
                double weightSums[4], valueSums[4];
                kernels->sums (weights[0], weights[1], a, b, rings, mask, weightSums, valueSums);
                const auto sumsA = sumWindowedSincPair (a, weights[0], rings, mask);
                const auto sumsB = sumWindowedSincPair (b, weights[1], rings, mask);

                for (int l = 0; l < 2; ++l)
                {
                    const auto i = static_cast<std::size_t> (l);
                    EXPECT_EQ (weightSums[l], sumsA[i].weight) << a[0] << " " << b[0];
                    EXPECT_EQ (valueSums[l], sumsA[i].value) << a[0] << " " << b[0];
                    EXPECT_EQ (weightSums[2 + l], sumsB[i].weight) << a[0] << " " << b[0];
                    EXPECT_EQ (valueSums[2 + l], sumsB[i].value) << a[0] << " " << b[0];
                }
            }
        }
    }
}

} // namespace
} // namespace vantorel::machine
