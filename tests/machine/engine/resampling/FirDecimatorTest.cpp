/*
 * Tests the two FIR decimator variants, plain and AVX2/FMA, which share one function signature.
 * They are checked against a double-precision reference sum, against each other and against the
 * delay-line window functions. A call filters its history followed by the input, writes one output
 * every step samples, shifts the newest samples into the history and returns the output count.
 * When it cannot serve its arguments, it returns 0 and leaves history and output untouched. Stage
 * owns buffers sized to that contract, and its taps come from designKaiserLowpass converted to
 * float. The AVX2 cases are skipped on processors without AVX2 and FMA.
 */
#include "machine/engine/resampling/FirDecimator.h"
#include "machine/engine/resampling/KaiserDesign.h"
#include "machine/engine/common/ProcessorFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vantorel::machine
{
namespace
{
// Designs the taps in double and narrows each one to float, the type the decimators take.
std::vector<float> floatTaps (int numTaps, double cutoffHz, double rate)
{
    const std::vector<double> d = designKaiserLowpass (numTaps, cutoffHz, rate);
    return std::vector<float> (d.begin(), d.end());
}

/** The defining sum, in double, over history followed by input, with zeros before the history. */
double referenceOutput (const std::vector<float>& history,
                        const std::vector<float>& input,
                        const std::vector<float>& taps,
                        int p)
{
    // Index 0 is the first input sample. Negative indices count back from the end of the history,
    // so -1 is history[h - 1], and anything earlier than the history reads as zero.
    const int h = static_cast<int> (history.size());
    auto at = [&] (int index) -> double
    {
        if (index >= 0)
            return input[static_cast<std::size_t> (index)];
        if (index >= -h)
            return history[static_cast<std::size_t> (h + index)];
        return 0.0;
    };

    // Output at position p is the sum over k of taps[k] * x[p - k], accumulated in double so that
    // only the variants' float rounding is left to the tolerance.
    double sum = 0.0;
    for (int k = 0; k < static_cast<int> (taps.size()); ++k)
        sum += taps[static_cast<std::size_t> (k)] * at (p - k);
    return sum;
}

/** Runs one call of a variant with buffers sized exactly as the contract asks. */
struct Stage
{
    std::vector<float> taps;
    std::vector<float> history;
    std::vector<float> scratch;
    std::vector<float> output;

    // History starts zeroed. Scratch holds the history plus one call's largest input, which is the
    // size the decimators require, and output holds the most outputs a single call may write.
    Stage (std::vector<float> t, int historyCount, int maxInput, int maxOutput)
        : taps (std::move (t))
        , history (static_cast<std::size_t> (historyCount), 0.0f)
        , scratch (static_cast<std::size_t> (historyCount + maxInput))
        , output (static_cast<std::size_t> (maxOutput))
    {
    }

    // Each buffer is passed with its actual size as its capacity, so the call sees exactly the
    // buffers the test allocated.
    int run (FirDecimateFunction f, const std::vector<float>& input, int step)
    {
        return f (input.data(), static_cast<int> (input.size()), taps.data(), static_cast<int> (taps.size()),
                  history.data(), static_cast<int> (history.size()), step, output.data(),
                  static_cast<int> (output.size()), scratch.data(), static_cast<int> (scratch.size()));
    }
};

// Deterministic noise in [-0.5, 0.5). Each sample takes a linear congruential step, and the top 24
// bits of the state, scaled by 2^-24, give a value in [0, 1) before the 0.5 offset.
std::vector<float> noise (std::size_t n, std::uint32_t seed)
{
    std::vector<float> v (n);
    for (auto& x : v)
    {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float> (seed >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

class FirDecimatorVariants : public ::testing::TestWithParam<FirDecimateFunction>
{
protected:
    // Only the AVX2 parameter is skipped on processors without AVX2 and FMA; the plain variant
    // always runs.
    void SetUp() override
    {
        if (GetParam() == &firDecimateAvx2 && !processorHasAvx2AndFma())
            GTEST_SKIP() << "no AVX2/FMA on this processor";
    }
};

// Eight inputs at step 4 give two outputs per call. After 40 calls (320 samples) the history is
// full of the constant, so a unit-gain filter must return 0.7 to float rounding at every filter
// length.
TEST_P (FirDecimatorVariants, ConstantInputGivesTheSameConstant)
{
    for (int numTaps : {81, 129, 161, 257})
    {
        Stage stage (floatTaps (numTaps, 20000.0, 192000.0), numTaps - 1, 8, 8);
        const std::vector<float> input (8, 0.7f);
        for (int call = 0; call < 40; ++call)
            ASSERT_EQ (stage.run (GetParam(), input, 4), 2);

        EXPECT_NEAR (stage.output[0], 0.7f, 2e-6f) << numTaps;
        EXPECT_NEAR (stage.output[1], 0.7f, 2e-6f) << numTaps;
    }
}

TEST_P (FirDecimatorVariants, MatchesTheDefiningSumIncludingAShortHistory)
{
    // History lengths from none to the full filter: missing history reads as zeros.
    const std::vector<float> taps = floatTaps (33, 10000.0, 96000.0);
    // Twenty-four inputs at step 3 give eight outputs, at positions 0, 3, …, 21. History counts
    // from 0 up to 32 (taps - 1) check the zero padding in front of a short history.
    for (int historyCount : {0, 5, 16, 31, 32})
    {
        Stage stage (taps, historyCount, 24, 24);
        stage.history = noise (static_cast<std::size_t> (historyCount), 7);
        // The history is copied before the call, because the call overwrites it.
        const std::vector<float> history = stage.history;
        const std::vector<float> input = noise (24, 99);

        ASSERT_EQ (stage.run (GetParam(), input, 3), 8);
        for (int j = 0; j < 8; ++j)
            EXPECT_NEAR (stage.output[static_cast<std::size_t> (j)],
                         referenceOutput (history, input, taps, j * 3), 1e-6)
                << "history " << historyCount << " output " << j;
    }
}

TEST_P (FirDecimatorVariants, HistoryKeepsTheLatestSamples)
{
    const std::vector<float> taps = floatTaps (9, 10000.0, 96000.0);

    // An input shorter than the history shifts it and appends the input.
    Stage shortInput (taps, 8, 3, 3);
    shortInput.history = {1, 2, 3, 4, 5, 6, 7, 8};
    // Three inputs at step 2 give only one output. The count is the input length divided by the
    // step, rounded down, and the oldest three history samples drop out.
    EXPECT_EQ (shortInput.run (GetParam(), {9, 10, 11}, 2), 1);
    EXPECT_EQ (shortInput.history, (std::vector<float>{4, 5, 6, 7, 8, 9, 10, 11}));

    // An input at least as long replaces it with its tail; 10 inputs at step 4 give 2 outputs.
    Stage longInput (taps, 8, 10, 4);
    longInput.history = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ (longInput.run (GetParam(), {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 4), 2);
    EXPECT_EQ (longInput.history, (std::vector<float>{12, 13, 14, 15, 16, 17, 18, 19}));
}

// Every refusal must return 0 and leave history and output exactly as they were filled. A scratch
// capacity of 11 is one short of 8 history plus 4 inputs, and an output capacity of 1 is below the
// 2 outputs that 4 inputs at step 2 produce.
TEST_P (FirDecimatorVariants, RefusesWithoutTouchingAnything)
{
    const std::vector<float> taps = floatTaps (9, 10000.0, 96000.0);
    const std::vector<float> input = {1, 2, 3, 4};

    struct Refusal
    {
        const char* what;
        int tapCount;
        int step;
        int outputCapacity;
        int scratchCapacity;
    };
    for (const Refusal r : {Refusal{"no taps", 0, 2, 4, 12}, Refusal{"zero step", 9, 0, 4, 12},
                            Refusal{"negative step", 9, -1, 4, 12}, Refusal{"output too small", 9, 2, 1, 12},
                            Refusal{"scratch too small", 9, 2, 4, 11}})
    {
        std::vector<float> history (8, 0.5f);
        std::vector<float> output (4, -1.0f);
        std::vector<float> scratch (12, -1.0f);
        EXPECT_EQ (GetParam() (input.data(), 4, taps.data(), r.tapCount, history.data(), 8, r.step,
                               output.data(), r.outputCapacity, scratch.data(), r.scratchCapacity),
                   0)
            << r.what;
        EXPECT_EQ (history, std::vector<float> (8, 0.5f)) << r.what;
        EXPECT_EQ (output, std::vector<float> (4, -1.0f)) << r.what;
    }

    // No history and fewer inputs than one step: nothing to produce, nothing changes.
    std::vector<float> output (4, -1.0f);
    std::vector<float> scratch (4, -1.0f);
    // A null history is passed together with a count of 0, and 3 inputs at step 4 round down to no
    // outputs.
    EXPECT_EQ (
        GetParam() (input.data(), 3, taps.data(), 9, nullptr, 0, 4, output.data(), 4, scratch.data(), 4), 0);
    EXPECT_EQ (output, std::vector<float> (4, -1.0f));
}

// The name generator labels the instances Plain and Avx2Fma by comparing the function pointers.
INSTANTIATE_TEST_SUITE_P (Variants,
                          FirDecimatorVariants,
                          ::testing::Values (&firDecimatePlain, &firDecimateAvx2),
                          [] (const auto& info)
                          { return info.param == &firDecimatePlain ? "Plain" : "Avx2Fma"; });

// Both variants run the same noise through identical stages for 50 calls. Outputs must agree
// within 1e-6, and histories must match exactly, since the history holds only copied input
// samples.
TEST (FirDecimator, VariantsAgreeWithinRounding)
{
    if (!processorHasAvx2AndFma())
        GTEST_SKIP() << "no AVX2/FMA on this processor";

    for (int numTaps : {3, 17, 81, 129, 161, 257})
    {
        Stage plain (floatTaps (numTaps, 21500.0, 192000.0), numTaps - 1, 16, 16);
        Stage avx (floatTaps (numTaps, 21500.0, 192000.0), numTaps - 1, 16, 16);
        for (int call = 0; call < 50; ++call)
        {
            const std::vector<float> input = noise (16, static_cast<std::uint32_t> (call));
            ASSERT_EQ (plain.run (&firDecimatePlain, input, 4), 4);
            ASSERT_EQ (avx.run (&firDecimateAvx2, input, 4), 4);
            for (std::size_t j = 0; j < 4; ++j)
                ASSERT_NEAR (plain.output[j], avx.output[j], 1e-6f) << numTaps << " call " << call;
            ASSERT_EQ (plain.history, avx.history);
        }
    }
}

// Repeated calls must return the same decimator, and the window function must come from the same
// variant as the decimator.
TEST (FirDecimator, ChoiceFollowsTheProcessorAndNeverChanges)
{
    const FirDecimateFunction chosen = activeFirDecimator();
    EXPECT_EQ (chosen, processorHasAvx2AndFma() ? &firDecimateAvx2 : &firDecimatePlain);
    EXPECT_EQ (activeFirDecimator(), chosen);
    EXPECT_EQ (activeFirWindow(),
               chosen == &firDecimateAvx2 ? &firWindowOutputsAvx2 : &firWindowOutputsPlain);
}

// The window functions read one continuous delay line instead of a separate history. Here line
// holds taps - 1 zeros followed by every input so far, and the window gets a pointer to this
// call's input inside it, so it can read back into earlier samples.
TEST (FirDecimator, DelayLineFormGivesTheStageByStageValuesBitForBit)
{
    struct Variant
    {
        FirDecimateFunction stage;
        FirWindowFunction window;
    };
    std::vector<Variant> variants{{&firDecimatePlain, &firWindowOutputsPlain}};
    if (processorHasAvx2AndFma())
        variants.push_back ({&firDecimateAvx2, &firWindowOutputsAvx2});

    // The tape core's stage shapes (taps, step and input per call), then lengths with partial
    // vectors and odd numbers of outputs.
    struct Shape
    {
        int taps, step, input;
    };
    for (const Variant& v : variants)
        for (const Shape shape : {Shape{81, 4, 8}, Shape{161, 8, 16}, Shape{129, 2, 2}, Shape{257, 4, 4},
                                  Shape{3, 2, 6}, Shape{37, 4, 16}, Shape{97, 3, 9}})
        {
            Stage stage (floatTaps (shape.taps, 20000.0, 192000.0), shape.taps - 1, shape.input, shape.input);
            std::vector<float> line (static_cast<std::size_t> (shape.taps - 1), 0.0f);
            std::vector<float> output (static_cast<std::size_t> (shape.input));
            for (int call = 0; call < 30; ++call)
            {
                const std::vector<float> input =
                    noise (static_cast<std::size_t> (shape.input), static_cast<std::uint32_t> (call + 1));
                // The input is appended first, so that line.data() + line.size() - input.size()
                // points at this call's first input sample.
                line.insert (line.end(), input.begin(), input.end());
                const int count = stage.run (v.stage, input, shape.step);

                v.window (line.data() + line.size() - input.size(), shape.input, stage.taps.data(),
                          shape.taps, shape.step, output.data());
                // Only the count outputs the stage produced are compared, and ASSERT_EQ requires
                // identical rounding, not mere closeness.
                for (std::size_t j = 0; j < static_cast<std::size_t> (count); ++j)
                    ASSERT_EQ (output[j], stage.output[j])
                        << shape.taps << " call " << call << " output " << j;
            }
        }
}
} // namespace
} // namespace vantorel::machine
