#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <optional>

namespace vantorel::machine
{

/** Protects the tape engine from bursts of noise that some hosts deliver right after a reset
    or a transport jump: for 24 blocks from such an event, a loud, noise-like block (or a block
    loud enough after a replaced one) is replaced by a short fade from the last good sample. */
class BurstGuard
{
public:
    /** Runs once per host block, before any processing. playheadSample is the host's time in
        samples when it has one; resetTaken says a reset was consumed at the start of this block.
        Returns whether the block was replaced. */
    bool process (juce::AudioBuffer<float>& block, std::optional<std::int64_t> playheadSample, bool resetTaken) noexcept;

private:
    bool isBurst (const juce::AudioBuffer<float>& block, int testedChannels) const noexcept;
    void replace (juce::AudioBuffer<float>& block, int testedChannels) const noexcept;

    std::int64_t expectedPlayheadSample = -1;
    int guardBlocksLeft = 0;
    bool previousBlockReplaced = false;
    float lastInputSample[2] {};
};

} // namespace vantorel::machine
