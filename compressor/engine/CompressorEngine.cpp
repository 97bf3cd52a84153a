#include "CompressorEngine.h"

#include <cmath>

namespace vantorel::compressor
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double fallbackSampleRate = 48000.0;

// Gain computer.
constexpr double thresholdAtNoReductionDb = -6.0;
constexpr double thresholdRangeDb = 31.0;
constexpr double minRatio = 1.2, maxRatio = 12.0;
constexpr double kneeWidestDb = 8.0, kneeNarrowestDb = 2.0, kneePerRatioDb = 0.7, kneeRatioOrigin = 1.5;
constexpr double makeupPerSlopeDb = 3.0, makeupBaseDb = 3.5;
constexpr double minAttackMs = 0.05, maxAttackMs = 100.0;
constexpr double minReleaseMs = 20.0, maxReleaseMs = 8000.0;
constexpr double fastReleaseShare = 0.05; // the fast release takes a twentieth of the release time
constexpr double detectorAttackSeconds = 0.001, detectorReleaseSeconds = 0.03;
constexpr double silentLevel = 1e-6;
constexpr std::array<double, 3> focusCornersHz { 180.0, 350.0, 2600.0 };
constexpr double focusOnAbove = 1e-6;

// Preamp, drive and saturation.
constexpr double minPreampDb = -12.0, maxPreampDb = 24.0;
constexpr double minPreampDriveDb = -6.0, maxPreampDriveDb = 12.0, preampDriveDbPerUnit = 20.0;
constexpr double driveScalePerDriveSquared = 14.0;
constexpr double neutralBias = 1.6, biasPerTape = 0.6;
constexpr double curveSlopeAtNeutralBias = 0.51780170269633;
constexpr double driveLiftPerDrive = 1.2;
constexpr double minCharacter = 50.0, maxCharacter = 150.0, neutralCharacter = 100.0;
constexpr double dcBlockerPole = 0.9995;
constexpr double topLowpassHz = 18000.0, topLowpassDropPerDriveHz = 8000.0;
constexpr double highestCornerOfRate = 0.45;

// Air and de-mud.
constexpr double airHighHz = 12000.0, airLowHz = 4000.0, maxAirDb = 9.0, airOnAboveDb = 0.01;
constexpr double deMudUpperHz = 400.0, deMudLowerHz = 120.0;
constexpr double deMudAttackSeconds = 0.01, deMudReleaseSeconds = 0.15;
constexpr double deMudKnee = 0.02, deMudFullAmount = 0.6, deMudOnAbove = 1e-4;

/** v limited to [lo, hi]; NaN reads as lo. */
double limit (double v, double lo, double hi) noexcept
{
    if (! (v > lo))
        return lo;

    return v > hi ? hi : v;
}

double onePoleCoeff (double hz, double fs) noexcept
{
    return 1.0 - std::exp (-twoPi * hz / fs);
}

double timeCoeff (double seconds, double fs) noexcept
{
    return 1.0 - std::exp (-1.0 / (seconds * fs));
}

double gainOfDb (double decibels) noexcept
{
    return std::pow (10.0, decibels / 20.0);
}
} // namespace

std::unique_ptr<CompressorEngine> CompressorEngine::create (double rate, int channels, int block)
{
    std::unique_ptr<CompressorEngine> engine (new CompressorEngine());
    engine->sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : fallbackSampleRate;
    engine->numChannels = std::clamp (channels, 1, maxChannels);
    engine->maxBlock = std::max (block, 1);
    engine->envAttack = timeCoeff (detectorAttackSeconds, engine->sampleRate);
    engine->envRelease = timeCoeff (detectorReleaseSeconds, engine->sampleRate);

    engine->oversamplers.prepare (engine->numChannels, engine->maxBlock, OversamplerSet::AlignRing::largestAlignment,
                                  OversamplerSet::Switch::crossfade);

    for (auto& buffer : engine->wetBuffer)
        buffer.assign (static_cast<size_t> (engine->maxBlock), 0.0f);

    for (auto& ring : engine->dryRing)
        ring.assign (static_cast<size_t> (std::max (engine->getLatencySamples(), 1)), 0.0f);

    engine->setParameters (CompressorSettings {});
    engine->reset();
    return engine;
}

