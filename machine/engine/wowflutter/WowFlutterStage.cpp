#include "machine/engine/wowflutter/WowFlutterStage.h"

#include "machine/engine/common/WindowedSinc.h"
#include "machine/engine/wowflutter/WowFlutterDepths.h"
#include "shared/dsp/ValueNoise.h"

#include <algorithm>
#include <cmath>

namespace vantorel::machine
{

namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double msPerSecond = 1000.0;
constexpr double baseDelayGlideSec = 0.05;
constexpr int interpolationMarginSamples = 76;
constexpr std::uint32_t firstSeed = 1374538494u;
constexpr std::uint32_t seedStep = 1640531527u;
constexpr double phaseOffsetStepRad = 1.31;
constexpr double minSincWeightSum = 1e-12;

// Modulation rates (Hz) and phases (rad).
constexpr double wowRateHz = 0.42, wowSlowRateHz = 0.093, wowSlowPhase = 0.7, wowSlowWeight = 0.35;
constexpr double flutterRateHz = 6.1, flutterPhase = 1.9;
constexpr double flutterFastRateHz = 9.7, flutterFastPhase = 2.6, flutterFastWeight = 0.45;
constexpr double scrapeRateHz = 38.0, scrapePhase = 0.2;
constexpr double wobbleRateHz = 17.0;

// Value-noise rates (Hz), depths and seed variations.
constexpr double wowNoiseRateHz = 0.19, wowNoiseDepth = 0.24;
constexpr double wowSlowNoiseRateHz = 0.047, wowSlowNoiseDepth = 0.1;
constexpr std::uint32_t wowSlowNoiseSeed = 0x65ad4f1du;
constexpr double flutterNoiseRateHz = 4.6, flutterNoiseDepth = 0.22;
constexpr std::uint32_t flutterNoiseSeed = 0xb5297a4du;
constexpr double scrapeNoiseRateHz = 16.0, scrapeNoiseDepth = 0.35;
constexpr std::uint32_t scrapeNoiseSeed = 0x27d4eb2du;
} // namespace

int WowFlutterStage::ringSizeFor (double rate) noexcept
{
    // Twice the largest excursion (the base delay sits one excursion above the minimum and the
    // modulation swings one more) plus the minimum delay and room for the interpolation taps.
    const double longest = rate * largestWowFlutterExcursionMs() * 0.001 * 2.0 + minDelaySamples;
    const double needed = std::ceil (longest) + interpolationMarginSamples;
    int size = 1;

    while (size < needed)
        size *= 2;

    return size;
}

void WowFlutterStage::allocate (double rate, int numChannels)
{
    sampleRate = rate;
    channels = numChannels == 2 ? 2 : 1;
    ringSize = ringSizeFor (rate);
    ringMask = ringSize - 1;
    rings.assign (static_cast<std::size_t> (channels),
                  std::vector<float> (static_cast<std::size_t> (ringSize), 0.0f));
    seeds.resize (static_cast<std::size_t> (channels));
    phaseOffsets.resize (static_cast<std::size_t> (channels));
    channelDepthMs.assign (static_cast<std::size_t> (channels), 0.0);

    for (int i = 0; i < channels; ++i)
    {
        seeds[static_cast<std::size_t> (i)] = firstSeed - static_cast<std::uint32_t> (i) * seedStep;
        phaseOffsets[static_cast<std::size_t> (i)] = i * phaseOffsetStepRad;
    }

    baseDelayCoeff = 1.0 - std::exp (-1.0 / (baseDelayGlideSec * rate));
    fadeSamples = std::max (1, static_cast<int> (settingFadeSec * rate));
    writeIndex = 0;
    clock = 0.0;
    baseDelay = baseDelayTarget = minDelaySamples;
    fading = pendingWaiting = soundedSinceReset = false;
    fadeDone = 0;
}

void WowFlutterStage::setAmount (double wowFlutter, double speedIps) noexcept
{
    const auto d = computeWowFlutterDepths (wowFlutter, speedIps);

    if (holds (d))
    {
        pendingWaiting = false; // a later request back to the setting in force cancels a waiting one
        return;
    }

    // Nothing has sounded to fade from, or nothing would change audibly.
    if (!soundedSinceReset || (!fading && !active && !d.active))
    {
        apply (d);
        return;
    }

    if (fading)
    {
        pending = d;
        pendingWaiting = true;
        return;
    }

    startFade (d);
}

