/*
 * Silences noise bursts that hosts can deliver after a reset or a playhead jump. process predicts
 * where the next block starts, opens a window of tested blocks on a jump or a reset, and has
 * isBurst judge the first two channels. When it finds a burst, replace fades from the previous
 * block's last sample to silence. Those last samples and the replaced flag carry over to the next
 * call.
 */
#include "BurstGuard.h"

namespace vantorel::machine
{
namespace
{
constexpr int furtherGuardedBlocks = 23; // the triggering block and 23 more are tested
constexpr float burstPeak = 0.5f;
constexpr float burstCrossingRate = 0.25f;
constexpr float followUpPeak = 0.35f;
constexpr int fadeSamples = 64;
} // namespace

bool BurstGuard::process (juce::AudioBuffer<float>& block,
                          std::optional<std::int64_t> playheadSample,
                          bool resetTaken) noexcept
{
    const auto n = block.getNumSamples();
    const auto channels = block.getNumChannels();

    if (n < 1 || channels < 1)
        return false;

    auto jumped = false;

    if (playheadSample.has_value())
    {
        const auto previousExpectation = expectedPlayheadSample;
        expectedPlayheadSample = *playheadSample + n;
        // A jump is a start more than one block away from where the last block ended. With n = 512
        // and 1000 expected, a playhead at 1600 is off by 600 and counts. The first block with a
        // playhead never counts.
        jumped = previousExpectation >= 0 && std::llabs (*playheadSample - previousExpectation) > n;
    }

    auto tested = false;

    if (jumped || resetTaken)
    {
        guardBlocksLeft = furtherGuardedBlocks;
        tested = true;
    }
    else if (guardBlocksLeft > 0)
    {
        --guardBlocksLeft;
        tested = true;
    }

    const auto testedChannels = juce::jmin (channels, 2);
    const auto replaced = tested && isBurst (block, testedChannels);

    if (replaced)
        replace (block, testedChannels);

    lastInputSample[0] = block.getSample (0, n - 1);

    if (channels > 1)
        lastInputSample[1] = block.getSample (1, n - 1);

    previousBlockReplaced = replaced;
    return replaced;
}

bool BurstGuard::isBurst (const juce::AudioBuffer<float>& block, int testedChannels) const noexcept
{
    const auto n = block.getNumSamples();
    auto largestPeak = 0.0f;

    for (int c = 0; c < testedChannels; ++c)
    {
        const auto* x = block.getReadPointer (c);
        auto peak = 0.0f;
        auto crossings = 0;

        for (int i = 0; i < n; ++i)
        {
            peak = juce::jmax (peak, std::abs (x[i]));

            if (i > 0 && (x[i - 1] >= 0.0f) != (x[i] >= 0.0f))
                ++crossings;
        }

        // Noise-like: a 512-sample block, for example, needs a peak above 0.5 and more than 128
        // sign changes.
        if (peak > burstPeak && static_cast<float> (crossings) / static_cast<float> (n) > burstCrossingRate)
            return true;

        largestPeak = juce::jmax (largestPeak, peak);
    }

    return previousBlockReplaced && largestPeak > followUpPeak;
}

void BurstGuard::replace (juce::AudioBuffer<float>& block, int testedChannels) const noexcept
{
    const auto n = block.getNumSamples();
    const auto fadeLength = juce::jmin (n, fadeSamples);

    for (int c = 0; c < testedChannels; ++c)
    {
        auto* x = block.getWritePointer (c);

        for (int i = 0; i < fadeLength; ++i)
            x[i] = (1.0f - static_cast<float> (i) / static_cast<float> (fadeLength)) * lastInputSample[c];

        std::fill (x + fadeLength, x + n, 0.0f);
    }

    for (int c = testedChannels; c < block.getNumChannels(); ++c)
        block.clear (c, 0, n);
}

} // namespace vantorel::machine
