#include "OversamplerSet.h"

#include "Ramps.h"

#include <algorithm>
#include <cmath>

namespace vantorel
{
namespace
{
constexpr int firstOrder = 2; // 4x; the set holds orders 2, 3 and 4
constexpr int defaultFactorClass = 8;

// The input an unbroken switch runs the new path on: a linear-phase up- and down-sampler pair
// remembers twice its delay, and the fractional-delay allpass after it settles in a few more.
constexpr int primeLatencies = 2;
constexpr int primeSettleSamples = 32;

/** Delays samples by d through a ring (at least d long) at position pos. */
void delayInRing (std::vector<float>& ring, int& pos, int d, float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const auto out = ring[static_cast<size_t> (pos)];
        ring[static_cast<size_t> (pos)] = samples[i];
        samples[i] = out;

        if (++pos == d)
            pos = 0;
    }
}

/** Where the up-sampler's response to an impulse peaks, in base-rate samples: its delay, since
    its filters are linear phase. Runs the oversampler and leaves it reset. */
double upsamplingDelayOf (juce::dsp::Oversampling<float>& oversampler, int maxBlock)
{
    const auto factor = static_cast<int> (oversampler.getOversamplingFactor());
    const auto length = 2 * static_cast<int> (std::ceil (oversampler.getLatencyInSamples())) + 1;
    std::vector<float> impulse (static_cast<size_t> (length), 0.0f);
    impulse[0] = 1.0f;
    int peakAt = 0;
    float peak = 0.0f;

    for (int start = 0; start < length; start += maxBlock)
    {
        float* channel[] = { impulse.data() + start };
        const auto n = std::min (maxBlock, length - start);
        juce::dsp::AudioBlock<float> block (channel, 1, static_cast<size_t> (n));
        const auto up = oversampler.processSamplesUp (block);

        for (size_t i = 0; i < up.getNumSamples(); ++i)
            if (std::abs (up.getSample (0, static_cast<int> (i))) > peak)
            {
                peak = std::abs (up.getSample (0, static_cast<int> (i)));
                peakAt = start * factor + static_cast<int> (i);
            }
    }

    oversampler.reset();
    return static_cast<double> (peakAt) / factor;
}
} // namespace

std::unique_ptr<juce::dsp::Oversampling<float>> OversamplerSet::createOversampler (int channels, int order, int maxBlock)
{
    auto oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        static_cast<size_t> (channels),
        static_cast<size_t> (order),
        juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple,
        true,  // maximum quality
        true); // integer latency

    // The latency is only known (and only an integer) once the stages are prepared.
    oversampler->initProcessing (static_cast<size_t> (std::max (maxBlock, 1)));
    return oversampler;
}

int OversamplerSet::factorClassOf (int factor) noexcept
{
    if (factor > 15)
        return 16;

    return factor < 8 ? 4 : 8;
}

int OversamplerSet::indexOfClass (int factorClass) noexcept
{
    return factorClass == 4 ? 0 : (factorClass == 8 ? 1 : 2);
}

void OversamplerSet::prepare (int channels, int maxBlock, AlignRing ring, Switch mode)
{
    numChannels = std::clamp (channels, 1, maxChannels);
    maxBlockSize = std::max (maxBlock, 1);
    switchMode = mode;

    for (int k = 0; k < numFactors; ++k)
    {
        const auto index = static_cast<size_t> (k);
        oversamplers[index] = createOversampler (numChannels, firstOrder + k, maxBlock);
        oversamplerLatency[index] = static_cast<int> (std::lround (oversamplers[index]->getLatencyInSamples()));
    }

    maxLatency = *std::max_element (oversamplerLatency.begin(), oversamplerLatency.end());

    for (size_t k = 0; k < numFactors; ++k)
        alignSamples[k] = maxLatency - oversamplerLatency[k];

    const auto largestAlignment = *std::max_element (alignSamples.begin(), alignSamples.end());
    const auto ringLength = std::max (1, ring == AlignRing::maxLatency ? maxLatency : largestAlignment);

    for (auto& factorRings : alignDelay)
        for (auto& line : factorRings)
            line.assign (static_cast<size_t> (ringLength), 0.0f);

    // An unbroken switch moves whole samples of each factor's alignment in front of its
    // up-sampler, so that the input reaches the stage after the same delay at every factor.
    leadSamples.fill (0);

    if (mode == Switch::unbroken)
    {
        std::array<double, numFactors> upsamplingDelay {};

        for (size_t k = 0; k < numFactors; ++k)
            upsamplingDelay[k] = upsamplingDelayOf (*oversamplers[k], maxBlockSize);

        const auto latest = *std::max_element (upsamplingDelay.begin(), upsamplingDelay.end());

        for (size_t k = 0; k < numFactors; ++k)
        {
            const auto wholeSamples = static_cast<int> (std::lround (latest - upsamplingDelay[k]));
            leadSamples[k] = std::clamp (wholeSamples, 0, alignSamples[k]);
        }
    }

    const auto leadLength = std::max (1, *std::max_element (leadSamples.begin(), leadSamples.end()));

    for (auto& factorRings : leadDelay)
        for (auto& line : factorRings)
            line.assign (static_cast<size_t> (leadLength), 0.0f);

    for (auto& buffer : oldPath)
        buffer.assign (mode == Switch::restart ? 0u : static_cast<size_t> (maxBlockSize), 0.0f);

    const auto primeLength = primeLatencies * maxLatency + primeSettleSamples;

    for (auto& buffer : recentInput)
        buffer.assign (mode == Switch::unbroken ? static_cast<size_t> (primeLength) : 0u, 0.0f);

    factorClass = defaultFactorClass;
    activeIndex = indexOfClass (factorClass);
    reset();
}

