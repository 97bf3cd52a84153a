/*
 * Tests Glide, which moves its value now toward target one sample per next() call, exponentially,
 * with a time constant set from seconds and a sample rate. settle() puts the value at rest, target
 * sets where it heads, and isGliding() stays true until it has landed. The cases check the 1 - 1/e
 * point after one time constant, an exact landing, steps bounded by the coefficient, and a direct
 * jump to the target for time constants that cannot be formed.
 */
#include "shared/dsp/Glide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

namespace vantorel::dsp
{
namespace
{

TEST (Glide, FollowsItsTargetWithTheTimeConstantAndLandsExactlyOnIt)
{
    constexpr double rate = 48000.0, seconds = 0.005;
    Glide glide;
    glide.setTimeConstant (seconds, rate);
    glide.settle (0.25);
    glide.target = 1.25;

    // 0.005 s at 48 kHz is 240 samples.
    const auto oneTimeConstant = static_cast<int> (seconds * rate);
    double value = 0.0;
    for (int i = 0; i < oneTimeConstant; ++i)
        value = glide.next();

    // After one time constant the value has covered 1 - 1/e of the way.
    EXPECT_NEAR (value, 1.25 - std::exp (-1.0), 1e-3);

    int steps = oneTimeConstant;
    // The cap of 100 time constants stops a glide that never lands from hanging the test; the
    // check below needs landing well within 25.
    while (glide.isGliding() && steps < 100 * oneTimeConstant)
    {
        glide.next();
        ++steps;
    }

    // Exact equality: the glide must snap onto its target, not just approach it.
    EXPECT_EQ (glide.now, 1.25);
    EXPECT_LT (steps, 25 * oneTimeConstant);
}

TEST (Glide, NeverStepsByMoreThanItsShareOfTheDistance)
{
    Glide glide;
    glide.setTimeConstant (0.02, 48000.0);
    glide.settle (-3.0);
    glide.target = 5.0;

    double previous = glide.now;
    for (int i = 0; i < 48000; ++i)
    {
        const auto value = glide.next();
        // 8 is the whole distance from -3 to 5, so no step may exceed coefficient times it; the
        // slack absorbs rounding.
        EXPECT_LE (std::abs (value - previous), 8.0 * glide.coefficient + 1e-12);
        // Coming from below, the value must never overshoot the target.
        EXPECT_LE (value, 5.0);
        previous = value;
    }
}

TEST (Glide, AHeldValueAndAnUnusableTimeGiveTheTargetItself)
{
    Glide steady;
    steady.setTimeConstant (0.01, 44100.0);
    steady.settle (0.7);
    // settle() leaves nothing to glide toward, so next() returns the held value and gliding has
    // stopped.
    EXPECT_EQ (steady.next(), 0.7);
    EXPECT_FALSE (steady.isGliding());

    // Zero, negative, NaN or infinite seconds or rate give no usable time constant; each must make
    // the first next() return the target.
    const std::pair<double, double> unusable[] = { { 0.0, 48000.0 }, { 0.01, 0.0 }, { -1.0, 48000.0 },
                                                   { 0.01, std::nan ("") }, { 0.01, INFINITY } };
    for (const auto& [seconds, rate] : unusable)
    {
        Glide jump;
        jump.setTimeConstant (seconds, rate);
        jump.settle (0.0);
        jump.target = 2.0;
        EXPECT_EQ (jump.next(), 2.0) << seconds << " s at " << rate << " Hz";
    }
}

} // namespace
} // namespace vantorel::dsp
