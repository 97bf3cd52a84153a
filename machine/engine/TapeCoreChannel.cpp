/*
 * Models one tape channel at an oversampled rate: each host sample is up-sampled by F through a
 * polyphase sinc, passed through a record saturator, then a hysteresis magnetisation stage driven
 * by a bias tone and slow drift noise, followed by treble loss, level compression and output
 * smoothing, and decimated back by one or two FIR stages. prepare picks the factor class, bias
 * tone, filter designs and buffer sizes; setToneParameters recomputes the coefficient groups;
 * reset clears the running state. processSample reads a 16-sample window of the input ring around
 * position, and guardState restarts the model on a non-finite state and flushes tiny ones.
 */
#include "TapeCoreChannel.h"

#include "FirDecimator.h"
#include "KaiserDesign.h"
#include "PowerTables.h"
#include "TapeCoreVariation.h"
#include "shared/dsp/Langevin.h"
#include "shared/dsp/SaturationTable.h"
#include "shared/dsp/ValueNoise.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace vantorel::machine
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double biasTwoPi = 6.28318530717959;

// Preparation
constexpr double biasTargetHz = 100000.0;
// The bias divisor is the number of oversampled steps per bias cycle, so the tone gets at least 6
// steps at 4x and 8 above.
constexpr int minBiasDivisor4x = 6;
constexpr int minBiasDivisorAbove4x = 8;
// Last-stage cutoff is half the host rate less 1800 Hz, held within 8 to 21.5 kHz: 44100 Hz gives
// 20250 Hz, 48000 Hz gives 22200 clamped to 21500.
constexpr double lastStageMarginHz = 1800.0;
constexpr double lastStageMinCutoffHz = 8000.0;
constexpr double lastStageMaxCutoffHz = 21500.0;
// Taps per decimation step: a stage decimating by D gets 20 D + 1 or 64 D + 1 taps.
constexpr int firstStageTapsPerStep = 20;
constexpr int lastStageTapsPerStep = 64;
constexpr double firstStageCutoffShare = 0.4;
constexpr double upsamplerHalfWidth = 8.0;
// Output smoothing corner is 45% of the oversampled rate but at most 24 kHz: at 4x 48 kHz (192000)
// it is 24000 Hz, giving a coefficient of exp(-pi/4), about 0.456.
constexpr double outputSmoothMaxHz = 24000.0;
constexpr double outputSmoothNyquistShare = 0.45;

// Record saturator
constexpr double maxSaturatorLevel = 2.0;
// The compression amount m rises from 0 at envelope 0.08 to full depth at 0.53 and is capped at
// 0.8.
constexpr double compressionThreshold = 0.08;
constexpr double compressionRange = 0.45;
constexpr double maxCompression = 0.8;
constexpr double minOperatingPoint = 0.2;
constexpr double minCurveSlope = 1e-9;
constexpr double flatCurveInverseSlope = 999999999.9999999;
constexpr double nearEqualCurveInputs = 1e-5;
constexpr double kneeStart = -0.030000000000000027;
constexpr double kneeCentre = 0.72;
constexpr double kneeSharpness = 16.0;
// Beyond this exp() overflows; softplus(t) there is t to double precision.
constexpr double softplusLinearAbove = 700.0;

// Magnetisation stage
constexpr double toneLevelCeiling = 2.0;
constexpr double levelCeiling = 2.5;
constexpr double modulationLevelScale = 1.85;
constexpr double minFieldChange = 1e-14;
constexpr double hysteresisDivisorGuard = 1e-12;
constexpr double baseStepSize = 0.12;
constexpr double biasRatioGuard = 1e-12;
constexpr double minBiasDominance = 1e-9;
constexpr double minPhasorLength = 1e-18;
constexpr double toneThreshold = 0.045;
constexpr double toneRange = 0.3;
constexpr double levelCompThreshold = 0.075;
constexpr double levelCompRange = 0.58;

// Drift noises: rates in cycles per second, seeds mixed per noise.
constexpr double gainNoiseRateA = 0.012;
constexpr double gainNoiseRateB = 0.055;
constexpr double biasNoiseRateC = 0.009;
constexpr double biasNoiseRateD = 0.041;
// XOR with three distinct salts turns the one per-channel seed into four separate noise streams.
constexpr std::uint32_t noiseSaltB = 0x68bc21ebu;
constexpr std::uint32_t noiseSaltC = 0xb5297a4du;
constexpr std::uint32_t noiseSaltD = 0x1b56c4e9u;
constexpr double secondaryNoiseWeight = 0.35;

