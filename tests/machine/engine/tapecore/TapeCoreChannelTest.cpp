/*
 * Tests TapeCoreChannel through its public fields and methods. The first group covers buffer and
 * filter sizes per oversampling factor, the bias frequency, the per-channel variation, the
 * upsampler phase table, the input queue window and impulse latency. It then covers reset, tone
 * updates, moves, magnetisation bounds and robustness to non-finite input, unusable rates and
 * denormals. The TapeCorePair group runs processBlock on two channels or on one, and requires
 * output and states bit-identical to separate channels fed through testing::run. Every channel is
 * built by prepare, directly or through the prepared helper, before any processing.
 */
#include "TapeCoreTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numeric>
#include <type_traits>

namespace vantorel::machine
{
namespace
{
using testing::rms;
using testing::run;
using testing::sine;

// Builds a prepared channel with defaults of 48 kHz, drive 0, character 100, balanced mode, 15 ips
// and channel 0. Note that prepare takes its arguments in a different order: index, factor, rate,
// mode, drive, character, speed.
TapeCoreChannel prepared (int factor,
                          double rate = 48000.0,
                          double drive = 0.0,
                          double characterValue = 100.0,
                          CharacterMode mode = characterModes::balanced,
                          double speedIps = 15.0,
                          int channelIndex = 0)
{
    TapeCoreChannel channel;
    channel.prepare (channelIndex, factor, rate, mode, drive, characterValue, speedIps);
    return channel;
}

// Returning channels by value and storing them in a vector need the move constructor because
// copying is deleted; MovedChannelCarriesOn checks that a moved channel keeps processing as
// before.
static_assert (std::is_nothrow_move_constructible_v<TapeCoreChannel>);
static_assert (!std::is_copy_constructible_v<TapeCoreChannel>);

//==============================================================================
struct LayoutCase
{
    // The factor passed to prepare; factor is the one the channel settles on.
    int requestedFactor;
    int factor;
    // Taps of the first decimator stage; 0 means the channel decimates in one stage.
    std::size_t taps1;
    std::size_t taps2;
    int step1;
    int step2;
    // Expected getLatencySamples at the base rate.
    int latency;
};

class TapeCoreLayout : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P (TapeCoreLayout, FactorClassFiltersBuffersAndLatency)
{
    const auto p = GetParam();
    const TapeCoreChannel c = prepared (p.requestedFactor);

    EXPECT_EQ (c.oversamplingFactor, p.factor);
    EXPECT_EQ (c.oversampledRate, 48000.0 * p.factor);
    EXPECT_EQ (c.decimatorTaps1.size(), p.taps1);
    EXPECT_EQ (c.decimatorTaps2.size(), p.taps2);
    EXPECT_EQ (c.decimationStep1, p.step1);
    EXPECT_EQ (c.decimationStep2, p.step2);
    // Two stages are used exactly when a first-stage filter exists.
    EXPECT_EQ (c.twoStageDecimation, p.taps1 > 0);
    EXPECT_EQ (c.getLatencySamples(), p.latency);

