// A new wow-and-flutter setting under a steady tone: a row switched on, off or to another, or a
// tape speed of another class (whose depths differ) as the processor ramps it chunk by chunk.
// Each crossfades from the old modulation to the new one; before, the delay jumped by up to
// hundreds of samples at once, a step of nearly the tone's whole swing.

#include "machine/MachineChoiceTables.h"
#include "machine/engine/wowflutter/WowFlutterStage.h"
#include "support/EveryChange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vantorel::machine
{
namespace
{
constexpr double rate = 48000.0;
constexpr int chunkSamples = 512;
constexpr double largestClickRatio = 2.5;

// The click ratio: the largest sample-to-sample step from just before a change to 60 ms after
// it, over the largest step of the steady tone in the 160 ms before it and 60 to 250 ms after.
constexpr int justBeforeSamples = 32;
constexpr int changeWindowSamples = 2880;
constexpr int steadyBeforeSamples = 7680;
constexpr int holdSamples = 24 * chunkSamples; // each setting, past the steady window after it

// The processor ramps the tape speed over 60 ms and hands the engine the ramp's value at the end
// of each chunk: a class changes up to a chunk after the ramp's end, and its fade runs on.
constexpr int speedRampSamples = 2880;
constexpr int speedChangeWindowSamples = 4800;

float tone (int i)
{
    return 0.5f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 440.0 * i / rate));
}

float largestStep (const std::vector<std::vector<float>>& out, int from, int to)
{
    float largest = 0.0f;

    for (const auto& channel : out)
        for (int i = std::max (from, 1); i < std::min (to, static_cast<int> (channel.size())); ++i)
            largest = std::max (largest, std::abs (channel[static_cast<std::size_t> (i)] - channel[static_cast<std::size_t> (i - 1)]));

    return largest;
}

double clickRatio (const std::vector<std::vector<float>>& out, int at, int window = changeWindowSamples)
{
    const auto steady = std::max (largestStep (out, at - justBeforeSamples - steadyBeforeSamples, at - justBeforeSamples),
                                  largestStep (out, at + window, at + holdSamples));
    return largestStep (out, at - justBeforeSamples, at + window) / steady;
}

/** The tone through a stage, one chunk at a time; before each chunk `settings (sample)` may
    hand the stage a setting, as the engine does. */
template <typename Settings>
std::vector<std::vector<float>> runTone (WowFlutterStage& stage, int channels, int length, Settings&& settings)
{
    std::vector<std::vector<float>> out (static_cast<std::size_t> (channels));

    for (int offset = 0; offset < length; offset += chunkSamples)
    {
        settings (offset);
        const int n = std::min (chunkSamples, length - offset);
        std::vector<std::vector<float>> chunk (static_cast<std::size_t> (channels), std::vector<float> (static_cast<std::size_t> (n)));
        float* pointers[WowFlutterStage::maxChannels]{};

        for (int c = 0; c < channels; ++c)
        {
            for (int i = 0; i < n; ++i)
                chunk[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] = tone (offset + i);

            pointers[c] = chunk[static_cast<std::size_t> (c)].data();
        }

        stage.process (pointers, channels, n);

        for (int c = 0; c < channels; ++c)
            out[static_cast<std::size_t> (c)].insert (out[static_cast<std::size_t> (c)].end(), chunk[static_cast<std::size_t> (c)].begin(),
                                                      chunk[static_cast<std::size_t> (c)].end());
    }

    return out;
}

WowFlutterStage makeStage (int channels, double amount, double speedIps)
{
    WowFlutterStage stage;
    stage.allocate (rate, channels);
    stage.setAmount (amount, speedIps);
    stage.resetState();
    return stage;
}

TEST (WowFlutterSettingFade, EveryChangeOfRowHasNoStep)
{
    // Every change between the seven rows, Off included, in stereo at the default speed; every
    // change to and from Off in mono at the slowest speed, where the delays are longest.
    struct Case
    {
        double speedIps;
        int channels;
        std::vector<int> walk;
    };

    const Case cases[] = {{15.0, 2, test::everyChange (static_cast<int> (wowFlutterPresets.size()), 0)},
                          {3.75, 1, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}}};

    for (const auto& c : cases)
    {
        auto stage = makeStage (c.channels, wowFlutterPresets[static_cast<std::size_t> (c.walk[0])].amount, c.speedIps);
        const int length = holdSamples + static_cast<int> (c.walk.size() - 1) * holdSamples;
        const auto changeAt = [] (std::size_t k) { return holdSamples + static_cast<int> (k - 1) * holdSamples; };
        std::size_t next = 1;

        const auto out = runTone (stage, c.channels, length,
                                  [&] (int offset)
                                  {
                                      if (next < c.walk.size() && offset >= changeAt (next))
                                          stage.setAmount (wowFlutterPresets[static_cast<std::size_t> (c.walk[next++])].amount, c.speedIps);
                                  });

        for (std::size_t k = 1; k < c.walk.size(); ++k)
        {
            EXPECT_LE (clickRatio (out, changeAt (k)), largestClickRatio)
                << wowFlutterPresets[static_cast<std::size_t> (c.walk[k - 1])].label << " to "
                << wowFlutterPresets[static_cast<std::size_t> (c.walk[k])].label << " at " << c.speedIps << " ips";
        }
    }
}

