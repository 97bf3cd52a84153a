/*
 * Checks that combPairSums gives exactly the sums, and leaves exactly the ring contents, of a
 * plain loop that follows its contract one sample at a time. runComb builds each channel's tap
 * weights from FixedDelayTaps and sends six pieces in a row through whichever sums function it is
 * given. A shared clock carries the write and read positions from one piece to the next. The
 * reference and the tested function each start from fresh zeroed rings, so any difference in write
 * order or tap order shows up as a differing bit.
 */
#include "machine/engine/voicing/CombPairSums.h"
#include "machine/engine/common/WindowedSinc.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace vantorel::machine
{
namespace
{

// Both rings hold 64 floats, so every position is taken modulo 64; piece lengths stay at or below
// 64, so a piece writes each slot at most once.
constexpr std::uint64_t mask = 63;

using SumsFunction = void (*) (const double* h,
                               float* const* history,
                               const std::uint64_t* writeStart,
                               const std::uint64_t* first,
                               std::uint64_t mask,
                               const double (*weights)[2],
                               int count,
                               double* sums) noexcept;

/** combPairSums as its contract says it, one channel and one sample at a time. */
void referenceSums (const double* h,
                    float* const* history,
                    const std::uint64_t* writeStart,
                    const std::uint64_t* first,
                    std::uint64_t combMask,
                    const double (*weights)[2],
                    int count,
                    double* sums) noexcept
{
    // Each sample is written before its sums are taken, so a tap on the newest position reads this
    // sample; h and sums interleave the channels, channel l of sample i at 2i+l.
    for (int i = 0; i < count; ++i)
    {
        const auto sample = static_cast<std::uint64_t> (i);
        for (int l = 0; l < 2; ++l)
            history[l][(writeStart[l] + sample) & combMask] = static_cast<float> (h[2 * i + l]);
        for (int l = 0; l < 2; ++l)
        {
            double sum = 0.0;
            // Taps are added in tap order from zero; the paired function has to keep this order to
            // match bit for bit.
            for (int t = 0; t < windowedSinc::numTaps; ++t)
                sum += weights[t][l] *
                       static_cast<double> (history[l][(first[l] + sample + static_cast<std::uint64_t> (t)) & combMask]);
            sums[2 * i + l] = sum;
        }
    }
}

struct CombRun
{
    std::array<std::array<float, 64>, 2> rings{};
    std::vector<double> sums;
};

// Runs pieces of the comb of both channels through sums, as the voicing runs it.
CombRun runComb (SumsFunction sumsOf, double delayLeft, double delayRight, int pieceLength)
{
    FixedDelayTaps taps[2];
    taps[0].design (delayLeft);
    taps[1].design (delayRight);
    // Weights are laid out tap by tap, with both channels side by side, in the form the sums
    // function takes.
    alignas (16) double weights[windowedSinc::numTaps][2];

    for (int t = 0; t < windowedSinc::numTaps; ++t)
        for (int l = 0; l < 2; ++l)
            weights[t][l] = taps[l].valueWeights[static_cast<std::size_t> (t)];

    CombRun run;
    std::uint64_t clock = 0;

    for (int piece = 0; piece < 6; ++piece)
    {
        std::vector<double> h (static_cast<std::size_t> (2 * pieceLength));

        // The index 2*clock + k continues the same sine across pieces; the channels differ only in
        // amplitude and sign.
        for (std::size_t k = 0; k < h.size(); ++k)
            h[k] = std::sin (0.07 * static_cast<double> (clock * 2 + k)) * (k % 2 == 0 ? 0.8 : -0.6);

        std::uint64_t writeStart[2], first[2];
        float* history[] = {run.rings[0].data(), run.rings[1].data()};

        for (int l = 0; l < 2; ++l)
        {
            writeStart[l] = clock;
            // A negative firstOffset wraps through int64 to uint64, and the mask still finds its
            // slot: clock 0 with offset -5 lands on slot 59.
            first[l] = clock + static_cast<std::uint64_t> (static_cast<std::int64_t> (taps[l].firstOffset));
        }

        std::vector<double> sums (h.size());
        sumsOf (h.data(), history, writeStart, first, mask, weights, pieceLength, sums.data());
        run.sums.insert (run.sums.end(), sums.begin(), sums.end());
        // The clock counts samples, not interleaved values, so the next piece writes just after
        // this one.
        clock += static_cast<std::uint64_t> (pieceLength);
    }

    return run;
}

TEST (CombPairSums, EqualTheTapOrderSumsBitForBit)
{
    // Short delays reach past the newest sample (those taps carry no value weight); odd piece
    // lengths leave a last sample on its own.
    const struct
    {
        double left, right;
        int pieceLength;
    } cases[] = {{3.25, 3.75, 64}, {0.4, 9.1, 37}, {20.5, 31.0, 1}, {47.9, 12.0, 63}};

    for (const auto& c : cases)
    {
        const auto expected = runComb (&referenceSums, c.left, c.right, c.pieceLength);
        const auto paired = runComb (&combPairSums, c.left, c.right, c.pieceLength);
        ASSERT_EQ (expected.sums.size(), paired.sums.size());

        // ASSERT_EQ on doubles asks for exact equality; k / 2 turns the interleaved index back
        // into a sample number.
        for (std::size_t k = 0; k < expected.sums.size(); ++k)
            ASSERT_EQ (expected.sums[k], paired.sums[k]) << c.left << " " << c.right << " sample " << k / 2;

        // The final rings must match as well, so both functions must write the same values to the
        // same slots.
        EXPECT_EQ (expected.rings, paired.rings);
    }
}

} // namespace
} // namespace vantorel::machine