bool WowFlutterStage::holds (const WowFlutterDepths& d) const noexcept
{
    return d.active == active && d.amount == amount && d.wowRateScale == wowRateScale &&
           d.flutterRateScale == flutterRateScale && d.wowDepthMs == wowDepthMs &&
           d.flutterDepthMs == flutterDepthMs && d.scrapeDepthMs == scrapeDepthMs &&
           (channelDepthMs.empty() || std::abs (channelDepthMs[0]) == d.channelDepthMs);
}

void WowFlutterStage::apply (const WowFlutterDepths& d) noexcept
{
    active = d.active;
    amount = d.amount;
    wowRateScale = d.wowRateScale;
    flutterRateScale = d.flutterRateScale;
    wowDepthMs = d.wowDepthMs;
    flutterDepthMs = d.flutterDepthMs;
    scrapeDepthMs = d.scrapeDepthMs;

    // The 17 Hz component moves the left ring against the right one.
    for (std::size_t i = 0; i < channelDepthMs.size(); ++i)
        channelDepthMs[i] = (i % 2 == 0) ? -d.channelDepthMs : d.channelDepthMs;

    // The base delay sits one peak excursion above the minimum, so the modulation never pulls
    // the delay below it.
    baseDelayTarget = d.peakExcursionMs() * sampleRate * 0.001 + minDelaySamples;
}

WowFlutterStage::Modulation WowFlutterStage::modulationInForce() const noexcept
{
    Modulation m;
    m.active = active;
    m.wowDepthMs = wowDepthMs;
    m.flutterDepthMs = flutterDepthMs;
    m.scrapeDepthMs = scrapeDepthMs;
    m.wowRateScale = wowRateScale;
    m.flutterRateScale = flutterRateScale;
    m.baseDelayTarget = baseDelayTarget;

    for (std::size_t w = 0; w < channelDepthMs.size() && w < static_cast<std::size_t> (maxChannels); ++w)
        m.channelDepthMs[w] = channelDepthMs[w];

    return m;
}

void WowFlutterStage::startFade (const WowFlutterDepths& d) noexcept
{
    // The outgoing modulation keeps its own sines and noises; the incoming one sets its sines
    // afresh for its rates at its first read.
    fadingOut = modulationInForce();
    fadingOutState = inForce;
    apply (d);
    fading = true;
    fadeDone = 0;
}

void WowFlutterStage::endFadeIfDone() noexcept
{
    if (!fading || fadeDone < fadeSamples)
        return;

    fading = false;

    if (pendingWaiting)
    {
        pendingWaiting = false;

        if (!holds (pending))
            startFade (pending);
    }
}

void WowFlutterStage::resetState() noexcept
{
    for (auto& ring : rings)
        std::fill (ring.begin(), ring.end(), 0.0f);

    if (pendingWaiting)
        apply (pending);

    fading = pendingWaiting = soundedSinceReset = false;
    fadeDone = 0;
    writeIndex = 0;
    clock = 0.0;
    baseDelay = baseDelayTarget;
}

void WowFlutterStage::continueFrom (const WowFlutterStage& other) noexcept
{
    clock = other.clock;
    baseDelay = other.baseDelay;
}

int WowFlutterStage::readReachSamples() const noexcept
{
    // A delay never exceeds the larger of the base delay and its target plus one excursion,
    // which is the target's height above the minimum.
    double longest = -1.0;
    const auto consider = [this, &longest] (bool on, double target)
    {
        if (on)
            longest = std::max (longest, std::max (baseDelay, target) + (target - minDelaySamples));
    };

    consider (active, baseDelayTarget);
    consider (fading && fadingOut.active, fadingOut.baseDelayTarget);
    consider (pendingWaiting && pending.active,
              pending.peakExcursionMs() * sampleRate * 0.001 + minDelaySamples);

    return longest < 0.0 ? 0 : static_cast<int> (std::ceil (longest)) + windowedSinc::halfWidthTaps;
}

void WowFlutterStage::glideBaseDelay (int count, double* base) noexcept
{
    // Off, the base delay stands still, so that switching on starts from where it was; while
    // a setting fades out, it keeps the course that setting set.
    const bool gliding = active || (fading && fadingOut.active);

    if (!gliding)
    {
        std::fill (base, base + count, baseDelay);
        return;
    }

    const double target = active ? baseDelayTarget : fadingOut.baseDelayTarget, glide = baseDelayCoeff;
    double glided = baseDelay;

    for (int i = 0; i < count; ++i)
    {
        glided = glided + (target - glided) * glide;
        base[i] = glided;
    }

    baseDelay = glided;
}

