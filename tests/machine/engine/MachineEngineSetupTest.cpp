/*
 * Checks what MachineEngine::create and prepare build: which sample rates and channel counts
 * create accepts, the defaults it writes into the public engine record, the minimum block size,
 * the wow ring sizes and seeds, the per-channel variation, the latency for each oversampling
 * factor and the head-bump settings. Each test makes fresh engines with create (rate, maxBlock,
 * channels) and reads their public fields directly. Where a test changes a setting such as
 * oversamplingFactor or speedIps, it sets needsPrepare before calling prepare, because prepare
 * without that flag leaves the engine as it was.
 */
#include "machine/engine/MachineEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantorel::machine
{
namespace
{

// One row of the create table: the rate and channel count passed in, and whether a non-null engine
// is expected.
struct CreateCase
{
    double sampleRate;
    int numChannels;
    bool created;
};

class MachineEngineCreate : public ::testing::TestWithParam<CreateCase>
{
};

// Only null versus non-null is checked, and the block size is held at 512, so the rate and channel
// count alone decide the outcome.
TEST_P (MachineEngineCreate, AcceptsOnlySupportedRatesAndChannelCounts)
{
    const auto c = GetParam();
    EXPECT_EQ (MachineEngine::create (c.sampleRate, 512, c.numChannels) != nullptr, c.created)
        << c.sampleRate << " Hz, " << c.numChannels << " channels";
}

// Accepted rows span 8 kHz up to exactly 50 kHz with one or two channels. Rates of 50000.5 Hz and
// above, zero, negative, NaN and infinite rates, and channel counts of zero, three or less than
// zero must all be refused.
INSTANTIATE_TEST_SUITE_P (Rates,
                          MachineEngineCreate,
                          ::testing::Values (CreateCase{50000.0, 2, true},
                                             CreateCase{48000.0, 1, true},
                                             CreateCase{44100.0, 2, true},
                                             CreateCase{8000.0, 2, true},
                                             CreateCase{50000.5, 2, false},
                                             CreateCase{50001.0, 2, false},
                                             CreateCase{96000.0, 2, false},
                                             CreateCase{96000.0, 1, false},
                                             CreateCase{48000.0, 0, false},
                                             CreateCase{48000.0, 3, false},
                                             CreateCase{48000.0, -1, false},
                                             CreateCase{0.0, 2, false},
                                             CreateCase{-48000.0, 2, false},
                                             CreateCase{std::numeric_limits<double>::quiet_NaN(), 2, false},
                                             CreateCase{std::numeric_limits<double>::infinity(), 2, false}));

// A 48 kHz stereo engine straight from create must already be prepared, with needsPrepare false.
// It starts with neutral drive, compression, air and wow, character 100, 15 ips, 4x oversampling
// and the balanced mode.
TEST (MachineEngineSetup, CreateFillsTheRecordWithItsDefaults)
{
    const auto engine = MachineEngine::create (48000.0, 512, 2);
    ASSERT_NE (engine, nullptr);

    EXPECT_EQ (engine->sampleRate, 48000.0);
    EXPECT_EQ (engine->maxBlock, 512);
    EXPECT_EQ (engine->numChannels, 2);
    EXPECT_EQ (engine->drive, 0.0);
    EXPECT_EQ (engine->characterValue, 100.0);
    EXPECT_EQ (engine->speedIps, 15.0);
    EXPECT_EQ (engine->compression, 0.0);
    EXPECT_EQ (engine->air, 0.0);
    EXPECT_EQ (engine->wowFlutter, 0.0);
    EXPECT_EQ (engine->oversamplingFactor, 4);
    EXPECT_EQ (engine->characterMode, characterModes::balanced);
    EXPECT_FALSE (engine->needsPrepare);

    // Per-channel state is sized to the channel count. The air shelf and wow stage start inactive,
    // with a 16-sample base delay and a makeup gain of one.
    EXPECT_EQ (engine->coreChannels.size(), 2u);
    EXPECT_EQ (engine->voicingChannels.size(), 2u);
    EXPECT_NE (engine->compressionStage, nullptr);
    EXPECT_FALSE (engine->airShelf.active);
    EXPECT_FALSE (engine->wow.active);
    EXPECT_EQ (engine->wow.baseDelay, 16.0);
    EXPECT_EQ (engine->wow.baseDelayTarget, 16.0);
    EXPECT_EQ (engine->compressionStage->makeupGain, 1.0);
}

// A requested block below 64, including zero, is raised to 64; a larger request is kept as given.
TEST (MachineEngineSetup, MaxBlockIsAtLeast64)
{
    EXPECT_EQ (MachineEngine::create (48000.0, 32, 1)->maxBlock, 64);
    EXPECT_EQ (MachineEngine::create (48000.0, 0, 1)->maxBlock, 64);
    EXPECT_EQ (MachineEngine::create (48000.0, 4096, 2)->maxBlock, 4096);

    // There is one core output buffer per channel, and each is maxBlock samples long.
    const auto engine = MachineEngine::create (48000.0, 4096, 2);
    ASSERT_EQ (engine->coreOut.size(), 2u);
    EXPECT_EQ (engine->coreOut[1].size(), 4096u);
}

// Ring sizes are powers of two that step up with the rate, so ringMask = size - 1 can wrap an
// index with a bitwise and. For example, 22050 Hz and 32000 Hz share 4096, while 44100 Hz jumps to
// 8192.
TEST (MachineEngineSetup, WowRingSizesFollowTheRate)
{
    const std::pair<double, int> expected[] = {{8000.0, 1024},  {16000.0, 2048}, {22050.0, 4096},
                                               {32000.0, 4096}, {44100.0, 8192}, {48000.0, 8192},
                                               {50000.0, 8192}};

    for (const auto& [rate, size] : expected)
    {
        const auto engine = MachineEngine::create (rate, 512, 2);
        ASSERT_NE (engine, nullptr);
        EXPECT_EQ (engine->wow.ringSize, size) << rate;
        EXPECT_EQ (engine->wow.ringMask, size - 1) << rate;
        ASSERT_EQ (engine->wow.rings.size(), 2u);
        EXPECT_EQ (engine->wow.rings[1].size(), static_cast<std::size_t> (size));
    }
}

TEST (MachineEngineSetup, WowRingsHoldTheLongestDelayOfEverySettingAtEveryRate)
{
    // The deepest setting swings the delay to twice its excursion above the 16-sample minimum;
    // the interpolation reads 12 taps further back, and must never reach a sample the ring has
    // already overwritten. 7.5 ips asks for more than 3.75 ips.
    constexpr double speeds[] = {3.75, 7.5, 15.0, 30.0};
    constexpr int interpolationReachSamples = 13;

    // The 250 Hz grid covers many more rates than the table above, including the rates that fall
    // between its listed sizes.
    for (double rate = 8000.0; rate <= 50000.0; rate += 250.0)
    {
        auto engine = MachineEngine::create (rate, 64, 1);

        for (const double speed : speeds)
        {
            // The settings are the same at every speed except the speed argument, and
            // baseDelayTarget is read straight after setParameters without calling prepare.
            engine->setParameters (characterModes::balanced, 0.0, 100.0, speed, 0.0, 0.0, 150.0);
            // Worked example: a target of 100 gives 2 * (100 - 16) + 16 = 184 samples. Adding 13
            // samples of interpolation reach, that must still fit within ringSize.
            const double longestDelay = 2.0 * (engine->wow.baseDelayTarget - 16.0) + 16.0;
            EXPECT_LE (longestDelay + interpolationReachSamples, engine->wow.ringSize)
                << rate << " Hz, " << speed << " ips";
        }
    }
}

// The seeds and phase offsets are constants, so the wow modulation repeats exactly: channel 0
// always starts at phase 0 with the same seed, whether the engine is mono or stereo.
TEST (MachineEngineSetup, WowRingsHaveFixedSeedsAndPhases)
{
    const auto mono = MachineEngine::create (48000.0, 512, 1);
    ASSERT_EQ (mono->wow.channels, 1);
    ASSERT_EQ (mono->wow.seeds.size(), 1u);
    EXPECT_EQ (mono->wow.seeds[0], 1374538494u);
    EXPECT_EQ (mono->wow.phaseOffsets[0], 0.0);

    const auto stereo = MachineEngine::create (48000.0, 512, 2);
    ASSERT_EQ (stereo->wow.channels, 2);
    EXPECT_EQ (stereo->wow.seeds[0], 1374538494u);
    // The cast keeps the expected seed in unsigned 32-bit arithmetic, so the subtraction wraps
    // modulo 2^32.
    EXPECT_EQ (stereo->wow.seeds[1], static_cast<std::uint32_t> (1374538494u - 1640531527u));
    EXPECT_EQ (stereo->wow.phaseOffsets[1], 1.31);
}

// Each channel's noise seed, gain offset, bias offset and bias start phase are fixed per channel
// and checked to near double precision, while both channels share the same wander amounts.
TEST (MachineEngineSetup, EachChannelGetsItsFixedVariation)
{
    const auto engine = MachineEngine::create (48000.0, 512, 2);
    const auto& left = engine->coreChannels[0];
    const auto& right = engine->coreChannels[1];

    EXPECT_EQ (left.noiseSeed, 0x4D595DF4u);
    EXPECT_NEAR (left.gainOffsetDb, -0.02771014506742358, 1e-15);
    EXPECT_NEAR (left.biasOffset, -0.0011964636832010002, 1e-16);
    EXPECT_NEAR (left.biasStartPhase, -0.008328407428227366, 1e-16);

    EXPECT_EQ (right.noiseSeed, 0x752E4921u);
    EXPECT_NEAR (right.gainOffsetDb, 0.00713363459240645, 1e-15);
    EXPECT_NEAR (right.biasOffset, 0.00031474511853884905, 1e-16);
    EXPECT_NEAR (right.biasStartPhase, 0.003610330307856202, 1e-16);

    for (const auto* channel : {&left, &right})
    {
        EXPECT_EQ (channel->gainWanderDb, 0.01);
        EXPECT_EQ (channel->biasWander, 0.00055);
    }

    // Every engine, and every rebuild, gives a channel number the same variation.
    auto other = MachineEngine::create (44100.0, 256, 2);
    // The second engine has a different rate, block size and oversampling factor and is forced to
    // rebuild, yet channel 1 must come out bit-identical. The variation therefore does not depend
    // on any of those settings.
    other->oversamplingFactor = 8;
    other->needsPrepare = true;
    other->prepare();
    EXPECT_EQ (other->coreChannels[1].gainOffsetDb, right.gainOffsetDb);
    EXPECT_EQ (other->coreChannels[1].biasStartPhase, right.biasStartPhase);
}

// Latency falls into two classes: factors below 8 give 40 samples, and factors of 8 and above give
// 45. So 7x still reports 40, while 16x and 32x report the same 45 as 8x.
TEST (MachineEngineSetup, LatencyFollowsTheOversamplingFactorClass)
{
    const std::pair<int, int> expected[] = {{4, 40}, {7, 40}, {8, 45}, {15, 45}, {16, 45}, {32, 45}};

    for (const auto& [factor, latency] : expected)
    {
        auto engine = MachineEngine::create (48000.0, 512, 2);
        engine->oversamplingFactor = factor;
        engine->needsPrepare = true;
        engine->prepare();
        EXPECT_EQ (engine->getLatencySamples(), latency) << factor << "x";
    }
}

// Changing oversamplingFactor on its own does nothing, because prepare returns early while
// needsPrepare is false. The engine keeps the 4x latency of 40 along with the same voicing buffer
// and compression stage.
TEST (MachineEngineSetup, PrepareWithoutTheFlagChangesNothing)
{
    auto engine = MachineEngine::create (48000.0, 512, 2);
    const auto* voicingBefore = engine->voicingChannels.data();
    const auto* stageBefore = engine->compressionStage.get();

    engine->oversamplingFactor = 8;
    engine->prepare();

    EXPECT_EQ (engine->getLatencySamples(), 40);
    EXPECT_EQ (engine->voicingChannels.data(), voicingBefore);
    EXPECT_EQ (engine->compressionStage.get(), stageBefore);

    // With the flag set, the same call rebuilds the engine for 8x, giving latency 45, and clears
    // the flag.
    engine->needsPrepare = true;
    engine->prepare();
    EXPECT_EQ (engine->getLatencySamples(), 45);
    EXPECT_FALSE (engine->needsPrepare);
}

TEST (MachineEngineSetup, PrepareBuildsTheHeadBumpForTheSpeed)
{
    // Bump amounts by speed, and the comb delay at 15 ips, balanced, 48 kHz (about 5.9 samples).
    const std::pair<double, double> bumpBySpeed[] = {
        {3.75, 1.7399999999999998}, {7.5, 1.62}, {15.0, 1.5}, {30.0, 1.23}};

    // Each speed gets a fresh engine and a forced prepare so that the head bump is rebuilt for it.
    // Slower speeds get a larger bump, from 1.74 at 3.75 ips down to 1.23 at 30 ips.
    for (const auto& [speed, bump] : bumpBySpeed)
    {
        auto engine = MachineEngine::create (48000.0, 512, 2);
        engine->speedIps = speed;
        engine->needsPrepare = true;
        engine->prepare();

        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (engine->voicingChannels[static_cast<std::size_t> (c)].headBump.bumpAmount, bump)
                << speed;
            // Each voicing channel's head bump carries its own channel index.
            EXPECT_EQ (engine->voicingChannels[static_cast<std::size_t> (c)].headBump.channelIndex, c);
        }
    }

    // The default engine (15 ips, balanced) gets no second prepare, so create itself must leave
    // the comb delay and the presence stage set up.
    const auto engine = MachineEngine::create (48000.0, 512, 2);
    // The expected delay works out to 0.14 * 0.8733 * 48 ≈ 5.869 samples, checked to 1e-12.
    EXPECT_NEAR (engine->voicingChannels[0].headBump.combDelay, 0.14 * (0.8 + 0.22 / 3.0) * 48.0, 1e-12);
    EXPECT_TRUE (engine->voicingChannels[0].presenceActive);
}

} // namespace
} // namespace vantorel::machine
