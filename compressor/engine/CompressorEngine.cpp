/*
 * Turns a CompressorSettings into clamped derived values in setParameters(), then runs each chunk
 * in place through process(). The chain is: preamp, the emphasis pair of the speed equaliser, and
 * a linked peak detector and gain computer that write the compressed signal into wetBuffer. The
 * oversampler's callback then saturates wetBuffer, and the dry/wet mix, de-mud, air and the loss
 * pair of the speed equaliser write the result back into the caller's buffers. Glides carry the
 * targets set by setParameters() sample by sample. reset() clears every filter and ring state and
 * makes the next setParameters() land without gliding. Engines come only from create(), which
 * sizes the buffers process() fills.
 */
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
// Peak Reduction maps linearly onto the threshold: 0 % gives -6 dB, 50 % gives -6 - 31 * 0.5 =
// -21.5 dB, and 100 % gives -37 dB.
constexpr double thresholdRangeDb = 31.0;
constexpr double minRatio = 1.2, maxRatio = 12.0;
constexpr double kneeWidestDb = 8.0, kneeNarrowestDb = 2.0, kneePerRatioDb = 0.7, kneeRatioOrigin = 1.5;
// Make-up in dB is (3 * slope + 3.5) scaled by the peak reduction share, so it stays at 0 dB while
// Peak Reduction is 0.
constexpr double makeupPerSlopeDb = 3.0, makeupBaseDb = 3.5;
constexpr double minAttackMs = 0.05, maxAttackMs = 100.0;
constexpr double minReleaseMs = 20.0, maxReleaseMs = 8000.0;
constexpr double fastReleaseShare = 0.05; // the fast release takes a twentieth of the release time
constexpr double detectorAttackSeconds = 0.001, detectorReleaseSeconds = 0.03;
// Detector floor of -120 dB, so the log never sees zero.
constexpr double silentLevel = 1e-6;
// Side-chain one-pole corners in the order low, mid, high. computeGains uses them to form a low
// band, a band between the mid and high corners, and whatever lies above the high corner.
constexpr std::array<double, 3> focusCornersHz { 180.0, 350.0, 2600.0 };
constexpr double focusOnAbove = 1e-6;

// Preamp, drive and saturation.
constexpr double minPreampDb = -12.0, maxPreampDb = 24.0;
constexpr double minPreampDriveDb = -6.0, maxPreampDriveDb = 12.0, preampDriveDbPerUnit = 20.0;
// driveScale = 1 + 14 * drive², so full drive multiplies the curve input by 15.
constexpr double driveScalePerDriveSquared = 14.0;
constexpr double neutralBias = 1.6, biasPerTape = 0.6;
constexpr double curveSlopeAtNeutralBias = 0.51780170269633;
constexpr double driveLiftPerDrive = 1.2;
constexpr double minCharacter = 50.0, maxCharacter = 150.0, neutralCharacter = 100.0;
// Pole of the one-pole DC blocker applied to the wet signal after saturation.
constexpr double dcBlockerPole = 0.9995;
constexpr double topLowpassHz = 18000.0, topLowpassDropPerDriveHz = 8000.0;
// Every corner frequency is capped at 45 % of the sample rate. At 32000 Hz the 18000 Hz top
// low-pass drops to 14400 Hz, while the 12000 Hz air shelf stays.
constexpr double highestCornerOfRate = 0.45;

// Air and de-mud.
constexpr double airHighHz = 12000.0, airLowHz = 4000.0, maxAirDb = 9.0, airOnAboveDb = 0.01;
constexpr double deMudUpperHz = 400.0, deMudLowerHz = 120.0;
constexpr double deMudAttackSeconds = 0.01, deMudReleaseSeconds = 0.15;
// deMudKnee is the envelope level at which the cut reaches half of the amount; see mixAndFinish.
constexpr double deMudKnee = 0.02, deMudFullAmount = 0.6, deMudOnAbove = 1e-4;

