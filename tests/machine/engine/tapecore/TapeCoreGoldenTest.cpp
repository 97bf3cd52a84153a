// Pins the tape core's output for fixed programme material, recorded from the first, plainly
// written implementation. The speed work on the core must keep these numbers; the tolerance
// only covers the decimator variants (four or eight float lanes, with or without FMA).
#include "TapeCoreTestSignals.h"

#include <gtest/gtest.h>

#include <array>

namespace vantorel::machine
{
namespace
{
// One fixed configuration of the channel and the ten outputs it must reproduce; `level` scales
// `programmeSignal`, and the other fields go to `prepare` together with a 48000 Hz rate.
struct GoldenCase
{
    int factor;
    int channel;
    CharacterMode mode;
    double drive;
    double characterValue;
    double speedIps;
    double level;
    std::array<float, 10> expected; // outputs 1000, 6100, ... 46900
};

// The six cases cover factors 4, 8 and 16, both channel indices, modes 0 to 2, drives from -6 to
// 12 and levels from 0.05 to 16, so a change in any one setting's path shows in at least one case.
constexpr std::array<GoldenCase, 6> goldenCases{{
    {4,
     0,
     1,
     0.0,
     100.0,
     15.0,
     0.3,
     {-0.193138108f, -0.011178025f, 0.00940539036f, 0.00107050408f, -0.0149247963f, 0.0218242928f,
      0.0217399765f, 0.0646973923f, -1.8720165e-08f, -1.32339206e-08f}},
    {8,
     1,
     0,
     12.0,
     130.0,
     7.5,
     0.8,
     {-0.639816225f, 0.0668324977f, 0.196601689f, 0.060265597f, -0.187897682f, -0.469877928f, 0.105284132f,
      -0.26821959f, 3.46223203e-07f, -8.61049543e-08f}},
    {16,
     0,
     2,
     -6.0,
     75.0,
     30.0,
     0.2,
     {-0.0465909988f, 0.00267335749f, 0.00775341131f, 0.00659915153f, -0.00692812866f, -0.0301621612f,
      0.00336994207f, -0.0163146425f, 1.71841332e-08f, 1.0397363e-08f}},
    {4,
     1,
     0,
     12.0,
     75.0,
     3.75,
     4.0,
     {-0.796528459f, -0.384272963f, 0.454490244f, 0.108767122f, -0.495058447f, 0.2107393f, 0.602073014f,
      0.508440256f, 9.95410956e-05f, 2.62264007e-06f}},
    {8,
     0,
     1,
     6.0,
     100.0,
     15.0,
     16.0,
     {-0.859211504f, 0.565966845f, 0.765785336f, 0.52760303f, -0.752481639f, -0.818500459f, 0.637177348f,
      -0.774349153f, -5.70753343e-07f, -2.83057517e-07f}},
    {8,
     0,
     1,
     3.0,
     90.0,
     10.3,
     0.05,
     {-0.032385502f, 0.00188688037f, 0.0053776186f, 0.00431161094f, -0.00481166178f, -0.0205649287f,
      0.00233993656f, -0.0112461839f, 1.42381538e-07f, 6.4886521e-08f}},
}};

TEST (TapeCoreGolden, OutputMatchesTheRecordedReference)
{
    for (const GoldenCase& c : goldenCases)
    {
        TapeCoreChannel channel;
        // Each case builds its own channel, so no state carries from one case into the next.
        channel.prepare (c.channel, c.factor, 48000.0, c.mode, c.drive, c.characterValue, c.speedIps);

        const std::vector<float> out = testing::run (channel, testing::programmeSignal (c.level));

        for (std::size_t k = 0; k < c.expected.size(); ++k)
        {
            // For k from 0 to 9 this gives 1000, 6100, ... 46900. The last two, 41800 and 46900,
            // fall after the input has gone silent, which is why their expected values are near
            // zero: they check the decaying tail.
            const std::size_t n = 1000 + 5100 * k;
            const float expected = c.expected[k];
            // The limit is 2e-6 absolute plus 1e-5 relative. For example, -0.859 allows about
            // 1.06e-5, while the near-zero tail samples are held to about 2e-6.
            EXPECT_NEAR (out[n], expected, 2e-6f + 1e-5f * std::abs (expected))
                << "factor " << c.factor << " drive " << c.drive << " sample " << n;
        }
    }
}
} // namespace
} // namespace vantorel::machine
