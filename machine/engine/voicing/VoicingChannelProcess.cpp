/*
 * Runs the tape-core after-chain for one channel or for two side by side, in the order record
 * voicing, harmonics, presence shelf, head-bump equaliser, comb, band split, band saturation and
 * transient softener. Each call to process or processPair builds a VoicingRun, which copies the
 * channels' coefficients and signal states into lane values when it is constructed. It then runs
 * the chunk in pieces of up to 64 samples, stage by stage, through the three scratch buffers
 * stageA, stageB and stageC. At the end of the chunk it writes the states back and advances each
 * channel's historyClock. The comb keeps each channel's recent low-passed source in a 64-slot
 * ring, indexed by historyClock plus the sample's position in the chunk.
 */
#include "machine/engine/voicing/VoicingChannel.h"

#include "machine/engine/voicing/CombPairSums.h"
#include "machine/engine/common/DoubleLanes.h"
#include "machine/engine/common/InlineExpLog.h"
#include "machine/engine/common/LaneSection.h"
#include "machine/engine/common/WindowedSinc.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vantorel::machine
{

namespace
{
// An envelope becomes a 0..1 amount as clamp((env - threshold) / range, 0, 1). With 0.07 and 0.32,
// an envelope of 0.23 gives beta 0.5, and anything at or below 0.07 gives 0.
constexpr double bodyEnvThreshold = 0.07;
constexpr double bodyEnvRange = 0.32;
constexpr double bodyDampExponent = 1.18;
// Bounds the harmonic source before it is squared and cubed, so the cubic term never exceeds 1.6^3
// = 4.096 in magnitude however loud the band is.
constexpr double harmonicClamp = 1.6;
constexpr double bandEnvThreshold = 0.05;
constexpr double bandEnvRange = 0.34;
constexpr double bandSoftnessExponent = 1.25;
// Floor for the saturation's normaliser tanh(drive), so a zero drive divides by 1e-12 rather than
// by zero.
constexpr double minBandNorm = 1e-12;
constexpr double softGateFastToSlow = 1.4;
constexpr double softGateRange = 0.15;
// A comb tap set whose weight sum is no larger than this in magnitude is not divided by its sum.
// Such a channel reads its nearest stored sample instead, and it cannot take the paired comb path.
constexpr double minSincWeightSum = 1e-12;

// The chunk is run stage by stage over pieces of this many samples: within one stage the
// samples do not wait on each other's pow and tanh, which a sample-by-sample loop would.
constexpr int pieceSamples = 64;

// Rounds through float, so readComb returns the same precision that combPair gets from
// lanes::roundToFloat on the same quotient.
inline double toFloat (double x) noexcept
{
    return static_cast<double> (static_cast<float> (x));
}

// pow for an envelope (never negative) and a positive exponent: silence, where the envelope
// rests at 0, gives 0 at once.
inline double envelopePow (double base, double exponent) noexcept
{
    // Skips the log/exp path for a zero base, which is where an envelope rests in silence.
    if (base == 0.0 && exponent > 0.0)
        return 0.0;

    return inlineExpLog::pow (base, exponent);
}

// Paired form: lanes with a zero base and a positive exponent are given base 1 for pow, and their
// result is then masked to 0. The other lane gets ordinary pow.
inline DoublePair envelopePow (DoublePair base, DoublePair exponent) noexcept
{
    const __m128d zero = _mm_setzero_pd();
    const __m128d silent = _mm_and_pd (_mm_cmpeq_pd (base.v, zero), _mm_cmpgt_pd (exponent.v, zero));
    const DoublePair safeBase = _mm_or_pd (_mm_and_pd (silent, _mm_set1_pd (1.0)), _mm_andnot_pd (silent, base.v));
    return _mm_andnot_pd (silent, inlineExpLog::pow (safeBase, exponent).v);
}

// pow for a base clamped to [0, 1]: the ends, where the followers rest, give 0 and 1 at once.
inline double clampedPow (double base, double exponent) noexcept
{
    // Bases at or below 0 give 0 and bases at or above 1 give 1 without calling pow. Only the
    // interior goes through inlineExpLog::pow.
    if (base <= 0.0)
        return 0.0;

    if (base >= 1.0)
        return 1.0;

    return inlineExpLog::pow (base, exponent);
}

// a where mask is set, b elsewhere.
inline __m128d choose (__m128d mask, __m128d a, __m128d b) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b));
}

// Lanes outside (0, 1) hand pow a harmless 0.5 and then take 0 or 1. A lane for which no
// comparison holds (a NaN) gets its base back unchanged.
inline DoublePair clampedPow (DoublePair base, DoublePair exponent) noexcept
{
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd (1.0);
    const __m128d low = _mm_cmple_pd (base.v, zero);
    const __m128d high = _mm_cmpge_pd (base.v, one);
    const __m128d inside = _mm_and_pd (_mm_cmpgt_pd (base.v, zero), _mm_cmplt_pd (base.v, one));
    const DoublePair p = inlineExpLog::pow (choose (inside, base.v, _mm_set1_pd (0.5)), exponent);
    return choose (low, zero, choose (high, one, choose (inside, p.v, base.v)));
}