void CompressorEngine::setParameters (const CompressorSettings& s) noexcept
{
    if (oversamplers.setFactor (s.oversamplingFactor))
        restSaturators (oversamplers.getActiveIndex());

    if (configured && s == current)
        return; // nothing to recompute

    const auto fs = sampleRate;
    const auto previousBias = bias;
    current = s;

    // Gain computer.
    const auto reduction = limit (s.peak, 0.0, 100.0) / 100.0;
    const auto ratio = limit (s.ratio, minRatio, maxRatio);
    mixAmount = limit (s.mix, 0.0, 100.0) / 100.0;
    thresholdDb = thresholdAtNoReductionDb - thresholdRangeDb * reduction;
    slope = 1.0 - 1.0 / ratio;
    kneeDb = limit (kneeWidestDb - kneePerRatioDb * (ratio - kneeRatioOrigin), kneeNarrowestDb, kneeWidestDb);
    makeupGain = gainOfDb ((makeupPerSlopeDb * slope + makeupBaseDb) * reduction);

    const auto attackSeconds = limit (s.attackMs, minAttackMs, maxAttackMs) / 1000.0;
    const auto releaseSeconds = limit (s.releaseMs, minReleaseMs, maxReleaseMs) / 1000.0;
    ballistics.attackCoeff = timeCoeff (attackSeconds, fs);
    ballistics.fastReleaseCoeff = timeCoeff (fastReleaseShare * releaseSeconds, fs);
    ballistics.releaseCoeff = timeCoeff (releaseSeconds, fs);

    for (size_t k = 0; k < focusCornersHz.size(); ++k)
        focusCoeff[k] = onePoleCoeff (focusCornersHz[k], fs);

    focusWeight = { s.focusLow > 0.0 ? s.focusLow : 0.0, s.focusMid > 0.0 ? s.focusMid : 0.0,
                    s.focusHigh > 0.0 ? s.focusHigh : 0.0 };
    focusOn = focusWeight[0] + focusWeight[1] + focusWeight[2] > focusOnAbove;

    // Preamp, drive and saturation.
    preampGain = gainOfDb (limit (s.preampGainDb, minPreampDb, maxPreampDb));
    const auto drive = limit (limit (s.preampDriveDb, minPreampDriveDb, maxPreampDriveDb) / preampDriveDbPerUnit
                                  + limit (s.tapeDrive, 0.0, 100.0) / 100.0,
                              0.0, 1.0);
    const auto tape = (limit (s.characterValue, minCharacter, maxCharacter) - neutralCharacter) / 100.0;

    driveScale = 1.0 + driveScalePerDriveSquared * drive * drive;
    bias = neutralBias - biasPerTape * tape;
    curveOffset = dsp::saturationCurve (bias); // silence sits exactly on the curve's offset
    curveScale = 1.0 / (curveSlopeAtNeutralBias * driveScale);
    driveLift = 1.0 + driveLiftPerDrive * drive;

    if (configured && bias != previousBias)
        for (auto& factor : saturators)
            for (auto& saturator : factor)
                saturator.moveBias (dsp::saturationTable(), previousBias, bias);

    const auto topHz = std::min (highestCornerOfRate * fs, topLowpassHz - topLowpassDropPerDriveHz * drive);
    topLowpassCoeff = topHz > 0.0 ? onePoleCoeff (topHz, fs) : 0.0;

    // Tape speed equaliser: the character value goes in unclamped.
    if (! speedEqConfigured)
    {
        for (auto& channel : channelState)
            channel.speedEq = {};

        speedEqConfigured = true;
    }

    dsp::configureSpeedEq (speedEq, s.characterMode, fs, s.speedIps, s.characterValue);

    // Air.
    auto airDb = s.airDb;

    if (airDb < 0.0)
    {
        airOn = false;
    }
    else
    {
        airDb = std::min (airDb, maxAirDb);
        airOn = airDb > airOnAboveDb;

        if (airOn)
        {
            airShelfHigh = dsp::designHighShelf (std::min (highestCornerOfRate * fs, airHighHz), airDb, fs);
            airShelfLow = dsp::designHighShelf (std::min (highestCornerOfRate * fs, airLowHz), airDb / 2.0, fs);
        }
    }

    // De-mud: a 120..400 Hz band, narrowed to what the rate allows.
    const auto highestCorner = highestCornerOfRate * fs;
    deMudUpperCoeff = onePoleCoeff (std::min (highestCorner, deMudUpperHz), fs);
    deMudLowerCoeff = onePoleCoeff (std::min (highestCorner, deMudLowerHz), fs);
    deMudAttack = timeCoeff (deMudAttackSeconds, fs);
    deMudRelease = timeCoeff (deMudReleaseSeconds, fs);

    if (s.deMud < 0.0)
        deMudAmount = 0.0;
    else
        deMudAmount = s.deMud > 100.0 ? deMudFullAmount : deMudFullAmount * s.deMud / 100.0;

    if (! std::isfinite (deMudAmount))
        deMudAmount = 0.0;

    deMudOn = deMudAmount > deMudOnAbove;
    configured = true;
}

