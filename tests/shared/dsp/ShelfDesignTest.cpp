#include "ShelfGains.h"
#include "shared/dsp/ShelfDesign.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantorel::dsp
{
namespace
{
struct ShelfCase
{
    double frequencyHz;
    double gainDb;
    double sampleRate;
};

class HighShelfGains : public ::testing::TestWithParam<ShelfCase>
{
};

TEST_P (HighShelfGains, UnityAtDcAndFullGainAtNyquist)
{
    const auto p = GetParam();
    const ShelfCoeffs c = designHighShelf (p.frequencyHz, p.gainDb, p.sampleRate);

    // Every case has a nonzero gain, so the section must be active.
    EXPECT_TRUE (c.active);
    EXPECT_NEAR (dcGainDb (c), 0.0, 1e-9);
    EXPECT_NEAR (nyquistGainDb (c), p.gainDb, 1e-9);
}

INSTANTIATE_TEST_SUITE_P (Cases,
                          HighShelfGains,
                          ::testing::Values (ShelfCase{8000.0, 1.8, 48000.0},
                                             ShelfCase{12000.0, 9.0, 44100.0},
                                             ShelfCase{3180.0, 4.55, 32000.0},
                                             ShelfCase{8000.0, -0.7336, 48000.0},
                                             ShelfCase{8000.0, -0.05, 192000.0},
                                             ShelfCase{16000.0, -21.79, 48000.0}));

TEST (HighShelf, ZeroGainIsTheIdentity)
{
    const ShelfCoeffs c = designHighShelf (8000.0, 0.0, 48000.0);
    EXPECT_NEAR (c.b0, 1.0, 1e-15);
    // With b0 = 1 and the numerator equal to the denominator, the section passes its input
    // unchanged.
    EXPECT_NEAR (c.b1, c.a1, 1e-15);
    EXPECT_NEAR (c.b2, c.a2, 1e-15);
}

TEST (HighShelf, RunSectionIsDirectFormOne)
{
    const ShelfCoeffs c = designHighShelf (8000.0, 6.0, 48000.0);
    SectionState s;

    // A step settles at the DC gain of 1.
    double y = 0.0;
    for (int i = 0; i < 2000; ++i)
        y = runSection (c, s, 1.0);

    EXPECT_NEAR (y, 1.0, 1e-12);
    EXPECT_EQ (s.x1, 1.0);
    EXPECT_EQ (s.x2, 1.0);
    EXPECT_EQ (s.y1, y);
}
} // namespace
} // namespace vantorel::dsp
