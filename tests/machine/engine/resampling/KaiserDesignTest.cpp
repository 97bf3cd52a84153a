/*
 * Checks designKaiserLowpass for the filter shapes the tape core uses: the tap count, symmetry, a
 * tap sum of one and a stop band below -95 dB. It also checks how even and degenerate tap counts
 * are handled, using magnitudeDb to evaluate the frequency response directly from the taps.
 */
#include "machine/engine/resampling/KaiserDesign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace vantorel::machine
{
namespace
{
// Computes H(f) = Σ taps[n]·e^(−i2πfn/rate) and returns 20·log10|H|. At 0 Hz this is 20·log10 of
// the tap sum, so unit gain reads as 0 dB.
double magnitudeDb (const std::vector<double>& taps, double frequencyHz, double rate)
{
    double re = 0.0, im = 0.0;
    for (std::size_t n = 0; n < taps.size(); ++n)
    {
        const double w = 2.0 * 3.141592653589793 * frequencyHz / rate * static_cast<double> (n);
        re += taps[n] * std::cos (w);
        im -= taps[n] * std::sin (w);
    }
    return 20.0 * std::log10 (std::hypot (re, im));
}

struct KaiserCase
{
    int numTaps;
    double cutoffHz;
    double rate;
    double stopBandFromHz; // where the stop band is expected to hold
};

class KaiserDesigns : public ::testing::TestWithParam<KaiserCase>
{
};

TEST_P (KaiserDesigns, OddSymmetricUnitGainAndDeepStopBand)
{
    const auto p = GetParam();
    const std::vector<double> taps = designKaiserLowpass (p.numTaps, p.cutoffHz, p.rate);

    ASSERT_EQ (taps.size(), static_cast<std::size_t> (p.numTaps));
    for (std::size_t n = 0; n < taps.size() / 2; ++n)
        EXPECT_NEAR (taps[n], taps[taps.size() - 1 - n], 1e-17) << n;
    EXPECT_NEAR (std::accumulate (taps.begin(), taps.end(), 0.0), 1.0, 1e-14);

    EXPECT_NEAR (magnitudeDb (taps, 0.0, p.rate), 0.0, 1e-9);
    // The check steps by rate / 997 from the stop-band edge up to Nyquist, which at 192 kHz is
    // about 192.6 Hz per point.
    for (double f = p.stopBandFromHz; f < p.rate / 2.0; f += p.rate / 997.0)
        EXPECT_LT (magnitudeDb (taps, f, p.rate), -95.0) << f;
}

// The filters the tape core designs at 48 kHz, with the stop band a transition width above
// each cut-off.
INSTANTIATE_TEST_SUITE_P (CoreFilters,
                          KaiserDesigns,
                          ::testing::Values (KaiserCase{257, 21500.0, 192000.0, 27000.0},
                                             KaiserCase{81, 38400.0, 384000.0, 72000.0},
                                             KaiserCase{161, 38400.0, 768000.0, 72000.0},
                                             KaiserCase{129, 21500.0, 96000.0, 32500.0}));

// An even count is rounded up to the next odd one, for example 128 to 129.
TEST (KaiserDesign, EvenRequestGetsOneTapMore)
{
    EXPECT_EQ (designKaiserLowpass (128, 20000.0, 96000.0).size(), 129u);
    EXPECT_EQ (designKaiserLowpass (2, 20000.0, 96000.0).size(), 3u);
}

// A count of one, zero or below gives a single tap of 1.0, which passes the input through
// unchanged.
TEST (KaiserDesign, OneTapOrFewerIsThePassThrough)
{
    for (int n : {1, 0, -5})
    {
        const std::vector<double> taps = designKaiserLowpass (n, 20000.0, 96000.0);
        ASSERT_EQ (taps.size(), 1u) << n;
        EXPECT_EQ (taps[0], 1.0) << n;
    }
}
} // namespace
} // namespace vantorel::machine
