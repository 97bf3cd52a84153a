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

    for (auto& buffer : oldPath)
        buffer.assign (mode == Switch::crossfade ? static_cast<size_t> (std::max (maxBlock, 1)) : 0u, 0.0f);

    factorClass = defaultFactorClass;
    activeIndex = indexOfClass (factorClass);
    reset();
}

bool OversamplerSet::setFactor (int factor) noexcept
{
    const auto newClass = factorClassOf (factor);

    if (newClass == factorClass)
        return false;

    const auto previousIndex = activeIndex;
    factorClass = newClass;
    activeIndex = indexOfClass (factorClass);

    if (switchMode == Switch::restart)
    {
        reset();
        return true;
    }

    if (fadingFromIndex >= 0 && holdSamplesLeft > 0)
    {
        // The path on its way in is not audible yet: the one being faded out still is.
        if (activeIndex == fadingFromIndex)
        {
            fadingFromIndex = -1; // back to it: nothing was interrupted
            return false;
        }
    }
    else
    {
        fadingFromIndex = previousIndex;
    }

    // The audible path keeps running; the new one starts from silence and takes over once its
    // output has arrived.
    clearPath (activeIndex);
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
}

void OversamplerSet::clearPath (int index) noexcept
{
    const auto k = static_cast<size_t> (index);

    if (oversamplers[k] != nullptr)
        oversamplers[k]->reset();

    for (auto& line : alignDelay[k])
        std::fill (line.begin(), line.end(), 0.0f);

    alignDelayPos[k].fill (0);
}

void OversamplerSet::align (int index, float* const* channels, int channelCount, int n) noexcept
{
    const auto k = static_cast<size_t> (index);
    const auto d = alignSamples[k];

    if (d <= 0)
        return;

    for (int c = 0; c < std::min (channelCount, maxChannels); ++c)
    {
        auto& ring = alignDelay[k][static_cast<size_t> (c)];
        auto& pos = alignDelayPos[k][static_cast<size_t> (c)];
        auto* samples = channels[c];

        for (int i = 0; i < n; ++i)
        {
            const auto out = ring[static_cast<size_t> (pos)];
            ring[static_cast<size_t> (pos)] = samples[i];
            samples[i] = out;

            if (++pos == d)
                pos = 0;
        }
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