// m^1.25 for m clamped to [0, 1], as m times its fourth root: two square roots, each
// correctly rounded, instead of a logarithm and an exponential.
inline double clampedPowFiveQuarters (double m) noexcept
{
    // The two-square-root form is only right for exponent 1.25, so changing bandSoftnessExponent
    // stops the build. Example: m = 0.0625 has fourth root 0.5 and gives 0.03125.
    static_assert (bandSoftnessExponent == 1.25);

    if (m <= 0.0)
        return 0.0;

    if (m >= 1.0)
        return 1.0;

    return m * std::sqrt (std::sqrt (m));
}

inline DoublePair clampedPowFiveQuarters (DoublePair m) noexcept
{
    const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd (1.0);
    const __m128d low = _mm_cmple_pd (m.v, zero);
    const __m128d high = _mm_cmpge_pd (m.v, one);
    // Lanes with m <= 0 may take the square root of a negative number here, but the choose below
    // replaces them with 0.
    const __m128d p = _mm_mul_pd (m.v, _mm_sqrt_pd (_mm_sqrt_pd (m.v)));
    return choose (low, zero, choose (high, one, p));
}

// Scalar and paired overloads of the lane tests let the same template code compile for one lane or
// two.
inline bool anyDiffers (double a, double b) noexcept
{
    return a != b;
}

inline bool anyDiffers (DoublePair a, DoublePair b) noexcept
{
    return _mm_movemask_pd (_mm_cmpneq_pd (a.v, b.v)) != 0;
}

inline bool anyNonZero (double a) noexcept
{
    return a != 0.0;
}

inline bool anyNonZero (DoublePair a) noexcept
{
    return _mm_movemask_pd (_mm_cmpneq_pd (a.v, _mm_setzero_pd())) != 0;
}

// ifZero where x is zero, otherwise elsewhere.
inline double whereZero (double x, double ifZero, double otherwise) noexcept
{
    return x == 0.0 ? ifZero : otherwise;
}

inline DoublePair whereZero (DoublePair x, DoublePair ifZero, DoublePair otherwise) noexcept
{
    return choose (_mm_cmpeq_pd (x.v, _mm_setzero_pd()), ifZero.v, otherwise.v);
}

} // namespace

/** The voicing of one channel (numLanes 1) or of two side by side (numLanes 2). The signal
    states live in registers for the chunk and go back to the channels at its end. pow and tanh
    are the inline paired forms, which a single channel runs with both lanes alike, so a channel
    gives the same samples alone and in a pair. */
template <int numLanes>
class VoicingRun
{
public:
    using V = LaneDouble<numLanes>;

    // Coefficients and states are copied once, here, so changes made to the channels after
    // construction are not seen by this run.
    explicit VoicingRun (VoicingChannel* const* channels) noexcept
    {
        for (int l = 0; l < numLanes; ++l)
            ch[l] = channels[l];

        loadCoefficients();
        loadStates();
    }

    // Example: 150 samples run as pieces of 64, 64 and 22. States are stored once, after all the
    // pieces. historyClock is advanced only then, because the comb's sample numbers inside the
    // chunk are historyClock + pieceStart + i.
    void process (const float* const* input, float* const* output, int numSamples) noexcept
    {
        for (int offset = 0; offset < numSamples; offset += pieceSamples)
        {
            const int n = std::min (pieceSamples, numSamples - offset);
            const float* in[numLanes];
            float* out[numLanes];

            for (int l = 0; l < numLanes; ++l)
            {
                in[l] = input[l] + offset;
                out[l] = output[l] + offset;
            }

            // Every read of a piece's input happens in the first two loops of runPiece, before its
            // last loop writes the output. This is why output may be the same buffer as input.
            runPiece (in, out, n);
        }

        storeStates();

        for (int l = 0; l < numLanes; ++l)
            ch[l]->historyClock += static_cast<std::uint64_t> (numSamples);
    }

private:
    // Non-owning pointers to the channels being run. They are read on construction and written by
    // storeStates and by the comb's ring writes.
    VoicingChannel* ch[numLanes];

    // Interleaved by lane: sample i of lane l at [i * numLanes + l].
    using Piece = double[pieceSamples * numLanes];

    // The pair form reads lanes 0 and 1 of sample i from the two adjacent doubles at [2 i].
    static V load (const Piece& p, int i) noexcept
    {
        if constexpr (numLanes == 1)
            return p[i];
        else
            return _mm_loadu_pd (p + 2 * i);
    }

    static void store (Piece& p, int i, V v) noexcept
    {
        if constexpr (numLanes == 1)
            p[i] = v;
        else
            _mm_storeu_pd (p + 2 * i, v.v);
    }

    static V loadInput (const float* const* in, int i) noexcept
    {
        if constexpr (numLanes == 1)
            return static_cast<double> (in[0][i]);
        else
            return DoublePair::ofLanes (static_cast<double> (in[0][i]), static_cast<double> (in[1][i]));
    }

