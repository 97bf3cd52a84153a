#include "machine/engine/tapecore/TapeCoreChannel.h"

#include "machine/engine/resampling/KaiserDesign.h"
#include "machine/engine/tapecore/PowerTables.h"
#include "machine/engine/tapecore/TapeCoreVariation.h"
#include "shared/dsp/Langevin.h"
#include "shared/dsp/SaturationTable.h"

#include <algorithm>
#include <cmath>

namespace vantorel::machine
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double biasTwoPi = 6.28318530717959;

// Preparation
constexpr double biasTargetHz = 100000.0;
constexpr int minBiasDivisor4x = 6;
constexpr int minBiasDivisorAbove4x = 8;
constexpr double lastStageMarginHz = 1800.0;
constexpr double lastStageMinCutoffHz = 8000.0;
constexpr double lastStageMaxCutoffHz = 21500.0;
constexpr double lastStageMaxCutoffFraction = 0.5; ///< of the host rate
constexpr int firstStageTapsPerStep = 20;
constexpr int lastStageTapsPerStep = 64;
constexpr double firstStageCutoffShare = 0.4;
constexpr double upsamplerHalfWidth = 8.0;
constexpr double outputSmoothMaxHz = 24000.0;
constexpr double outputSmoothNyquistShare = 0.45;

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
    saturation = &dsp::saturationTable();
    langevinValues = &dsp::langevinTable();
    pow115 = &powTable115();
    pow130 = &powTable130();
    pow142 = &powTable142();

    const int F = factorClassOf (rawOversamplingFactor);
    const double L = F * hostSampleRate;

    sampleRate = hostSampleRate;
    oversamplingFactor = F;
    tapsPerPhase = tapsPerPhaseCount;
    oversampledRate = L;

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
    divisor = std::max (divisor, F > 4 ? minBiasDivisorAbove4x : minBiasDivisor4x);
    biasFrequency = L / divisor;
    const double biasStep = biasFrequency * biasTwoPi / oversampledRate;
    biasStepSin = std::sin (biasStep);
    biasStepCos = std::cos (biasStep);

    // Decimation layout: one stage at 4x, two at 8x and 16x.
    twoStageDecimation = (F == 8 || F == 16);
    decimationStep1 = F == 4 ? 1 : F / 2;
    decimationStep2 = F == 4 ? 4 : 2;

    // The floor keeps the band of low rates open, but never past the host rate's Nyquist
    // frequency, where the bias tone would fold back into the audio.
    const double lastCutoffHz = std::min (
        std::clamp (0.5 * sampleRate - lastStageMarginHz, lastStageMinCutoffHz, lastStageMaxCutoffHz),
        lastStageMaxCutoffFraction * sampleRate);
    decimatorTaps1.clear();
    if (twoStageDecimation)
        decimatorTaps1 = toFloats (designKaiserLowpass (
            firstStageTapsPerStep * decimationStep1 + 1,
            std::min (firstStageCutoffShare * L / decimationStep1, 2.0 * sampleRate), L));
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
            const double x = static_cast<double> (i) / F - (j - 8 + 1);
            double tap = 0.0;
            if (std::abs (x) < upsamplerHalfWidth)
            {
                const double w = 0.5 * std::cos (pi * x / upsamplerHalfWidth) + 0.5;
                tap = std::abs (x) < 1e-12 ? w : w * std::sin (pi * x) / (pi * x);
            }
            taps[static_cast<std::size_t> (j)] = tap;
            sum += tap;
        }

        auto& phase = phaseTable[static_cast<std::size_t> (i)];
        for (std::size_t j = 0; j < taps.size(); ++j)
            phase[j] = static_cast<float> (std::abs (sum) > 1e-12 ? taps[j] / sum : taps[j]);
    }

    // The same taps ordered by tap, so that the up-sampler computes four phases at once.
    phaseTableByTap.fill (0.0f);
    for (std::size_t i = 0; i < phaseTable.size(); ++i)
        for (std::size_t j = 0; j < tapsPerPhaseCount; ++j)
            phaseTableByTap[j * maxOversamplingFactor + i] = phaseTable[i][j];

    outputSmoothCoeff = std::exp (-2.0 * pi * std::min (outputSmoothNyquistShare * L, outputSmoothMaxHz) / L);
    glide.prepare (hostSampleRate, F);
    saturatorGlide.prepare (hostSampleRate);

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
    scratch1 = twoStageDecimation ? size (decimatorHistory1.size() + fCount) : std::vector<float>{};
    const std::size_t lastStageInput =
        twoStageDecimation ? fCount / static_cast<std::size_t> (decimationStep1) : fCount;
    scratch2 = size (decimatorHistory2.size() + lastStageInput);

    const auto lineCalls = static_cast<std::size_t> (decimatorLineCalls);
    decimatorLine1 =
        twoStageDecimation ? size (decimatorHistory1.size() + lineCalls * fCount) : std::vector<float>{};
    decimatorLine2 = size (decimatorHistory2.size() + lineCalls * lastStageInput);

    setToneParameters (mode, newDrive, newCharacterValue, newSpeedIps);

    // Without a positive rate no filter or tone exists; such a channel outputs silence.
    ready = hostSampleRate > 0.0 && std::isfinite (hostSampleRate);
    reset();
}

