/*
 * Tests echoTimeSeconds, which turns a sync value, a free echo time in milliseconds and an
 * optional host tempo into an echo time in seconds, and echoTailSeconds, which gives how long the
 * repeats last for an echo time and a feedback amount. It also checks the ordering and gains of
 * the syncDivisions and headPatterns tables. A sync value indexes syncDivisions by its truncated
 * whole part. A missing or unusable tempo yields the same lengths as 120 bpm.
 */
#include "echo/engine/EchoTables.h"
#include "echo/engine/EchoTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantorel::echo
{
namespace
{
// Sync value 0 selects the free time in milliseconds instead of a division.
constexpr float free = 0.0f;
constexpr float echoTimeMs = 350.0f;

TEST (EchoTime, FreeUsesTheEchoTimeWhateverTheTempo)
{
    EXPECT_DOUBLE_EQ (echoTimeSeconds (free, echoTimeMs, 90.0), 0.35);
    EXPECT_DOUBLE_EQ (echoTimeSeconds (free, 1234.0f, std::nullopt), 1.234);
    // A NaN sync value is handled like 0 and gives the free time.
    EXPECT_DOUBLE_EQ (echoTimeSeconds (std::numeric_limits<float>::quiet_NaN(), echoTimeMs, 90.0), 0.35);
}

TEST (EchoTime, DivisionLengthsAtEveryKindOfTempo)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* division;
        std::optional<double> bpm;
        double seconds;
    };
    // Each expected length is the division's beats times 60 / bpm, so "1/8T" at 120 is 1/3 beat ×
    // 0.5 s = 1/6 s. Every unusable tempo gives the 120 bpm result, and 10 bpm gives 4 beats × 3
    // s, the same as 20 bpm.
    const Case cases[] = {
        { "1/4", 120.0, 0.5 },
        { "1/1", 120.0, 2.0 },
        { "1/32", 120.0, 0.0625 },
        { "1/8T", 120.0, 1.0 / 6.0 },
        { "1/2.", 120.0, 1.5 },
        { "1/16.", 120.0, 0.1875 },
        { "1/2T", 120.0, 2.0 / 3.0 },
        { "1/4", 60.0, 1.0 },
        { "1/8", 150.0, 0.2 },
        { "1/4", std::nullopt, 0.5 }, // no tempo from the host
        { "1/4", nan, 0.5 },
        { "1/4", inf, 0.5 },
        { "1/4", -inf, 0.5 },
        { "1/4", 0.0, 0.5 },
        { "1/4", -90.0, 0.5 },
        { "1/1", 10.0, 12.0 }, // held at 20 bpm; the engine then holds the delay at 5 s
        { "1/4", 20.0, 3.0 },
        { "1/16T", 300.0, 1.0 / 30.0 },
    };

    for (const auto& c : cases)
    {
        // Linear search by label: every division named in the cases must exist, or the index runs
        // past the table.
        int index = 0;
        while (std::string (syncDivisions[static_cast<std::size_t> (index)].label) != c.division)
            ++index;

        // The table position doubles as the sync value passed in.
        const double t = echoTimeSeconds (static_cast<float> (index), echoTimeMs, c.bpm);
        EXPECT_NEAR (t, c.seconds, 1e-12) << c.division << " at " << (c.bpm ? *c.bpm : -1.0);
    }
}

TEST (EchoTime, SyncValuesBeyondTheTableTakeTheShortestDivision)
{
    // 14 and 99 lie past the table and give "1/32" at 120 bpm: 0.125 beat × 0.5 s.
    EXPECT_DOUBLE_EQ (echoTimeSeconds (14.0f, echoTimeMs, 120.0), 0.0625);
    EXPECT_DOUBLE_EQ (echoTimeSeconds (99.0f, echoTimeMs, 120.0), 0.0625);
    EXPECT_DOUBLE_EQ (echoTimeSeconds (6.9f, echoTimeMs, 120.0), 0.5); // truncated: "1/4"
}

TEST (EchoTables, DivisionsFallInLengthAndEveryHeadPatternEndsAtTheFullDelay)
{
    // Starts at 2, so entry 0 takes no part in the ordering, and each entry from 1 on must be
    // strictly shorter than the one before.
    for (std::size_t i = 2; i < syncDivisions.size(); ++i)
        EXPECT_LT (syncDivisions[i].beats, syncDivisions[i - 1].beats) << syncDivisions[i].label;

    for (const auto& p : headPatterns)
    {
        EXPECT_DOUBLE_EQ (p.ratios[static_cast<std::size_t> (p.count - 1)], 1.0) << p.label;
        // Gain falls as 1/√count, so four heads play at 0.5 each.
        EXPECT_NEAR (p.gain, 1.0 / std::sqrt (static_cast<double> (p.count)), 1e-15) << p.label;
    }

    // Indices outside the table, below or above it, fall back to "Single".
    EXPECT_STREQ (headPatternFor (-1).label, "Single");
    EXPECT_STREQ (headPatternFor (6).label, "Single");
    EXPECT_STREQ (headPatternFor (5).label, "Quad");
}

} // namespace
} // namespace vantorel::echo

namespace vantorel::echo
{
namespace
{
TEST (EchoTail, CoversTheRepeatsUntilTheyFadeAndStaysBounded)
{
    struct Case
    {
        double echoSec, feedback, atLeastSec, atMostSec;
    };
    // For feedback 0.5, ten repeats of 0.35 s are 3.5 s. Any feedback of 1 or more, or a very long
    // echo, is held at 60 s, and a 12 s or NaN echo time counts as the 5 s maximum delay.
    const Case cases[] = {
        { 0.35, 0.0, 0.35, 0.5 },        // one echo
        { 0.35, 0.5, 10 * 0.35, 12 * 0.4 }, // 0.5^10 is about -60 dB
        { 2.0, 0.9, 60.0, 60.0 },          // 66 repeats of 2 s: held at the bound
        { 0.1, 1.0, 60.0, 60.0 },
        { 0.1, 1.2, 60.0, 60.0 },
        { 12.0, 0.0, 5.0, 5.1 },           // the delay never exceeds 5 s
        { std::numeric_limits<double>::quiet_NaN(), 0.0, 5.0, 5.1 },
    };
    for (const auto& c : cases)
    {
        const double tail = echoTailSeconds (c.echoSec, c.feedback);
        EXPECT_GE (tail, c.atLeastSec) << c.echoSec << " s, feedback " << c.feedback;
        EXPECT_LE (tail, c.atMostSec) << c.echoSec << " s, feedback " << c.feedback;
    }
    // A NaN feedback still yields a finite tail.
    EXPECT_TRUE (std::isfinite (echoTailSeconds (0.35, std::numeric_limits<double>::quiet_NaN())));
}
} // namespace
} // namespace vantorel::echo