    const std::size_t f = static_cast<std::size_t> (p.factor);
    // Each FIR history keeps taps - 1 samples, the overlap a block needs from the block before.
    EXPECT_EQ (c.decimatorHistory1.size(), p.taps1 > 0 ? p.taps1 - 1 : 0u);
    EXPECT_EQ (c.decimatorHistory2.size(), p.taps2 - 1);
    EXPECT_EQ (c.upsampled.size(), f);
    EXPECT_EQ (c.oversampledOut.size(), f);
    // Stage 1 turns one block of f oversampled samples into f / step1, e.g. 16 / 8 = 2.
    EXPECT_EQ (c.stage1Out.size(), p.taps1 > 0 ? f / static_cast<std::size_t> (p.step1) : 0u);
    // The test requires four slots beyond f / step2, e.g. 8 / 2 + 4 = 8 for factor 8.
    EXPECT_EQ (c.decimatedOut.size(), f / static_cast<std::size_t> (p.step2) + 4);
    // History plus one block; for factor 8 that is 80 + 8 = 88.
    EXPECT_EQ (c.scratch1.size(), p.taps1 > 0 ? p.taps1 - 1 + f : 0u);
    // Stage 2 takes stage 1's output, or the f oversampled samples when there is no stage 1:
    // factor 16 gives 128 + 2 = 130, and factor 4 gives 256 + 4 = 260.
    EXPECT_EQ (c.scratch2.size(), p.taps2 - 1 + (p.taps1 > 0 ? f / static_cast<std::size_t> (p.step1) : f));
}

// Requested factors fall to 4, 8 or 16: 1 and 7 give 4, 15 gives 8 and 64 gives 16. In each row
// step1 times step2 equals the factor (1 x 4, 4 x 2, 8 x 2).
INSTANTIATE_TEST_SUITE_P (Factors,
                          TapeCoreLayout,
                          ::testing::Values (LayoutCase{1, 4, 0, 257, 1, 4, 40},
                                             LayoutCase{4, 4, 0, 257, 1, 4, 40},
                                             LayoutCase{7, 4, 0, 257, 1, 4, 40},
                                             LayoutCase{8, 8, 81, 129, 4, 2, 45},
                                             LayoutCase{15, 8, 81, 129, 4, 2, 45},
                                             LayoutCase{16, 16, 161, 129, 8, 2, 45},
                                             LayoutCase{64, 16, 161, 129, 8, 2, 45}));

// The expected values are the oversampled rate divided by 6 at factor 4 and by 8 at factors 8 and
// 16, e.g. 44100 x 4 / 6 = 29400 and 48000 x 16 / 8 = 96000.
TEST (TapeCoreChannel, BiasFrequencyIsAnIntegerFractionOfTheOversampledRate)
{
    struct Case
    {
        double rate;
        int factor;
        double biasHz;
    };
    for (const Case c : {Case{48000.0, 4, 32000.0}, Case{48000.0, 8, 48000.0}, Case{48000.0, 16, 96000.0},
                         Case{44100.0, 4, 29400.0}, Case{44100.0, 8, 44100.0}, Case{44100.0, 16, 88200.0}})
        EXPECT_DOUBLE_EQ (prepared (c.factor, c.rate).biasFrequency, c.biasHz) << c.rate << " " << c.factor;
}

TEST (TapeCoreChannel, PerChannelVariationDependsOnlyOnTheChannel)
{
    // The two channels differ in every prepare argument, so fixed expected values for each show
    // that the variation does not follow factor, rate, drive, character, mode or speed.
    const TapeCoreChannel left = prepared (4, 48000.0, 0.0, 100.0, characterModes::balanced, 15.0, 0);
    const TapeCoreChannel right = prepared (16, 44100.0, 12.0, 75.0, characterModes::vintage, 3.75, 1);

    EXPECT_EQ (left.noiseSeed, 0x4D595DF4u);
    EXPECT_DOUBLE_EQ (left.gainOffsetDb, -0.02771014506742358);
    EXPECT_DOUBLE_EQ (left.biasOffset, -0.0011964636832010002);
    EXPECT_DOUBLE_EQ (left.biasStartPhase, -0.008328407428227366);

    EXPECT_EQ (right.noiseSeed, 0x752E4921u);
    EXPECT_DOUBLE_EQ (right.gainOffsetDb, 0.00713363459240645);
    EXPECT_DOUBLE_EQ (right.biasOffset, 0.00031474511853884905);
    EXPECT_DOUBLE_EQ (right.biasStartPhase, 0.003610330307856202);

    for (const TapeCoreChannel* c : {&left, &right})
    {
        // The wander amounts are the same for every channel; only the offsets, seed and start
        // phase vary.
        EXPECT_EQ (c->gainWanderDb, 0.01);
        EXPECT_EQ (c->biasWander, 0.00055);
    }
}

TEST (TapeCoreChannel, UpsamplerPhasesAreNormalisedAndPhaseZeroIsTheSample)
{
    for (int factor : {4, 8, 16})
    {
        const TapeCoreChannel c = prepared (factor);
        // There is one 16-tap phase per oversampled sample.
        ASSERT_EQ (c.phaseTable.size(), static_cast<std::size_t> (factor));
        for (const auto& phase : c.phaseTable)
        {
            const double sum = std::accumulate (phase.begin(), phase.end(), 0.0);
            // Each phase summing to 1 gives unity gain at DC, which
            // ConstantInputIsUpsampledToTheSameConstant relies on.
            EXPECT_NEAR (sum, 1.0, 1e-6) << factor;
        }

        // Tap 7 is the sample at the read position, so phase 0 is a unit impulse there and passes
        // the input sample through unchanged.
        EXPECT_FLOAT_EQ (c.phaseTable[0][7], 1.0f);
        for (std::size_t j = 0; j < 16; ++j)
        {
            if (j != 7)
            {
                EXPECT_NEAR (c.phaseTable[0][j], 0.0f, 1e-7f) << j;
            }
        }
    }
}

TEST (TapeCoreChannel, ConstantInputIsUpsampledToTheSameConstant)
{
    TapeCoreChannel c = prepared (8);
    // Forty samples are more than the 16-tap window plus the queue's lead, so every tap reads 0.25
    // and each phase gives 0.25 times a sum of 1.
    for (int n = 0; n < 40; ++n)
        c.pushAndProcess (0.25f);

    for (float v : c.upsampled)
        EXPECT_NEAR (v, 0.25f, 1e-6f);
}

TEST (TapeCoreChannel, InputWindowReadsZerosOutsideTheQueue)
{
    struct Case
    {
        const char* what;
        std::uint64_t writeCount;
        std::uint64_t position;
        // Samples are numbered from 0 in write order.
        std::int64_t firstHeld; // window samples numbered below this read 0
        std::int64_t lastHeld;  // and above this
    };
    // In the last case firstHeld is 100 - 32, so the data expects only the newest 32 samples to be
    // kept. In the first two cases every sample written so far is held.
    const Case cases[] = {
        {"before the first sample", 12, 3, 0, 11},
        {"past the newest sample", 20, 15, 0, 19},
        {"more than 32 back", 100, 70, 68, 99},
    };

    for (const Case& k : cases)
    {
        TapeCoreChannel c = prepared (4);
        // With every held sample at 1.0, each phase output is the sum of its taps over the held
        // samples, which the expected value below rebuilds.
        c.inputRing.fill (1.0f);
        c.writeCount = k.writeCount;
        // Reading at position and having written writeCount samples are set by hand to reach the
        // queue's edge cases without feeding input.
        c.readCount = k.position;
        c.processSample (k.position);

        for (std::size_t i = 0; i < 4; ++i)
        {
            float expected = 0.0f;
            for (int j = 0; j < 16; ++j)
            {
                // Tap j reads sample position - 7 + j. At position 3, taps 0 to 3 read samples -4
                // to -1, which lie before the first sample and count as zero.
                const std::int64_t n = static_cast<std::int64_t> (k.position) - 7 + j;
                if (n >= k.firstHeld && n <= k.lastHeld)
                    expected += c.phaseTable[i][static_cast<std::size_t> (j)];
            }
            EXPECT_NEAR (c.upsampled[i], expected, 1e-6f) << k.what << " phase " << i;
        }
    }
}

//==============================================================================
struct RateCase
{
    double rate;
    int factor;
};

class TapeCoreImpulse : public ::testing::TestWithParam<RateCase>
{
};

TEST_P (TapeCoreImpulse, ComesOutAfterTheLatency)
{
    const auto p = GetParam();
    TapeCoreChannel c = prepared (p.factor, p.rate);
    const int latency = c.getLatencySamples();

    std::vector<float> input (3000, 0.0f);
    // The impulse comes late enough that the search from sample 1500 skips any start-up behaviour
    // and still has room for the latency before the end.
    input[2000] = 0.5f;
    const std::vector<float> out = run (c, input);

    const auto peak = std::max_element (out.begin() + 1500, out.end(),
                                        [] (float a, float b) { return std::abs (a) < std::abs (b); });
    // The loudest output sample must fall exactly latency samples after the impulse, so
    // getLatencySamples agrees with the real delay.
    EXPECT_EQ (peak - out.begin(), 2000 + latency);
    EXPECT_GT (std::abs (*peak), 0.1f);
}

INSTANTIATE_TEST_SUITE_P (Rates,
                          TapeCoreImpulse,
                          ::testing::Values (RateCase{48000.0, 4},
                                             RateCase{48000.0, 8},
                                             RateCase{48000.0, 16},
                                             RateCase{44100.0, 4},
                                             RateCase{44100.0, 8},
                                             RateCase{32000.0, 4}));

TEST (TapeCoreChannel, SilenceStaysSilentDespiteTheBias)
{
    // The bias tone and its products lie in the decimators' stop band, and a prepared channel
    // starts in the tone's steady cycle: silent from the first sample.
    for (int factor : {4, 8, 16})
        for (double drive : {-6.0, 0.0, 12.0})
        {
            TapeCoreChannel c = prepared (factor, 48000.0, drive);
            // Half a second at 48 kHz, every output sample checked.
            const std::vector<float> out = run (c, std::vector<float> (24000, 0.0f));
            const float loudest = *std::max_element (
                out.begin(), out.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
            EXPECT_LT (std::abs (loudest), 1e-6f) << factor << " " << drive;
        }
}

TEST (TapeCoreChannel, QueueRuleGivesOneOutputPerInput)
{
    TapeCoreChannel c = prepared (4);
    // prepare queues 8 samples ahead of the read position. The window reaches tap 15, which is
    // position + 8.
    EXPECT_EQ (c.writeCount, 8u);
    EXPECT_EQ (c.readCount, 0u);

    for (int n = 0; n < 100; ++n)
        c.pushAndProcess (0.1f);

    // Each push writes one sample and reads one, so the gap of 8 holds: 8 + 100 written and 100
    // read.
    EXPECT_EQ (c.writeCount, 108u);
    EXPECT_EQ (c.readCount, 100u);
}

//==============================================================================
TEST (TapeCoreChannel, ResetGivesTheSameOutputAsAFreshChannel)
{
    for (int factor : {4, 8, 16})
    {
        TapeCoreChannel used = prepared (factor, 48000.0, 9.0, 85.0, characterModes::vintage, 7.5, 1);
        // A loud run first leaves filter, envelope and magnetisation states that reset must clear.
        run (used, sine (0.9, 330.0, 5000));
        used.reset();

        TapeCoreChannel fresh = prepared (factor, 48000.0, 9.0, 85.0, characterModes::vintage, 7.5, 1);
        const std::vector<float> input = sine (0.4, 1234.0, 3000);
        // Vector equality here is bit-exact, so reset must restore every state a fresh channel
        // starts with, including the bias phase.
        EXPECT_EQ (run (used, input), run (fresh, input)) << factor;
    }
}

TEST (TapeCoreChannel, ToneUpdateMatchesAPreparationWithTheSameSettings)
{
    TapeCoreChannel updated = prepared (8);
    // The tone update uses the argument order mode, drive, character, speed, as the comparison
    // channel's prepare shows.
    updated.setToneParameters (characterModes::modern, 12.0, 130.0, 30.0);
    updated.reset();

    TapeCoreChannel fresh = prepared (8, 48000.0, 12.0, 130.0, characterModes::modern, 30.0);
    const std::vector<float> input = sine (0.6, 500.0, 3000);
    EXPECT_EQ (run (updated, input), run (fresh, input));
    // These settings leave the core shelf active, so the shelf path is part of what is compared.
    EXPECT_TRUE (updated.coreShelf.active);
}

TEST (TapeCoreChannel, MovedChannelCarriesOn)
{
    TapeCoreChannel original = prepared (8, 48000.0, 6.0);
    TapeCoreChannel reference = prepared (8, 48000.0, 6.0);
    const std::vector<float> input = sine (0.5, 700.0, 2000);

    run (original, input);
    // Both channels are 2000 samples in, with matching non-trivial state, before the move.
    run (reference, input);

    std::vector<TapeCoreChannel> moved;
    // The channel is moved into the vector. The emplace_back may grow the vector, moving it again,
    // and it must still carry on exactly like the reference.
    moved.push_back (std::move (original));
    moved.emplace_back();
    EXPECT_EQ (run (moved[0], input), run (reference, input));
}

TEST (TapeCoreChannel, MagnetisationStaysWithinSaturation)
{
    TapeCoreChannel c = prepared (4, 48000.0, 12.0, 130.0);
    // Amplitude 8 at drive 12 pushes the model far into saturation. ASSERT stops at the first
    // sample over the bound.
    for (float x : sine (8.0, 60.0, 12000))
    {
        c.pushAndProcess (x);
        ASSERT_LE (std::abs (c.magnetisation), c.stageGains.satMagnetisation);
    }
}

//==============================================================================
TEST (TapeCoreChannel, NonFiniteAndAbsurdInputNeverReachTheOutput)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Burst
    {
        float value;
        bool recoversAtOnce; // huge finite levels decay through the model's own low shelf instead
    };
    // NaN, the infinities and the subnormal 1e-40 must let the sine recover straight away. The
    // huge finite levels are checked only for finite output here.
    const Burst bursts[] = {{nan, true},      {inf, true},       {-inf, true},  {1e-40f, true},
                            {FLT_MAX, false}, {-FLT_MAX, false}, {1e30f, false}};

    for (int factor : {4, 8, 16})
        for (double drive : {-6.0, 0.0, 12.0, 24.0})
        {
            TapeCoreChannel clean = prepared (factor, 48000.0, drive, 75.0);
            const std::vector<float> reference = run (clean, sine (0.5, 440.0, 3000));

            for (const Burst burst : bursts)
            {
                TapeCoreChannel c = prepared (factor, 48000.0, drive, 75.0);
                std::vector<float> input = sine (0.5, 440.0, 3000);
                // Every third sample from 1000 to 1099 is replaced, 34 bursts in all.
                for (std::size_t n = 1000; n < 1100; n += 3)
                    input[n] = burst.value;

                const std::vector<float> out = run (c, input);
                for (float y : out)
                    ASSERT_TRUE (std::isfinite (y)) << factor << " " << drive << " " << burst.value;

                // Nothing latched: the sine comes back at its usual level.
                if (burst.recoversAtOnce)
                {
                    // The RMS over the last 500 samples must be within 5 % of a clean run's.
                    EXPECT_NEAR (rms (out, 2500, 3000), rms (reference, 2500, 3000),
                                 0.05 * rms (reference, 2500, 3000))
                        << factor << " " << drive << " " << burst.value;
                }
            }
        }

    // A huge finite burst leaves the low shelf far out for a while, then the signal returns.
    TapeCoreChannel hot = prepared (4);
    // A single FLT_MAX sample, then 11000 samples for the shelf to settle before the RMS over the
    // last 1000 samples is compared.
    std::vector<float> input = sine (0.5, 440.0, 12000);
    input[1000] = FLT_MAX;
    const std::vector<float> out = run (hot, input);
    TapeCoreChannel clean = prepared (4);
    const std::vector<float> reference = run (clean, sine (0.5, 440.0, 12000));
    EXPECT_NEAR (rms (out, 11000, 12000), rms (reference, 11000, 12000),
                 0.05 * rms (reference, 11000, 12000));
}

TEST (TapeCoreChannel, NoUsableRateOrSettingGivesSilenceNotNaN)
{
    // Some hosts prepare with a rate of 0 first; a NaN setting may reach the tone update.
    for (double rate : {0.0, -48000.0})
    {
        // With a rate of 0 or below, every output sample must be exactly zero, not just finite.
        TapeCoreChannel c = prepared (8, rate);
        for (float y : run (c, sine (0.5, 440.0, 500)))
            ASSERT_EQ (y, 0.0f) << rate;
    }

    for (int which = 0; which < 3; ++which)
    {
        TapeCoreChannel c = prepared (4);
        const double nan = std::nan ("");
        // which picks the one NaN setting: drive for 0, character for 1 and speed for 2.
        c.setToneParameters (characterModes::balanced, which == 0 ? nan : 3.0, which == 1 ? nan : 100.0,
                             which == 2 ? nan : 15.0);
        for (float y : run (c, sine (0.5, 440.0, 500)))
            ASSERT_TRUE (std::isfinite (y)) << which;
    }
}

TEST (TapeCoreChannel, VeryHotInputPassesTheKneeWithoutOverflow)
{
    // At full drive the knee's softplus sees 16 (z - 0.72) far beyond exp's range here; the
    // output must stay a driven, bounded signal rather than collapse.
    TapeCoreChannel c = prepared (8, 48000.0, 12.0);
    // Amplitude 200 at drive 12. The second-half RMS must stay between 0.1 and 10, so the output
    // neither vanishes nor blows up.
    const std::vector<float> out = run (c, sine (200.0, 100.0, 6000));

    for (float y : out)
        ASSERT_TRUE (std::isfinite (y));
    EXPECT_GT (rms (out, 3000, 6000), 0.1);
    EXPECT_LT (rms (out, 3000, 6000), 10.0);
}

TEST (TapeCoreChannel, LongSilenceLeavesNoDenormalState)
{
    // Runs without flush-to-zero: decaying states must reach zero instead of sticking on
    // denormals, which would stall the processor.
    TapeCoreChannel c = prepared (8, 48000.0, 6.0);
    // A loud run fills the states, then four seconds of silence at 48 kHz let them decay.
    run (c, sine (0.8, 200.0, 4000));
    run (c, std::vector<float> (48000 * 4, 0.0f));

    for (double s :
         {c.lowState, c.splitState, c.smoothState, c.satEnvelope, c.compEnvelope, c.coreShelfState.x1,
          c.coreShelfState.x2, c.coreShelfState.y1, c.coreShelfState.y2, c.levelEnvelope, c.toneLowState,
          c.toneEnvelope, c.outputState, c.magnetisation, c.previousField})
        EXPECT_NE (std::fpclassify (s), FP_SUBNORMAL) << s;

    // The history buffers are inspected only after publishDecimatorHistory, as the pair test also
    // does before it compares decimatorHistory2.
    c.publishDecimatorHistory();
    for (const std::vector<float>* buffer :
         {&c.upsampled, &c.oversampledOut, &c.decimatorHistory1, &c.decimatorHistory2})
        for (float v : *buffer)
            EXPECT_NE (std::fpclassify (v), FP_SUBNORMAL) << v;
}
} // namespace
} // namespace vantorel::machine