void WowFlutterStage::advanceClock (int numSamples) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (pieceSamples, fading ? std::min (numSamples - done, fadeSamples - fadeDone)
                                                         : numSamples - done);
        double base[pieceSamples];
        glideBaseDelay (count, base);
        writeIndex = (writeIndex + count) & ringMask;
        clock += static_cast<double> (count); // whole numbers: the same as adding 1 per sample
        done += count;

        if (fading)
        {
            fadeDone += count;
            endFadeIfDone();
        }
    }
}

double WowFlutterStage::readRing (const std::vector<float>& ring, double position) const noexcept
{
    const float* data = ring.data();
    const auto mask = static_cast<std::int64_t> (ringMask);
    const auto sums = readWindowedSinc (position, [data, mask] (std::int64_t j) noexcept
                                        { return static_cast<double> (data[j & mask]); });

    return sums.weight > minSincWeightSum
               ? static_cast<double> (static_cast<float> (sums.value / sums.weight))
               : 0.0;
}

void WowFlutterStage::process (float* const* audio, int numChannels, int numSamples) noexcept
{
    const int n = std::min (numChannels, channels);

    if (n > 0 && numSamples > 0)
        soundedSinceReset = true;

    if (!active && !fading)
    {
        // Ring by ring; the clock holds whole numbers, so one addition equals one per sample.
        writeRings (audio, 0, n, numSamples);
        writeIndex = (writeIndex + numSamples) & ringMask;
        clock += static_cast<double> (numSamples);
        return;
    }

    // Stage by stage over short pieces: first every sample's delay, then the reads, so that
    // one sample's trigonometric calls need not wait for the previous sample's. A piece ends
    // where a fade ends, so that fades fall on the same samples however the chunks fall.
    for (int offset = 0; offset < numSamples;)
    {
        const int count = std::min (pieceSamples, fading ? std::min (numSamples - offset, fadeSamples - fadeDone)
                                                         : numSamples - offset);
        double base[pieceSamples];
        glideBaseDelay (count, base);

        // A read never reaches a sample of its own piece (the delay is at least minDelaySamples,
        // the taps reach 12 ahead), so the whole piece goes into the rings first.
        writeRings (audio, offset, n, count);

        float* piece[maxChannels]{};

        for (int w = 0; w < n; ++w)
            piece[w] = audio[w] + offset;

        if (!fading)
        {
            if (active)
                readModulated (modulationInForce(), inForce, base, piece, n, count);
        }
        else
        {
            float outgoing[maxChannels][pieceSamples];
            float* outgoingPiece[maxChannels] = {outgoing[0], outgoing[1]};

            if (fadingOut.active)
                readModulated (fadingOut, fadingOutState, base, outgoingPiece, n, count);
            else
                for (int w = 0; w < n; ++w)
                    std::copy (piece[w], piece[w] + count, outgoing[w]);

            if (active)
                readModulated (modulationInForce(), inForce, base, piece, n, count);

            for (int w = 0; w < n; ++w)
            {
                for (int i = 0; i < count; ++i)
                {
                    const double s = static_cast<double> (fadeDone + i + 1) / static_cast<double> (fadeSamples);
                    const double share = s * s * (3.0 - 2.0 * s);
                    piece[w][i] = static_cast<float> (share * static_cast<double> (piece[w][i]) +
                                                      (1.0 - share) * static_cast<double> (outgoing[w][i]));
                }
            }

            fadeDone += count;
        }

        writeIndex = (writeIndex + count) & ringMask;
        clock += static_cast<double> (count); // whole numbers: the same as adding 1 per sample
        offset += count;
        endFadeIfDone();
    }
}

void WowFlutterStage::writeRings (const float* const* audio, int offset, int n, int count) noexcept
{
    for (int w = 0; w < n; ++w)
    {
        float* ring = rings[static_cast<std::size_t> (w)].data();
        const float* x = audio[w] + offset;

        for (int i = 0; i < count; ++i)
            ring[(writeIndex + i) & ringMask] = x[i];
    }
}

void WowFlutterStage::readModulated (const Modulation& m,
                                     ModulationState& state,
                                     const double* base,
                                     float* const* out,
                                     int n,
                                     int count) noexcept
{
    double delays[maxChannels][pieceSamples];
    computeDelays (m, state, base, n, count, delays);

    if (n == 2)
        readPair (out, count, delays);
    else if (n == 1)
        readSingle (out[0], count, delays[0]);
}

void WowFlutterStage::readSingle (float* out, int count, const double* delays) const noexcept
{
    const auto& ring = rings[0];

    for (int i = 0; i < count; ++i)
    {
        const int index = (writeIndex + i) & ringMask;
        const double position = static_cast<double> (index + ringSize) - delays[i];
        out[i] = static_cast<float> (readRing (ring, position));
    }
}

