#include "OversamplerSet.h"

#include <algorithm>
#include <cmath>

namespace vantorel
{
namespace
{
constexpr int firstOrder = 2; // 4x; the set holds orders 2, 3 and 4
constexpr int defaultFactorClass = 8;

int indexOfClass (int factorClass) noexcept
{
    return factorClass == 4 ? 0 : (factorClass == 8 ? 1 : 2);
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

void OversamplerSet::prepare (int channels, int maxBlock, AlignRing ring)
{
    numChannels = std::clamp (channels, 1, maxChannels);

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

    for (auto& line : alignDelay)
        line.assign (static_cast<size_t> (ringLength), 0.0f);

    factorClass = defaultFactorClass;
    activeIndex = indexOfClass (factorClass);
    reset();
}

bool OversamplerSet::setFactor (int factor) noexcept
{
    const auto newClass = factorClassOf (factor);

    if (newClass == factorClass)
        return false;

    factorClass = newClass;
    activeIndex = indexOfClass (factorClass);
    reset();
    return true;
}

void OversamplerSet::reset() noexcept
{
    for (auto& oversampler : oversamplers)
        if (oversampler != nullptr)
            oversampler->reset();

    clearAlignment();
}

void OversamplerSet::clearAlignment() noexcept
{
    for (auto& line : alignDelay)
        std::fill (line.begin(), line.end(), 0.0f);

    alignDelayPos.fill (0);
}

void OversamplerSet::align (float* const* channels, int channelCount, int n) noexcept
{
    const auto d = alignSamples[static_cast<size_t> (activeIndex)];

    if (d <= 0)
        return;

    for (int c = 0; c < std::min (channelCount, maxChannels); ++c)
    {
        auto& ring = alignDelay[static_cast<size_t> (c)];
        auto& pos = alignDelayPos[static_cast<size_t> (c)];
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

} // namespace vantorel
