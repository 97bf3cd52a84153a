#include "echo/engine/TapeStretches.h"

#include <gtest/gtest.h>

namespace vantorel::echo
{
namespace
{
constexpr int tapeLength = 10000;

TEST (TapeStretches, ATapeAtOneRateReadsStraightBack)
{
    TapeStretches stretches;
    EXPECT_EQ (stretches.size(), 0);
    EXPECT_DOUBLE_EQ (stretches.positionBefore (5000, 1234.5, 0, tapeLength), 3765.5);
    EXPECT_DOUBLE_EQ (stretches.positionBefore (100, 400.0, 0, tapeLength), 9700.0); // round the tape
}

// The tape recorded at 8x up to position 1000 and at 16x from there: a moment in the 16x stretch
// lies where the 16x rate puts it, one before the change where the 8x rate does.
TEST (TapeStretches, EachStretchReadsAtTheRateItWasRecorded)
{
    TapeStretches stretches;
    stretches.begin (1000, 8, 16);
    ASSERT_EQ (stretches.size(), 2);

    struct Case
    {
        int end;
        double back; ///< at 16x
        double expected;
    };
    const Case cases[] = {
        { 1200, 100.0, 1100.0 },  // within the 16x stretch
        { 1200, 200.0, 1000.0 },  // at the change
        { 1200, 600.0, 800.0 },   // 200 samples at 16x, then 400 more (200 at 8x) before the change
        { 1200, 2200.0, 0.0 },    // 200, then 2000 (1000 at 8x)
        { 1200, 2400.0, 9900.0 }, // and round the tape
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (stretches.positionBefore (c.end, c.back, 1, tapeLength), c.expected) << c.back;

    // A reader that still plays the 8x stretch (a factor fading out) reads it straight back.
    EXPECT_DOUBLE_EQ (stretches.positionBefore (1100, 300.0, 0, tapeLength), 800.0);
}

// 4x, then 16x from 2000, then 8x from 3000: a moment before both changes is found through both.
TEST (TapeStretches, AReadCrossesSeveralChangesAndAFasterOlderStretchMayLieBeyondOneTapeLength)
{
    TapeStretches stretches;
    stretches.begin (2000, 4, 16);
    stretches.begin (3000, 16, 8);
    ASSERT_EQ (stretches.size(), 3);

    // From 3100 at 8x: 100 samples back to 3000, 500 more at 8x are 1000 at 16x back to 2000,
    // then 100 more at 8x are 50 at 4x.
    EXPECT_DOUBLE_EQ (stretches.positionBefore (3100, 700.0, 2, tapeLength), 1950.0);
    // The reader of the 16x stretch (fading out) crosses only the older change.
    EXPECT_DOUBLE_EQ (stretches.positionBefore (2500, 600.0, 1, tapeLength), 1975.0);

    // A 16x stretch that began long ago: read at 16x from a 4x present it lies far back in samples.
    TapeStretches longAgo;
    longAgo.begin (9000, 16, 4);
    const double position = longAgo.positionBefore (9100, 3000.0, 1, tapeLength);
    EXPECT_DOUBLE_EQ (position, 9000.0 - 2900.0 * 4 + tapeLength);
    EXPECT_GE (position, 0.0);
    EXPECT_LT (position, tapeLength);
    const double twoTurnsBack = longAgo.positionBefore (9100, 5100.0, 1, tapeLength);
    EXPECT_DOUBLE_EQ (twoTurnsBack, 9000.0 - 5000.0 * 4 + 2 * tapeLength);
}

TEST (TapeStretches, RetimingTheNewestStretchBackToTheRateBeforeLeavesOneRate)
{
    TapeStretches stretches;
    stretches.begin (1000, 8, 16);
    stretches.retimeNewest (4); // replaced within the hold: what was recorded counts as 4x
    ASSERT_EQ (stretches.size(), 2);
    EXPECT_EQ (stretches[1].factorClass, 4);
    EXPECT_DOUBLE_EQ (stretches.positionBefore (1100, 200.0, 1, tapeLength), 800.0);

    stretches.retimeNewest (8); // and straight back
    EXPECT_EQ (stretches.size(), 0);

    // Three stretches, the newest back at the rate before it: two remain.
    stretches.begin (1000, 8, 16);
    stretches.begin (2000, 16, 4);
    stretches.retimeNewest (16);
    EXPECT_EQ (stretches.size(), 2);
    EXPECT_EQ (stretches[1].factorClass, 16);
}

TEST (TapeStretches, TheOldestChangeIsForgottenBeyondCapacity)
{
    TapeStretches stretches;
    stretches.begin (1000, 4, 8);
    stretches.begin (2000, 8, 16);
    stretches.begin (3000, 16, 4);
    ASSERT_EQ (stretches.size(), TapeStretches::capacity);
    stretches.begin (4000, 4, 8);
    ASSERT_EQ (stretches.size(), TapeStretches::capacity);

    // What lies before 2000 now counts as recorded at 8x.
    EXPECT_EQ (stretches[0].start, -1);
    EXPECT_EQ (stretches[0].factorClass, 8);
    EXPECT_EQ (stretches[1].start, 2000);
    EXPECT_EQ (stretches[3].start, 4000);
}

TEST (TapeStretches, ChangesEndOnceTheNewestStretchSpansMoreThanTheHeadsReach)
{
    TapeStretches stretches;
    stretches.begin (9000, 8, 16);
    stretches.endOncePast (9500, 600.0, tapeLength);
    EXPECT_EQ (stretches.size(), 2);
    stretches.endOncePast (100, 1000.0, tapeLength); // 1100 samples on, round the tape
    EXPECT_EQ (stretches.size(), 0);
}

} // namespace
} // namespace vantorel::echo
