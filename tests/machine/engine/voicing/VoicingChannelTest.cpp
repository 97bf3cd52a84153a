/*
 * Tests the voicing channel one stage at a time, then as a pair. A transparent channel, with every
 * stage zeroed, is the base: one stage is switched back on and compared with a separate model. The
 * comb is compared with a windowed-sinc read of a trimmed history, and the harmonics with a closed
 * form at a settled constant level. Fully voiced channels check that processPair gives the same
 * floats as two single runs, whatever the chunking. The head-bump setup is checked for differences
 * between channels, for flat identities, and for comb delay by mode, speed and rate.
 */
#include "machine/engine/voicing/VoicingChannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vantorel::machine
{
namespace
{

// A voicing channel whose every stage passes the signal unchanged, so single stages can be
// switched on and observed alone.
VoicingChannel makeTransparentChannel (double rate = 48000.0)
{
    VoicingChannel v;
    v.setVoicing (rate, 0.0, 100.0, 15.0);
    v.setHarmonics (0.0);
    // The filter sections set below replace what configureHeadBump produced;
    // TransparentStagesPassTheSignal checks that the result passes the signal.
    configureHeadBump (v.headBump, 0, 1, rate, 15.0, 1.5, 0.0);
    v.setSoftener (0.0);

    v.hfDamp = 0.0;
    v.bodyDamp = 0.0;
    v.harmonicAmount = 0.0;
    v.presenceActive = false;

    auto& hb = v.headBump;
    hb.headHighPass = hb.headBump = hb.headDip1 = hb.headBump2 = hb.headDip2 = hb.headAllPass =
        BiquadCoeffs{};
    hb.combLp = BiquadCoeffs{};
    hb.combGain = 0.0;
    hb.bandMix = 0.0;
    hb.bandBloom = 0.0;
    v.softAmount = 0.0;
    return v;
}

// The comb's delayed read over the history as a growing, trimmed sequence of sample numbers.
class ReferenceCombHistory
{
public:
    // Empties the history and restarts sample numbering at 0, so taps that reach before sample 0
    // read 0 again.
    void reset()
    {
        entries.clear();
        base = 0;
        clock = 0;
    }

    // k is the absolute sample number; the sample is stored before it is read back, samples older
    // than base are dropped, and any gap left when the vector grows holds zeros.
    double store (int i, float h)
    {
        const std::uint64_t k = clock + static_cast<std::uint64_t> (i);

        if (k >= base)
        {
            const std::uint64_t r = k - base;

            if (r >= entries.size())
                entries.resize (r + 1, 0.0f);

            entries[r] = h;
        }

        return read (k);
    }

    // Once more than 256 samples have passed, only the last 128 are kept. A read reaches at most
    // 59 samples back for the longest delay of 48, so a trim never drops a sample still in reach.
    // Ending at clock 300 with base 0, for example, drops 172 entries and sets base to 172.
    void endChunk (int numSamples)
    {
        clock += static_cast<std::uint64_t> (numSamples);

        if (clock > 256 && clock - 128 > base)
        {
            const std::uint64_t keepFrom = clock - 128;
            const std::uint64_t drop = std::min<std::uint64_t> (keepFrom - base, entries.size());
            entries.erase (entries.begin(), entries.begin() + static_cast<std::ptrdiff_t> (drop));
            base = keepFrom;
        }
    }

    double delaySamples = 0.0;

private:
    // Samples before base, including those before sample 0, and samples not yet stored all read 0.
    double entry (std::int64_t j) const
    {
        if (j < static_cast<std::int64_t> (base))
            return 0.0;

        const auto r = static_cast<std::uint64_t> (j) - base;
        return r < entries.size() ? entries[r] : 0.0;
    }

    // A 24-tap Hann-windowed sinc centred on k - delaySamples, divided by the sum of its weights
    // so a constant passes at unit gain. Taps 12 or more samples away are skipped. For an integer
    // delay such as 3.0, every tap but the centre one falls on a zero of the sinc, so the result
    // is exactly the sample 3 back.
    double read (std::uint64_t k) const
    {
        const double pi = 3.141592653589793;
        const double p = static_cast<double> (k) - delaySamples;
        const auto floorP = static_cast<std::int64_t> (std::floor (p));
        double value = 0.0, weight = 0.0;

        for (std::int64_t j = floorP - 11; j <= floorP + 12; ++j)
        {
            const double d = p - static_cast<double> (j);

            if (std::abs (d) >= 12.0)
                continue;

            // Near d = 0 the sinc is taken as 1, which avoids dividing zero by zero.
            const double w = (0.5 + 0.5 * std::cos (pi * d / 12.0)) *
                             (std::abs (d) < 1e-12 ? 1.0 : std::sin (pi * d) / (pi * d));
            weight += w;
            value += w * entry (j);
        }

        return static_cast<float> (value / weight);
    }

    std::vector<float> entries;
    std::uint64_t base = 0;
    std::uint64_t clock = 0;
};

TEST (VoicingChannel, CombRingReadsAsTheTrimmedHistory)
{
    // Short delays put taps after the newest sample (they read 0 but their weights count);
    // integer and longest delays test the edges of the ring.
    for (const double delay : {5.869, 3.0, 11.5, 20.25, 48.0})
    {
        auto v = makeTransparentChannel();
        v.headBump.setCombDelay (delay);
        v.headBump.combGain = 1.0; // y6 = delayed

        ReferenceCombHistory reference;
        reference.delaySamples = delay;

        std::mt19937 random (7);
        std::uniform_real_distribution<float> sample (-0.5f, 0.5f);
        // Chunk sizes from 1 to 500, in an irregular order, move the chunk boundaries and the
        // trims across many positions relative to the delayed read.
        const int chunkSizes[] = {1, 7, 64, 300, 129, 3, 500, 256, 31};

        for (int round = 0; round < 3; ++round)
        {
            for (const int n : chunkSizes)
            {
                std::vector<float> in (static_cast<std::size_t> (n)), out (static_cast<std::size_t> (n));

                for (auto& x : in)
                    x = sample (random);

                v.process (in.data(), out.data(), n);

                for (int i = 0; i < n; ++i)
                {
                    const double expected = reference.store (i, in[static_cast<std::size_t> (i)]);
                    ASSERT_NEAR (out[static_cast<std::size_t> (i)], expected, 1e-6)
                        << "delay " << delay << ", round " << round << ", chunk " << n << ", sample " << i;
                }

                reference.endChunk (n);
            }

            // After a reset the taps that reach before sample 0 read 0 again.
            v.resetState();
            reference.reset();
        }
    }
}

TEST (VoicingChannel, HarmonicsClampTheirSourceAt1Point6)
{
    struct Row
    {
        float level;
        double square, cube;
    };

    // 1.6 squared and cubed give 2.56 and 4.096, so levels of ±3 show the clamp; 0.5 lies inside
    // it and keeps its own square and cube.
    const Row rows[] = {{3.0f, 2.56, 4.096}, {-3.0f, 2.56, -4.096}, {0.5f, 0.25, 0.125}};

    for (const auto& row : rows)
    {
        auto v = makeTransparentChannel();
        v.setHarmonics (12.0);

        // A long constant settles every follower on the level.
        std::vector<float> in (48000, row.level), out (in.size());
        v.process (in.data(), out.data(), static_cast<int> (in.size()));

        const double level = row.level;
        const double meanSquare = level * level;
        const double absEnv = std::min (std::abs (level), 1.0);
        // The mean square follows the unclamped level, while the absolute envelope is capped at 1.
        // For 0.5 the square term cancels: 1.275 * 0.78 * 0.125 = 0.1243125, and times 0.085 that
        // gives about 0.010567, so the output settles near 0.510567.
        const double expected =
            level + 0.085 * ((row.square - meanSquare) * 0.22 + (1.0 + 0.55 * absEnv) * 0.78 * row.cube);
        EXPECT_NEAR (out.back(), expected, 1e-5) << row.level;
    }
}

TEST (VoicingChannel, TransparentStagesPassTheSignal)
{
    auto v = makeTransparentChannel();
    std::vector<float> in (1000), out (1000);

    // The phase grows with i squared, so the frequency sweeps upward and the check covers a band
    // of frequencies rather than one.
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float> (std::sin (0.01 * static_cast<double> (i * i)));

    v.process (in.data(), out.data(), 1000);

    for (std::size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR (out[i], in[i], 1e-7) << i;
}

// A channel as preparation builds it, with every stage in use.
VoicingChannel makeVoicedChannel (int channel, int mode, double drive, double characterValue, double speed)
{
    VoicingChannel v;
    v.setVoicing (48000.0, drive, characterValue, speed);
    v.setHarmonics (drive);
    configureHeadBump (v.headBump, channel, mode, 48000.0, speed, 1.7399999999999998, drive);
    v.setSoftener (drive);
    // The presence shelf coefficients are set by hand and switched on, so the presence stage also
    // runs.
    v.presenceShelf = {1.2, -0.5, 0.1, -0.3, 0.1};
    v.presenceActive = true;
    return v;
}

std::vector<float> loudAndQuietInput (std::uint32_t seed, int length)
{
    // Loud noise, a quiet tone and silence, so the envelopes cross their thresholds both ways
    // and rest at their ends.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> x (static_cast<std::size_t> (length));

    for (int i = 0; i < length; ++i)
    {
        // Sections of 700 samples cycle through loud noise at 1.3, quiet noise at 0.05 with a 0.2
        // tone, then silence; 5000 samples give seven full sections and part of an eighth.
        const int section = (i / 700) % 3;
        const float level = section == 0 ? 1.3f : section == 1 ? 0.05f : 0.0f;
        x[static_cast<std::size_t> (i)] =
            level * noise (random) + (section == 1 ? 0.2f * std::sin (0.02f * i) : 0.0f);
    }

    return x;
}

TEST (VoicingChannel, PairRunEqualsTwoSingleRunsBitForBit)
{
    struct Row
    {
        int mode;
        double leftDrive, rightDrive, characterValue, speed;
        bool rightPresence; // off in one channel only: the pair falls back to two runs
    };

    const Row rows[] = {
        {0, 8.0, 8.0, 115.0, 7.5, true},
        {2, 12.0, -6.0, 130.0, 3.75, true},
        {1, 0.0, 3.0, 75.0, 30.0, true},
        {1, 5.0, 5.0, 100.0, 15.0, false},
    };

    for (const auto& row : rows)
    {
        VoicingChannel singles[] = {
            makeVoicedChannel (0, row.mode, row.leftDrive, row.characterValue, row.speed),
            makeVoicedChannel (1, row.mode, row.rightDrive, row.characterValue, row.speed)};
        singles[1].presenceActive = row.rightPresence;
        // The pair starts from copies of the single channels before they have processed anything,
        // so any difference in output comes from processPair itself.
        VoicingChannel pair[] = {singles[0], singles[1]};

        const int length = 5000;
        const std::vector<float> input[] = {loudAndQuietInput (1, length), loudAndQuietInput (2, length)};
        std::vector<float> singleOut[] = {input[0], input[1]};
        std::vector<float> pairOut[] = {input[0], input[1]};
        // The sizes repeat every seven chunks, and the last chunk is cut to what remains; both
        // paths process in place, reading and writing the same buffer.
        const int chunkSizes[] = {512, 1, 63, 64, 65, 700, 3};
        int offset = 0;

        for (int chunk = 0; offset < length; ++chunk)
        {
            const int n = std::min (chunkSizes[chunk % 7], length - offset);

            for (int c = 0; c < 2; ++c)
                singles[c].process (singleOut[c].data() + offset, singleOut[c].data() + offset, n);

            const float* pairIn[] = {pairOut[0].data() + offset, pairOut[1].data() + offset};
            float* pairPieces[] = {pairOut[0].data() + offset, pairOut[1].data() + offset};
            VoicingChannel::processPair (pair[0], pair[1], pairIn, pairPieces, n);
            offset += n;
        }

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (pairOut[c][static_cast<std::size_t> (i)],
                           singleOut[c][static_cast<std::size_t> (i)])
                    << "mode " << row.mode << ", channel " << c << ", sample " << i;
    }
}

TEST (VoicingChannel, HeadBumpDiffersSlightlyBetweenChannels)
{
    HeadBumpBlock left, right;
    configureHeadBump (left, 0, 1, 48000.0, 15.0, 1.5, 0.0);
    configureHeadBump (right, 1, 1, 48000.0, 15.0, 1.5, 0.0);
    // The channel index changes b0 of the head-bump section but leaves the comb delay alone.
    EXPECT_NE (left.headBump.b0, right.headBump.b0);
    EXPECT_EQ (left.combDelay, right.combDelay);

    // A bump gain below 1e-9 dB leaves the peaking sections as identities.
    HeadBumpBlock flat;
    configureHeadBump (flat, 0, 1, 48000.0, 15.0, 0.0, 0.0);
    EXPECT_EQ (flat.headBump.b0, 1.0);
    EXPECT_EQ (flat.headDip1.a1, 0.0);
}

TEST (VoicingChannel, CombDelayByFamilyAndSpeed)
{
    struct Row
    {
        int mode;
        double speed, bumpDb, delaySamples;
    };

    // bumpAmount 1.5 gives k1 = 1/3, so (0.8 + 0.22 k1) = 0.87333...; 6 dB gives k1 = 4/3.
    const double shape = 0.8 + 0.22 / 3.0;
    // At 48 kHz a delay in samples is its milliseconds times 48. Mode 1 at speed 15 gives 0.14 *
    // 0.87333 * 48 ≈ 5.869 samples; mode 2 scales this by 0.82 * 0.72, and mode 0 by 1.16 * 1.12.
    const Row rows[] = {
        {1, 15.0, 1.5, 0.14 * shape * 48.0},
        {2, 15.0, 1.5, 0.14 * 0.82 * shape * 0.72 * 48.0},
        {0, 15.0, 1.5, 0.14 * 1.16 * shape * 1.12 * 48.0},
        {0, 3.75, 6.0, 0.42 * 48.0}, // vintage is capped at 0.42 ms
        {2, 3.75, 6.0, (0.14 + 0.15 * 1.35) * 0.82 * (0.8 + 0.22 * 4.0 / 3.0) * 0.72 * 48.0}, // modern is not
    };

    for (const auto& row : rows)
    {
        HeadBumpBlock block;
        configureHeadBump (block, 0, row.mode, 48000.0, row.speed, row.bumpDb, 0.0);
        EXPECT_NEAR (block.combDelay, row.delaySamples, 1e-9) << row.mode << " " << row.speed;
    }

    // At most 48 samples whatever the rate.
    HeadBumpBlock block;
    // Mode 2 at speed 3.75 with 6 dB comes to about 0.2211 ms, which at a rate of 1e6 would be
    // about 221 samples; it is held at 48.
    configureHeadBump (block, 0, 2, 1.0e6, 3.75, 6.0, 0.0);
    EXPECT_EQ (block.combDelay, 48.0);
}

} // namespace
} // namespace vantorel::machine