    static void storeOutput (float* const* out, int i, V v) noexcept
    {
        if constexpr (numLanes == 1)
            out[0][i] = static_cast<float> (v);
        else
        {
            out[0][i] = static_cast<float> (v.lane0());
            out[1][i] = static_cast<float> (v.lane1());
        }
    }

    // field may be a pointer to a double member or a callable returning double&; std::invoke
    // handles both.
    template <typename Field>
    V gather (Field field) const noexcept
    {
        if constexpr (numLanes == 1)
            return std::invoke (field, *ch[0]);
        else
            return DoublePair::ofLanes (std::invoke (field, *ch[0]), std::invoke (field, *ch[1]));
    }

    template <typename Field>
    void scatter (Field field, V value) const noexcept
    {
        if constexpr (numLanes == 1)
            std::invoke (field, *ch[0]) = value;
        else
        {
            std::invoke (field, *ch[0]) = value.lane0();
            std::invoke (field, *ch[1]) = value.lane1();
        }
    }

    // Builds a lane section from a channel's biquad coefficients and its x1, x2, y1, y2 memory.
    // The accessors are given as member pointers or as lambdas reaching into the head bump.
    template <typename Coeffs, typename State>
    LaneSection<V> gatherSection (Coeffs coeffs, State state) const noexcept
    {
        auto part = [&] (auto member)
        {
            return gather ([&] (VoicingChannel& v) -> double& { return std::invoke (coeffs, v).*member; });
        };
        auto memory = [&] (auto member)
        {
            return gather ([&] (VoicingChannel& v) -> double& { return std::invoke (state, v).*member; });
        };

        return {part (&BiquadCoeffs::b0),  part (&BiquadCoeffs::b1),  part (&BiquadCoeffs::b2),
                part (&BiquadCoeffs::a1),  part (&BiquadCoeffs::a2),  memory (&BiquadState::x1),
                memory (&BiquadState::x2), memory (&BiquadState::y1), memory (&BiquadState::y2)};
    }

    // Only the memory is written back: running a section changes its states, never its
    // coefficients.
    template <typename State>
    void scatterSection (State state, const LaneSection<V>& s) const noexcept
    {
        auto memory = [&] (auto member, V value)
        {
            scatter ([&] (VoicingChannel& v) -> double& { return std::invoke (state, v).*member; }, value);
        };

        memory (&BiquadState::x1, s.x1);
        memory (&BiquadState::x2, s.x2);
        memory (&BiquadState::y1, s.y1);
        memory (&BiquadState::y2, s.y2);
    }

    LaneSection<V> gatherHeadSection (BiquadCoeffs HeadBumpBlock::*coeffs,
                                      BiquadState HeadBumpBlock::*state) const noexcept
    {
        return gatherSection (
            [coeffs](VoicingChannel & v) -> auto& { return v.headBump.*coeffs; },
            [state](VoicingChannel & v) -> auto& { return v.headBump.*state; });
    }

    void scatterHeadSection (BiquadState HeadBumpBlock::*state, const LaneSection<V>& s) const noexcept
    {
        scatterSection (
            [state](VoicingChannel & v) -> auto& { return v.headBump.*state; }, s);
    }

    // Coefficients. The (1 - c) factors are the same values the per-sample expressions form.
    V inputLpCoeff, inputLpGain, hfDetectGain, hfEnvAttack, hfEnvAttackGain, hfEnvRelease, hfEnvReleaseGain;
    V bodyLpACoeff, bodyLpAGain, bodyLpBCoeff, bodyLpBGain;
    V bodyEnvAttack, bodyEnvAttackGain, bodyEnvRelease, bodyEnvReleaseGain;
    V harmLpCoeff, harmLpGain, absEnvCoeff, absEnvGain, meanSquareCoeff, meanSquareGain;
    V harmonicAmount, evenWeight, oddWeight, oddEnvBoost;
    V bandEnvAttack, bandEnvAttackGain, bandEnvRelease, bandEnvReleaseGain;
    V softDetectCoeff, softDetectGain, softFastCoeff, softFastGain, softSlowCoeff, softSlowGain;
    V softLpCoeff, softLpGain, softAmount;
    V hfDamp, hfDampExponent, bodyDamp;
    V bandDrive, bandMix, bandSoftness, bandBloom;
    bool presenceActive = false;

    // The comb's tap weights, interleaved by lane, when both lanes can read side by side (their
    // weight sums are not negligible, so neither needs the nearest-sample fallback).
    bool combSharesRun = false;
    alignas (16) double combWeights[windowedSinc::numTaps][numLanes];
    V combWeightSum, combGain;

    // States.
    V inputLp, hfEnv, bodyLpA, bodyLpB, bodyEnv;
    V harmLp1, harmLp2, harmAbsEnv, harmMeanSquare;
    LaneSection<V> presence, headHighPass, headBump, headDip1, headBump2, headDip2, headAllPass, combLp;
    LaneSection<V> bandLpLow, bandLpHigh;
    V bandEnv;
    V bandTanhDrive, bandTanhOfDrive; // the channels' cache of the drive's tanh
    V softDetectLp, softFastEnv, softSlowEnv, softLp;