void CompressorEngine::reset() noexcept
{
    gainReductionDb = 0.0;
    levelEnv = 0.0;
    deMudEnv = 0.0;
    resetChannels();
    oversamplers.reset();
}

void CompressorEngine::resetChannels() noexcept
{
    for (auto& channel : channelState)
        channel = {};

    for (int k = 0; k < OversamplerSet::numFactors; ++k)
        restSaturators (k);

    for (auto& ring : dryRing)
        std::fill (ring.begin(), ring.end(), 0.0f);

    dryRingPos = 0;
}

void CompressorEngine::restSaturators (int factorIndex) noexcept
{
    // At rest on the curve at the bias, where silence leaves it, not at 0.
    for (auto& saturator : saturators[static_cast<size_t> (factorIndex)])
        saturator.restAt (dsp::saturationTable(), bias);
}

void CompressorEngine::process (float* const* x, int numChannelsIn, int samples) noexcept
{
    const auto nc = std::min (numChannels, numChannelsIn);
    const auto n = std::min (samples, maxBlock);
    chunkPeakGr = 0.0;

    if (nc <= 0 || n <= 0)
        return;

    if (std::abs (preampGain - 1.0) > 1e-6)
        for (int c = 0; c < nc; ++c)
            for (int i = 0; i < n; ++i)
                x[c][i] = static_cast<float> (x[c][i] * preampGain);

    runSpeedEq (x, nc, n, 0);
    computeGains (x, nc, n);

    float* wet[maxChannels] = { wetBuffer[0].data(), wetBuffer[1].data() };
    oversamplers.process (wet, nc, n, [this] (juce::dsp::AudioBlock<float>& block, int factorIndex) { saturate (block, factorIndex); });

    mixAndFinish (x, nc, n);
    runSpeedEq (x, nc, n, 2);

    // A huge input can overflow inside the filters; no state may stay stuck at NaN afterwards.
    if (! stateIsFinite())
        reset();
}

void CompressorEngine::runSpeedEq (float* const* x, int nc, int n, int firstSlot) noexcept
{
    const dsp::ShelfCoeffs* slots[] = { &speedEq.emphasisShelf1, &speedEq.emphasisShelf2,
                                        &speedEq.lossShelf1, &speedEq.lossShelf2 };

    for (int slot = firstSlot; slot < firstSlot + 2; ++slot)
    {
        const auto& coeffs = *slots[slot];

        if (! coeffs.active)
            continue;

        for (int c = 0; c < nc; ++c)
        {
            auto state = channelState[static_cast<size_t> (c)].speedEq[static_cast<size_t> (slot)];

            for (int i = 0; i < n; ++i)
                x[c][i] = static_cast<float> (dsp::runSection (coeffs, state, x[c][i]));

            channelState[static_cast<size_t> (c)].speedEq[static_cast<size_t> (slot)] = state;
        }
    }
}

void CompressorEngine::computeGains (float* const* x, int nc, int n) noexcept
{
    constexpr double decibelsPerLog10 = 20.0;
    const auto minusLn10Over20 = -std::log (10.0) / decibelsPerLog10;
    const auto [lowCoeff, midCoeff, highCoeff] = focusCoeff;
    const auto [lowWeight, midWeight, highWeight] = focusWeight;

    for (int i = 0; i < n; ++i)
    {
        double p = 0.0;

        for (int c = 0; c < nc; ++c)
        {
            const double in = x[c][i];
            double sideChain = in;

            if (focusOn)
            {
                auto& s = channelState[static_cast<size_t> (c)];
                s.focusLow += (in - s.focusLow) * lowCoeff;
                s.focusMid += (in - s.focusMid) * midCoeff;
                s.focusHigh += (in - s.focusHigh) * highCoeff;
                sideChain = in + lowWeight * s.focusLow + midWeight * (s.focusHigh - s.focusMid)
                          + highWeight * (in - s.focusHigh);
            }

            p = std::max (p, std::abs (sideChain));
        }

        levelEnv += (p - levelEnv) * (p > levelEnv ? envAttack : envRelease);

        const auto over = decibelsPerLog10 * std::log10 (std::max (silentLevel, levelEnv)) - thresholdDb;
        gainReductionDb = ballistics.step (gainReductionDb, targetReductionDb (over, kneeDb, slope));
        chunkPeakGr = std::max (chunkPeakGr, gainReductionDb);

        const auto gain = makeupGain * std::exp (gainReductionDb * minusLn10Over20);

        for (int c = 0; c < nc; ++c)
            wetBuffer[static_cast<size_t> (c)][static_cast<size_t> (i)] = static_cast<float> (x[c][i] * gain);
    }
}