/** v limited to [lo, hi]; NaN reads as lo. */
double limit (double v, double lo, double hi) noexcept
{
    if (! (v > lo))
        return lo;

    return v > hi ? hi : v;
}

// Coefficient of the one-pole y += (x - y) * c for a corner at hz; 180 Hz at 48000 Hz gives about
// 0.0233.
double onePoleCoeff (double hz, double fs) noexcept
{
    return 1.0 - std::exp (-twoPi * hz / fs);
}

// Coefficient that covers 1 - 1/e of a step in the given time; 1 ms at 48000 Hz gives 1 -
// exp(-1/48) ≈ 0.0206.
double timeCoeff (double seconds, double fs) noexcept
{
    return 1.0 - std::exp (-1.0 / (seconds * fs));
}

double gainOfDb (double decibels) noexcept
{
    return std::pow (10.0, decibels / 20.0);
}
} // namespace

// The constructor is private, so this is the only way to build an engine. Every vector that
// process() writes into is sized here, to maxBlock or to the latency.
std::unique_ptr<CompressorEngine> CompressorEngine::create (double rate, int channels, int block)
{
    std::unique_ptr<CompressorEngine> engine (new CompressorEngine());
    // Zero, negative, infinite and NaN rates all fall back to 48000 Hz, since the comparison also
    // fails for NaN.
    engine->sampleRate = rate > 0.0 && std::isfinite (rate) ? rate : fallbackSampleRate;
    // Channel counts outside 1..maxChannels are clamped, and a block below 1 becomes 1.
    engine->numChannels = std::clamp (channels, 1, maxChannels);
    engine->maxBlock = std::max (block, 1);
    engine->envAttack = timeCoeff (detectorAttackSeconds, engine->sampleRate);
    engine->envRelease = timeCoeff (detectorReleaseSeconds, engine->sampleRate);

    engine->oversamplers.prepare (engine->numChannels, engine->maxBlock, OversamplerSet::AlignRing::largestAlignment,
                                  OversamplerSet::Switch::crossfade);
    engine->glides.prepare (engine->sampleRate);
    engine->driveTrack.resize (static_cast<size_t> (engine->maxBlock));

    for (auto& buffer : engine->wetBuffer)
        buffer.assign (static_cast<size_t> (engine->maxBlock), 0.0f);

    // The dry ring is sized from getLatencySamples(), which reads the oversamplers prepared above.
    for (auto& ring : engine->dryRing)
        ring.assign (static_cast<size_t> (std::max (engine->getLatencySamples(), 1)), 0.0f);

    // Defaults go in before reset(), because reset() rests the saturators at the bias that
    // setParameters() computes. Since nothing is configured yet, this call also skips moving the
    // saturators' bias.
    engine->setParameters (CompressorSettings {});
    engine->reset();
    return engine;
}