    // The piece's intermediate signals.
    Piece stageA, stageB, stageC;

    // The 1 - c gains are formed once per chunk instead of once per sample. The band-envelope
    // coefficients live in the head bump, so they are gathered through lambdas, with their gains
    // formed by hand.
    void loadCoefficients() noexcept
    {
        using C = VoicingChannel;
        const V one = 1.0;
        auto withGain = [&] (double C::*member, V& coeff, V& gain)
        {
            coeff = gather (member);
            gain = one - coeff;
        };

        withGain (&C::inputLpCoeff, inputLpCoeff, inputLpGain);
        hfDetectGain = gather (&C::hfDetectGain);
        withGain (&C::hfEnvAttack, hfEnvAttack, hfEnvAttackGain);
        withGain (&C::hfEnvRelease, hfEnvRelease, hfEnvReleaseGain);
        withGain (&C::bodyLpACoeff, bodyLpACoeff, bodyLpAGain);
        withGain (&C::bodyLpBCoeff, bodyLpBCoeff, bodyLpBGain);
        withGain (&C::bodyEnvAttack, bodyEnvAttack, bodyEnvAttackGain);
        withGain (&C::bodyEnvRelease, bodyEnvRelease, bodyEnvReleaseGain);
        withGain (&C::harmLpCoeff, harmLpCoeff, harmLpGain);
        withGain (&C::absEnvCoeff, absEnvCoeff, absEnvGain);
        withGain (&C::meanSquareCoeff, meanSquareCoeff, meanSquareGain);
        harmonicAmount = gather (&C::harmonicAmount);
        evenWeight = gather (&C::evenWeight);
        oddWeight = gather (&C::oddWeight);
        oddEnvBoost = gather (&C::oddEnvBoost);

        bandEnvAttack = gather ([] (C& v) -> double& { return v.headBump.bandEnvAttack; });
        bandEnvAttackGain = one - bandEnvAttack;
        bandEnvRelease = gather ([] (C& v) -> double& { return v.headBump.bandEnvRelease; });
        bandEnvReleaseGain = one - bandEnvRelease;

        withGain (&C::softDetectCoeff, softDetectCoeff, softDetectGain);
        withGain (&C::softFastCoeff, softFastCoeff, softFastGain);
        withGain (&C::softSlowCoeff, softSlowCoeff, softSlowGain);
        withGain (&C::softLpCoeff, softLpCoeff, softLpGain);
        softAmount = gather (&C::softAmount);
        hfDamp = gather (&C::hfDamp);
        hfDampExponent = gather (&C::hfDampExponent);
        bodyDamp = gather (&C::bodyDamp);
        bandDrive = gather ([] (C& v) -> double& { return v.headBump.bandDrive; });
        bandMix = gather ([] (C& v) -> double& { return v.headBump.bandMix; });
        bandSoftness = gather ([] (C& v) -> double& { return v.headBump.bandSoftness; });
        bandBloom = gather ([] (C& v) -> double& { return v.headBump.bandBloom; });

        // The flag is taken from the first channel only. processPair pairs two channels only when
        // canProcessAsPair finds their flags equal.
        presenceActive = ch[0]->presenceActive;

        combGain = gather ([] (C& v) -> double& { return v.headBump.combGain; });
        combWeightSum = gather ([] (C& v) -> double& { return v.headBump.combTaps.weightSum; });
        // The paired comb is used only when every lane's weight sum is above minSincWeightSum.
        // Otherwise runComb goes lane by lane through readComb, which has the nearest-sample
        // fallback.
        combSharesRun = true;

        for (int l = 0; l < numLanes; ++l)
        {
            const auto& taps = ch[l]->headBump.combTaps;
            combSharesRun = combSharesRun && std::abs (taps.weightSum) > minSincWeightSum;

            // Transposes each channel's tap array into [tap][lane] order, so combPairSums can load
            // one tap for both lanes at once.
            for (int t = 0; t < windowedSinc::numTaps; ++t)
                combWeights[t][l] = taps.valueWeights[static_cast<std::size_t> (t)];
        }
    }