// States below this are flushed to zero once per sample: a decaying one-pole otherwise ends up
// stuck on a denormal forever, which stalls processors running without flush-to-zero. The
// product of two flushed-size values is still a normal double.
constexpr double stateFlushThreshold = 1e-150;

// One-pole follower: the attack coefficient while v rises above the state, the release coefficient
// otherwise; a coefficient near 1 moves slowly. Example: state 0, v 1, attack 0.9 gives 0.1.
double follow (double state, double v, double attack, double release) noexcept
{
    const double c = v > state ? attack : release;
    return (1.0 - c) * v + c * state;
}

/** log(1 + e^t) without overflow: the plain formula wherever exp(t) is finite. */
double softplus (double t) noexcept
{
    // Uses log(1 + e^t) = t + log(1 + e^-t), where exp(-t) only underflows.
    if (t > softplusLinearAbove)
        return t + std::log1p (std::exp (-t));
    return std::log (1.0 + std::exp (t));
}

/** Input samples that are not finite (or denormal) read as silence. */
float cleanInput (float v) noexcept
{
    // NaN fails both comparisons and denormals fall below FLT_MIN, so both become 0.
    const float a = std::abs (v);
    return (a >= FLT_MIN && a <= FLT_MAX) ? v : 0.0f;
}

void flushTiny (double& v) noexcept
{
    if (std::abs (v) < stateFlushThreshold)
        v = 0.0;
}

// Rounds the requested factor down to a class: 5 gives 4, 12 gives 8, 16 or more gives 16, and
// anything below 8 gives 4.
int factorClassOf (int rawFactor) noexcept
{
    if (rawFactor > 15)
        return 16;
    if (rawFactor >= 8)
        return 8;
    return 4;
}

std::vector<float> toFloats (const std::vector<double>& v)
{
    return std::vector<float> (v.begin(), v.end());
}
} // namespace