void CompressorEngine::setParameters (const CompressorSettings& s) noexcept
{
    // Checked before the early return below. When setFactor() reports a change, the newly active
    // path's saturators are put to rest at the current bias before any of its samples run.
    if (oversamplers.setFactor (s.oversamplingFactor))
        restSaturators (oversamplers.getActiveIndex());

    // Skipped only once configured and equal field by field. A NaN field never compares equal, so
    // settings holding one recompute on every call.
    if (configured && s == current)
        return; // nothing to recompute

    const auto fs = sampleRate;
    const auto previousBias = bias;
    current = s;

    // Gain computer.
    const auto reduction = limit (s.peak, 0.0, 100.0) / 100.0;
    // Worked example: Peak 50 and Ratio 2.5 give threshold -21.5 dB, slope 0.6, knee 7.3 dB and
    // make-up (1.8 + 3.5) * 0.5 = 2.65 dB.
    const auto ratio = limit (s.ratio, minRatio, maxRatio);
    glides.mix.target = limit (s.mix, 0.0, 100.0) / 100.0;
    thresholdDb = thresholdAtNoReductionDb - thresholdRangeDb * reduction;
    slope = 1.0 - 1.0 / ratio;
    kneeDb = limit (kneeWidestDb - kneePerRatioDb * (ratio - kneeRatioOrigin), kneeNarrowestDb, kneeWidestDb);
    makeupGain = gainOfDb ((makeupPerSlopeDb * slope + makeupBaseDb) * reduction);
    glides.makeupGain.target = makeupGain;

    const auto attackSeconds = limit (s.attackMs, minAttackMs, maxAttackMs) / 1000.0;
    const auto releaseSeconds = limit (s.releaseMs, minReleaseMs, maxReleaseMs) / 1000.0;
    ballistics.attackCoeff = timeCoeff (attackSeconds, fs);
    // The fast release is a twentieth of the release, so 700 ms gives 35 ms. Ballistics::step
    // blends between the two according to the current reduction.
    ballistics.fastReleaseCoeff = timeCoeff (fastReleaseShare * releaseSeconds, fs);
    ballistics.releaseCoeff = timeCoeff (releaseSeconds, fs);

    for (size_t k = 0; k < focusCornersHz.size(); ++k)
        focusCoeff[k] = onePoleCoeff (focusCornersHz[k], fs);

    // Negative or NaN focus weights count as 0, and any total above 1e-6 turns the focused side
    // chain on.
    focusWeight = { s.focusLow > 0.0 ? s.focusLow : 0.0, s.focusMid > 0.0 ? s.focusMid : 0.0,
                    s.focusHigh > 0.0 ? s.focusHigh : 0.0 };
    focusOn = focusWeight[0] + focusWeight[1] + focusWeight[2] > focusOnAbove;

    // Preamp, drive and saturation.
    glides.preampGain.target = gainOfDb (limit (s.preampGainDb, minPreampDb, maxPreampDb));
    // Preamp drive in dB (limited to -6..12, at 20 dB per unit) and tape drive percent add into
    // one drive, then clamp to 0..1. For example, 12 dB and 50 % give 0.6 + 0.5 = 1.1, held at 1;
    // a negative preamp drive can cancel tape drive.
    const auto drive = limit (limit (s.preampDriveDb, minPreampDriveDb, maxPreampDriveDb) / preampDriveDbPerUnit
                                  + limit (s.tapeDrive, 0.0, 100.0) / 100.0,
                              0.0, 1.0);
    // Character 50..150 maps to tape -0.5..0.5, so bias runs from 1.9 down to 1.3 around the
    // neutral 1.6.
    const auto tape = (limit (s.characterValue, minCharacter, maxCharacter) - neutralCharacter) / 100.0;

    glides.drive.target = drive;
    // Terms at the target; trackDrive fills per-sample terms while the glide travels toward it.
    driveTerms = driveTermsOf (drive);
    bias = neutralBias - biasPerTape * tape;
    curveOffset = dsp::saturationCurve (bias); // silence sits exactly on the curve's offset

    // Done only on a real change after the first configuration, and applied to the saturators of
    // every factor, including paths that are not running.
    if (configured && bias != previousBias)
        for (auto& factor : saturators)
            for (auto& saturator : factor)
                saturator.moveBias (dsp::saturationTable(), previousBias, bias);

    // Tape speed equaliser: the character value goes in unclamped.
    if (! speedEqConfigured)
    {
        // The speed equaliser's channel states are zeroed once, on the first call; later calls
        // only redesign its coefficients.
        for (auto& channel : channelState)
            channel.speedEq = {};

        speedEqConfigured = true;
    }

    // Runs on every recompute, so speed and mode changes take effect without clearing filter
    // history.
    dsp::configureSpeedEq (speedEq, s.characterMode, fs, s.speedIps, s.characterValue);

    // Air.
    auto airDb = s.airDb;

    // A negative air amount turns air off. Otherwise it is capped at 9 dB and counts as on only
    // above 0.01 dB, and the shelves are designed only then.
    if (airDb < 0.0)
    {
        airOn = false;
    }
    else
    {
        airDb = std::min (airDb, maxAirDb);
        airOn = airDb > airOnAboveDb;

        if (airOn)
            designAirShelves (airDb, airShelfLow, airShelfHigh);
    }

    // When air is off the glide heads to 0 dB, so mixAndFinish keeps running the shelves until it
    // arrives.
    glides.airDb.target = airOn ? airDb : 0.0;

    // De-mud: a 120..400 Hz band, narrowed to what the rate allows.
    const auto highestCorner = highestCornerOfRate * fs;
    // At 48000 Hz the cap is 21600 Hz, above both corners, so they stay at 400 and 120 Hz.
    deMudUpperCoeff = onePoleCoeff (std::min (highestCorner, deMudUpperHz), fs);
    deMudLowerCoeff = onePoleCoeff (std::min (highestCorner, deMudLowerHz), fs);
    deMudAttack = timeCoeff (deMudAttackSeconds, fs);
    deMudRelease = timeCoeff (deMudReleaseSeconds, fs);

    auto deMudAmount = 0.0;

    // Negative or NaN De-mud gives 0, values above 100 % give the full 0.6, and 50 % gives 0.3.
    if (s.deMud >= 0.0)
        deMudAmount = s.deMud > 100.0 ? deMudFullAmount : deMudFullAmount * s.deMud / 100.0;

    if (! std::isfinite (deMudAmount))
        deMudAmount = 0.0;

    // When de-mud is off the amount glides to 0, and mixAndFinish keeps cutting until it arrives.
    deMudOn = deMudAmount > deMudOnAbove;
    glides.deMudAmount.target = deMudOn ? deMudAmount : 0.0;

    // Set by reset() and true from construction, so the first settings after a reset are taken at
    // once.
    if (glidesSettleNext)
    {
        glides.arriveAll(); // nothing has been heard yet to glide from
        glidesSettleNext = false;
    }

    configured = true;
}