void WowFlutterStage::readPair (float* const* out, int count, const double (*delays)[pieceSamples]) const noexcept
{
    if (count <= 0)
        return; // nothing to read, and the loops below then fill every array the steps read
    const float* const ringData[] = {rings[0].data(), rings[1].data()};
    const auto mask = static_cast<std::int64_t> (ringMask);
    const auto& kernels = windowedSincPairKernels;

    // The piece's positions and their trigonometry first, all samples back to back; then each
    // sample's weights and sums.
    double frac[pieceSamples][maxChannels], sinFrac[pieceSamples][maxChannels];
    double windowCos[pieceSamples][maxChannels], windowSin[pieceSamples][maxChannels];
    std::int64_t first[pieceSamples][maxChannels];

    for (int i = 0; i < count; ++i)
    {
        const int index = (writeIndex + i) & ringMask;

        for (int w = 0; w < maxChannels; ++w)
            splitWindowedSincPosition (static_cast<double> (index + ringSize) - delays[w][i], frac[i][w], first[i][w]);
    }

    kernels.trig (frac[0], sinFrac[0], windowCos[0], windowSin[0], count);

    // Two samples at a time.
    for (int i = 0; i < count; i += 2)
    {
        const int samples = std::min (2, count - i);
        alignas (32) double weights[2][windowedSinc::numTaps][maxChannels];
        double weightSums[2 * maxChannels], valueSums[2 * maxChannels];

        for (int j = i; j < i + samples; ++j)
        {
            auto* own = weights[j - i];
            kernels.weights (frac[j], sinFrac[j], windowCos[j], windowSin[j], own);
            applyWindowedSincPairExceptions (frac[j], windowCos[j], own);
        }

        if (samples == 2)
        {
            kernels.sums (weights[0], weights[1], first[i], first[i + 1], ringData, mask, weightSums, valueSums);
        }
        else
        {
            const auto sums = sumWindowedSincPair (first[i], weights[0], ringData, mask);

            for (int w = 0; w < maxChannels; ++w)
            {
                weightSums[w] = sums[static_cast<std::size_t> (w)].weight;
                valueSums[w] = sums[static_cast<std::size_t> (w)].value;
            }
        }

        for (int k = 0; k < samples * maxChannels; ++k)
            out[k % maxChannels][i + k / maxChannels] = static_cast<float> (
                weightSums[k] > minSincWeightSum ? static_cast<double> (static_cast<float> (valueSums[k] / weightSums[k]))
                                                 : 0.0);
    }
}

bool WowFlutterStage::phasorsHold (const Modulation& m, const ModulationState& state, std::int64_t s) const noexcept
{
    bool same = state.phasorSample == s && state.phasorRate == sampleRate && state.phasorWowScale == m.wowRateScale &&
                state.phasorFlutterScale == m.flutterRateScale;

    for (std::size_t w = 0; w < phaseOffsets.size() && w < static_cast<std::size_t> (maxChannels); ++w)
        same = same && state.phasorOffsets[w] == phaseOffsets[w];

    return same;
}

void WowFlutterStage::setPhasors (const Modulation& m, ModulationState& state, std::int64_t s) const noexcept
{
    const std::int64_t anchor = s - s % phasorSpan;
    const double tau = static_cast<double> (anchor) / sampleRate;
    const double perSample = 1.0 / sampleRate;

    // The angles as the modulation formulas write them, at the anchor and per sample.
    const double wowRate = twoPi * wowRateHz * m.wowRateScale;
    const double wowSlowRate = twoPi * wowSlowRateHz * m.wowRateScale;
    const double flutterRate = twoPi * flutterRateHz * m.flutterRateScale;
    const double flutterFastRate = twoPi * flutterFastRateHz * m.flutterRateScale;
    const double scrapeRate = twoPi * scrapeRateHz;
    const double wobbleRate = twoPi * wobbleRateHz;
    auto& phasors = state.phasors;

    phasors.set (0, wowRate * tau, wowRate * perSample);
    phasors.set (1, wowSlowRate * tau + wowSlowPhase, wowSlowRate * perSample);
    phasors.set (2, flutterRate * tau + flutterPhase, flutterRate * perSample);
    phasors.set (3, flutterFastRate * tau + flutterFastPhase, flutterFastRate * perSample);
    phasors.set (4, scrapeRate * tau + scrapePhase, scrapeRate * perSample);

    for (int w = 0; w < maxChannels; ++w)
    {
        const auto wi = static_cast<std::size_t> (w);
        const double offset = wi < phaseOffsets.size() ? phaseOffsets[wi] : 0.0;
        state.phasorOffsets[wi] = offset;
        phasors.set (sharedPhasors + w, wobbleRate * tau + offset, wobbleRate * perSample);
    }

    for (std::int64_t k = anchor; k < s; ++k)
        phasors.advance();

    state.phasorSample = s;
    state.phasorRate = sampleRate;
    state.phasorWowScale = m.wowRateScale;
    state.phasorFlutterScale = m.flutterRateScale;
}