namespace vantorel::machine
{
namespace
{
// Each case runs single channels through run, a stereo pair through processBlock and a lone
// channel through processBlock on the right input. All three must match bit for bit, in output and
// in the states compared.
TEST (TapeCorePair, MatchesTwoSingleChannelsBitForBit)
{
    struct Case
    {
        int factor;
        double drive;
        double characterValue;
        CharacterMode mode;
        double levelLeft;
        double levelRight;
    };
    // Quiet, hot and absurd levels reach every branch of the Langevin read (series, table,
    // asymptote) and both sub-step counts in each lane.
    const Case cases[] = {
        {4, 0.0, 100.0, characterModes::balanced, 0.3, 0.02},
        {8, 12.0, 130.0, characterModes::vintage, 0.9, 2.5},
        {16, -6.0, 75.0, characterModes::modern, 0.05, 0.6},
        {8, 6.0, 90.0, characterModes::balanced, 16.0, 0.0},
        {4, 24.0, 100.0, characterModes::vintage, 200.0, 0.001},
    };

    for (const Case& k : cases)
    {
        std::vector<float> left = testing::programmeSignal (k.levelLeft, 9000);
        std::vector<float> right = testing::programmeSignal (k.levelRight, 9000);
        // Reversing the right signal puts different material in each lane on every sample.
        std::reverse (right.begin(), right.end());

        TapeCoreChannel single[2];
        TapeCoreChannel paired[2];
        TapeCoreChannel alone[1];
        for (int c = 0; c < 2; ++c)
        {
            single[c].prepare (c, k.factor, 48000.0, k.mode, k.drive, k.characterValue, 15.0);
            paired[c].prepare (c, k.factor, 48000.0, k.mode, k.drive, k.characterValue, 15.0);
        }
        // The lone channel has index 1 so its variation equals single[1]'s, and its output is
        // compared with the right channel's.
        alone[0].prepare (1, k.factor, 48000.0, k.mode, k.drive, k.characterValue, 15.0);

        const std::vector<float> expectedLeft = run (single[0], left);
        const std::vector<float> expectedRight = run (single[1], right);

        std::vector<float> outLeft (left.size()), outRight (right.size()), outAlone (right.size());
        const float* in[2] = {left.data(), right.data()};
        float* out[2] = {outLeft.data(), outRight.data()};
        // Uneven chunks, as a host delivers them.
        for (int start = 0, size = 1; start < static_cast<int> (left.size());
             start += size, size = size * 3 % 517 + 1)
        {
            // The last chunk is clipped to the samples left.
            const int n = std::min (size, static_cast<int> (left.size()) - start);
            const float* chunkIn[2] = {in[0] + start, in[1] + start};
            float* chunkOut[2] = {out[0] + start, out[1] + start};
            TapeCoreChannel::processBlock (paired, 2, chunkIn, chunkOut, n);
            float* loneOut[1] = {outAlone.data() + start};
            // chunkIn + 1 hands the lone channel the right input only.
            TapeCoreChannel::processBlock (alone, 1, chunkIn + 1, loneOut, n);
        }

        EXPECT_EQ (outLeft, expectedLeft) << k.factor << " " << k.drive;
        EXPECT_EQ (outRight, expectedRight) << k.factor << " " << k.drive;
        EXPECT_EQ (outAlone, expectedRight) << k.factor << " " << k.drive;
        // States are compared with ==, so a lane that rounds differently from the scalar path
        // fails even if the output looked the same.
        EXPECT_EQ (paired[0].magnetisation, single[0].magnetisation);
        EXPECT_EQ (paired[1].magnetisation, single[1].magnetisation);
        for (const TapeCoreChannel* c : {&paired[1], &alone[0]})
        {
            EXPECT_EQ (c->previousCurveInput, single[1].previousCurveInput);
            EXPECT_EQ (c->smoothState, single[1].smoothState);
            EXPECT_EQ (c->satEnvelope, single[1].satEnvelope);
        }
    }
}

TEST (TapeCorePair, ChannelsWithDifferentSettingsMatchSingleChannels)
{
    // Each lane takes its own branches: the shelf, the knee, the modulation and the bias
    // dominance act in one channel only.
    struct Setting
    {
        double drive;
        double characterValue;
        CharacterMode mode;
        double speedIps;
    };
    const Setting settings[][2] = {
        {{0.0, 100.0, characterModes::balanced, 15.0}, {12.0, 60.0, characterModes::vintage, 7.5}},
        {{24.0, 200.0, characterModes::modern, 30.0}, {-12.0, 0.0, characterModes::balanced, 3.75}},
    };

    for (const auto& pair : settings)
    {
        const std::vector<float> left = testing::programmeSignal (0.7, 6000);
        const std::vector<float> right = testing::programmeSignal (0.2, 6000);

        TapeCoreChannel single[2];
        TapeCoreChannel paired[2];
        for (int c = 0; c < 2; ++c)
        {
            const Setting& k = pair[c];
            single[c].prepare (c, 8, 48000.0, k.mode, k.drive, k.characterValue, k.speedIps);
            paired[c].prepare (c, 8, 48000.0, k.mode, k.drive, k.characterValue, k.speedIps);
        }

        std::vector<float> outLeft (left.size()), outRight (right.size());
        const float* in[2] = {left.data(), right.data()};
        float* out[2] = {outLeft.data(), outRight.data()};
        // The whole signal goes through as one block, so the lanes run a long way without a block
        // boundary.
        TapeCoreChannel::processBlock (paired, 2, in, out, static_cast<int> (left.size()));

        EXPECT_EQ (outLeft, run (single[0], left)) << pair[0].drive;
        EXPECT_EQ (outRight, run (single[1], right)) << pair[1].drive;
        // The single channel's history is published before the compare, while the pair's is
        // compared as processBlock leaves it.
        single[1].publishDecimatorHistory();
        EXPECT_EQ (paired[1].decimatorHistory2, single[1].decimatorHistory2);
    }
}

TEST (TapeCorePair, ChangesBetweenBlocksReachThePairAsSingleChannels)
{
    // The variation and the tone parameters are public between blocks: a pair reads them once
    // per block, a single channel every call, and both follow a change alike.
    using Change = void (*) (TapeCoreChannel&);
    const Change changes[] = {
        [] (TapeCoreChannel& c)
        {
            // The first change edits the variation fields directly, with no method call in
            // between.
            c.gainOffsetDb += 0.4;
            c.biasWander += 0.002;
        },
        [] (TapeCoreChannel& c) { c.setToneParameters (characterModes::vintage, 12.0, 60.0, 7.5); },
    };

    const std::vector<float> left = testing::programmeSignal (0.6, 4000);
    const std::vector<float> right = testing::programmeSignal (0.3, 4000);
    const std::size_t half = 2000;
    const auto firstHalf = [half] (const std::vector<float>& v)
    { return std::vector<float> (v.begin(), v.begin() + static_cast<std::ptrdiff_t> (half)); };
    const auto secondHalf = [half] (const std::vector<float>& v)
    { return std::vector<float> (v.begin() + static_cast<std::ptrdiff_t> (half), v.end()); };

    for (std::size_t index = 0; index < std::size (changes); ++index)
    {
        TapeCoreChannel single[2];
        TapeCoreChannel paired[2];
        for (int c = 0; c < 2; ++c)
        {
            single[c].prepare (c, 8, 48000.0, characterModes::balanced, 6.0, 100.0, 15.0);
            paired[c].prepare (c, 8, 48000.0, characterModes::balanced, 6.0, 100.0, 15.0);
        }

        std::vector<float> expected[2];
        std::vector<float> outLeft (left.size()), outRight (right.size());
        const auto runBlock = [&] (std::size_t start, std::size_t n)
        {
            const float* in[2] = {left.data() + start, right.data() + start};
            float* out[2] = {outLeft.data() + start, outRight.data() + start};
            TapeCoreChannel::processBlock (paired, 2, in, out, static_cast<int> (n));
        };

        // First half as one block, then the same change applied to both, then the second half as
        // one block.
        runBlock (0, half);
        expected[0] = run (single[0], firstHalf (left));
        expected[1] = run (single[1], firstHalf (right));
        for (int c = 0; c < 2; ++c)
        {
            changes[index](single[c]);
            changes[index](paired[c]);
        }
        runBlock (half, left.size() - half);
        for (int c = 0; c < 2; ++c)
        {
            const std::vector<float> rest = run (single[c], secondHalf (c == 0 ? left : right));
            expected[c].insert (expected[c].end(), rest.begin(), rest.end());
        }

        EXPECT_EQ (outLeft, expected[0]) << "change " << index;
        EXPECT_EQ (outRight, expected[1]) << "change " << index;
        // The output must differ from a channel never changed, so the equality above is not met
        // just because the change did nothing.
        EXPECT_NE (outLeft, [&] {
            TapeCoreChannel unchanged;
            unchanged.prepare (0, 8, 48000.0, characterModes::balanced, 6.0, 100.0, 15.0);
            return run (unchanged, left);
        }()) << "change " << index << " has no effect";
    }
}

TEST (TapeCorePair, BurstsRestartsAndFlushesMatchSingleChannels)
{
    // A block keeps the pair's states in lanes from sample to sample: the restart after a burst
    // that overflows the model and the flush of decaying states must still be each channel's own.
    // A lone channel's block (a mono instance) goes the same way.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        int factor;
        float left, right; ///< burst values
        std::size_t length;
    };
    // Four seconds at 48 kHz of silence give the states time to decay toward zero.
    const std::size_t longSilence = 48000 * 4;
    const Case cases[] = {{4, FLT_MAX, 0.0f, 3000},        {8, 0.5f, -FLT_MAX, 3000},
                          {16, 1e30f, FLT_MAX, 3000},      {8, inf, 1e-40f, 3000},
                          {16, FLT_MAX, 0.0f, 3000},       {4, 0.5f, 0.5f, longSilence},
                          {8, -FLT_MAX, 0.5f, longSilence}};