//==============================================================================
void TapeCoreChannel::prepare (int channelIndex,
                               int rawOversamplingFactor,
                               double hostSampleRate,
                               CharacterMode mode,
                               double newDrive,
                               double newCharacterValue,
                               double newSpeedIps)
{
    // The process-wide tables are built here, off the audio thread.
    (void)dsp::saturationTable();
    (void)dsp::langevinTable();
    (void)powTable115();
    (void)powTable130();
    (void)powTable142();

    // Example: a requested factor of 4 at 48000 Hz gives F 4 and L 192000.
    const int F = factorClassOf (rawOversamplingFactor);
    const double L = F * hostSampleRate;

    sampleRate = hostSampleRate;
    oversamplingFactor = F;
    tapsPerPhase = tapsPerPhaseCount;
    oversampledRate = L;

    // Offsets and noise seed for this channel index, copied into the channel's fields.
    const ChannelVariation variation = channelVariationFor (channelIndex);
    noiseSeed = variation.noiseSeed;
    gainOffsetDb = variation.gainOffsetDb;
    gainWanderDb = variation.gainWanderDb;
    biasOffset = variation.biasOffset;
    biasWander = variation.biasWander;
    biasStartPhase = variation.biasStartPhase;

    stageInputs = StageInputs{};
    stageInputs.mode = mode;
    stageInputs.drive = newDrive;
    stageInputs.characterValue = newCharacterValue;
    stageInputs.speedIps = newSpeedIps;

    // Bias tone: an integer fraction of the oversampled rate near 100 kHz.
    int divisor = static_cast<int> (std::round (L / biasTargetHz));
    // Example: L 192000 gives round(1.92) = 2, raised to 6 at 4x, so the bias sits at 32 kHz; at
    // 16x 48 kHz, L 768000 gives 8 and a 96 kHz tone.
    divisor = std::max (divisor, F > 4 ? minBiasDivisorAbove4x : minBiasDivisor4x);
    biasFrequency = L / divisor;
    // The phase step is 2 pi / divisor; its sine and cosine let processSample rotate the bias
    // phasor without a sin call per step.
    const double biasStep = biasFrequency * biasTwoPi / oversampledRate;
    biasStepSin = std::sin (biasStep);
    biasStepCos = std::cos (biasStep);

    // Decimation layout: one stage at 4x, two at 8x and 16x.
    twoStageDecimation = (F == 8 || F == 16);
    // At 16x the stages decimate by 8 then 2, at 8x by 4 then 2, and at 4x a single stage by 4,
    // decimationStep1 then being 1.
    decimationStep1 = F == 4 ? 1 : F / 2;
    decimationStep2 = F == 4 ? 4 : 2;

    const double lastCutoffHz =
        std::clamp (0.5 * sampleRate - lastStageMarginHz, lastStageMinCutoffHz, lastStageMaxCutoffHz);
    decimatorTaps1.clear();
    // Example at 16x 48 kHz: 161 taps at 768000 Hz with a cutoff of min(0.4 x 96000, 96000) =
    // 38400 Hz.
    if (twoStageDecimation)
        decimatorTaps1 = toFloats (designKaiserLowpass (
            firstStageTapsPerStep * decimationStep1 + 1,
            std::min (firstStageCutoffShare * L / decimationStep1, 2.0 * sampleRate), L));
    // The last stage runs at L / decimationStep1: 257 taps at L for 4x, 129 taps at 96000 Hz for
    // 16x 48 kHz.
    decimatorTaps2 = toFloats (
        designKaiserLowpass (lastStageTapsPerStep * decimationStep2 + 1, lastCutoffHz, L / decimationStep1));

    // Up-sampler: F phases of a 16-tap Hann-windowed sinc, each normalised to unit DC gain.
    phaseTable.assign (static_cast<std::size_t> (F), {});
    for (int i = 0; i < F; ++i)
    {
        std::array<double, tapsPerPhaseCount> taps{};
        double sum = 0.0;
        for (int j = 0; j < tapsPerPhaseCount; ++j)
        {
            // x is the distance from input n = position - 7 + j to the point position + i/F, so
            // phase i interpolates i/F of a sample past position.
            const double x = static_cast<double> (i) / F - (j - 8 + 1);
            double tap = 0.0;
            if (std::abs (x) < upsamplerHalfWidth)
            {
                const double w = 0.5 * std::cos (pi * x / upsamplerHalfWidth) + 0.5;
                // At x = 0 the sinc is 1, so the tap is the window value alone and the 0/0 is
                // never computed.
                tap = std::abs (x) < 1e-12 ? w : w * std::sin (pi * x) / (pi * x);
            }
            taps[static_cast<std::size_t> (j)] = tap;
            sum += tap;
        }

        auto& phase = phaseTable[static_cast<std::size_t> (i)];
        for (std::size_t j = 0; j < taps.size(); ++j)
            phase[j] = static_cast<float> (std::abs (sum) > 1e-12 ? taps[j] / sum : taps[j]);
    }

    // One-pole coefficient for the smoothing corner at the oversampled rate.
    outputSmoothCoeff = std::exp (-2.0 * pi * std::min (outputSmoothNyquistShare * L, outputSmoothMaxHz) / L);

    // Buffers.
    const auto size = [] (std::size_t n) { return std::vector<float> (n, 0.0f); };
    const std::size_t fCount = static_cast<std::size_t> (F);
    decimatorHistory1 = twoStageDecimation ? size (decimatorTaps1.size() - 1) : std::vector<float>{};
    decimatorHistory2 = size (decimatorTaps2.size() - 1);
    upsampled = size (fCount);
    oversampledOut = size (fCount);
    stage1Out = twoStageDecimation ? size (fCount / static_cast<std::size_t> (decimationStep1))
                                   : std::vector<float>{};
    decimatedOut = size (fCount / static_cast<std::size_t> (decimationStep2) + 4);
    // Each scratch holds the stage's history followed by one call's input for that stage.
    scratch1 = twoStageDecimation ? size (decimatorHistory1.size() + fCount) : std::vector<float>{};
    scratch2 = size (decimatorHistory2.size() +
                     (twoStageDecimation ? fCount / static_cast<std::size_t> (decimationStep1) : fCount));

    // Coefficients are computed before reset, so the channel is complete and silent once prepare
    // returns.
    setToneParameters (mode, newDrive, newCharacterValue, newSpeedIps);
    reset();
}