void WowFlutterStage::computeDelays (const Modulation& m,
                                     ModulationState& state,
                                     const double* base,
                                     int n,
                                     int count,
                                     double (*delays)[pieceSamples]) noexcept
{
    using dsp::valueNoise;

    const auto firstSample = static_cast<std::int64_t> (clock);

    if (!phasorsHold (m, state, firstSample))
        setPhasors (m, state, firstSample);

    // The settings in locals: a store to delays could otherwise be taken to change them, and
    // each sample would read them back from memory.
    const double rate = sampleRate, start = clock;
    const double wowDepth = m.wowDepthMs, flutterDepth = m.flutterDepthMs, scrapeDepth = m.scrapeDepthMs;

    double tau[pieceSamples];

    for (int i = 0; i < count; ++i)
        tau[i] = (start + static_cast<double> (i)) / rate;

    // The noises first, one after another: a cache miss calls out, and a loop with calls in it
    // keeps its values in memory rather than in registers.
    double noise[maxChannels][noisesPerChannel][pieceSamples];
    const double noiseRates[] = {wowNoiseRateHz * m.wowRateScale, wowSlowNoiseRateHz * m.wowRateScale,
                                 flutterNoiseRateHz * m.flutterRateScale, scrapeNoiseRateHz};
    const std::uint32_t seedVariations[] = {0u, wowSlowNoiseSeed, flutterNoiseSeed, scrapeNoiseSeed};

    for (int w = 0; w < n; ++w)
    {
        for (int k = 0; k < noisesPerChannel; ++k)
        {
            // A copy of the cache, which the stores to noise cannot touch.
            auto& cache = state.noiseCaches[static_cast<std::size_t> (w)][static_cast<std::size_t> (k)];
            auto local = cache;
            const std::uint32_t seed = seeds[static_cast<std::size_t> (w)] ^ seedVariations[k];
            const double noiseRate = noiseRates[k];
            double* out = noise[w][k];

            for (int i = 0; i < count; ++i)
                out[i] = valueNoise (local, seed, tau[i], noiseRate);

            cache = local;
        }
    }

    double wobbleDepth[maxChannels]{};

    for (int w = 0; w < n; ++w)
        wobbleDepth[w] = m.channelDepthMs[w];

    // The base delays in a local copy, which the stores to delays cannot touch.
    double baseDelays[pieceSamples];
    std::copy (base, base + count, baseDelays);
    auto bank = state.phasors;

    for (int i = 0; i < count; ++i)
    {
        const auto& sine = bank.sine;
        const double sharedWow = wowDepth * (sine[0] + wowSlowWeight * sine[1]);
        const double sharedFlutter = flutterDepth * (sine[2] + flutterFastWeight * sine[3]);
        const double sharedScrape = scrapeDepth * sine[4];

        for (int w = 0; w < n; ++w)
        {
            const double wow = sharedWow + wowNoiseDepth * wowDepth * noise[w][0][i] +
                               wowSlowNoiseDepth * wowDepth * noise[w][1][i];
            const double flutter = sharedFlutter + flutterNoiseDepth * flutterDepth * noise[w][2][i];
            const double scrape = sharedScrape + scrapeNoiseDepth * scrapeDepth * noise[w][3][i];
            const double wobble = wobbleDepth[w] * sine[static_cast<std::size_t> (sharedPhasors + w)];

            delays[w][i] = std::max (minDelaySamples, (wobble + scrape + wow + flutter) * rate * 0.001 + baseDelays[i]);
        }

        // On to the next sample: set afresh at each multiple of the span, rotated otherwise.
        const std::int64_t next = firstSample + i + 1;

        if (next % phasorSpan == 0)
        {
            setPhasors (m, state, next);
            bank = state.phasors;
        }
        else
        {
            bank.advance();
        }
    }

    state.phasors = bank;
    state.phasorSample = firstSample + count;
}

} // namespace vantorel::machine
