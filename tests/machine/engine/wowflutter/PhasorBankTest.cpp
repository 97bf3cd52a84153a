#include "machine/engine/wowflutter/PhasorBank.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vantorel::machine
{
namespace
{

TEST (PhasorBank, SettingAgainFollowsTheNewStep)
{
    // The step's sine and cosine are kept while the step stays; a changed step (a new rate)
    // must replace them, and a phase set again must rotate as if set afresh.
    const double steps[] = {0.01, 0.01, 0.25, -0.003, 0.01, 0.0};
    PhasorBank<2> bank;

    for (const double step : steps)
    {
        bank.set (1, 0.7, step);
        bank.advance();
        EXPECT_EQ (bank.stepCosine[1], std::cos (step)) << step;
        EXPECT_EQ (bank.stepSine[1], std::sin (step)) << step;

        PhasorBank<2> fresh;
        fresh.set (1, 0.7, step);
        fresh.advance();
        EXPECT_EQ (bank.sine[1], fresh.sine[1]) << step;
        EXPECT_EQ (bank.cosine[1], fresh.cosine[1]) << step;
        EXPECT_NEAR (bank.sine[1], std::sin (0.7 + step), 1e-15) << step;
    }
}

} // namespace
} // namespace vantorel::machine