CompressorEngine::DriveTerms CompressorEngine::driveTermsOf (double drive) const noexcept
{
    DriveTerms terms;
    // Worked for drive 1 at 48000 Hz: driveScale 15, driveLift 2.2, outputScale = 2.2 /
    // (curveSlopeAtNeutralBias * 15), top corner min(21600, 10000) = 10000 Hz. Drive 0 gives
    // driveScale 1 and 18000 Hz.
    terms.driveScale = 1.0 + driveScalePerDriveSquared * drive * drive;
    const auto curveScale = 1.0 / (curveSlopeAtNeutralBias * terms.driveScale);
    const auto driveLift = 1.0 + driveLiftPerDrive * drive;
    terms.outputScale = curveScale * driveLift;

    const auto topHz = std::min (highestCornerOfRate * sampleRate, topLowpassHz - topLowpassDropPerDriveHz * drive);
    terms.topLowpassCoeff = topHz > 0.0 ? onePoleCoeff (topHz, sampleRate) : 0.0;
    return terms;
}

void CompressorEngine::designAirShelves (double airDb, dsp::ShelfCoeffs& low, dsp::ShelfCoeffs& high) const noexcept
{
    const auto fs = sampleRate;
    high = dsp::designHighShelf (std::min (highestCornerOfRate * fs, airHighHz), airDb, fs);
    // The lower shelf at 4000 Hz gets half the dB of the 12000 Hz one; both are high shelves,
    // stacked in mixAndFinish.
    low = dsp::designHighShelf (std::min (highestCornerOfRate * fs, airLowHz), airDb / 2.0, fs);
}

void CompressorEngine::reset() noexcept
{
    gainReductionDb = 0.0;
    levelEnv = 0.0;
    deMudEnv = 0.0;
    resetChannels();
    oversamplers.reset();
    // Every glide jumps to its target now, and glidesSettleNext makes the next setParameters()
    // jump as well, because cleared state has no sound to glide from.
    glides.arriveAll();
    glidesSettleNext = true;
}

