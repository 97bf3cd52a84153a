#include "machine/engine/common/ProcessorFeatures.h"
#include "machine/engine/tapecore/saturator/SaturatorKernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// The saturator's run over a call must give what its per-sample form gives: every output and the
// state it leaves, through every branch (nearly equal curve inputs, the knee, the Langevin series
// and asymptote, inputs beyond the integral's grid, non-finite input), with either variant of its
// run kernels. Bit for bit, except where the knee acts: the run takes its softplus inline, within
// a few units in the last place of the library's, so an output may round to the next float.
namespace vantorel::machine
{
namespace
{

SaturatorKernel makeKernel (double kneeDepth)
{
    SaturatorKernel k{};
    k.A = 0.21;
    k.B = 0.33;
    k.G = 4.2;
    k.H1 = 0.81;
    k.q = 1.05;
    k.fq = dsp::saturationCurve (k.q);
    k.R = 1.47;
    k.lowCoeff = 0.993;
    k.lowLoss = 0.31;
    k.splitCoeff = 0.952;
    k.smoothCoeff = 0.27;
    k.curveScale = 1.33;
    k.kneeDepth = kneeDepth;
    k.wetMix = 0.84;
    k.outScale = 0.981;
    k.lowState = k.splitState = k.smoothState = k.previousCurveInput = k.previousAntiderivative = 0.0;
    k.previousAntiderivativeValid = false;
    k.saturation = &dsp::saturationTable();
    k.langevinValues = &dsp::langevinTable();
    return k;
}

bool sameValue (double a, double b)
{
    return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b));
}

void expectSameState (const SaturatorKernel& a, const SaturatorKernel& b, const std::string& where)
{
    EXPECT_TRUE (sameValue (a.lowState, b.lowState)) << where;
    EXPECT_TRUE (sameValue (a.splitState, b.splitState)) << where;
    EXPECT_TRUE (sameValue (a.smoothState, b.smoothState)) << where;
    EXPECT_TRUE (sameValue (a.previousCurveInput, b.previousCurveInput)) << where;
    EXPECT_EQ (a.previousAntiderivativeValid, b.previousAntiderivativeValid) << where;
    if (a.previousAntiderivativeValid)
    {
        EXPECT_TRUE (sameValue (a.previousAntiderivative, b.previousAntiderivative)) << where;
    }
}

struct Signal
{
    const char* name;
    std::vector<float> samples;
};

std::vector<Signal> signals()
{
    const auto make = [] (const char* name, auto sampleAt)
    {
        Signal s{name, std::vector<float> (480)};
        for (std::size_t n = 0; n < s.samples.size(); ++n)
            s.samples[n] = static_cast<float> (sampleAt (static_cast<double> (n)));
        return s;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    return {
        make ("music", [] (double n) { return 0.5 * std::sin (0.031 * n) + 0.2 * std::sin (0.57 * n); }),
        // Held levels give nearly equal curve inputs, in runs that start and end inside a call.
        make ("held", [] (double n) { return std::fmod (n, 37.0) < 20.0 ? 0.25 : -0.4; }),
        make ("silence", [] (double) { return 0.0; }),
        // Hot enough for the knee and for curve inputs beyond both ends of the grid.
        make ("hot", [] (double n) { return 30.0 * std::sin (0.05 * n); }),
        make ("tiny", [] (double n) { return 1e-4 * std::sin (0.2 * n); }),
        make ("huge", [] (double n) { return 1e6 * std::sin (0.3 * n); }),
        make ("non-finite",
              [=] (double n)
              {
                  if (n == 100.0)
                      return inf;
                  if (n == 211.0)
                      return nan;
                  return std::sin (0.1 * n);
              }),
    };
}

void checkRunsAgainstProcess (const SaturatorRunKernels& kernels)
{
    for (const double kneeDepth : {0.0, 0.17})
        for (const int count : {16, 8, 5, 4, 1})
            for (const Signal& signal : signals())
            {
                SaturatorKernel single = makeKernel (kneeDepth);
                SaturatorKernel whole = makeKernel (kneeDepth);
                const std::string where = std::string (signal.name) + ", knee " + std::to_string (kneeDepth) +
                                          ", runs of " + std::to_string (count);

                for (std::size_t start = 0; start + static_cast<std::size_t> (count) <= signal.samples.size();
                     start += static_cast<std::size_t> (count))
                {
                    float out[SaturatorKernel::maxRun];
                    whole.run (signal.samples.data() + start, out, count, kernels);

                    for (int i = 0; i < count; ++i)
                    {
                        const auto expected = static_cast<float> (
                            single.process (signal.samples[start + static_cast<std::size_t> (i)]));
                        const bool close = kneeDepth > 0.0 && std::isfinite (expected) &&
                                           (out[i] == std::nextafter (expected, HUGE_VALF) ||
                                            out[i] == std::nextafter (expected, -HUGE_VALF));
                        ASSERT_TRUE (sameValue (out[i], expected) || close)
                            << where << ", sample " << start + static_cast<std::size_t> (i) << ": " << out[i]
                            << " instead of " << expected;
                    }
                    expectSameState (whole, single, where + ", after sample " + std::to_string (start));
                    if (::testing::Test::HasFailure())
                        return;
                }
            }
}

TEST (SaturatorKernel, RunEqualsProcessSampleBySampleWithThePlainKernels)
{
    checkRunsAgainstProcess (saturatorRunKernelsPlain);
}

TEST (SaturatorKernel, RunEqualsProcessSampleBySampleWithTheAvxKernels)
{
    if (!processorHasAvx2AndFma())
        GTEST_SKIP() << "no AVX2 on this processor";

    checkRunsAgainstProcess (saturatorRunKernelsAvx2);
}

TEST (SaturatorKernel, AvxKneeSoftplusEqualsTheTwoLaneFormBitForBit)
{
    if (!processorHasAvx2AndFma())
        GTEST_SKIP() << "no AVX2 on this processor";

    // The knee's range densely, then the edges of the inline range and beyond, in every lane.
    std::vector<double> t;
    for (int i = 0; i <= 20000; ++i)
        t.push_back (-16.0 + 32.0 * i / 20000);
    for (const double edge :
         {-700.0, 700.0, -700.5, 700.5, -1e300, 1e300, 0.0, -0.0, std::numeric_limits<double>::quiet_NaN(),
          std::numeric_limits<double>::infinity()})
        for (int lane = 0; lane < 4; ++lane)
        {
            t.push_back (edge);
            t.push_back (0.25 * lane);
        }

    std::vector<double> avx (t.size()), plain (t.size());
    saturatorRunKernelsAvx2.kneeSoftplus (t.data(), avx.data(), static_cast<int> (t.size()));
    saturatorRunKernelsPlain.kneeSoftplus (t.data(), plain.data(), static_cast<int> (t.size()));
    for (std::size_t i = 0; i < t.size(); ++i)
        ASSERT_TRUE (sameValue (avx[i], plain[i])) << t[i];
}

TEST (SaturatorKernel, RunKernelsAreChosenByTheProcessor)
{
    EXPECT_EQ (&activeSaturatorRunKernels(),
               processorHasAvx2AndFma() ? &saturatorRunKernelsAvx2 : &saturatorRunKernelsPlain);
}

} // namespace
} // namespace vantorel::machine