void TapeCoreChannel::setToneParameters (CharacterMode mode,
                                         double newDrive,
                                         double newCharacterValue,
                                         double newSpeedIps) noexcept
{
    stageInputs.mode = mode;
    stageInputs.drive = newDrive;
    stageInputs.characterValue = newCharacterValue;
    stageInputs.speedIps = newSpeedIps;
    drive = newDrive;
    characterValue = newCharacterValue;
    speedIps = newSpeedIps;

    // The speed profile is computed first because the character and tone coefficients take it as
    // input.
    speedProfile = speedProfileFor (speedIps);
    stageGains = computeStageGains (stageInputs);
    biasAmplitude = stageGains.biasLevel;
    inputGain = stageGains.inputGain;

    saturatorCoeffs = computeSaturatorCoefficients (oversamplingFactor, oversampledRate, drive);
    characterCoeffs = computeCharacterCoefficients (speedProfile, oversampledRate, drive, characterValue);
    toneCoeffs = computeToneCoefficients (speedProfile, oversampledRate, drive, characterValue, speedIps);

    // A zero shelf gain switches the shelf off without a design, and processSample then skips it.
    if (stageGains.coreShelfDb == 0.0)
        coreShelf.active = false;
    else
        coreShelf = dsp::designHighShelf (stageInputs.shelfFreq, stageGains.coreShelfDb, oversampledRate);
}

void TapeCoreChannel::reset() noexcept
{
    inputRing.fill (0.0f);
    // Starting writeCount at lookAheadSamples makes the first lookAheadSamples ring positions
    // count as written silence.
    writeCount = lookAheadSamples;
    readCount = 0;

    magnetisation = 0.0;
    previousField = 0.0;
    levelEnvelope = 0.0;
    toneLowState = 0.0;
    toneEnvelope = 0.0;
    splitState = 0.0;
    satEnvelope = 0.0;
    smoothState = 0.0;
    outputState = 0.0;
    lowState = 0.0;
    compEnvelope = 0.0;
    previousCurveInput = 0.0;
    coreShelfState = {};

    std::fill (decimatorHistory1.begin(), decimatorHistory1.end(), 0.0f);
    std::fill (decimatorHistory2.begin(), decimatorHistory2.end(), 0.0f);

    // The phasor restarts at this channel's fixed start phase, so each reset gives the same bias
    // waveform.
    biasSin = std::sin (biasStartPhase);
    biasCos = std::cos (biasStartPhase);
}

// Each FIR's group delay of (taps - 1) / 2 samples is converted to host samples, dividing by F for
// the first stage and by decimationStep2 for the last. Example 4x: 257 taps give 32, plus
// lookAheadSamples.
int TapeCoreChannel::getLatencySamples() const noexcept
{
    double a = 0.0;
    if (twoStageDecimation && !decimatorTaps1.empty() && decimationStep1 >= 1)
        a = static_cast<double> (decimatorTaps1.size() - 1) * 0.5 / oversamplingFactor;

    double b = 0.0;
    if (!decimatorTaps2.empty() && decimationStep2 >= 1)
        b = static_cast<double> (decimatorTaps2.size() - 1) * 0.5 / decimationStep2;

    return static_cast<int> (std::lround (a + b)) + lookAheadSamples;
}