void CompressorEngine::resetChannels() noexcept
{
    for (auto& channel : channelState)
        channel = {};

    // Rests every factor's saturators, not only the active one, since either may run after a
    // factor switch.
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
    // Extra input channels, and samples beyond maxBlock, are left untouched.
    const auto nc = std::min (numChannels, numChannelsIn);
    const auto n = std::min (samples, maxBlock);
    // Cleared before the early return, so an empty call reports no gain reduction.
    chunkPeakGr = 0.0;

    if (nc <= 0 || n <= 0)
        return;

    // Order matters here. Preamp and emphasis change x in place, and that changed x is both the
    // compressor's input and the dry signal mixAndFinish later delays. computeGains fills
    // wetBuffer, which the oversamplers then saturate.
    applyPreamp (x, nc, n);
    runSpeedEq (x, nc, n, 0);
    trackDrive (n);
    computeGains (x, nc, n);

    float* wet[maxChannels] = { wetBuffer[0].data(), wetBuffer[1].data() };
    oversamplers.process (wet, nc, n, [this] (juce::dsp::AudioBlock<float>& block, int factorIndex) { saturate (block, factorIndex); });

    mixAndFinish (x, nc, n);
    // The loss shelves run last, on the mixed output, so dry and wet both pass through them.
    runSpeedEq (x, nc, n, 2);

    // A huge input can overflow inside the filters; no state may stay stuck at NaN afterwards.
    if (! stateIsFinite())
        reset();
}

void CompressorEngine::applyPreamp (float* const* x, int nc, int n) noexcept
{
    auto& gain = glides.preampGain;

    if (gain.isGliding())
    {
        // Every channel follows the same glide from where the chunk found it.
        const auto atChunkStart = gain;

        for (int c = 0; c < nc; ++c)
        {
            // Each channel restarts from the chunk-start copy, so all channels get the same ramp.
            // The glide ends where the last channel left it, n samples on.
            gain = atChunkStart;

            for (int i = 0; i < n; ++i)
                x[c][i] = static_cast<float> (x[c][i] * gain.next());
        }
    }
    else if (std::abs (gain.target - 1.0) > 1e-6)
    {
        // A held target other than unity is applied as a constant gain; at unity the signal is
        // left as it is.
        for (int c = 0; c < nc; ++c)
            for (int i = 0; i < n; ++i)
                x[c][i] = static_cast<float> (x[c][i] * gain.target);
    }
}

void CompressorEngine::trackDrive (int n) noexcept
{
    // The saturation runs once per factor path (twice across a switch of factor), so the glide
    // moves here once per base-rate sample, and both paths read the same track.
    driveTrackLength = glides.drive.isGliding() ? n : 0;

    // driveTrack holds maxBlock entries, and n never exceeds maxBlock.
    for (int i = 0; i < driveTrackLength; ++i)
        driveTrack[static_cast<size_t> (i)] = driveTermsOf (glides.drive.next());
}

