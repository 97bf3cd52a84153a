/*
 * Checks the hysteresis integration kernels against a reference integration written out in full
 * here. That reference is Heun's method on the magnetisation slope, read through the plain
 * Langevin function. One table of cases is run through every available kernel set. The tests then
 * check that the two-lane form equals two scalar calls bit for bit, including the guess it leaves
 * behind, and that plain and AVX2/FMA results stay close over a long feedback run. They also check
 * that the single-instruction maxima match `std::max` bit for bit, and that dispatch picks the
 * fused set exactly when the processor supports it.
 */
#include "machine/engine/tapecore/magnetisation/HysteresisKernels.h"
#include "machine/engine/common/ProcessorFeatures.h"
#include "shared/dsp/Langevin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace vantorel::machine::hysteresis
{
namespace
{
// Fills the derived fields from the five base ones before `foldParams` sees the finished struct.
// For example, Ms 1, a 0.4 and cRev 0.16 give reversibleSlope 0.4 and irreversibleWeight 0.84;
// cRev 1.2 gives a weight of -0.2.
Params makeParams (double Ms, double a, double alpha, double k, double cRev)
{
    Params p{};
    p.Ms = Ms;
    p.a = a;
    p.alpha = alpha;
    p.k = k;
    p.cRev = cRev;
    p.invA = 1.0 / a;
    p.invK = 1.0 / k;
    p.stepSize = -1.0;
    p.reversibleSlope = cRev * Ms / a;
    p.irreversibleWeight = 1.0 - cRev;
    foldParams (p);
    return p;
}

/** The model as written: Heun's method on D / (1 - alpha D), with the plain Langevin read. */
double textbookSlope (const Params& p, double kInv, double M, double H)
{
    const dsp::LangevinValue lv = dsp::langevin ((p.alpha * M + H) / p.a);
    // `kInv` carries the sign of the field's motion. The irreversible term therefore counts only
    // when M lags the anhysteretic value in that direction; otherwise `max` zeroes it.
    const double D = (1.0 - p.cRev) * std::max (0.0, (p.Ms * lv.value - M) * kInv) +
                     p.cRev * p.Ms / p.a * std::max (lv.slope, 0.0);
    const double denominator = 1.0 - p.alpha * D;
    // If the denominator is nearly zero, the slope is taken as 0 instead of dividing.
    return std::abs (denominator) > 1e-12 ? D / denominator : 0.0;
}

double textbookIntegrate (const Params& p, double M, double H, double dH, bool twoSteps)
{
    // When dH is 0, the negative branch is taken, but delta is then 0, so M changes only through
    // the clamp.
    const double kInv = dH > 0.0 ? 1.0 / p.k : -1.0 / p.k;
    const int steps = twoSteps ? 2 : 1;
    // With two steps, dH is halved: 0.2 becomes two steps of 0.1, each with its own predictor and
    // corrector.
    const double delta = dH / steps;
    for (int s = 0; s < steps; ++s)
    {
        const double k1 = textbookSlope (p, kInv, M, H);
        const double k2 = textbookSlope (p, kInv, M + delta * k1, H + delta);
        // M is clamped to [-Ms, Ms] after each sub-step, not only at the end.
        M = std::clamp (M + (k1 + k2) * delta / 2.0, -p.Ms, p.Ms);
        H += delta;
    }
    return M;
}

// `guess` is the starting value handed to the kernels, which take it by reference and update it.
struct Case
{
    const char* what;
    double cRev, M, H, dH;
    bool twoSteps;
    double guess;
};

// Guesses near M take the fast paths; the far ones force the plain rule.
const Case cases[] = {
    {"rising", 0.16, 0.2, 0.3, 0.05, false, 0.2},
    {"falling", 0.16, 0.4, 0.3, -0.05, false, 0.4},
    {"two sub-steps", 0.16, -0.1, 0.2, 0.2, true, -0.1},
    {"near x = 0 (series)", 0.16, 0.0, 0.001, 0.002, false, 0.0},
    {"through x = 0", 0.16, 0.01, -0.01, 0.03, true, 0.01},
    {"negative field", 0.16, -0.3, -0.6, -0.04, false, -0.3},
    {"beyond the table (asymptote)", 0.16, 0.9, 20.0, 0.1, false, 0.9},
    {"into the clamp", 0.16, 0.99999, 40.0, 6.0, true, 0.99999},
    {"negative irreversible weight", 1.2, 0.2, 0.3, 0.05, false, 0.2},
    {"wrong guess", 0.16, 0.2, 0.3, 0.05, false, -40.0},
    {"NaN guess", 0.16, 0.2, 0.3, 0.05, true, std::nan ("")},
};

// The plain set is always present; the fused set is added only if the processor has both AVX2 and
// FMA.
std::vector<const Kernels*> availableKernels()
{
    std::vector<const Kernels*> k{&kernelsPlain};
    if (processorHasAvx2AndFma())
        k.push_back (&kernelsAvx2);
    return k;
}

double integrateWith (const Kernels& k, const Params& p, const Case& c)
{
    // A copy is taken, so the const case table is not written through the reference parameter.
    double guess = c.guess;
    return k.integrate (dsp::langevinTable(), p, c.M, c.H, c.dH, c.twoSteps, guess);
}

TEST (HysteresisKernels, FollowTheTextbookModelToRoundingForEveryForm)
{
    for (const Kernels* k : availableKernels())
        for (const Case& c : cases)
        {
            const Params p = makeParams (1.0, 0.4, 0.005, 0.14, c.cRev);
            const double expected = textbookIntegrate (p, c.M, c.H, c.dH, c.twoSteps);
            // An absolute tolerance of 1e-13 leaves room only for rounding differences.
            EXPECT_NEAR (integrateWith (*k, p, c), expected, 1e-13)
                << c.what << (k == &kernelsPlain ? " (plain)" : " (fused)");
        }
}

TEST (HysteresisKernels, PairLanesEqualTheScalarFormBitForBit)
{
    const dsp::LangevinTable& table = dsp::langevinTable();
    for (const Kernels* k : availableKernels())
        for (const Case& a : cases)
            for (const Case& b : cases)
            {
                // The lanes get different parameters, so a swap between lanes changes the result.
                const Params pa = makeParams (1.0, 0.4, 0.005, 0.14, a.cRev);
                const Params pb = makeParams (0.97, 0.36, 0.0062, 0.15, b.cRev);
                double guessA = a.guess, guessB = b.guess;
                const double Ma = k->integrate (table, pa, a.M, a.H, a.dH, a.twoSteps, guessA);
                const double Mb = k->integrate (table, pb, b.M, b.H, b.dH, b.twoSteps, guessB);

                // `_mm_set_pd` puts its first argument in the upper lane, so lane 0 holds case a
                // and lane 1 holds case b, matching the order `_mm_store_pd` writes.
                __m128d guess = _mm_set_pd (b.guess, a.guess);
                const __m128d M = k->integratePair (table, packParams (pa, pb), _mm_set_pd (b.M, a.M),
                                                    _mm_set_pd (b.H, a.H), _mm_set_pd (b.dH, a.dH),
                                                    a.twoSteps, b.twoSteps, guess);
                // `_mm_store_pd` needs 16-byte alignment.
                alignas (16) double lanes[2], guesses[2];
                _mm_store_pd (lanes, M);
                _mm_store_pd (guesses, guess);
                EXPECT_EQ (lanes[0], Ma) << a.what << " / " << b.what;
                EXPECT_EQ (lanes[1], Mb) << a.what << " / " << b.what;
                EXPECT_EQ (guesses[0], guessA) << a.what << " / " << b.what;
                EXPECT_EQ (guesses[1], guessB) << a.what << " / " << b.what;
            }
}

TEST (HysteresisKernels, FusedAndPlainFormsAgreeOverALongRun)
{
    if (!processorHasAvx2AndFma())
        GTEST_SKIP() << "no AVX2 and FMA on this processor";

    // A signal under a strong bias, 8x oversampled, as the magnetisation stage drives it:
    // rounding differences must not grow along the hysteresis' feedback.
    const dsp::LangevinTable& table = dsp::langevinTable();
    const Params p = makeParams (1.0, 0.4, 0.005, 0.14, 0.16);
    // Each kernel keeps its own M and guess, so their errors can build up separately through the
    // feedback; only the field sequence is shared.
    double plainM = 0.0, fusedM = 0.0, plainGuess = 0.0, fusedGuess = 0.0, previous = 0.0;
    double worst = 0.0;
    for (int n = 1; n < 200000; ++n)
    {
        const double H = 0.8 * std::sin (0.0009 * n) + 0.6 * std::sin (1.3 * n);
        const double dH = H - previous;
        // The two-sub-step choice is made once per sample and given to both kernels, so they
        // differ only in arithmetic.
        const bool two = std::abs (dH) > 0.08;
        plainM = kernelsPlain.integrate (table, p, plainM, previous, dH, two, plainGuess);
        fusedM = kernelsAvx2.integrate (table, p, fusedM, previous, dH, two, fusedGuess);
        // The worst difference is taken over the whole run, so growth at any point fails the test.
        worst = std::max (worst, std::abs (plainM - fusedM));
        previous = H;
    }
    EXPECT_LT (worst, 1e-12);
}

// The argument order matters. `std::max(v, 0.0)` returns v unless v < 0, so -0.0 and NaN come back
// unchanged. `std::max(0.0, v)` returns 0.0 for both.
TEST (HysteresisKernels, SingleInstructionMaximaAnswerAsStdMax)
{
    // Bit for bit, so that the sign of a zero and a NaN's payload count too.
    const auto bits = [] (double v)
    {
        // `memcpy` reads the bit pattern without breaking aliasing rules.
        std::uint64_t b;
        std::memcpy (&b, &v, sizeof b);
        return b;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,  -0.0,    1.0, -1.0, 4.9e-324, -4.9e-324, inf, -inf,
                             1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN()};
    for (const double v : values)
    {
        EXPECT_EQ (bits (maxOfValueAndZero (v)), bits (std::max (v, 0.0))) << v;
        EXPECT_EQ (bits (maxOfZeroAndValue (v)), bits (std::max (0.0, v))) << v;
    }
}

TEST (HysteresisKernels, TheFusedFormRunsWhereTheProcessorHasIt)
{
    const Kernels& expected = processorHasAvx2AndFma() ? kernelsAvx2 : kernelsPlain;
    // Function pointers are compared, so the active set must be the very functions of the expected
    // set.
    EXPECT_EQ (activeKernels().integrate, expected.integrate);
    EXPECT_EQ (activeKernels().integratePair, expected.integratePair);
}

} // namespace
} // namespace vantorel::machine::hysteresis