//==============================================================================
float TapeCoreChannel::processSample (std::uint64_t position) noexcept
{
    // Before prepare the buffers are too short and the call returns silence.
    const int F = oversamplingFactor;
    if (F < 1 || static_cast<int> (upsampled.size()) < F || static_cast<int> (oversampledOut.size()) < F ||
        static_cast<int> (phaseTable.size()) < F)
        return 0.0f;

    const dsp::SaturationTable& satTable = dsp::saturationTable();
    const dsp::LangevinTable& langevinTab = dsp::langevinTable();

    // Step 1: input window and up-sampling.
    float window[tapsPerPhaseCount];
    for (int j = 0; j < tapsPerPhaseCount; ++j)
    {
        // n runs from position - 7 to position + 8; a sample before the start, not yet written or
        // already overwritten in the ring reads as zero.
        const auto n = static_cast<std::int64_t> (position) - 7 + j;
        const auto written = static_cast<std::int64_t> (writeCount);
        const bool missing =
            n < 0 || n >= written || (written > inputRingSize && n < written - inputRingSize);
        window[j] = missing ? 0.0f : cleanInput (inputRing[static_cast<std::size_t> (n % inputRingSize)]);
    }

    for (int i = 0; i < F; ++i)
    {
        const auto& phase = phaseTable[static_cast<std::size_t> (i)];
        float sum = 0.0f;
        for (int j = 0; j < tapsPerPhaseCount; ++j)
            sum += phase[static_cast<std::size_t> (j)] * window[j];
        upsampled[static_cast<std::size_t> (i)] = sum;
    }

    // Step 2: record saturator. Values fixed for the call.
    const SaturatorCoeffs& sc = saturatorCoeffs;
    // Both envelopes follow the split filter's state left by the previous call, capped at 2, once
    // per host sample, so every value derived below stays fixed across the F steps.
    const double e = std::min (std::abs (splitState), maxSaturatorLevel);
    satEnvelope = follow (satEnvelope, e, sc.env1Attack, sc.env1Release);
    compEnvelope = follow (compEnvelope, e, sc.env2Attack, sc.env2Release);

    // Example: compDepth 1 and compEnvelope 0.305 give (0.305 - 0.08) / 0.45 = 0.5, so m is 0.5.
    double m = sc.compDepth * std::clamp ((compEnvelope - compressionThreshold) / compressionRange, 0.0, 1.0);
    m = std::min (m, maxCompression);

    const double A = (1.0 - 0.45 * m) * sc.depth0;
    const double B = (1.0 - 0.22 * m) * sc.blend0;
    const double G = sc.drive0 * ((1.1 * satEnvelope + 0.25) * A + 1.0);
    const double H1 = 1.0 / (powTable115() (satEnvelope + 0.2) * sc.softenDepth + 1.0);
    const double q = std::max (0.45 * m + sc.bias0 - satEnvelope * sc.biasTrack, minOperatingPoint);

    double fq;
    double R;
    {
        // fq is the curve g s / (g s / 3 + 1) at the operating point q, with g = softplus(q), s =
        // sqrt(g), and sigma = dg/dq; slope is the curve's derivative in q, and R inverts it times
        // curveScale.
        const double eq = std::exp (q);
        const double g = std::log (1.0 + eq);
        const double s = std::sqrt (g);
        const double sigma = eq / (1.0 + eq);
        const double N = g * s / 3.0 + 1.0;
        fq = g * s / N;
        const double slope = 1.5 * s * sigma / (N * N);
        // A nearly flat curve would give a huge or infinite inverse, so a fixed large one stands
        // in.
        R = sc.curveScale * slope > minCurveSlope ? 1.0 / (sc.curveScale * slope) : flatCurveInverseSlope;
    }

    for (int i = 0; i < F; ++i)
    {
        const double x = upsampled[static_cast<std::size_t> (i)];

        // x1 removes part of the low band: a lowGain of 1 leaves x unchanged.
        lowState = (1.0 - sc.lowCoeff) * x + sc.lowCoeff * lowState;
        const double x1 = x - (1.0 - sc.lowGain) * lowState;

        splitState = (1.0 - sc.splitCoeff) * x1 + sc.splitCoeff * splitState;

        const double lang = dsp::langevin (langevinTab, G * splitState).value;
        const double y = x1 + A * (3.0 * lang / G - splitState);

        smoothState = (1.0 - sc.smoothCoeff) * y + sc.smoothCoeff * smoothState;
        const double z = smoothState + (y - smoothState) * H1;

        // First-order antiderivative anti-aliasing through the curve.
        const double u = sc.curveScale * z + q;
        double c;
        // Between nearly equal inputs the divided difference loses precision, so the curve is read
        // at the midpoint; otherwise c is the curve's mean over the step, from the antiderivative
        // difference.
        if (std::abs (u - previousCurveInput) < nearEqualCurveInputs)
            c = dsp::saturationCurve ((u + previousCurveInput) / 2.0);
        else
            c = (dsp::lookupAntiderivative (satTable, u) -
                 dsp::lookupAntiderivative (satTable, previousCurveInput)) /
                (u - previousCurveInput);
        previousCurveInput = u;

        // Subtracting fq and scaling by R centres the curve at q with unit slope, so for small z,
        // s is close to z.
        double s = (c - fq) * R;

        // k is near zero below 0.72 and close to z - 0.72 above it: z = 1.0 gives about 0.281, so
        // s drops by kneeDepth times about 0.079.
        if (sc.kneeDepth > 0.0 && z > kneeStart)
        {
            const double k = softplus (kneeSharpness * (z - kneeCentre)) / kneeSharpness;
            s = s - sc.kneeDepth * (k * k);
        }

        // A wetMix of 0 passes x unchanged.
        oversampledOut[static_cast<std::size_t> (i)] =
            static_cast<float> (x + sc.wetMix * (sc.outScale * ((1.0 - B) * z + B * s) - x1));
    }

    // Step 3: magnetisation stage. Drift values for the call.
    const double t = static_cast<double> (position) / sampleRate;
    const double noiseA = dsp::valueNoise (noiseSeed, t, gainNoiseRateA);
    const double noiseB = dsp::valueNoise (noiseSeed ^ noiseSaltB, t, gainNoiseRateB);
    const double noiseC = dsp::valueNoise (noiseSeed ^ noiseSaltC, t, biasNoiseRateC);
    const double noiseD = dsp::valueNoise (noiseSeed ^ noiseSaltD, t, biasNoiseRateD);

    // Drift in dB to a linear gain: a total of 0.2 dB gives about 1.023.
    const double gainDrift = std::pow (
        10.0, (gainOffsetDb + gainWanderDb * noiseA + secondaryNoiseWeight * gainWanderDb * noiseB) / 20.0);
    const double biasDrift =
        1.0 + biasOffset + biasWander * noiseC + secondaryNoiseWeight * biasWander * noiseD;

    const CharacterCoeffs& cc = characterCoeffs;
    const ToneCoeffs& tc = toneCoeffs;
    const StageGains& sg = stageGains;
    const double over = cc.tilt1;
    const double under = cc.tilt2;

    for (int i = 0; i < F; ++i)
    {
        double v = oversampledOut[static_cast<std::size_t> (i)];

        if (coreShelf.active)
            v = dsp::runSection (coreShelf, coreShelfState, v);

        const double h = v * inputGain * gainDrift;

        // The bias uses the sine before the rotation; the next lines rotate (sin, cos) by one step
        // with the angle-addition formulas.
        const double bias = biasDrift * biasAmplitude * biasSin;
        const double oldSin = biasSin;
        biasSin = oldSin * biasStepCos + biasCos * biasStepSin;
        biasCos = biasCos * biasStepCos - oldSin * biasStepSin;
        const double H = h + bias;

        levelEnvelope =
            follow (levelEnvelope, std::min (std::abs (h), levelCeiling), cc.levelAttack, cc.levelRelease);

        // The d >= 1 branch holds the values the linear forms reach at d = 1, so the factors are
        // continuous and stop changing beyond it.
        const double d = std::min (modulationLevelScale * levelEnvelope, 1.0) * cc.modDepth;
        double fMs = 1.0, fa = 1.0, falpha = 1.0, fk = 1.0, fc = 1.0;
        if (d >= 1.0)
        {
            fMs = 0.97;
            fa = 0.895;
            falpha = 1.24;
            fk = 1.095;
            fc = 0.78;
        }
        else if (d > 0.0)
        {
            fMs = 1.0 - 0.03 * d;
            fa = 1.0 - 0.105 * d;
            falpha = 1.0 + 0.24 * d;
            fk = 1.0 + 0.095 * d;
            fc = 1.0 - 0.22 * d;
        }

        const double Ms = sg.satMagnetisation * fMs;
        const double a = sg.domainShape * std::clamp (fa + 0.04 * over - 0.03 * under, 0.74, 1.12);
        const double alpha = sg.coupling * std::clamp (falpha + 0.06 * over, 0.85, 1.38);
        const double k = sg.pinning * std::clamp (fk + 0.07 * under - 0.03 * over, 0.82, 1.24);
        const double cRev = sg.reversibility * std::clamp (fc + 0.06 * over, 0.62, 1.08);

        const double dH = H - previousField;
        // Below this field change the magnetisation holds; previousField still takes H, so such
        // changes are dropped rather than accumulated.
        if (std::abs (dH) >= minFieldChange)
        {
            const double delta = dH > 0.0 ? 1.0 : -1.0;
            const double invA = a > hysteresisDivisorGuard ? 1.0 / a : 0.0;
            const double kInv = std::abs (k) > hysteresisDivisorGuard ? delta / k : 0.0;

            // Stronger pinning relative to domain shape shrinks the step: r = 0.65 gives 0.12 / 2
            // = 0.06. A field change above the step size is split into two half steps, never more.
            const double r = k / std::max (a, hysteresisDivisorGuard);
            const double stepSize =
                (r > 0.0 && r - 0.25 > 0.0) ? baseStepSize / (2.5 * (r - 0.25) + 1.0) : baseStepSize;
            const bool twoSteps = std::ceil (std::abs (dH) / stepSize) > 1.0;
            const int subSteps = twoSteps ? 2 : 1;
            const double Delta = twoSteps ? dH / 2.0 : dH;

            // The slope dM/dH: an irreversible part that counts only where Ms times the Langevin
            // value lies beyond M in the field's direction, plus a reversible part from the
            // Langevin slope, divided by 1 - alpha D; a near-zero denominator gives 0.
            const auto slopeAt = [&] (double M, double field)
            {
                const dsp::LangevinValue lv = dsp::langevin (langevinTab, (alpha * M + field) * invA);
                const double D = (1.0 - cRev) * std::max (0.0, (Ms * lv.value - M) * kInv) +
                                 cRev * Ms * invA * std::max (lv.slope, 0.0);
                const double denominator = 1.0 - alpha * D;
                return std::abs (denominator) > hysteresisDivisorGuard ? D / denominator : 0.0;
            };

            const double M0 = magnetisation;
            double M = magnetisation;
            double field = previousField;
            for (int step = 0; step < subSteps; ++step)
            {
                // Heun's method: the mean of the slopes at the start and at the predicted end,
                // with M clamped to plus or minus Ms.
                const double k1 = slopeAt (M, field);
                const double k2 = slopeAt (M + Delta * k1, field + Delta);
                M = std::clamp (M + (k1 + k2) * Delta / 2.0, -Ms, Ms);
                field = field + Delta;
            }

            // Below 100 the character freezes part of the motion while the signal is small
            // against the bias.
            double V = (100.0 - characterValue) / 100.0;
            // Example: character 50 gives V 0.5 and threshold 0.09; a ratio of 0.045 gives share
            // 0.5 and w2 0.04375, so the step's motion is scaled to about 0.956.
            if (V > 0.0)
            {
                V = std::min (V, 1.0);
                if (V > minBiasDominance)
                {
                    const double ratio = std::abs (h) / std::max (std::abs (bias), biasRatioGuard);
                    const double threshold = 0.06 * V + 0.06;
                    if (ratio < threshold)
                    {
                        const double share = 1.0 - ratio / threshold;
                        const double w2 = 0.35 * V * (share * share);
                        if (w2 > 0.0)
                            M = std::clamp (M0 + (M - M0) * (1.0 - w2), -Ms, Ms);
                    }
                }
            }

            magnetisation = M;
        }
        previousField = H;

        double sig = magnetisation;

        // Treble loss.
        toneEnvelope =
            follow (toneEnvelope, std::min (std::abs (h), toneLevelCeiling), tc.toneAttack, tc.toneRelease);
        // The high part above the one-pole is divided by 1 + powTable130(pTone) x toneDepth, so
        // quiet signals with pTone 0 keep their full treble.
        toneLowState = (1.0 - tc.toneSmooth) * sig + tc.toneSmooth * toneLowState;
        const double pTone = std::clamp ((toneEnvelope - toneThreshold) / toneRange, 0.0, 1.0);
        sig = toneLowState + (sig - toneLowState) / (powTable130() (pTone) * tc.toneDepth + 1.0);

        // Level compression.
        const double pLevel = std::clamp ((levelEnvelope - levelCompThreshold) / levelCompRange, 0.0, 1.0);
        // pLevel runs from 0 at envelope 0.075 to 1 at 0.655.
        sig = sig / (powTable142() (pLevel) * cc.levelCompDepth + 1.0);

        outputState = (1.0 - outputSmoothCoeff) * sig + outputSmoothCoeff * outputState;
        oversampledOut[static_cast<std::size_t> (i)] = static_cast<float> (outputState);
    }

    // Step 4: keep the bias phasor on the unit circle.
    const double length = std::sqrt (biasSin * biasSin + biasCos * biasCos);
    // Rounding in the rotation slowly changes the phasor's length; renormalising each call keeps
    // the bias amplitude fixed.
    if (length > minPhasorLength)
    {
        biasSin /= length;
        biasCos /= length;
    }

    // Runs before decimation, so outputs it zeroes go into the decimators instead of non-finite
    // values.
    guardState();

    // Step 5: decimation.
    const FirDecimateFunction decimate = activeFirDecimator();
    // F steps divided by both stages' factors yield one host sample, which is read from index 0.
    int count2 = 0;
    if (twoStageDecimation)
    {
        const int count1 = decimate (oversampledOut.data(), F, decimatorTaps1.data(),
                                     static_cast<int> (decimatorTaps1.size()), decimatorHistory1.data(),
                                     static_cast<int> (decimatorHistory1.size()), decimationStep1,
                                     stage1Out.data(), static_cast<int> (stage1Out.size()), scratch1.data(),
                                     static_cast<int> (scratch1.size()));
        count2 = decimate (stage1Out.data(), count1, decimatorTaps2.data(),
                           static_cast<int> (decimatorTaps2.size()), decimatorHistory2.data(),
                           static_cast<int> (decimatorHistory2.size()), decimationStep2, decimatedOut.data(),
                           static_cast<int> (decimatedOut.size()), scratch2.data(),
                           static_cast<int> (scratch2.size()));
    }
    else
    {
        count2 = decimate (oversampledOut.data(), F, decimatorTaps2.data(),
                           static_cast<int> (decimatorTaps2.size()), decimatorHistory2.data(),
                           static_cast<int> (decimatorHistory2.size()), decimationStep2, decimatedOut.data(),
                           static_cast<int> (decimatedOut.size()), scratch2.data(),
                           static_cast<int> (scratch2.size()));
    }

    // A non-finite result, as from the decimator histories, is returned as silence.
    const float result = count2 > 0 ? decimatedOut[0] : 0.0f;
    return std::isfinite (result) ? result : 0.0f;
}