void CompressorEngine::saturate (juce::dsp::AudioBlock<float>& block, int factorIndex) noexcept
{
    const auto& table = dsp::saturationTable();
    const auto outputScale = curveScale * driveLift;
    const auto samples = block.getNumSamples();

    for (size_t c = 0; c < block.getNumChannels(); ++c)
    {
        auto* s = block.getChannelPointer (c);
        auto& saturator = saturators[static_cast<size_t> (factorIndex)][c];

        for (size_t i = 0; i < samples; ++i)
            s[i] = static_cast<float> ((saturator.process (table, s[i] * driveScale + bias) - curveOffset) * outputScale);
    }
}

void CompressorEngine::mixAndFinish (float* const* x, int nc, int n) noexcept
{
    const auto ringLength = static_cast<int> (dryRing[0].size());
    const auto latency = getLatencySamples();
    double out[maxChannels] {};
    double band[maxChannels] {};

    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < nc; ++c)
        {
            auto& s = channelState[static_cast<size_t> (c)];
            auto& ring = dryRing[static_cast<size_t> (c)];
            double dry = x[c][i];

            if (latency > 0)
            {
                dry = ring[static_cast<size_t> (dryRingPos)];
                ring[static_cast<size_t> (dryRingPos)] = x[c][i];
            }

            const double w = wetBuffer[static_cast<size_t> (c)][static_cast<size_t> (i)];
            const auto y = w - s.dcIn + dcBlockerPole * s.dcOut;
            s.dcIn = w;
            s.dcOut = y;
            s.topLowpass += (y - s.topLowpass) * topLowpassCoeff;
            out[c] = dry * (1.0 - mixAmount) + s.topLowpass * mixAmount;
        }

        if (latency > 0 && ++dryRingPos >= std::min (latency, ringLength))
            dryRingPos = 0;

        if (deMudOn)
        {
            double level = 0.0;

            for (int c = 0; c < nc; ++c)
            {
                auto& s = channelState[static_cast<size_t> (c)];
                s.deMudUpper += (out[c] - s.deMudUpper) * deMudUpperCoeff;
                s.deMudLower += (out[c] - s.deMudLower) * deMudLowerCoeff;
                band[c] = s.deMudUpper - s.deMudLower;
                level = std::max (level, std::abs (band[c]));
            }

            deMudEnv += (level - deMudEnv) * (level > deMudEnv ? deMudAttack : deMudRelease);
            const auto cut = deMudAmount * deMudEnv / (deMudKnee + deMudEnv);

            for (int c = 0; c < nc; ++c)
                out[c] -= band[c] * cut;
        }

        for (int c = 0; c < nc; ++c)
        {
            if (airOn)
            {
                auto& s = channelState[static_cast<size_t> (c)];
                out[c] = dsp::runSection (airShelfHigh, s.airHigh, dsp::runSection (airShelfLow, s.airLow, out[c]));
            }

            x[c][i] = static_cast<float> (out[c]);
        }
    }
}

bool CompressorEngine::stateIsFinite() const noexcept
{
    auto sum = gainReductionDb + levelEnv + deMudEnv;

    for (const auto& factor : saturators)
        for (const auto& saturator : factor)
            sum += saturator.getPrevious();

    for (const auto& s : channelState)
    {
        sum += s.focusLow + s.focusMid + s.focusHigh + s.dcIn + s.dcOut + s.topLowpass
             + s.deMudUpper + s.deMudLower;

        for (const auto* section : { &s.airLow, &s.airHigh, &s.speedEq[0], &s.speedEq[1], &s.speedEq[2], &s.speedEq[3] })
            sum += section->x1 + section->x2 + section->y1 + section->y2;
    }

    return std::isfinite (sum);
}

} // namespace vantorel::compressor