void TapeCoreChannel::setToneParameters (CharacterMode mode,
                                         double newDrive,
                                         double newCharacterValue,
                                         double newSpeedIps) noexcept
{
    // A channel at rest after a reset is reset again for the new settings (below); a running
    // one takes its state over to them.
    const bool running = ready && !(readCount == 0 && writeCount == lookAheadSamples);
    const SaturatorCoeffs saturatorBefore = saturatorInForce();
    const tapecore::MagnetisationSettings settingsBefore = magnetisationTargets();

    stageInputs.mode = mode;
    stageInputs.drive = newDrive;
    stageInputs.characterValue = newCharacterValue;
    stageInputs.speedIps = newSpeedIps;
    drive = newDrive;
    characterValue = newCharacterValue;
    speedIps = newSpeedIps;

    speedProfile = speedProfileFor (speedIps);
    stageGains = computeStageGains (stageInputs);
    biasAmplitude = stageGains.biasLevel;
    inputGain = stageGains.inputGain;

    saturatorCoeffs = computeSaturatorCoefficients (oversamplingFactor, oversampledRate, drive);
    characterCoeffs = computeCharacterCoefficients (speedProfile, oversampledRate, drive, characterValue);
    toneCoeffs = computeToneCoefficients (speedProfile, oversampledRate, drive, characterValue, speedIps);

    if (stageGains.coreShelfDb == 0.0)
        coreShelf.active = false;
    else
        coreShelf = dsp::designHighShelf (stageInputs.shelfFreq, stageGains.coreShelfDb, oversampledRate);

    if (!running)
    {
        // Settings applied after a reset, before any sample, move the state silence rests in.
        if (ready)
            reset();
        return;
    }

    // A change that does not glide (a value that is not finite) applies at once.
    saturatorGlide.retarget (saturatorBefore, saturatorCoeffs);
    if (!saturatorGlide.isActive())
        carryOperatingPoint (saturatorBefore);
    glide.retarget (settingsBefore, magnetisationTargets());
}

void TapeCoreChannel::reset() noexcept
{
    // The glides stop first: the resting operating point below is the one of the settings'
    // targets, not of a glide's point on the way to them.
    glide.stop();
    saturatorGlide.stop();
    takeHysteresisGains();

    inputRing.fill (0.0f);
    writeCount = lookAheadSamples;
    readCount = 0;

    tapecore::clearSaturatorStates (*this, restingOperatingPoint());
    satEnvelope = 0.0;
    compEnvelope = 0.0;
    tapecore::clearMagnetisationStates (*this);

    std::fill (decimatorHistory1.begin(), decimatorHistory1.end(), 0.0f);
    std::fill (decimatorHistory2.begin(), decimatorHistory2.end(), 0.0f);
    std::fill (decimatorLine1.begin(), decimatorLine1.end(), 0.0f);
    std::fill (decimatorLine2.begin(), decimatorLine2.end(), 0.0f);
    lineFill1 = decimatorHistory1.size();
    lineFill2 = decimatorHistory2.size();

    biasSin = std::sin (biasStartPhase);
    biasCos = std::cos (biasStartPhase);

    settleOnSilence();
}

void TapeCoreChannel::settleOnSilence() noexcept
{
    // The bias tone alone keeps the tape cycling round a small hysteresis loop. From a
    // demagnetised tape and empty filters it takes a few dozen samples to get there, and the
    // decimators would pass that start as a click; the channel starts on the loop instead.
    if (!canProcess() || !(biasFrequency > 0.0))
        return;

    // Whole cycles of the bias tone, so that the tone starts again at its start phase.
    const auto factor = static_cast<std::uint64_t> (oversamplingFactor);
    const auto stepsPerBiasCycle =
        static_cast<std::uint64_t> (std::max (std::lround (oversampledRate / biasFrequency), 1L));
    std::uint64_t samples = settlingSamples;
    while ((samples * factor) % stepsPerBiasCycle != 0)
        ++samples;

    for (std::uint64_t position = 0; position < samples; ++position)
        processCall (position);

    readCount = 0;
    biasSin = std::sin (biasStartPhase);
    biasCos = std::cos (biasStartPhase);
}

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

} // namespace vantorel::machine