void TapeCoreChannel::guardState() noexcept
{
    // A non-finite state would latch in every feedback path; restart the model instead. Finite
    // input never gets here: only absurd levels (beyond float range once scaled) or a non-finite
    // coefficient do.
    const double sum = lowState + splitState + smoothState + satEnvelope + compEnvelope + previousCurveInput +
                       coreShelfState.x1 + coreShelfState.x2 + coreShelfState.y1 + coreShelfState.y2 +
                       magnetisation + previousField + levelEnvelope + toneLowState + toneEnvelope +
                       outputState + biasSin + biasCos;

    // Output is checked as well as the state, since a non-finite sample can leave the states
    // finite.
    bool outputFinite = true;
    for (int i = 0; i < oversamplingFactor; ++i)
        outputFinite = outputFinite && std::isfinite (oversampledOut[static_cast<std::size_t> (i)]);

    if (!std::isfinite (sum) || !outputFinite)
    {
        lowState = splitState = smoothState = satEnvelope = compEnvelope = previousCurveInput = 0.0;
        coreShelfState = {};
        magnetisation = previousField = levelEnvelope = toneLowState = toneEnvelope = outputState = 0.0;
        // The phasor keeps its phase unless it is itself non-finite.
        if (!std::isfinite (biasSin + biasCos))
        {
            biasSin = std::sin (biasStartPhase);
            biasCos = std::cos (biasStartPhase);
        }
        std::fill (oversampledOut.begin(), oversampledOut.begin() + oversamplingFactor, 0.0f);
        return;
    }

    // Only decaying states are flushed; magnetisation, previousField, previousCurveInput and the
    // bias phasor keep their values.
    flushTiny (lowState);
    flushTiny (splitState);
    flushTiny (smoothState);
    flushTiny (satEnvelope);
    flushTiny (compEnvelope);
    flushTiny (coreShelfState.x1);
    flushTiny (coreShelfState.x2);
    flushTiny (coreShelfState.y1);
    flushTiny (coreShelfState.y2);
    flushTiny (levelEnvelope);
    flushTiny (toneLowState);
    flushTiny (toneEnvelope);
    flushTiny (outputState);
}

} // namespace vantorel::machine