TEST (WowFlutterSettingFade, TapeSpeedRampedAcrossItsClassesHasNoStep)
{
    // The depths change only where the ramped speed crosses into another class (at 7.5, at 3.75,
    // at 30): the last chunk of a ramp up to 30 ips stepped by 0.86 with "Wobble".
    const double speeds[] = {15.0, 30.0, 15.0, 3.75, 15.0, 7.5, 15.0, 3.75, 30.0, 7.5};
    constexpr int changes = static_cast<int> (std::size (speeds)) - 1;

    for (const std::size_t row : {std::size_t{3}, std::size_t{5}, std::size_t{6}}) // Warble, Wobble, Meltdown
    {
        const double amount = wowFlutterPresets[row].amount;
        auto stage = makeStage (2, amount, speeds[0]);
        const auto out = runTone (stage, 2, holdSamples + changes * holdSamples,
                                  [&] (int offset)
                                  {
                                      // The ramp's value at the end of this chunk.
                                      if (offset < holdSamples)
                                          return;
                                      const int k = std::min ((offset - holdSamples) / holdSamples + 1, changes);
                                      const int into = offset + chunkSamples - (holdSamples + (k - 1) * holdSamples);
                                      const double share = std::min (1.0, static_cast<double> (into) / speedRampSamples);
                                      stage.setAmount (amount, speeds[k - 1] + (speeds[k] - speeds[k - 1]) * share);
                                  });

        for (int k = 1; k <= changes; ++k)
        {
            const int at = holdSamples + (k - 1) * holdSamples;
            EXPECT_LE (clickRatio (out, at, speedChangeWindowSamples), largestClickRatio)
                << wowFlutterPresets[row].label << ", " << speeds[k - 1] << " to " << speeds[k] << " ips";
        }
    }
}

TEST (WowFlutterSettingFade, ASettingBeforeTheStageHasSoundedTakesEffectAtOnce)
{
    // A new engine takes its settings before its first chunk; a reset starts afresh too.
    WowFlutterStage stage;
    stage.allocate (rate, 2);
    stage.setAmount (41.0, 15.0);
    EXPECT_TRUE (stage.active);
    EXPECT_FALSE (stage.isFading());

    runTone (stage, 2, chunkSamples, [] (int) {});
    stage.setAmount (0.0, 15.0);
    EXPECT_TRUE (stage.isFading());

    stage.resetState();
    EXPECT_FALSE (stage.isFading());
    stage.setAmount (100.0, 3.75);
    EXPECT_FALSE (stage.isFading());
    EXPECT_EQ (stage.amount, 1.0);
}

TEST (WowFlutterSettingFade, AChangeDuringAFadeWaitsForItsEnd)
{
    const int fadeSamples = static_cast<int> (WowFlutterStage::settingFadeSec * rate);
    auto stage = makeStage (2, 41.0, 15.0);
    runTone (stage, 2, 4 * chunkSamples, [] (int) {});

    stage.setAmount (100.0, 15.0);
    stage.setAmount (150.0, 15.0); // waits: the fade to 100 runs on
    EXPECT_EQ (stage.amount, 1.0);
    EXPECT_TRUE (stage.isFading());

    runTone (stage, 2, fadeSamples, [] (int) {});
    EXPECT_EQ (stage.amount, 1.5); // the waiting setting's fade began where the first ended
    EXPECT_TRUE (stage.isFading());

    runTone (stage, 2, fadeSamples, [] (int) {});
    EXPECT_FALSE (stage.isFading());

    // Only the latest waiting setting counts, and asking for the one in force drops it.
    stage.setAmount (0.0, 15.0);
    stage.setAmount (41.0, 15.0);
    stage.setAmount (0.0, 15.0);
    runTone (stage, 2, 2 * fadeSamples, [] (int) {});
    EXPECT_FALSE (stage.isFading());
    EXPECT_FALSE (stage.active);
}

TEST (WowFlutterSettingFade, FadesFallOnTheSameSamplesHoweverTheChunksFall)
{
    // Two changes in quick succession (the second waits for the first fade): chunks of any
    // length give the same samples, since a fade's end splits the work where it falls.
    const auto run = [] (int step)
    {
        auto stage = makeStage (2, 41.0, 15.0);
        std::vector<float> left (6000), right (6000);

        for (int i = 0; i < 6000; ++i)
            left[static_cast<std::size_t> (i)] = right[static_cast<std::size_t> (i)] = tone (i);

        for (int offset = 0; offset < 6000; offset += step)
        {
            if (offset == 3000)
                stage.setAmount (150.0, 3.75);
            else if (offset == 3150)
                stage.setAmount (0.0, 3.75);

            float* channels[] = {left.data() + offset, right.data() + offset};
            stage.process (channels, 2, std::min (step, 6000 - offset));
        }

        return left;
    };

    const auto whole = run (150);

    for (const int step : {1, 3, 50})
        EXPECT_EQ (run (step), whole) << step;
}

} // namespace
} // namespace vantorel::machine