    void loadStates() noexcept
    {
        using C = VoicingChannel;
        inputLp = gather (&C::inputLp);
        hfEnv = gather (&C::hfEnv);
        bodyLpA = gather (&C::bodyLpA);
        bodyLpB = gather (&C::bodyLpB);
        bodyEnv = gather (&C::bodyEnv);
        harmLp1 = gather (&C::harmLp1);
        harmLp2 = gather (&C::harmLp2);
        harmAbsEnv = gather (&C::harmAbsEnv);
        harmMeanSquare = gather (&C::harmMeanSquare);

        presence = gatherSection (&C::presenceShelf, &C::presenceState);
        headHighPass = gatherHeadSection (&HeadBumpBlock::headHighPass, &HeadBumpBlock::headHighPassState);
        headBump = gatherHeadSection (&HeadBumpBlock::headBump, &HeadBumpBlock::headBumpState);
        headDip1 = gatherHeadSection (&HeadBumpBlock::headDip1, &HeadBumpBlock::headDip1State);
        headBump2 = gatherHeadSection (&HeadBumpBlock::headBump2, &HeadBumpBlock::headBump2State);
        headDip2 = gatherHeadSection (&HeadBumpBlock::headDip2, &HeadBumpBlock::headDip2State);
        headAllPass = gatherHeadSection (&HeadBumpBlock::headAllPass, &HeadBumpBlock::headAllPassState);
        combLp = gatherHeadSection (&HeadBumpBlock::combLp, &HeadBumpBlock::combLpState);
        bandLpLow = gatherHeadSection (&HeadBumpBlock::bandLpLow, &HeadBumpBlock::bandLpLowState);
        bandLpHigh = gatherHeadSection (&HeadBumpBlock::bandLpHigh, &HeadBumpBlock::bandLpHighState);
        bandEnv = gather ([] (C& v) -> double& { return v.headBump.bandEnv; });
        bandTanhDrive = gather (&C::bandTanhDrive);
        bandTanhOfDrive = gather (&C::bandTanhOfDrive);

        softDetectLp = gather (&C::softDetectLp);
        softFastEnv = gather (&C::softFastEnv);
        softSlowEnv = gather (&C::softSlowEnv);
        softLp = gather (&C::softLp);
    }

    // Writes back only states. Coefficients and the comb weights are left in the channels as they
    // were.
    void storeStates() noexcept
    {
        using C = VoicingChannel;
        scatter (&C::inputLp, inputLp);
        scatter (&C::hfEnv, hfEnv);
        scatter (&C::bodyLpA, bodyLpA);
        scatter (&C::bodyLpB, bodyLpB);
        scatter (&C::bodyEnv, bodyEnv);
        scatter (&C::harmLp1, harmLp1);
        scatter (&C::harmLp2, harmLp2);
        scatter (&C::harmAbsEnv, harmAbsEnv);
        scatter (&C::harmMeanSquare, harmMeanSquare);

        // The presence section runs only while active, so its state is unchanged otherwise and is
        // not written.
        if (presenceActive)
            scatterSection (&C::presenceState, presence);

        scatterHeadSection (&HeadBumpBlock::headHighPassState, headHighPass);
        scatterHeadSection (&HeadBumpBlock::headBumpState, headBump);
        scatterHeadSection (&HeadBumpBlock::headDip1State, headDip1);
        scatterHeadSection (&HeadBumpBlock::headBump2State, headBump2);
        scatterHeadSection (&HeadBumpBlock::headDip2State, headDip2);
        scatterHeadSection (&HeadBumpBlock::headAllPassState, headAllPass);
        scatterHeadSection (&HeadBumpBlock::combLpState, combLp);
        scatterHeadSection (&HeadBumpBlock::bandLpLowState, bandLpLow);
        scatterHeadSection (&HeadBumpBlock::bandLpHighState, bandLpHigh);
        scatter ([] (C& v) -> double& { return v.headBump.bandEnv; }, bandEnv);
        scatter (&C::bandTanhDrive, bandTanhDrive);
        scatter (&C::bandTanhOfDrive, bandTanhOfDrive);

        scatter (&C::softDetectLp, softDetectLp);
        scatter (&C::softFastEnv, softFastEnv);
        scatter (&C::softSlowEnv, softSlowEnv);
        scatter (&C::softLp, softLp);
    }

    // env <- (1 - k) v + k env, with the attack coefficient while v exceeds the envelope.
    static void follow (V& env, V v, V attack, V attackGain, V release, V releaseGain) noexcept
    {
        const V k = lanes::selectGreater (v, env, attack, release);
        const V gain = lanes::selectGreater (v, env, attackGain, releaseGain);
        env = gain * v + k * env;
    }

