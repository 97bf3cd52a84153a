#include "DryDelay.h"

namespace vantorel
{
namespace
{
constexpr int minimumCapacitySamples = 512;
}

void DryDelay::prepare (int channels, int latencySamples, int blockSize)
{
    dryDelayLength = juce::jmax (0, latencySamples);
    dryCapacity = juce::jmax (dryDelayLength + 1, minimumCapacitySamples);
    dryDelay.setSize (channels, dryCapacity);
    dryBuffer.setSize (channels, juce::jmax (1, blockSize));
    clear();
}

void DryDelay::clear() noexcept
{
    dryDelay.clear();
    dryBuffer.clear();
    dryWritePos = 0;
}

void DryDelay::setLength (int latencySamples) noexcept
{
    if (latencySamples == dryDelayLength || latencySamples < 0 || latencySamples > dryCapacity)
        return;

    dryDelayLength = latencySamples;
    dryWritePos = 0;
    dryDelay.clear();
}

void DryDelay::process (const juce::AudioBuffer<float>& input, int channels, int n) noexcept
{
    if (dryDelayLength == 0)
    {
        for (int c = 0; c < channels; ++c)
            dryBuffer.copyFrom (c, 0, input, c, 0, n);

        return;
    }

    for (int c = 0; c < channels; ++c)
    {
        const auto* in = input.getReadPointer (c);
        auto* line = dryDelay.getWritePointer (c);
        auto* dry = dryBuffer.getWritePointer (c);
        auto position = dryWritePos;

        for (int i = 0; i < n; ++i)
        {
            dry[i] = line[position];
            line[position] = in[i];

            if (++position == dryDelayLength)
                position = 0;
        }
    }

    dryWritePos = static_cast<int> ((static_cast<long long> (dryWritePos) + n) % dryDelayLength);
}

} // namespace vantorel