bool OversamplerSet::setFactor (int factor) noexcept
{
    const auto newClass = factorClassOf (factor);

    // Dropping the old path in the middle of its fade would step by whatever part of it is
    // still heard.
    if (newClass == factorClass || isFading())
        return false;

    const auto previousIndex = activeIndex;
    factorClass = newClass;
    activeIndex = indexOfClass (factorClass);

    if (switchMode == Switch::restart)
    {
        reset();
        return true;
    }

    if (isHandingOver())
    {
        // Still in the hold: the path on its way in is not audible yet, the one being faded out
        // still is.
        if (activeIndex == fadingFromIndex)
        {
            fadingFromIndex = -1; // back to it: nothing was interrupted
            primePending = false;
            return false;
        }
    }
    else
    {
        fadingFromIndex = previousIndex;
    }

    // The audible path keeps running; the new one starts afresh (from silence, or in an unbroken
    // switch from the recent input) and takes over once its output has arrived.
    clearPath (activeIndex);
    primePending = switchMode == Switch::unbroken;
    holdSamplesLeft = maxLatency;
    fadeSamplesDone = 0;
    return true;
}

void OversamplerSet::reset() noexcept
{
    for (int k = 0; k < numFactors; ++k)
        clearPath (k);

    fadingFromIndex = -1;
    holdSamplesLeft = 0;
    fadeSamplesDone = 0;

    for (auto& buffer : recentInput)
        std::fill (buffer.begin(), buffer.end(), 0.0f);

    recentPos = 0;
    primePending = false;
}

void OversamplerSet::clearPath (int index) noexcept
{
    const auto k = static_cast<size_t> (index);

    if (oversamplers[k] != nullptr)
        oversamplers[k]->reset();

    for (auto* rings : { &alignDelay[k], &leadDelay[k] })
        for (auto& line : *rings)
            std::fill (line.begin(), line.end(), 0.0f);

    alignDelayPos[k].fill (0);
    leadDelayPos[k].fill (0);
}

void OversamplerSet::lead (int index, float* const* channels, int channelCount, int n) noexcept
{
    const auto k = static_cast<size_t> (index);
    const auto d = leadSamples[k];

    if (d <= 0)
        return;

    for (int c = 0; c < std::min (channelCount, maxChannels); ++c)
        delayInRing (leadDelay[k][static_cast<size_t> (c)], leadDelayPos[k][static_cast<size_t> (c)], d,
                     channels[c], n);
}

void OversamplerSet::align (int index, float* const* channels, int channelCount, int n) noexcept
{
    const auto k = static_cast<size_t> (index);
    const auto d = alignSamples[k] - leadSamples[k];

    if (d <= 0)
        return;

    for (int c = 0; c < std::min (channelCount, maxChannels); ++c)
        delayInRing (alignDelay[k][static_cast<size_t> (c)], alignDelayPos[k][static_cast<size_t> (c)], d,
                     channels[c], n);
}

void OversamplerSet::rememberInput (const float* const* channels, int nc, int n) noexcept
{
    const auto length = static_cast<int> (recentInput[0].size());
    const auto kept = std::min (n, length);

    for (int c = 0; c < nc; ++c)
    {
        const auto* newest = channels[c] + (n - kept);
        auto& ring = recentInput[static_cast<size_t> (c)];
        auto pos = recentPos;

        for (int i = 0; i < kept; ++i)
        {
            ring[static_cast<size_t> (pos)] = newest[i];

            if (++pos == length)
                pos = 0;
        }
    }

    recentPos = (recentPos + kept) % length;
}

void OversamplerSet::primeActivePath (int nc) noexcept
{
    primePending = false;

    // The recent input, oldest first, through the new path with nothing between up and down,
    // in pieces the oversampler was prepared for; what comes out is not heard.
    float* scratch[maxChannels] = { oldPath[0].data(), oldPath[1].data() };
    const auto length = static_cast<int> (recentInput[0].size());
    auto nothingBetween = [] (juce::dsp::AudioBlock<float>&, int) {};

    for (int done = 0; done < length;)
    {
        const auto n = std::min (maxBlockSize, length - done);

        for (int c = 0; c < nc; ++c)
        {
            const auto& recent = recentInput[static_cast<size_t> (c)];
            for (int i = 0; i < n; ++i)
                scratch[c][i] = recent[static_cast<size_t> ((recentPos + done + i) % length)];
        }

        runPath (activeIndex, scratch, nc, n, nothingBetween);
        done += n;
    }
}

void OversamplerSet::handOver (float* const* channels, float* const* old, int nc, int n) noexcept
{
    const auto holdStart = holdSamplesLeft;
    const auto fadeStart = fadeSamplesDone;

    for (int c = 0; c < nc; ++c)
    {
        auto hold = holdStart;
        auto done = fadeStart;

        for (int i = 0; i < n; ++i)
        {
            if (hold > 0)
            {
                --hold;
                channels[c][i] = old[c][i];
                continue;
            }

            const auto w = smoothstep (static_cast<float> (std::min (done, switchFadeSamples)) / switchFadeSamples);
            channels[c][i] = w * channels[c][i] + (1.0f - w) * old[c][i];
            ++done;
        }
    }

    const auto held = std::min (holdStart, n);
    holdSamplesLeft = holdStart - held;
    fadeSamplesDone = fadeStart + (n - held);

    if (fadeSamplesDone >= switchFadeSamples)
        fadingFromIndex = -1; // handed over: the old path rests
}

} // namespace vantorel
