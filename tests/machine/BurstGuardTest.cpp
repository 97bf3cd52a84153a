/*
 * Checks when BurstGuard::process replaces a block. It only acts after the reset flag or after a
 * jump in the reported play position, and then only on dense, noise-like blocks. A replaced block
 * fades linearly from the previous block's last sample over 64 samples and is silent after that.
 * The helpers build 256-sample blocks: smooth sines with few zero crossings, noise that crosses
 * zero at every sample, and a transport that reports contiguous block positions.
 */
#include "machine/BurstGuard.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantorel::machine
{
namespace
{
constexpr int blockSize = 256;

// The 0.3 phase offset keeps the first sample off zero; with cyclesPerBlock 1 the block holds a
// single period and so crosses zero only twice.
juce::AudioBuffer<float> sine (float peak, float cyclesPerBlock, int channels = 2)
{
    juce::AudioBuffer<float> block (channels, blockSize);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (c, i, peak * std::sin (6.2831853f * cyclesPerBlock * static_cast<float> (i) / blockSize + 0.3f));

    return block;
}

juce::AudioBuffer<float> noise (float peak, int channels = 2)
{
    // Alternating signs: a crossing at every sample, like dense noise.
    juce::AudioBuffer<float> block (channels, blockSize);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (c, i, (i % 2 == 0 ? peak : -peak) * (0.5f + 0.5f * static_cast<float> ((i * 7) % 11) / 10.0f));

    return block;
}

struct Transport
{
    std::int64_t position = 0;
    // Returns the position before advancing, so successive calls report 0, 256, 512 and so on:
    // exactly where the guard expects the next block.
    std::optional<std::int64_t> next (int advanceBy = blockSize)
    {
        const auto now = position;
        position += advanceBy;
        return now;
    }
};

TEST (BurstGuard, NothingIsTestedWithoutAResetOrAJump)
{
    BurstGuard guard;
    Transport transport;

    // Contiguous positions and no reset flag: even loud noise passes through every time.
    for (int b = 0; b < 5; ++b)
    {
        auto block = noise (0.9f);
        EXPECT_FALSE (guard.process (block, transport.next(), false)) << b;
    }

    auto block = noise (0.9f);
    EXPECT_FALSE (guard.process (block, std::nullopt, false)); // no play head: no jump
}

TEST (BurstGuard, NoiseAfterAResetIsFadedFromTheLastSampleThenSilenced)
{
    BurstGuard guard;
    auto quiet = sine (0.2f, 1.0f);
    guard.process (quiet, std::nullopt, false);
    const auto last = quiet.getSample (0, blockSize - 1);

    auto burst = noise (0.6f);
    ASSERT_TRUE (guard.process (burst, std::nullopt, true));

    // The fade starts from the previous block's final channel-0 sample; at i = 32 the expected
    // value is 0.5 * last, and it reaches zero at sample 64.
    for (int i = 0; i < 64; ++i)
        EXPECT_FLOAT_EQ (burst.getSample (0, i), (1.0f - static_cast<float> (i) / 64.0f) * last) << i;

    for (int i = 64; i < blockSize; ++i)
        EXPECT_EQ (burst.getSample (1, i), 0.0f) << i;

    // The next block is replaced too when its peak is above 0.35, even if it is not noise-like.
    auto follower = sine (0.4f, 1.0f);
    EXPECT_TRUE (guard.process (follower, std::nullopt, false));

    auto calm = sine (0.3f, 1.0f);
    // Peak 0.3 is under the 0.35 threshold that the follower's 0.4 exceeds, so this block ends the
    // replacement.
    EXPECT_FALSE (guard.process (calm, std::nullopt, false));
}

TEST (BurstGuard, LoudLowFrequencyInsideTheWindowIsLeftAlone)
{
    BurstGuard guard;
    auto bass = sine (0.8f, 2.0f);
    const auto original = bass;

    // Two cycles per block is still too few crossings to count as noise, so the reset alone does
    // not trigger replacement.
    EXPECT_FALSE (guard.process (bass, std::nullopt, true));
    EXPECT_EQ (bass.getSample (0, 100), original.getSample (0, 100));
}

TEST (BurstGuard, TransportJumpsStartTheGuardForTwentyFourBlocks)
{
    BurstGuard guard;
    Transport transport;
    auto first = sine (0.1f, 1.0f);
    EXPECT_FALSE (guard.process (first, transport.next(), false)); // the first block never counts as a jump

    // The next block reports 256 + 2560 instead of the expected 256, which is a jump of ten
    // blocks.
    transport.position += 10 * blockSize; // jump
    int replaced = 0;

    for (int b = 0; b < 30; ++b)
    {
        auto block = noise (0.9f);
        // Every block after the jump is noise, so the count shows how many blocks the window
        // lasts, not how many qualify.
        replaced += guard.process (block, transport.next(), false) ? 1 : 0;
    }

    EXPECT_EQ (replaced, 24);
}

TEST (BurstGuard, SmallPlayheadDriftWithinOneBlockIsNoJump)
{
    BurstGuard guard;
    Transport transport;
    auto block = sine (0.1f, 1.0f);
    guard.process (block, transport.next(), false);

    // This is the boundary case, so a jump needs a distance strictly greater than the block
    // length.
    transport.position += blockSize; // exactly one block ahead of the expectation: |t - expected| == n
    auto noisy = noise (0.9f);
    EXPECT_FALSE (guard.process (noisy, transport.next(), false));
}

TEST (BurstGuard, ChannelsBeyondTheSecondAreSilencedWhenReplaced)
{
    BurstGuard guard;
    auto block = noise (0.9f, 3);
    ASSERT_TRUE (guard.process (block, std::nullopt, true));
    // Channel index 2 is the third channel; only the first two carry the faded copy.
    EXPECT_EQ (block.getMagnitude (2, 0, blockSize), 0.0f);
}

} // namespace
} // namespace vantorel::machine