    // Each stage reads the previous stage's buffers and overwrites the ones it no longer needs.
    // stageC holds y1 through the body stage, and stageA holds y5, then y6, then y7.
    void runPiece (const float* const* in, float* const* out, int n) noexcept
    {
        // Record voicing, high part: the followers (A = inputLp, B = hfEnv), then the treble
        // damped by its envelope (C = y1).
        // The recurrences' states run in locals throughout: the stores to the piece could
        // otherwise be taken to change them, and each sample would wait on memory.
        const V one = 1.0;
        V inLp = inputLp, hf = hfEnv;

        for (int i = 0; i < n; ++i)
        {
            const V x = loadInput (in, i);
            inLp = inputLpGain * x + inputLpCoeff * inLp;
            // The detector takes the larger of the input's distance from its low-pass, scaled by
            // hfDetectGain, and the input's magnitude.
            const V d = lanes::max (lanes::abs (x - inLp) * hfDetectGain, lanes::abs (x));
            follow (hf, d, hfEnvAttack, hfEnvAttackGain, hfEnvRelease, hfEnvReleaseGain);
            store (stageA, i, inLp);
            store (stageB, i, hf);
        }

        inputLp = inLp;
        hfEnv = hf;

        // Divides only the part above the low-pass. When the envelope is 0 the divisor is 1 and y1
        // is x again. hfDamp 1 with an envelope power of 1 halves the treble.
        for (int i = 0; i < n; ++i)
        {
            const V x = loadInput (in, i);
            const V lp = load (stageA, i);
            store (stageC, i,
                   lanes::roundToFloat (lp + (x - lp) / (one + hfDamp * envelopePow (load (stageB, i), hfDampExponent))));
        }

        // Record voicing, body: the followers (A = bodyLpA, B = bodyEnv), then the damping
        // (C = y2).
        V lpA = bodyLpA, lpB = bodyLpB, env = bodyEnv;

        for (int i = 0; i < n; ++i)
        {
            const V y1 = load (stageC, i);
            lpA = bodyLpAGain * y1 + bodyLpACoeff * lpA;
            lpB = bodyLpBGain * y1 + bodyLpBCoeff * lpB;
            follow (env, lanes::abs (lpB), bodyEnvAttack, bodyEnvAttackGain, bodyEnvRelease, bodyEnvReleaseGain);
            store (stageA, i, lpA);
            store (stageB, i, env);
        }

        bodyLpA = lpA;
        bodyLpB = lpB;
        bodyEnv = env;

        const V envThreshold = bodyEnvThreshold, envRange = bodyEnvRange, dampExponent = bodyDampExponent,
                zero = 0.0;

        // Example: a body envelope of 0.23 gives beta 0.5, so the content above bodyLpA is divided
        // by 1 + bodyDamp * 0.5^1.18.
        for (int i = 0; i < n; ++i)
        {
            const V y1 = load (stageC, i);
            const V lp = load (stageA, i);
            const V beta = lanes::clamp ((load (stageB, i) - envThreshold) / envRange, zero, one);
            store (stageC, i,
                   lanes::roundToFloat (lp + (y1 - lp) / (one + bodyDamp * clampedPow (beta, dampExponent))));
        }

        // Harmonics from the band below the harmonic cut, the presence shelf and the head-bump
        // equaliser (A = y5), and the comb's low-passed source (B = h).
        const V clampLow = -harmonicClamp, clampHigh = harmonicClamp;

        V lp1 = harmLp1, lp2 = harmLp2, absEnv = harmAbsEnv, meanSquare = harmMeanSquare;
        auto pres = presence, highPass = headHighPass, bump = headBump, dip1 = headDip1, bump2 = headBump2,
             dip2 = headDip2, allPass = headAllPass, combSource = combLp;

        // The harmonic source s is the output of two cascaded one-pole low-passes of y2. Its
        // absolute-value envelope and its mean square run on the unclamped s, while the even and
        // odd terms use the clamped copy.
        for (int i = 0; i < n; ++i)
        {
            const V y2 = load (stageC, i);
            lp1 = harmLpGain * y2 + harmLpCoeff * lp1;
            lp2 = harmLpGain * lp1 + harmLpCoeff * lp2;
            const V s = lp2;
            absEnv = absEnvGain * lanes::abs (s) + absEnvCoeff * absEnv;
            meanSquare = meanSquareGain * (s * s) + meanSquareCoeff * meanSquare;
            const V sc = lanes::clamp (s, clampLow, clampHigh);
            const V sc2 = sc * sc;
            const V sc3 = sc2 * sc;
            // The even term is sc^2 less the running mean of s^2. The odd weight grows with absEnv
            // capped at 1: oddEnvBoost 0.5 and absEnv 2 multiply oddWeight * sc^3 by 1.5.
            const V y3 = lanes::roundToFloat (
                y2 + harmonicAmount * ((sc2 - meanSquare) * evenWeight +
                                       (one + oddEnvBoost * lanes::min (absEnv, one)) * oddWeight * sc3));

            // When presence is off, y4 is y3 as it stands and the presence section is not run.
            const V y4 = presenceActive ? lanes::roundToFloat (pres.run (y3)) : y3;

            // The six head-bump sections run in series on every sample, whatever their
            // coefficients.
            V y5 = highPass.run (y4);
            y5 = bump.run (y5);
            y5 = dip1.run (y5);
            y5 = bump2.run (y5);
            y5 = dip2.run (y5);
            y5 = allPass.run (y5);
            store (stageA, i, y5);
            // The comb source is rounded to float because the history ring stores floats, and both
            // comb paths subtract exactly this value.
            store (stageB, i, lanes::roundToFloat (combSource.run (y5)));
        }

        harmLp1 = lp1;
        harmLp2 = lp2;
        harmAbsEnv = absEnv;
        harmMeanSquare = meanSquare;
        presence = pres;
        headHighPass = highPass;
        headBump = bump;
        headDip1 = dip1;
        headBump2 = bump2;
        headDip2 = dip2;
        headAllPass = allPass;
        combLp = combSource;

        // Comb of the head contour on the low band (A = y6).
        runComb (n);

        // Band split and its envelope (B = band, C = bandEnv).
        const V lowBandWeight = 0.2;

        auto low = bandLpLow, high = bandLpHigh;
        V bandFollower = bandEnv;

        // The band is the difference of the two low-passes. Its follower tracks the larger of
        // |band| and 0.2 times the part of y6 above the higher low-pass.
        for (int i = 0; i < n; ++i)
        {
            const V y6 = load (stageA, i);
            const V lo = low.run (y6);
            const V hi = high.run (y6);
            const V band = hi - lo;
            follow (bandFollower, lanes::max (lowBandWeight * lanes::abs (y6 - hi), lanes::abs (band)),
                    bandEnvAttack, bandEnvAttackGain, bandEnvRelease, bandEnvReleaseGain);
            store (stageB, i, band);
            store (stageC, i, bandFollower);
        }

        bandLpLow = low;
        bandLpHigh = high;
        bandEnv = bandFollower;

        // Band saturation of the bump region (A = y7).
        saturateBand (n);

        // Transient softener: low-passes where a fast envelope jumps above the slow one.
        const V gateFastToSlow = softGateFastToSlow, gateRange = softGateRange;

        V detectLp = softDetectLp, fastEnv = softFastEnv, slowEnv = softSlowEnv, lp = softLp;

        // Example: fastEnv 0.3 and slowEnv 0.15 give a gate of (0.3 - 0.21) / 0.15 = 0.6, so the
        // output moves 0.6 * softAmount of the way toward the low-pass. The gate is 0 while
        // fastEnv stays at or below 1.4 times slowEnv.
        for (int i = 0; i < n; ++i)
        {
            const V y7 = load (stageA, i);
            detectLp = softDetectGain * y7 + softDetectCoeff * detectLp;
            const V e = lanes::abs (y7 - detectLp);
            fastEnv = softFastCoeff * fastEnv + softFastGain * e;
            slowEnv = softSlowCoeff * slowEnv + softSlowGain * e;
            const V gate = lanes::clamp ((fastEnv - gateFastToSlow * slowEnv) / gateRange, zero, one);
            lp = softLpGain * y7 + softLpCoeff * lp;
            storeOutput (out, i, y7 + gate * softAmount * (lp - y7));
        }

        softDetectLp = detectLp;
        softFastEnv = fastEnv;
        softSlowEnv = slowEnv;
        softLp = lp;

        // Advanced after each piece, so the comb's sample numbers and ring slots continue across
        // pieces.
        pieceStart += n;
    }

