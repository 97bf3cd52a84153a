#include "machine/engine/tapecore/PowerTables.h"
#include "machine/engine/tapecore/TapeCoreCoefficients.h"
#include "machine/engine/tapecore/saturator/SaturatorCurvePoint.h"
#include "machine/engine/tapecore/saturator/SaturatorDrive.h"
#include "machine/engine/tapecore/saturator/SaturatorKernel.h"
#include "machine/engine/tapecore/saturator/SaturatorState.h"

#include <gtest/gtest.h>

#include <cmath>

// The saturator's curve runs about an operating point that the drive sets; silence holds the
// curve input on it. When a tone update moves the point, the curve's previous input must move
// with it, or the anti-aliasing's mean spans the move and the next sample clicks.
namespace vantorel::machine
{
namespace
{
constexpr double oversampledRate = 384000.0;
constexpr int factor = 8;

/** A kernel for the drive of `coefficients`, at rest: envelopes at 0, the curve on its point. */
SaturatorKernel restingKernel (const SaturatorCoeffs& c)
{
    SaturatorKernel k{};
    double satEnvelope = 0.0, compEnvelope = 0.0;
    const tapecore::EnvelopeDrive<1> d =
        tapecore::followEnvelopes<1> (c, satEnvelope, compEnvelope, 0.0, powTable115());
    k.A = d.A;
    k.B = d.B;
    k.G = d.G;
    k.H1 = d.H1;
    k.q = d.q;
    __m128d value, slope;
    saturatorCurvePoints (_mm_set1_pd (d.q), value, slope);
    k.fq = _mm_cvtsd_f64 (value);
    k.R = tapecore::inverseCurveSlope (c.curveScale, _mm_cvtsd_f64 (slope));
    tapecore::takeSaturatorCoefficients (k, c);
    k.previousCurveInput = d.q;
    k.saturation = &dsp::saturationTable();
    k.langevinValues = &dsp::langevinTable();
    return k;
}

/** The kernel takes the drive of `to` as a tone update gives it, its states carrying on. */
SaturatorKernel withDriveOf (const SaturatorKernel& from, const SaturatorCoeffs& to)
{
    SaturatorKernel k = restingKernel (to);
    k.saturatorState() = from.saturatorState();
    return k;
}

double loudestOfSilence (SaturatorKernel& k, int samples)
{
    double loudest = 0.0;
    for (int i = 0; i < samples; ++i)
        loudest = std::max (loudest, std::abs (k.process (0.0)));
    return loudest;
}

TEST (SaturatorOperatingPoint, IsTheOneTheLastDriveWorkedOutFromTheEnvelopes)
{
    for (const double drive : {-6.0, 0.0, 7.0, 12.0})
        for (const double split : {0.0, 0.05, 0.4, 3.0})
        {
            const SaturatorCoeffs c = computeSaturatorCoefficients (factor, oversampledRate, drive);
            double satEnvelope = 0.3, compEnvelope = 0.6;
            const tapecore::EnvelopeDrive<1> d =
                tapecore::followEnvelopes<1> (c, satEnvelope, compEnvelope, split, powTable115());
            EXPECT_EQ (tapecore::heldOperatingPoint (c, satEnvelope, compEnvelope), d.q)
                << drive << " " << split;
        }
}

TEST (SaturatorOperatingPoint, SilenceCarriedToAMovedPointStaysSilent)
{
    // Preamp rows' drives, from and to.
    const double changes[][2] = {{0.0, -6.0}, {-6.0, 12.0}, {12.0, 4.0}, {8.0, 0.0}};

    for (const auto& change : changes)
    {
        const SaturatorCoeffs before = computeSaturatorCoefficients (factor, oversampledRate, change[0]);
        const SaturatorCoeffs after = computeSaturatorCoefficients (factor, oversampledRate, change[1]);
        SaturatorKernel k = restingKernel (before);
        EXPECT_LT (loudestOfSilence (k, 64), 1e-12) << change[0];

        // Left where it was, the previous input sits on the old point: the first sample steps.
        SaturatorKernel stepped = withDriveOf (k, after);
        EXPECT_GT (std::abs (stepped.process (0.0)), 1e-3) << change[0] << " to " << change[1];

        SaturatorKernel carried = withDriveOf (k, after);
        tapecore::carryToOperatingPoint (carried, tapecore::heldOperatingPoint (before, 0.0, 0.0),
                                         tapecore::heldOperatingPoint (after, 0.0, 0.0));
        EXPECT_EQ (carried.previousCurveInput, carried.q);
        EXPECT_LT (loudestOfSilence (carried, 64), 1e-12) << change[0] << " to " << change[1];
    }
}

} // namespace
} // namespace vantorel::machine
