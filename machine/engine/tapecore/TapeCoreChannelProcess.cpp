#include "machine/engine/tapecore/TapeCoreChannel.h"

#include "machine/engine/resampling/FirDecimator.h"
#include "machine/engine/tapecore/magnetisation/HysteresisKernels.h"
#include "machine/engine/common/InlineExpLog.h"
#include "machine/engine/tapecore/PowerTables.h"
#include "machine/engine/tapecore/saturator/SaturatorCurvePoint.h"
#include "machine/engine/tapecore/saturator/SaturatorDrive.h"
#include "machine/engine/tapecore/saturator/SaturatorKernel.h"
#include "machine/engine/tapecore/TapeCoreStageConstants.h"
#include "machine/engine/resampling/UpsamplerPhases.h"
#include "shared/dsp/Langevin.h"
#include "shared/dsp/SaturationTable.h"
#include "shared/dsp/ValueNoise.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace vantorel::machine
{
using namespace tapecore;

namespace
{
/** Input samples that are not finite (or denormal) read as silence. */
float cleanInput (float v) noexcept
{
    const float a = std::abs (v);
    return (a >= FLT_MIN && a <= FLT_MAX) ? v : 0.0f;
}

} // namespace

//==============================================================================
namespace
{
/** cleanInput on four samples. */
inline __m128 cleanInputs (__m128 v) noexcept
{
    const __m128 a = _mm_andnot_ps (_mm_set1_ps (-0.0f), v);
    const __m128 usable =
        _mm_and_ps (_mm_cmpge_ps (a, _mm_set1_ps (FLT_MIN)), _mm_cmple_ps (a, _mm_set1_ps (FLT_MAX)));
    return _mm_and_ps (usable, v);
}
} // namespace

void TapeCoreChannel::upsample (std::uint64_t position) noexcept
{
    constexpr int windowVectors = tapsPerPhaseCount / 4;
    alignas (16) float window[tapsPerPhaseCount];
    const auto written = static_cast<std::int64_t> (writeCount);
    const auto first = static_cast<std::int64_t> (position) - 7;
    const auto last = first + tapsPerPhaseCount - 1;
    const auto start = static_cast<std::size_t> (first & (inputRingSize - 1));

    // In steady running the whole window is held in the ring, mostly without wrapping round.
    if (first >= 0 && last < written && (written <= inputRingSize || first >= written - inputRingSize))
    {
        if (start + tapsPerPhaseCount <= inputRingSize)
        {
            for (int v = 0; v < windowVectors; ++v)
                _mm_store_ps (window + 4 * v, cleanInputs (_mm_loadu_ps (inputRing.data() + start + 4 * v)));
        }
        else
        {
            // The window wraps round: the ring followed by its start, read as one run.
            alignas (16) float unwrapped[inputRingSize + tapsPerPhaseCount];
            std::memcpy (unwrapped, inputRing.data(), sizeof (inputRing));
            std::memcpy (unwrapped + inputRingSize, inputRing.data(), sizeof (float) * tapsPerPhaseCount);
            for (int v = 0; v < windowVectors; ++v)
                _mm_store_ps (window + 4 * v, cleanInputs (_mm_loadu_ps (unwrapped + start + 4 * v)));
        }
    }
    else
    {
        // Samples before the first, not yet written, or overwritten read as zero.
        for (int j = 0; j < tapsPerPhaseCount; ++j)
        {
            const auto n = first + j;
            const bool missing =
                n < 0 || n >= written || (written > inputRingSize && n < written - inputRingSize);
            window[j] = missing ? 0.0f : cleanInput (inputRing[static_cast<std::size_t> (n % inputRingSize)]);
        }
    }

    static_assert (upsamplerTaps == tapsPerPhaseCount && upsamplerTapStride == maxOversamplingFactor);
    upsamplePhases (window, phaseTableByTap.data(), oversamplingFactor, upsampled.data());
}

__m128d saturatorSoftplus (__m128d t) noexcept
{
    const DoublePair one = 1.0;
    const __m128d inRange = _mm_and_pd (_mm_cmpge_pd (t, _mm_set1_pd (-inlineExpLimit)),
                                        _mm_cmple_pd (t, _mm_set1_pd (inlineExpLimit)));
    // As in saturatorCurvePoints: a lane out of range reads at 0 here, then takes the library's.
    const DoublePair g = inlineExpLog::logOfNormal (one + inlineExpLog::expInRange (_mm_and_pd (inRange, t)));
    const int inlineLanes = _mm_movemask_pd (inRange);
    if (inlineLanes == 3)
        return g.v;

    double gs[2] = {g.lane0(), g.lane1()};
    const double ts[2] = {_mm_cvtsd_f64 (t), _mm_cvtsd_f64 (_mm_unpackhi_pd (t, t))};
    for (int lane = 0; lane < 2; ++lane)
        if ((inlineLanes & (1 << lane)) == 0)
            gs[lane] = softplus (ts[lane]);
    return _mm_set_pd (gs[1], gs[0]);
}

void saturatorCurvePoints (__m128d q, __m128d& value, __m128d& slope) noexcept
{
    const DoublePair one = 1.0;
    const __m128d inRange = _mm_and_pd (_mm_cmpge_pd (q, _mm_set1_pd (-inlineExpLimit)),
                                        _mm_cmple_pd (q, _mm_set1_pd (inlineExpLimit)));
    // A lane out of range reads at 0 here and takes the library's values below, so that a lane's
    // bits never depend on the other lane.
    DoublePair eq = inlineExpLog::expInRange (_mm_and_pd (inRange, q));
    DoublePair g = inlineExpLog::logOfNormal (one + eq);
    const int inlineLanes = _mm_movemask_pd (inRange);
    if (inlineLanes != 3)
    {
        double eqs[2] = {eq.lane0(), eq.lane1()};
        double gs[2] = {g.lane0(), g.lane1()};
        const double qs[2] = {_mm_cvtsd_f64 (q), _mm_cvtsd_f64 (_mm_unpackhi_pd (q, q))};
        for (int lane = 0; lane < 2; ++lane)
            if ((inlineLanes & (1 << lane)) == 0)
            {
                eqs[lane] = std::exp (qs[lane]);
                gs[lane] = std::log (1.0 + eqs[lane]);
            }
        eq = DoublePair::ofLanes (eqs[0], eqs[1]);
        g = DoublePair::ofLanes (gs[0], gs[1]);
    }

    const DoublePair s = _mm_sqrt_pd (g.v);
    const DoublePair sigma = eq / (one + eq);
    const DoublePair N = g * s / DoublePair (3.0) + one;
    value = (g * s / N).v;
    slope = (DoublePair (1.5) * s * sigma / (N * N)).v;
}

TapeCoreChannel::SaturatorDrive TapeCoreChannel::followSaturator (double split) noexcept
{
    SaturatorDrive k = followEnvelopes (split);
    readCurveAtOperatingPoints (k, k);
    return k;
}

TapeCoreChannel::SaturatorDrive TapeCoreChannel::followEnvelopes (double split) noexcept
{
    const EnvelopeDrive<1> d =
        tapecore::followEnvelopes<1> (saturatorInForce(), satEnvelope, compEnvelope, split, *pow115);
    return {d.A, d.B, d.G, d.H1, d.q, 0.0, 0.0};
}

double TapeCoreChannel::operatingPoint (double compression, double saturatorLevel) const noexcept
{
    return tapecore::operatingPoint (saturatorInForce(), compression, saturatorLevel);
}

void TapeCoreChannel::readCurveAtOperatingPoints (SaturatorDrive& a, SaturatorDrive& b) const noexcept
{
    // Each lane's bits are its own: a pair reads both channels' points this way, and one
    // drive reads its point in both lanes.
    __m128d values, slopes;
    saturatorCurvePoints (_mm_set_pd (b.q, a.q), values, slopes);
    const DoublePair fq = values;
    const DoublePair R = inverseCurveSlope (DoublePair (saturatorInForce().curveScale), DoublePair (slopes));
    a.fq = fq.lane0();
    a.R = R.lane0();
    b.fq = fq.lane1();
    b.R = R.lane1();
}

SaturatorKernel TapeCoreChannel::makeSaturatorKernel() noexcept
{
    return makeSaturatorKernel (followSaturator (splitState));
}

void TapeCoreChannel::setDrive (SaturatorKernel& k, const SaturatorDrive& drive) noexcept
{
    k.driveValues() = drive;
}

SaturatorKernel TapeCoreChannel::makeSaturatorKernel (const SaturatorDrive& drive) const noexcept
{
    SaturatorKernel k;
    setDrive (k, drive);
    tapecore::takeSaturatorCoefficients (k, saturatorInForce());

    k.saturatorState() = saturatorState();
    k.saturation = saturation;
    k.langevinValues = langevinValues;
    return k;
}

void TapeCoreChannel::storeSaturatorKernel (const SaturatorKernel& k) noexcept
{
    saturatorState() = k.saturatorState();
}

TapeCoreChannel::MagnetisationKernel
TapeCoreChannel::makeMagnetisationKernel (double gainDrift, double biasDrift) const noexcept
{
    MagnetisationKernel k;
    k.inputGain = inputGain;
    k.takeDrift (gainDrift, biasDrift, biasAmplitude);
    k.biasStepSin = biasStepSin;
    k.biasStepCos = biasStepCos;
    k.shelf = coreShelf;
    k.levelAttack = characterCoeffs.levelAttack;
    k.levelRelease = characterCoeffs.levelRelease;
    k.modDepth = characterCoeffs.modDepth;
    k.levelCompDepth = characterCoeffs.levelCompDepth;
    k.toneAttack = toneCoeffs.toneAttack;
    k.toneRelease = toneCoeffs.toneRelease;
    k.toneSmooth = toneCoeffs.toneSmooth;
    k.toneDepth = toneCoeffs.toneDepth;
    k.outputSmoothCoeff = outputSmoothCoeff;

    // Below 100 the character freezes part of the motion while the signal is small against the
    // bias; the weights depend on the character only, which holds for the whole call.
    k.holdByBias (biasHoldFor (characterValue));
    k.pow130 = pow130;
    k.pow142 = pow142;

    k.magnetisationState() = magnetisationState();
    return k;
}

void TapeCoreChannel::storeMagnetisationKernel (const MagnetisationKernel& k) noexcept
{
    magnetisationState() = k.magnetisationState();
}

MagnetisationSettings TapeCoreChannel::magnetisationTargets() const noexcept
{
    MagnetisationSettings s;
    s.inputGain = inputGain;
    s.biasAmplitude = biasAmplitude;
    s.satMagnetisation = stageGains.satMagnetisation;
    s.domainShape = stageGains.domainShape;
    s.coupling = stageGains.coupling;
    s.pinning = stageGains.pinning;
    s.reversibility = stageGains.reversibility;
    s.over = characterCoeffs.tilt1;
    s.under = characterCoeffs.tilt2;
    const BiasHold hold = biasHoldFor (characterValue);
    s.holdThreshold = hold.threshold;
    s.holdWeight = hold.active ? hold.weight : 0.0;
    s.modDepth = characterCoeffs.modDepth;
    s.levelCompDepth = characterCoeffs.levelCompDepth;
    s.toneDepth = toneCoeffs.toneDepth;
    return s;
}

void TapeCoreChannel::glideStep (MagnetisationKernel& k, double biasDrift) noexcept
{
    const MagnetisationSettings& s = glide.step();

    k.inputGain = s.inputGain;
    k.takeDrift (k.gainDrift, biasDrift, s.biasAmplitude);
    k.modDepth = s.modDepth;
    k.levelCompDepth = s.levelCompDepth;
    k.toneDepth = s.toneDepth;
    k.holdByBias ({s.holdWeight > 0.0, s.holdThreshold, s.holdWeight});

    hysteresisGains.satMagnetisation = s.satMagnetisation;
    hysteresisGains.domainShape = s.domainShape;
    hysteresisGains.coupling = s.coupling;
    hysteresisGains.pinning = s.pinning;
    hysteresisGains.reversibility = s.reversibility;
    hysteresisOver = s.over;
    hysteresisUnder = s.under;
    hysteresisValid = false;
}

void TapeCoreChannel::glideSaturator() noexcept
{
    const SaturatorCoeffs before = saturatorInForce();
    saturatorGlide.step (saturatorCoeffs);
    carryOperatingPoint (before);
}

void TapeCoreChannel::carryOperatingPoint (const SaturatorCoeffs& before) noexcept
{
    const double from = heldOperatingPoint (before, satEnvelope, compEnvelope);
    const double to = heldOperatingPoint (saturatorInForce(), satEnvelope, compEnvelope);
    if (to != from && std::isfinite (from) && std::isfinite (to))
        carryToOperatingPoint (*this, from, to);
}

void TapeCoreChannel::finishGlideCall() noexcept
{
    if (glide.finishCall (magnetisationTargets()))
        takeHysteresisGains();
}

void TapeCoreChannel::takeHysteresisGains() noexcept
{
    hysteresisGains = stageGains;
    hysteresisOver = characterCoeffs.tilt1;
    hysteresisUnder = characterCoeffs.tilt2;
    hysteresisValid = false;
}

const hysteresis::Params& TapeCoreChannel::recomputeHysteresisParams (double d) noexcept
{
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

    // The gains in force: the coefficient records' (checkCallInputs), or a glide's.
    const StageGains& sg = hysteresisGains;
    const double over = hysteresisOver;
    const double under = hysteresisUnder;

    hysteresis::Params& p = hysteresis;
    p.d = d;
    p.Ms = sg.satMagnetisation * fMs;
    p.a = sg.domainShape * std::clamp (fa + 0.04 * over - 0.03 * under, 0.74, 1.12);
    p.alpha = sg.coupling * std::clamp (falpha + 0.06 * over, 0.85, 1.38);
    p.k = sg.pinning * std::clamp (fk + 0.07 * under - 0.03 * over, 0.82, 1.24);
    p.cRev = sg.reversibility * std::clamp (fc + 0.06 * over, 0.62, 1.08);

    p.invA = p.a > hysteresis::divisorGuard ? 1.0 / p.a : 0.0;
    p.invK = std::abs (p.k) > hysteresis::divisorGuard ? 1.0 / p.k : 0.0;

    p.stepSize = -1.0; // worked out when a field change needs it (twoSubSteps)
    p.reversibleSlope = p.cRev * p.Ms * p.invA;
    p.irreversibleWeight = 1.0 - p.cRev;
    hysteresis::foldParams (p);

    hysteresisValid = true;
    return p;
}

void TapeCoreChannel::workOutStepSize() noexcept
{
    hysteresis::Params& p = hysteresis;
    const double r = p.k / std::max (p.a, hysteresis::divisorGuard);
    p.stepSize = (r > 0.0 && r - 0.25 > 0.0) ? hysteresis::baseStepSize / (2.5 * (r - 0.25) + 1.0)
                                             : hysteresis::baseStepSize;
}

namespace
{
/** Makes room for `count` new samples at `fill`: when the line is full, its history (the
    `historyCount` samples before `fill`) moves to the front. */
void makeRoom (std::vector<float>& line,
               std::size_t& fill,
               std::size_t historyCount,
               std::size_t count) noexcept
{
    if (fill + count > line.size())
    {
        std::memmove (line.data(), line.data() + (fill - historyCount), sizeof (float) * historyCount);
        fill = historyCount;
    }
}
} // namespace

float* TapeCoreChannel::firstStageWindow (int calls) noexcept
{
    std::vector<float>& line = twoStageDecimation ? decimatorLine1 : decimatorLine2;
    std::size_t& fill = twoStageDecimation ? lineFill1 : lineFill2;
    const std::size_t history = twoStageDecimation ? decimatorHistory1.size() : decimatorHistory2.size();
    const auto count = static_cast<std::size_t> (oversamplingFactor) * static_cast<std::size_t> (calls);
    if (line.size() < history + count)
        return nullptr;

    makeRoom (line, fill, history, count);
    return line.data() + fill;
}

void TapeCoreChannel::decimate (float* window, int calls, float* outputs) noexcept
{
    // The stage-by-stage decimator's arithmetic, reading each window in place in the stage's
    // delay line instead of staging history and input in a scratch buffer every call. The
    // first stage's input is already in its line (window), and its output goes straight into
    // the second stage's line. Each output is the same whatever the number of calls.
    const FirWindowFunction run = activeFirWindow();
    const auto count = static_cast<std::size_t> (oversamplingFactor) * static_cast<std::size_t> (calls);
    const bool usable = window != nullptr && !decimatorTaps2.empty() && decimationStep2 >= 1 &&
                        (!twoStageDecimation || (!decimatorTaps1.empty() && decimationStep1 >= 1));
    if (!usable)
    {
        // Without filters the stages produce nothing and the channel outputs silence.
        std::fill (outputs, outputs + calls, 0.0f);
        return;
    }

    if (twoStageDecimation)
    {
        const std::size_t count1 = count / static_cast<std::size_t> (decimationStep1);
        makeRoom (decimatorLine2, lineFill2, decimatorHistory2.size(), count1);
        float* const window2 = decimatorLine2.data() + lineFill2;
        run (window, static_cast<int> (count), decimatorTaps1.data(),
             static_cast<int> (decimatorTaps1.size()), decimationStep1, window2);
        lineFill1 += count;
        run (window2, static_cast<int> (count1), decimatorTaps2.data(),
             static_cast<int> (decimatorTaps2.size()), decimationStep2, outputs);
        lineFill2 += count1;
        return;
    }

    run (window, static_cast<int> (count), decimatorTaps2.data(), static_cast<int> (decimatorTaps2.size()),
         decimationStep2, outputs);
    lineFill2 += count;
}

void TapeCoreChannel::publishDecimatorHistory() noexcept
{
    if (lineFill1 >= decimatorHistory1.size() && !decimatorHistory1.empty())
        std::memcpy (decimatorHistory1.data(), decimatorLine1.data() + (lineFill1 - decimatorHistory1.size()),
                     sizeof (float) * decimatorHistory1.size());
    if (lineFill2 >= decimatorHistory2.size() && !decimatorHistory2.empty())
        std::memcpy (decimatorHistory2.data(), decimatorLine2.data() + (lineFill2 - decimatorHistory2.size()),
                     sizeof (float) * decimatorHistory2.size());
}

void TapeCoreChannel::guardState (float* window) noexcept
{
    // A non-finite state would latch in every feedback path; restart the model instead. Finite
    // input only gets here at levels beyond float range once scaled, or with a non-finite
    // coefficient. The stage outputs are finite whenever these states are.
    const double saturatorSum =
        saturatorStateSum (lowState, splitState, smoothState, satEnvelope, compEnvelope, previousCurveInput);
    if (!std::isfinite (stateSum (*this, saturatorSum)))
    {
        clearSaturatorStates (*this, restingOperatingPoint());
        satEnvelope = compEnvelope = 0.0;
        clearMagnetisationStates (*this);
        if (!std::isfinite (biasSin + biasCos))
        {
            biasSin = std::sin (biasStartPhase);
            biasCos = std::cos (biasStartPhase);
        }
        std::fill (oversampledOut.begin(), oversampledOut.begin() + oversamplingFactor, 0.0f);
        if (window != nullptr)
            std::fill (window, window + oversamplingFactor, 0.0f);
        return;
    }

    flushSaturatorStates (*this);
    flushTiny (satEnvelope);
    flushTiny (compEnvelope);
    flushMagnetisationStates (*this);
}

bool TapeCoreChannel::beginCall (std::uint64_t position, double& gainDrift, double& biasDrift) noexcept
{
    if (!canProcess())
        return false;

    checkCallInputs();
    beginCheckedCall (position, gainDrift, biasDrift);
    return true;
}

void TapeCoreChannel::checkCallInputs() noexcept
{
    // The variation is public: a change since the drift nodes were read drops them.
    if (driftNodesValid && !(noiseSeed == driftSeed && sampleRate == driftRate &&
                             gainOffsetDb == driftVariation[0] && gainWanderDb == driftVariation[1] &&
                             biasOffset == driftVariation[2] && biasWander == driftVariation[3]))
        driftNodesValid = false;

    // The coefficient records are public; a change since the last call drops the cached
    // effective hysteresis parameters. A glide sets the gains itself while it lasts.
    if (glide.isActive())
        return;
    const StageGains& sg = stageGains;
    if (sg.satMagnetisation != hysteresisGains.satMagnetisation ||
        sg.domainShape != hysteresisGains.domainShape || sg.coupling != hysteresisGains.coupling ||
        sg.pinning != hysteresisGains.pinning || sg.reversibility != hysteresisGains.reversibility ||
        characterCoeffs.tilt1 != hysteresisOver || characterCoeffs.tilt2 != hysteresisUnder)
        takeHysteresisGains();
}

void TapeCoreChannel::beginCheckedCall (std::uint64_t position, double& gainDrift, double& biasDrift) noexcept
{
    upsample (position);

    // Drift of the magnetisation stage's gain and bias for this call. It moves over tens of
    // seconds, so it is read exactly at every driftNodeSpacing-th sample and linearly in
    // between: within 1e-9 (relative) of the exact value at any usable rate.
    const std::uint64_t node = position - position % driftNodeSpacing;
    if (!driftNodesValid || node != driftNode)
    {
        if (driftNodesValid && node == driftNode + driftNodeSpacing)
        {
            gainDriftNodes[0] = gainDriftNodes[1];
            biasDriftNodes[0] = biasDriftNodes[1];
        }
        else
        {
            exactDrift (node, gainDriftNodes[0], biasDriftNodes[0]);
        }
        exactDrift (node + driftNodeSpacing, gainDriftNodes[1], biasDriftNodes[1]);
        driftNode = node;
        driftSeed = noiseSeed;
        driftRate = sampleRate;
        driftVariation = {gainOffsetDb, gainWanderDb, biasOffset, biasWander};
        driftNodesValid = true;
    }
    const double w = static_cast<double> (position - node) * (1.0 / driftNodeSpacing);
    gainDrift = gainDriftNodes[0] + (gainDriftNodes[1] - gainDriftNodes[0]) * w;
    biasDrift = biasDriftNodes[0] + (biasDriftNodes[1] - biasDriftNodes[0]) * w;
}

float TapeCoreChannel::finishCall (float* window) noexcept
{
    normaliseBiasPhasor (*this);
    guardState (window);
    decimate (window, 1, decimatedOut.data());

    const float result = decimatedOut[0];
    return std::isfinite (result) ? result : 0.0f;
}

float TapeCoreChannel::processCall (std::uint64_t position) noexcept
{
    if (!canProcess())
        return 0.0f;

    checkCallInputs();
    return processCheckedCall (position);
}

float TapeCoreChannel::processCheckedCall (std::uint64_t position) noexcept
{
    double gainDrift = 1.0, biasDrift = 1.0;
    beginCheckedCall (position, gainDrift, biasDrift);

    // The saturator does not depend on the magnetisation. From 8x on it runs over the whole call
    // first, several samples at a time; at 4x, where a run would save less than it costs to set
    // up, it runs saturatorLead samples ahead of the magnetisation stage, so that its latency
    // overlaps the hysteresis' long serial chain. The magnetisation stage goes through all steps
    // inside the hysteresis kernel in use, without a call per step.
    const bool gliding = glide.isActive();
    if (saturatorGlide.isActive())
        glideSaturator();
    if (gliding)
        glide.beginCall (magnetisationTargets());
    SaturatorKernel saturator = makeSaturatorKernel();
    const int F = oversamplingFactor;
    float saturated[maxOversamplingFactor];
    // The output also goes straight into the first decimator stage's delay line.
    float* const window = firstStageWindow();

    const bool wholeRun = F >= minSaturatorRun;
    if (wholeRun)
        saturator.run (upsampled.data(), saturated, F);
    hysteresis::activeKernels().magnetise (*this, wholeRun ? nullptr : &saturator, &gainDrift, &biasDrift,
                                           saturated, window, 1, nullptr);
    storeSaturatorKernel (saturator);
    if (gliding)
        finishGlideCall();

    return finishCall (window);
}

void TapeCoreChannel::exactDrift (std::uint64_t position, double& gainDrift, double& biasDrift) noexcept
{
    const double t = static_cast<double> (position) / sampleRate;
    const double noiseA = dsp::valueNoise (noiseCaches[0], noiseSeed, t, gainNoiseRateA);
    const double noiseB = dsp::valueNoise (noiseCaches[1], noiseSeed ^ noiseSaltB, t, gainNoiseRateB);
    const double noiseC = dsp::valueNoise (noiseCaches[2], noiseSeed ^ noiseSaltC, t, biasNoiseRateC);
    const double noiseD = dsp::valueNoise (noiseCaches[3], noiseSeed ^ noiseSaltD, t, biasNoiseRateD);
    // 10^(dB / 20) as one exp: the same value to rounding, for about half the cost of pow.
    constexpr double nepersPerDecibel = 0.11512925464970229; // ln (10) / 20
    gainDrift =
        std::exp ((gainOffsetDb + gainWanderDb * noiseA + secondaryNoiseWeight * gainWanderDb * noiseB) *
                  nepersPerDecibel);
    biasDrift = 1.0 + biasOffset + biasWander * noiseC + secondaryNoiseWeight * biasWander * noiseD;
}

bool TapeCoreChannel::canProcess() const noexcept
{
    const int F = oversamplingFactor;
    return ready && F >= 1 && F <= maxOversamplingFactor && !decimatedOut.empty() &&
           static_cast<int> (upsampled.size()) >= F && static_cast<int> (oversampledOut.size()) >= F;
}

void TapeCoreChannel::processBlockAlone (const float* input, float* output, int numSamples) noexcept
{
    if (!canProcess())
    {
        for (int i = 0; i < numSamples; ++i)
            output[i] = queueAndProcess (input[i]);
        return;
    }

    checkCallInputs();

    // A call's stages are serial chains one after another; over several calls at once the
    // processor overlaps one call's chain with another's.
    const int callsPerRun = std::min (maxStageRunCalls, stageRunSamples / oversamplingFactor);
    for (int i = 0; i < numSamples;)
    {
        std::uint64_t positions[maxStageRunCalls];
        float results[maxStageRunCalls];
        const int first = i;
        int calls = 0;
        for (; i < numSamples && i - first < callsPerRun; ++i)
        {
            pushInput (input[i]);
            output[i] = 0.0f;
            if (callDue())
                positions[calls++] = readCount++;
        }

        if (gliding())
            for (int c = 0; c < calls; ++c)
                results[c] = processCheckedCall (positions[c]);
        else
            processCallsByStage (positions, results, calls);

        // Once a sample makes a call due, every later one does.
        std::copy (results, results + calls, output + (i - calls));
    }
}

void TapeCoreChannel::processBlock (TapeCoreChannel* channels,
                                    int numChannels,
                                    const float* const* input,
                                    float* const* output,
                                    int numSamples) noexcept
{
    int c = 0;
    for (; c + 1 < numChannels; c += 2)
        processBlockPair (channels[c], channels[c + 1], input[c], input[c + 1], output[c], output[c + 1],
                          numSamples);

    for (; c < numChannels; ++c)
        channels[c].processBlockAlone (input[c], output[c], numSamples);

    for (c = 0; c < numChannels; ++c)
        channels[c].publishDecimatorHistory();
}

} // namespace vantorel::machine