void CompressorEngine::runSpeedEq (float* const* x, int nc, int n, int firstSlot) noexcept
{
    const dsp::ShelfCoeffs* slots[] = { &speedEq.emphasisShelf1, &speedEq.emphasisShelf2,
                                        &speedEq.lossShelf1, &speedEq.lossShelf2 };

    // firstSlot 0 runs the two emphasis shelves and firstSlot 2 the two loss shelves. Inactive
    // shelves are skipped and keep their state as it was.
    for (int slot = firstSlot; slot < firstSlot + 2; ++slot)
    {
        const auto& coeffs = *slots[slot];

        if (! coeffs.active)
            continue;

        for (int c = 0; c < nc; ++c)
        {
            // The state is copied out and written back after the loop.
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

            // While focus is off the focus filters are not advanced, so they hold their old values
            // until focus returns.
            if (focusOn)
            {
                auto& s = channelState[static_cast<size_t> (c)];
                s.focusLow += (in - s.focusLow) * lowCoeff;
                s.focusMid += (in - s.focusMid) * midCoeff;
                s.focusHigh += (in - s.focusHigh) * highCoeff;
                // The side chain is the input plus weighted bands: lowWeight times the 180 Hz
                // low-pass, midWeight times the 2600 Hz low-pass minus the 350 Hz one, and
                // highWeight times what lies above 2600 Hz.
                sideChain = in + lowWeight * s.focusLow + midWeight * (s.focusHigh - s.focusMid)
                          + highWeight * (in - s.focusHigh);
            }

            // The detector is linked: one level, from the loudest channel, drives the same gain on
            // all channels.
            p = std::max (p, std::abs (sideChain));
        }

        // A 1 ms attack, 30 ms release peak envelope, which runs ahead of the gain computer's own
        // ballistics.
        levelEnv += (p - levelEnv) * (p > levelEnv ? envAttack : envRelease);

        // Worked example: threshold -21.5 dB and an envelope at -10 dBFS give over = 11.5, beyond
        // the 3.65 dB half knee, so the target is 11.5 * 0.6 = 6.9 dB.
        const auto over = decibelsPerLog10 * std::log10 (std::max (silentLevel, levelEnv)) - thresholdDb;
        gainReductionDb = ballistics.step (gainReductionDb, targetReductionDb (over, kneeDb, slope));
        chunkPeakGr = std::max (chunkPeakGr, gainReductionDb);

        // exp(gr * -ln10/20) equals 10^(-gr/20), so 6 dB of reduction gives about 0.501. The
        // make-up glide advances once per sample.
        const auto gain = glides.makeupGain.next() * std::exp (gainReductionDb * minusLn10Over20);

        for (int c = 0; c < nc; ++c)
            wetBuffer[static_cast<size_t> (c)][static_cast<size_t> (i)] = static_cast<float> (x[c][i] * gain);
    }
}

void CompressorEngine::saturate (juce::dsp::AudioBlock<float>& block, int factorIndex) noexcept
{
    const auto& table = dsp::saturationTable();
    const auto samples = block.getNumSamples();
    const auto driveScale = driveTerms.driveScale;
    const auto outputScale = driveTerms.outputScale;
    // The track holds one entry per base-rate sample, so this ratio is the oversampling factor:
    // for example, 512 oversampled samples over 64 track entries give 8 samples per entry.
    const auto samplesPerTrackStep = driveTrackLength > 0 ? samples / static_cast<size_t> (driveTrackLength) : 0;

    for (size_t c = 0; c < block.getNumChannels(); ++c)
    {
        auto* s = block.getChannelPointer (c);
        // Worked on in a local copy, so that its state stays in registers through the loop.
        auto& state = saturators[static_cast<size_t> (factorIndex)][c];
        auto saturator = state;

        if (samplesPerTrackStep > 0)
        {
            for (size_t i = 0; i < samples; ++i)
            {
                const auto& terms = driveTrack[i / samplesPerTrackStep];
                // Same formula as the held branch below, but with per-sample terms taken from the
                // track.
                s[i] = static_cast<float> ((saturator.process (table, s[i] * terms.driveScale + bias) - curveOffset) * terms.outputScale);
            }
        }
        else
        {
            for (size_t i = 0; i < samples; ++i)
                s[i] = static_cast<float> ((saturator.process (table, s[i] * driveScale + bias) - curveOffset) * outputScale);
        }

        // Written back so the next chunk continues this channel's history.
        state = saturator;
    }
}

