/*
 * Checks that the paired SSE routine pairmath::twoSubStepLanes gives, lane by lane, the same
 * answer as the scalar hysteresis::needsTwoSubSteps. It sweeps every pair of step sizes, every
 * pair of field changes and every lane mask. The changes include signed zeros, infinities, NaN, a
 * negative value and values one or two ulps either side of each step size and of its margin limit.
 * The result is a bit mask: bit 0 for the low lane (A) and bit 1 for the high lane (B). A lane
 * left out of the mask must report 0 whatever it holds.
 */
#include "machine/engine/tapecore/PairMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vantorel::machine
{
namespace
{

constexpr double quietNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

/** Field changes about a step size: at, just below and above it and its quotient margin. */
void addEdgesAbout (double stepSize, std::vector<double>& changes)
{
    // The second threshold is worked out here exactly as the test's limits vector works it out, so
    // the scalar and paired paths compare against bit-identical products.
    const double limit = stepSize * hysteresis::quotientMargin;
    for (const double v : {stepSize, limit})
    {
        changes.push_back (v);
        // nextafter toward 0 gives the largest double below v and nextafter toward infinity the
        // smallest above it, so a threshold that is off by one ulp in either direction fails the
        // test.
        changes.push_back (std::nextafter (v, 0.0));
        changes.push_back (std::nextafter (v, inf));
        // Two ulps above v, so a comparison of "greater than" against "greater or equal" shows as
        // well.
        changes.push_back (std::nextafter (std::nextafter (v, inf), inf));
    }
    // A change well past the step size, where every lane in the mask should need two sub-steps.
    changes.push_back (2.0 * stepSize);
}

TEST (PairMath, TwoSubStepLanesMatchNeedsTwoSubStepsLaneByLane)
{
    // A step size of 0.0 makes both thresholds zero, so only the handling of zero, NaN and sign is
    // tested there.
    const std::vector<double> stepSizes{hysteresis::baseStepSize, 0.05, 1e-300, 0.0};

    for (const double stepA : stepSizes)
    {
        for (const double stepB : stepSizes)
        {
            std::vector<double> changes{0.0, -0.0, 1e-14, 1e300, inf, -inf, quietNaN, -1.0};
            addEdgesAbout (stepA, changes);
            addEdgesAbout (stepB, changes);
            // _mm_set_pd takes the high lane first, so stepA sits in lane 0 (bit 1) and stepB in
            // lane 1 (bit 2), matching changeA and changeB in the call below.
            const __m128d steps = _mm_set_pd (stepB, stepA);
            const __m128d limits = _mm_mul_pd (steps, _mm_set1_pd (hysteresis::quotientMargin));

            for (const double changeA : changes)
            {
                for (const double changeB : changes)
                {
                    // Masks 0 to 3 cover no lane, A only, B only and both.
                    for (int lanes = 0; lanes < 4; ++lanes)
                    {
                        int expected = 0;
                        if ((lanes & 1) != 0 && hysteresis::needsTwoSubSteps (changeA, stepA))
                            expected |= 1;
                        if ((lanes & 2) != 0 && hysteresis::needsTwoSubSteps (changeB, stepB))
                            expected |= 2;

                        EXPECT_EQ (
                            pairmath::twoSubStepLanes (_mm_set_pd (changeB, changeA), steps, limits, lanes),
                            expected)
                            << "changes " << changeA << ", " << changeB << "; step sizes " << stepA << ", "
                            << stepB << "; lanes " << lanes;
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace vantorel::machine