    void runComb (int n) noexcept
    {
        if constexpr (numLanes == 2)
        {
            if (combSharesRun)
            {
                combPair (n);
                return;
            }
        }

        // Per lane, the source h is written into its ring slot before readComb reads it, so the
        // newest tap can reach the current sample. Example: sample number 130 goes to slot 130 &
        // 63 = 2.
        for (int l = 0; l < numLanes; ++l)
        {
            auto& v = *ch[l];
            const double gain = v.headBump.combGain;

            for (int i = 0; i < n; ++i)
            {
                const int k = i * numLanes + l;
                const double h = stageB[k];
                const std::uint64_t sampleNumber =
                    v.historyClock + static_cast<std::uint64_t> (i + pieceStart);
                v.history[static_cast<std::size_t> (sampleNumber) & (VoicingChannel::historySize - 1)] =
                    static_cast<float> (h);
                const double delayed = v.readComb (sampleNumber);
                stageA[k] = stageA[k] + gain * (delayed - h);
            }
        }
    }

    /** The comb of both lanes side by side: the same sums, in the same order, as readComb. */
    void combPair (int n) noexcept
    {
        constexpr auto ringMask = static_cast<std::uint64_t> (VoicingChannel::historySize - 1);
        std::uint64_t writeStart[numLanes], first[numLanes];
        float* history[numLanes];

        for (int l = 0; l < numLanes; ++l)
        {
            writeStart[l] = ch[l]->historyClock + static_cast<std::uint64_t> (pieceStart);
            // A negative firstOffset is carried through int64 into uint64, so the sum wraps to a
            // position before writeStart. The ring mask then picks the right slot.
            first[l] = writeStart[l] +
                       static_cast<std::uint64_t> (static_cast<std::int64_t> (ch[l]->headBump.combTaps.firstOffset));
            history[l] = ch[l]->history.data();
        }

        Piece sums;
        // combPairSums is given the sources, both rings, the start positions and the interleaved
        // tap weights, and it leaves each sample's weighted sum in sums.
        combPairSums (stageB, history, writeStart, first, ringMask, combWeights, n, sums);

        for (int i = 0; i < n; ++i)
        {
            // Dividing by the weight sum and rounding to float matches readComb's toFloat(value /
            // weightSum) lane for lane.
            const V delayed = lanes::roundToFloat (load (sums, i) / combWeightSum);
            store (stageA, i, load (stageA, i) + combGain * (delayed - load (stageB, i)));
        }
    }