void CompressorEngine::mixAndFinish (float* const* x, int nc, int n) noexcept
{
    // The ring holds max(latency, 1) samples. Reading each slot before overwriting it delays the
    // dry signal by latency samples.
    const auto ringLength = static_cast<int> (dryRing[0].size());
    const auto latency = getLatencySamples();
    double out[maxChannels] {};
    double band[maxChannels] {};
    auto airLow = airShelfLow, airHigh = airShelfHigh; // redesigned sample by sample while air glides

    for (int i = 0; i < n; ++i)
    {
        // A per-sample top low-pass coefficient while the drive glides, indexed at the base rate.
        const auto topLowpassCoeff = driveTrackLength > 0 ? driveTrack[static_cast<size_t> (i)].topLowpassCoeff
                                                          : driveTerms.topLowpassCoeff;
        const auto wet = glides.mix.next();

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
            // DC blocker y = w - w_prev + 0.9995 * y_prev, followed by the drive-dependent
            // one-pole top low-pass.
            const auto y = w - s.dcIn + dcBlockerPole * s.dcOut;
            s.dcIn = w;
            s.dcOut = y;
            s.topLowpass += (y - s.topLowpass) * topLowpassCoeff;
            // Mix 0 passes only the delayed dry signal, which never goes through saturation, the
            // DC blocker or the top low-pass.
            out[c] = dry * (1.0 - wet) + s.topLowpass * wet;
        }

        // The position advances once per sample for all channels and wraps at the ring's length.
        if (latency > 0 && ++dryRingPos >= std::min (latency, ringLength))
            dryRingPos = 0;

        // Runs while de-mud is on, and also while its amount glides down to 0 after being turned
        // off.
        if (deMudOn || glides.deMudAmount.isGliding())
        {
            const auto deMudAmount = glides.deMudAmount.next();
            double level = 0.0;

            for (int c = 0; c < nc; ++c)
            {
                auto& s = channelState[static_cast<size_t> (c)];
                s.deMudUpper += (out[c] - s.deMudUpper) * deMudUpperCoeff;
                s.deMudLower += (out[c] - s.deMudLower) * deMudLowerCoeff;
                // The band is 120..400 Hz, taken as the difference of two one-pole low-passes. The
                // envelope follows its loudest channel.
                band[c] = s.deMudUpper - s.deMudLower;
                level = std::max (level, std::abs (band[c]));
            }

            deMudEnv += (level - deMudEnv) * (level > deMudEnv ? deMudAttack : deMudRelease);
            // cut = amount * env / (0.02 + env), so at env 0.02 it is half the amount: at full
            // De-mud that is 0.3, and 30 % of the band is subtracted.
            const auto cut = deMudAmount * deMudEnv / (deMudKnee + deMudEnv);

            for (int c = 0; c < nc; ++c)
                out[c] -= band[c] * cut;
        }

        const auto airRuns = airOn || glides.airDb.isGliding();

        // While the air glides, both shelves are redesigned each sample from the glide's current
        // dB into the local copies; the stored designs stay at the target.
        if (glides.airDb.isGliding())
            designAirShelves (glides.airDb.next(), airLow, airHigh);

        for (int c = 0; c < nc; ++c)
        {
            if (airRuns)
            {
                auto& s = channelState[static_cast<size_t> (c)];
                // The 4000 Hz shelf runs first, then the 12000 Hz one.
                out[c] = dsp::runSection (airHigh, s.airHigh, dsp::runSection (airLow, s.airLow, out[c]));
            }

            x[c][i] = static_cast<float> (out[c]);
        }
    }

    // Only when air is fully idle: the shelf states then follow the output, so the next turn-on
    // starts from a flat shelf's history.
    if (! airOn && ! glides.airDb.isGliding())
        holdIdleAirShelves (x, nc, n);
}

void CompressorEngine::holdIdleAirShelves (const float* const* x, int nc, int n) noexcept
{
    // Off, the shelves are flat: each one's history is the signal itself. Kept so, air comes on
    // gliding up from 0 dB with the history a flat shelf would have, not with a stale one.
    for (int c = 0; c < nc; ++c)
    {
        auto& s = channelState[static_cast<size_t> (c)];
        const double last = x[c][n - 1];
        // n is at least 1 here, because process returns early otherwise. With a single sample, the
        // sample before it is the previous chunk's last one, held in x1.
        const double beforeLast = n > 1 ? x[c][n - 2] : s.airLow.x1;
        s.airLow = { last, beforeLast, last, beforeLast };
        s.airHigh = s.airLow;
    }
}

bool CompressorEngine::stateIsFinite() const noexcept
{
    // One sum covers every state: a NaN or infinity anywhere makes it non-finite, so a single test
    // suffices.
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
