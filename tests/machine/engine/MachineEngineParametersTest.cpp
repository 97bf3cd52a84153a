/*
 * Tests how MachineEngine::setParameters turns its seven arguments into derived state, without
 * processing audio except in the last test. A change is detected by writing -1 into one field of
 * each derived group (compression, voicing, core, wow, air shelf, speed EQ) and checking which of
 * them the next call overwrites. A call with unchanged arguments must recompute nothing, and each
 * changed argument must recompute only the groups listed for it. The other tests pin the figures
 * each group derives from the settings, and check that a non-finite setting is stored while the
 * sound stays that of a fresh engine.
 */
#include "machine/engine/MachineEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vantorel::machine
{
namespace
{

// Fed into the even-indexed settings of the non-finite test; the odd-indexed ones get infinity
// instead.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// A cookbook high shelf reaches exactly its gain at the Nyquist frequency, where z = -1.
double shelfGainDb (const dsp::ShelfCoeffs& s)
{
    // Evaluates the biquad at z = -1 with a0 taken as 1: the numerator becomes b0 - b1 + b2 and
    // the denominator 1 - a1 + a2. For example, b0 = 1 with every other coefficient 0 gives 0 dB.
    return 20.0 * std::log10 (std::abs ((s.b0 - s.b1 + s.b2) / (1.0 - s.a1 + s.a2)));
}

// Unlike the golden and process tests, no oversampling factor is set and prepare is not called;
// these tests rely on the state create leaves.
std::unique_ptr<MachineEngine> makeEngine (double rate = 48000.0, int channels = 2)
{
    return MachineEngine::create (rate, 512, channels);
}

TEST (MachineEngineParameters, SameValuesTouchNothing)
{
    auto engine = makeEngine();
    // The first call stores the settings; only the second call is checked.
    engine->setParameters (characterModes::vintage, 4.0, 115.0, 7.5, 0.45, 0.5, 14.0);

    // Marks in every group: a repeated call must leave all of them.
    engine->compressionStage->amount = -1.0;
    engine->voicingChannels[0].harmonicAmount = -1.0;
    engine->coreChannels[0].inputGain = -1.0;
    engine->wow.wowDepthMs = -1.0;
    engine->airShelf.gainDb = -1.0;
    engine->speedEq.emphasisShelf1.b0 = -1.0;

    engine->setParameters (characterModes::vintage, 4.0, 115.0, 7.5, 0.45, 0.5, 14.0);

    EXPECT_EQ (engine->compressionStage->amount, -1.0);
    EXPECT_EQ (engine->voicingChannels[0].harmonicAmount, -1.0);
    EXPECT_EQ (engine->coreChannels[0].inputGain, -1.0);
    EXPECT_EQ (engine->wow.wowDepthMs, -1.0);
    EXPECT_EQ (engine->airShelf.gainDb, -1.0);
    EXPECT_EQ (engine->speedEq.emphasisShelf1.b0, -1.0);
}

// Compression is recomputed on every row, even the air and wow rows. Speed and family recompute
// everything except the air shelf. Drive and character value touch only compression, voicing and
// core.
TEST (MachineEngineParameters, EachChangeRecomputesOnlyItsGroups)
{
    struct Marks
    {
        bool compression, voicing, core, wow, air, speedEq;
    };

    struct Change
    {
        const char* what;
        CharacterMode mode;
        double drive, characterValue, speed, compression, air, wowFlutter;
        // Which of the six marked groups the row's call must overwrite.
        Marks recomputed;
    };

    // Start: balanced, drive 0, 100, 15 ips, compression 0.25, air 0.5, wow 14.
    const Change changes[] = {
        {"compression", 1, 0.0, 100.0, 15.0, 0.7, 0.5, 14.0, {true, false, false, false, false, false}},
        {"air", 1, 0.0, 100.0, 15.0, 0.25, 0.8, 14.0, {true, false, false, false, true, false}},
        {"wow", 1, 0.0, 100.0, 15.0, 0.25, 0.5, 41.0, {true, false, false, true, false, false}},
        {"drive", 1, 8.0, 100.0, 15.0, 0.25, 0.5, 14.0, {true, true, true, false, false, false}},
        {"character", 1, 0.0, 130.0, 15.0, 0.25, 0.5, 14.0, {true, true, true, false, false, false}},
        {"speed", 1, 0.0, 100.0, 7.5, 0.25, 0.5, 14.0, {true, true, true, true, false, true}},
        {"family", 2, 0.0, 100.0, 15.0, 0.25, 0.5, 14.0, {true, true, true, true, false, true}},
    };

    for (const auto& change : changes)
    {
        // A new engine per row, so marks left by one row cannot pass for the next.
        auto engine = makeEngine();
        // The mode is given as the raw value 1 here and on every row but the family row, which
        // passes 2.
        engine->setParameters (1, 0.0, 100.0, 15.0, 0.25, 0.5, 14.0);

        // Marks sit on channel 1 and on lossShelf1 this time, unlike the test above, which uses
        // channel 0 and emphasisShelf1.
        engine->compressionStage->amount = -1.0;
        engine->voicingChannels[1].harmonicAmount = -1.0;
        engine->coreChannels[1].inputGain = -1.0;
        engine->wow.wowDepthMs = -1.0;
        engine->airShelf.gainDb = -1.0;
        engine->speedEq.lossShelf1.b0 = -1.0;

        engine->setParameters (change.mode, change.drive, change.characterValue, change.speed,
                               change.compression, change.air, change.wowFlutter);

        SCOPED_TRACE (change.what);
        EXPECT_EQ (engine->compressionStage->amount != -1.0, change.recomputed.compression);
        EXPECT_EQ (engine->voicingChannels[1].harmonicAmount != -1.0, change.recomputed.voicing);
        EXPECT_EQ (engine->coreChannels[1].inputGain != -1.0, change.recomputed.core);
        EXPECT_EQ (engine->wow.wowDepthMs != -1.0, change.recomputed.wow);
        EXPECT_EQ (engine->airShelf.gainDb != -1.0, change.recomputed.air);
        EXPECT_EQ (engine->speedEq.lossShelf1.b0 != -1.0, change.recomputed.speedEq);

        // Whatever was recomputed, every new argument must be stored as given.
        EXPECT_EQ (engine->characterMode, change.mode);
        EXPECT_EQ (engine->drive, change.drive);
        EXPECT_EQ (engine->characterValue, change.characterValue);
        EXPECT_EQ (engine->speedIps, change.speed);
        EXPECT_EQ (engine->compression, change.compression);
        EXPECT_EQ (engine->air, change.air);
        EXPECT_EQ (engine->wowFlutter, change.wowFlutter);
    }
}

// Emphasis depends on speed alone. In every row the second shelf is the first divided by 3.25,
// e.g. 4.55 / 3.25 = 1.4 at 3.75 ips.
TEST (MachineEngineParameters, SpeedEqEmphasisFollowsTheSpeedRows)
{
    struct Row
    {
        double speed, emphasis1Db, emphasis2Db;
    };

    const Row rows[] = {{3.75, 4.55, 1.4}, {7.5, 3.64, 1.12}, {15.0, 2.6, 0.8}, {30.0, 1.43, 0.44}};

    for (const auto& row : rows)
    {
        auto engine = makeEngine();
        // A single call suffices: the emphasis rows match whether or not this is a change from the
        // engine's stored speed.
        engine->setParameters (characterModes::balanced, 0.0, 100.0, row.speed, 0.0, 0.0, 0.0);
        EXPECT_TRUE (engine->speedEq.emphasisShelf1.active);
        EXPECT_NEAR (shelfGainDb (engine->speedEq.emphasisShelf1), row.emphasis1Db, 1e-9) << row.speed;
        EXPECT_NEAR (shelfGainDb (engine->speedEq.emphasisShelf2), row.emphasis2Db, 1e-9) << row.speed;
    }
}

TEST (MachineEngineParameters, SpeedEqLossesFollowSpeedFamilyAndCharacter)
{
    struct Row
    {
        CharacterMode mode;
        // Both dB figures are read at Nyquist: the first loss shelf alone, and that shelf plus the
        // second.
        double speed, characterValue, lossAtHalfCornerDb, lossAtCornerDb;
    };

    // At 15 ips balanced, character value 100 gives -0.7336 and -1.3767, so the second shelf adds
    // -0.6431. A value of 130 deepens the first shelf to -0.9088; 75 makes it shallower at
    // -0.6241.
    const Row rows[] = {
        {characterModes::balanced, 15.0, 100.0, -0.7336, -1.3767},
        {characterModes::vintage, 3.75, 100.0, -9.6234, -21.7902},
        {characterModes::modern, 30.0, 100.0, -0.1856, -0.2389},
        {characterModes::balanced, 15.0, 130.0, -0.9088, -1.7523},
        {characterModes::balanced, 15.0, 75.0, -0.6241, -1.1420},
    };

    for (const auto& row : rows)
    {
        auto engine = makeEngine();
        // The first call uses another speed, so the second call is a speed change and redesigns
        // the loss shelves with this row's character value. Without it, a fresh engine that
        // already holds the row's speed could skip the speed EQ entirely.
        engine->setParameters (row.mode, 0.0, row.characterValue, row.speed == 15.0 ? 14.0 : 15.0, 0.0, 0.0,
                               0.0);
        engine->setParameters (row.mode, 0.0, row.characterValue, row.speed, 0.0, 0.0, 0.0);

        const double n = shelfGainDb (engine->speedEq.lossShelf1);
        const double o = n + shelfGainDb (engine->speedEq.lossShelf2);
        EXPECT_NEAR (n, row.lossAtHalfCornerDb, 1e-4) << row.speed << " ips, value " << row.characterValue;
        EXPECT_NEAR (o, row.lossAtCornerDb, 1e-4) << row.speed << " ips, value " << row.characterValue;
    }
}

TEST (MachineEngineParameters, CharacterAloneKeepsTheSpeedEqTilt)
{
    auto engine = makeEngine();
    engine->setParameters (characterModes::balanced, 0.0, 130.0, 14.0, 0.0, 0.0, 0.0);
    engine->setParameters (characterModes::balanced, 0.0, 130.0, 15.0, 0.0, 0.0, 0.0);
    EXPECT_NEAR (shelfGainDb (engine->speedEq.lossShelf1), -0.9088, 1e-4);

    const double voicingBefore = engine->voicingChannels[0].hfDamp;
    engine->setParameters (characterModes::balanced, 0.0, 100.0, 15.0, 0.0, 0.0, 0.0);
    EXPECT_NEAR (shelfGainDb (engine->speedEq.lossShelf1), -0.9088, 1e-4);
    EXPECT_NE (engine->voicingChannels[0].hfDamp, voicingBefore);

    engine->setParameters (characterModes::balanced, 0.0, 100.0, 7.5, 0.0, 0.0, 0.0);
    engine->setParameters (characterModes::balanced, 0.0, 100.0, 15.0, 0.0, 0.0, 0.0);
    EXPECT_NEAR (shelfGainDb (engine->speedEq.lossShelf1), -0.7336, 1e-4);
}

// Expected wow-stage figures for one wowFlutter and speed pair.
struct WowCase
{
    double wowFlutter, speed;
    bool active;
    double amount, rateScale, wowDepthMs, flutterDepthMs, scrapeDepthMs, channelDepthMs, baseDelayTarget;
};

TEST (MachineEngineParameters, WowAndFlutterFigures)
{
    // Amount is wowFlutter / 100 held to 0 to 1.5, so 41 gives 0.41, 150 and 200 give 1.5, and -20
    // gives 0. A zero amount leaves the stage inactive, with rate scale 1 and base delay target
    // 16.
    const WowCase cases[] = {
        {0.0, 15.0, false, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 16.0},
        {41.0, 15.0, true, 0.41, 0.8155, 3.43133, 0.068501, 0.008155, 0.001912, 300.4608},
        {150.0, 3.75, true, 1.5, 0.35, 27.684, 0.08532, 0.013035, 0.00945, 2269.8636},
        {200.0, 3.75, true, 1.5, 0.35, 27.684, 0.08532, 0.013035, 0.00945, 2269.8636},
        {-20.0, 15.0, false, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 16.0},
    };

    for (const auto& c : cases)
    {
        auto engine = makeEngine();
        // Priming with 1.0 makes the row's call a change even when its value equals what the
        // engine already stores, e.g. 0.
        engine->setParameters (characterModes::balanced, 0.0, 100.0, c.speed, 0.0, 0.0, 1.0);
        engine->setParameters (characterModes::balanced, 0.0, 100.0, c.speed, 0.0, 0.0, c.wowFlutter);
        const auto& w = engine->wow;
        SCOPED_TRACE (c.wowFlutter);

        EXPECT_EQ (w.active, c.active);
        EXPECT_NEAR (w.amount, c.amount, 1e-12);
        EXPECT_NEAR (w.wowRateScale, c.rateScale, 1e-12);
        EXPECT_EQ (w.flutterRateScale, 1.0);
        EXPECT_NEAR (w.wowDepthMs, c.wowDepthMs, 1e-3 * c.wowDepthMs + 1e-12);
        EXPECT_NEAR (w.flutterDepthMs, c.flutterDepthMs, 1e-4 * c.flutterDepthMs + 1e-12);
        EXPECT_NEAR (w.scrapeDepthMs, c.scrapeDepthMs, 1e-4 * c.scrapeDepthMs + 1e-12);
        ASSERT_EQ (w.channelDepthMs.size(), 2u);
        // The two channels get the same depth with opposite signs.
        EXPECT_NEAR (w.channelDepthMs[0], -c.channelDepthMs, 1e-3 * c.channelDepthMs + 1e-12);
        EXPECT_NEAR (w.channelDepthMs[1], c.channelDepthMs, 1e-3 * c.channelDepthMs + 1e-12);
        EXPECT_NEAR (w.baseDelayTarget, c.baseDelayTarget, 1e-4);
    }

    // The speed alone also moves the wow depths.
    auto engine = makeEngine();
    engine->setParameters (characterModes::balanced, 0.0, 100.0, 15.0, 0.0, 0.0, 41.0);
    engine->setParameters (characterModes::balanced, 0.0, 100.0, 30.0, 0.0, 0.0, 41.0);
    // That is 0.0164 × 105 / 0.8155 ≈ 2.112 ms, down from 3.431 ms at 15 ips, with the amount
    // unchanged.
    EXPECT_NEAR (engine->wow.wowDepthMs, 0.04 * 0.41 * 105.0 / 0.8155, 1e-12);
}

TEST (MachineEngineParameters, DriveScalesHarmonicsAndSoftener)
{
    struct Row
    {
        double drive, harmonicAmount, oddEnvBoost, softAmount;
    };

    // At 12 and 24 dB the values are the same, so drive stops counting at 12. Drive 6 sits halfway
    // between the -6 row and the 12 row, e.g. harmonic 0.04 + 0.5 × 0.045 = 0.0625 and odd boost
    // 0.5 × 0.55 = 0.275.
    const Row rows[] = {{12.0, 0.085, 0.55, 0.8},
                        {24.0, 0.085, 0.55, 0.8},
                        {6.0, 0.0625, 0.275, 0.6},
                        {-6.0, 0.04, 0.0, 0.4}};

    for (const auto& row : rows)
    {
        auto engine = makeEngine();
        engine->setParameters (characterModes::balanced, row.drive, 100.0, 15.0, 0.0, 0.0, 0.0);

        // Every voicing channel must receive the same figures.
        for (const auto& v : engine->voicingChannels)
        {
            EXPECT_NEAR (v.harmonicAmount, row.harmonicAmount, 1e-15) << row.drive;
            EXPECT_NEAR (v.oddEnvBoost, row.oddEnvBoost, 1e-15) << row.drive;
            EXPECT_NEAR (v.softAmount, row.softAmount, 1e-15) << row.drive;
        }
    }
}

TEST (MachineEngineParameters, AirShelfGainAndActivity)
{
    struct Row
    {
        double air;
        bool active;
        double gainDb;
    };

    // Gain is 9 dB × air, held to 0 to 9: 0.5 gives 4.5 and 2.0 gives 9. At 0.001 the gain 0.009
    // is still stored although the shelf stays inactive, while 0.17778 is active.
    const Row rows[] = {{0.001, false, 0.009}, {0.17778, true, 1.60002}, {0.5, true, 4.5},
                        {1.0, true, 9.0},      {2.0, true, 9.0},         {-1.0, false, 0.0}};

    for (const auto& row : rows)
    {
        auto engine = makeEngine();
        engine->setParameters (characterModes::balanced, 0.0, 100.0, 15.0, 0.0, row.air, 0.0);
        EXPECT_EQ (engine->airShelf.active, row.active) << row.air;
        EXPECT_NEAR (engine->airShelf.gainDb, row.gainDb, 1e-9) << row.air;

        if (row.active)
        {
            const auto& c = engine->airShelf.coeffs;
            // Copies the air coefficients into a ShelfCoeffs in field order b0, b1, b2, a1, a2,
            // active, so the designed filter is checked against the stored gain at Nyquist.
            EXPECT_NEAR (shelfGainDb ({c.b0, c.b1, c.b2, c.a1, c.a2, true}), row.gainDb, 1e-9);
        }
    }

    // Switching the air off keeps the last design for the next time it comes on.
    auto engine = makeEngine();
    engine->setParameters (characterModes::balanced, 0.0, 100.0, 15.0, 0.0, 0.5, 0.0);
    const double b0 = engine->airShelf.coeffs.b0;
    // Air 0 switches the shelf off but must leave its coefficients as designed for 0.5.
    engine->setParameters (characterModes::balanced, 0.0, 100.0, 15.0, 0.0, 0.0, 0.0);
    EXPECT_FALSE (engine->airShelf.active);
    EXPECT_EQ (engine->airShelf.coeffs.b0, b0);
}

TEST (MachineEngineParameters, CompressionAmountExponentAndFloor)
{
    struct Row
    {
        double compression, speed, drive, amount, exponent, gainFloor;
    };

    // Amount is compression held to 0 to 1. Exponent is 1 - 1/r: r = 2.5 gives 0.6 at 15 ips,
    // drive 12 raises r to 2.9, and 3.75 ips gives r = 1.5 × 1.16 + 1 = 2.74. The gain floor takes
    // one value at amount 0 and another at amount 1.
    const Row rows[] = {
        {0.0, 15.0, 0.0, 0.0, 0.0, 0.70794578438},
        {1.0, 15.0, 0.0, 1.0, 0.6, 0.31622776602},
        {1.0, 15.0, 12.0, 1.0, 1.0 - 1.0 / 2.9, 0.31622776602},
        {1.0, 3.75, 0.0, 1.0, 1.0 - 1.0 / (1.5 * 1.16 + 1.0), 0.31622776602},
        {1.5, 15.0, 0.0, 1.0, 0.6, 0.31622776602},
        {-0.5, 15.0, 0.0, 0.0, 0.0, 0.70794578438},
    };

    for (const auto& row : rows)
    {
        auto engine = makeEngine();
        engine->setParameters (characterModes::balanced, row.drive, 100.0, row.speed, row.compression, 0.0,
                               0.0);
        const auto& stage = *engine->compressionStage;
        EXPECT_NEAR (stage.amount, row.amount, 1e-12) << row.compression;
        EXPECT_NEAR (stage.exponent, row.exponent, 1e-12) << row.compression;
        EXPECT_NEAR (stage.gainFloor, row.gainFloor, 1e-10) << row.compression;
    }
}

TEST (MachineEngineParameters, NonFiniteSettingIsStoredButCannotPoisonTheSound)
{
    std::vector<float> input (4096);

    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float> (0.4 * std::sin (0.05 * static_cast<double> (i)));

    // This reference engine never receives setParameters, so each engine below must sound like one
    // left with its initial state.
    auto reference = makeEngine (48000.0, 1);
    std::vector<float> expected = input;
    float* ref[] = {expected.data()};
    reference->process (ref, 1, static_cast<int> (expected.size()));

    for (int which = 0; which < 6; ++which)
    {
        auto engine = makeEngine (48000.0, 1);
        double values[] = {0.0, 100.0, 15.0, 0.0, 0.0, 0.0};
        // Index order follows the arguments: drive, character value, speed, compression, air,
        // wowFlutter. NaN goes to drive, speed and air; infinity goes to the other three.
        values[which] = which % 2 == 0 ? nan : std::numeric_limits<double>::infinity();
        engine->setParameters (characterModes::balanced, values[0], values[1], values[2], values[3],
                               values[4], values[5]);

        // Stored, so the same call counts as a change once more.
        const double stored[] = {engine->drive, engine->characterValue, engine->speedIps, engine->compression,
                                 engine->air,   engine->wowFlutter};
        EXPECT_FALSE (std::isfinite (stored[which])) << which;

        std::vector<float> output = input;
        float* out[] = {output.data()};
        engine->process (out, 1, static_cast<int> (output.size()));

        for (std::size_t i = 0; i < output.size(); ++i)
            ASSERT_EQ (output[i], expected[i]) << "setting " << which << ", sample " << i;
    }
}

} // namespace
} // namespace vantorel::machine