    void saturateBand (int n) noexcept
    {
        const V envThreshold = bandEnvThreshold, envRange = bandEnvRange, zero = 0.0, one = 1.0;
        const V biasPerM = 0.055, drivePerM = 0.85, minNorm = minBandNorm, biasedShare = 0.22,
                shapedShare = 0.78, four = 4.0;

        for (int i = 0; i < n; ++i)
        {
            const V y6 = load (stageA, i);
            const V band = load (stageB, i);
            // Example: a band envelope of 0.22 gives m = 0.5, so bias = 0.0275 and the drive f =
            // 1.425 * bandDrive.
            const V m = lanes::clamp ((load (stageC, i) - envThreshold) / envRange, zero, one);
            const V bias = biasPerM * m;
            const V f = (one + drivePerM * m) * bandDrive;

            // While the envelope rests below its threshold (m = 0) the drive is constant and the
            // bias vanishes: one tanh instead of four, with the same values.
            if (anyDiffers (f, bandTanhDrive))
            {
                bandTanhDrive = f;
                bandTanhOfDrive = inlineExpLog::tanh (f);
            }

            // Dividing by tanh of the drive scales the shaped curve so that band 1 maps to 1.
            const V norm = lanes::max (bandTanhOfDrive, minNorm);
            const V shaped = inlineExpLog::tanh (f * band);
            V biased = shaped, biasOffset = zero;

            // The extra tanh calls run only when some lane has a bias. whereZero keeps zero-bias
            // lanes at shaped with a zero offset, which is what a single lane gets when it skips
            // this branch.
            if (anyNonZero (bias))
            {
                biased = whereZero (bias, shaped, inlineExpLog::tanh (f * (band + bias)));
                biasOffset = whereZero (bias, zero, inlineExpLog::tanh (f * bias));
            }

            // Subtracting tanh(f * bias) makes a zero band give zero. The 0.22/0.78 mix is then
            // softened by 1 + bandSoftness * m^1.25.
            const V sat = (biasedShare * (biased - biasOffset) / norm + shapedShare * shaped / norm) /
                          (one + bandSoftness * clampedPowFiveQuarters (m));
            // The bloom term 4m(1 - m) is 0 at m = 0 and m = 1 and peaks at 1 when m = 0.5. It
            // adds bandBloom times the band around the middle of the envelope range.
            store (stageA, i,
                   lanes::roundToFloat (y6 + bandMix * (sat - band) +
                                        bandBloom * band * lanes::max (four * m * (one - m), zero)));
        }
    }

    int pieceStart = 0; // samples of the chunk already run
};

// Weights numTaps ring slots starting at k + firstOffset and divides the sum by weightSum. When
// that sum is negligible it returns the single sample at k + nearestOffset instead.
double VoicingChannel::readComb (std::uint64_t k) const noexcept
{
    // Slots of sample numbers before the last reset are still zero (the reset clears the ring
    // and reads reach back no further than 60 samples), and taps after the newest sample carry
    // no value weight, so the ring is read without range tests.
    const auto& taps = headBump.combTaps;
    const std::uint64_t first = k + static_cast<std::uint64_t> (static_cast<std::int64_t> (taps.firstOffset));
    double value = 0.0;

    for (int t = 0; t < windowedSinc::numTaps; ++t)
        value +=
            taps.valueWeights[static_cast<std::size_t> (t)] *
            static_cast<double> (history[static_cast<std::size_t> (first + static_cast<std::uint64_t> (t)) &
                                         (historySize - 1)]);

    if (std::abs (taps.weightSum) > minSincWeightSum)
        return toFloat (value / taps.weightSum);

    const auto newest = static_cast<std::int64_t> (k);
    // The nearest index is clamped to [0, k]. Example: k 5 and nearestOffset -8 read sample 0, and
    // a positive offset can reach no later than the newest sample.
    const auto nearest = std::clamp (newest + taps.nearestOffset, std::int64_t{0}, newest);
    return static_cast<double> (history[static_cast<std::size_t> (nearest) & (historySize - 1)]);
}

// A single lane runs through the same template as a pair, so a channel gives the same samples
// either way.
void VoicingChannel::process (const float* input, float* output, int numSamples) noexcept
{
    VoicingChannel* const channels[] = {this};
    VoicingRun<1> (channels).process (&input, &output, numSamples);
}

// Only the presence flag must match. Comb taps that differ are handled inside the run by its
// per-lane fallback.
bool VoicingChannel::canProcessAsPair (const VoicingChannel& a, const VoicingChannel& b) noexcept
{
    return a.presenceActive == b.presenceActive;
}

void VoicingChannel::processPair (VoicingChannel& first,
                                  VoicingChannel& second,
                                  const float* const* input,
                                  float* const* output,
                                  int numSamples) noexcept
{
    // With differing presence flags, each channel is run alone over its own input and output.
    if (!canProcessAsPair (first, second))
    {
        first.process (input[0], output[0], numSamples);
        second.process (input[1], output[1], numSamples);
        return;
    }

    VoicingChannel* const channels[] = {&first, &second};
    VoicingRun<2> (channels).process (input, output, numSamples);
}

} // namespace vantorel::machine