    for (const Case& k : cases)
    {
        std::vector<float> left = sine (0.5, 440.0, 2000);
        std::vector<float> right = testing::programmeSignal (0.3, 2000);
        // Bursts fall every 7 samples from 1000, with the right channel's three samples later, so
        // the two lanes burst on different samples.
        for (std::size_t n = 1000; n < 1100; n += 7)
        {
            left[n] = k.left;
            right[n + 3] = k.right;
        }
        // Then silence, in which the states decay.
        left.resize (k.length, 0.0f);
        right.resize (k.length, 0.0f);

        TapeCoreChannel single[2];
        TapeCoreChannel paired[2];
        TapeCoreChannel alone[1];
        for (int c = 0; c < 2; ++c)
        {
            single[c].prepare (c, k.factor, 48000.0, characterModes::vintage, 24.0, 75.0, 15.0);
            paired[c].prepare (c, k.factor, 48000.0, characterModes::vintage, 24.0, 75.0, 15.0);
        }
        alone[0].prepare (0, k.factor, 48000.0, characterModes::vintage, 24.0, 75.0, 15.0);

        std::vector<float> outLeft (left.size()), outRight (right.size()), outAlone (left.size());
        // Blocks of 256 samples, the last one clipped.
        for (int start = 0; start < static_cast<int> (left.size()); start += 256)
        {
            const int n = std::min (256, static_cast<int> (left.size()) - start);
            const float* in[2] = {left.data() + start, right.data() + start};
            float* out[2] = {outLeft.data() + start, outRight.data() + start};
            TapeCoreChannel::processBlock (paired, 2, in, out, n);
            float* outLone[1] = {outAlone.data() + start};
            // The lone channel gets the left input and has index 0, so it is compared with
            // single[0].
            TapeCoreChannel::processBlock (alone, 1, in, outLone, n);
        }

        const std::vector<float> expectedLeft = run (single[0], left);
        EXPECT_EQ (outLeft, expectedLeft) << k.factor << " " << k.left;
        EXPECT_EQ (outAlone, expectedLeft) << k.factor << " " << k.left;
        EXPECT_EQ (outRight, run (single[1], right)) << k.factor << " " << k.right;
        // c = 0 and 1 compare paired[c] with single[c]; c = 2 compares the lone channel with
        // single[0].
        for (int c = 0; c < 3; ++c)
        {
            const TapeCoreChannel& p = c < 2 ? paired[c] : alone[0];
            const TapeCoreChannel& s = single[c < 2 ? c : 0];
            const double pairedStates[] = {
                p.lowState,      p.splitState,         p.smoothState,       p.satEnvelope,
                p.compEnvelope,  p.previousCurveInput, p.coreShelfState.x1, p.coreShelfState.y1,
                p.magnetisation, p.previousField,      p.levelEnvelope,     p.toneLowState,
                p.toneEnvelope,  p.outputState,        p.biasSin,           p.biasCos};
            const double singleStates[] = {
                s.lowState,      s.splitState,         s.smoothState,       s.satEnvelope,
                s.compEnvelope,  s.previousCurveInput, s.coreShelfState.x1, s.coreShelfState.y1,
                s.magnetisation, s.previousField,      s.levelEnvelope,     s.toneLowState,
                s.toneEnvelope,  s.outputState,        s.biasSin,           s.biasCos};
            for (std::size_t i = 0; i < std::size (pairedStates); ++i)
                EXPECT_EQ (pairedStates[i], singleStates[i]) << k.factor << " " << c << " " << i;
        }
    }
}

TEST (TapeCorePair, ChannelsOutOfStepGoOneByOne)
{
    TapeCoreChannel single[2];
    TapeCoreChannel paired[2];
    for (int c = 0; c < 2; ++c)
    {
        single[c].prepare (c, 8, 48000.0, characterModes::balanced, 3.0, 100.0, 15.0);
        paired[c].prepare (c, 8, 48000.0, characterModes::balanced, 3.0, 100.0, 15.0);
    }

    const std::vector<float> input = sine (0.5, 300.0, 2000);
    // All four channels run the same 2000 samples, then channel 1 of each is reset. The pair
    // therefore starts with its channels at different positions and states.
    run (single[0], input);
    run (single[1], input);
    run (paired[0], input);
    run (paired[1], input);
    single[1].reset();
    paired[1].reset();

    std::vector<float> outLeft (input.size()), outRight (input.size());
    const float* in[2] = {input.data(), input.data()};
    float* out[2] = {outLeft.data(), outRight.data()};
    // The same input feeds both channels, so any mixing of the two channels' states would show in
    // the output.
    TapeCoreChannel::processBlock (paired, 2, in, out, static_cast<int> (input.size()));

    EXPECT_EQ (outLeft, run (single[0], input));
    EXPECT_EQ (outRight, run (single[1], input));
}

TEST (TapeCorePair, MonoBlockIsTheSingleChannel)
{
    TapeCoreChannel single = prepared (16, 44100.0, 9.0);
    TapeCoreChannel block[1];
    // The same settings as the prepared helper, but at 44.1 kHz and factor 16.
    block[0].prepare (0, 16, 44100.0, characterModes::balanced, 9.0, 100.0, 15.0);

    // The sine is generated at 44.1 kHz to match the channel's rate.
    const std::vector<float> input = sine (0.7, 2500.0, 1500, 44100.0);
    std::vector<float> out (input.size());
    const float* in[1] = {input.data()};
    float* outs[1] = {out.data()};
    TapeCoreChannel::processBlock (block, 1, in, outs, static_cast<int> (input.size()));

    EXPECT_EQ (out, run (single, input));
}
} // namespace
} // namespace vantorel::machine
