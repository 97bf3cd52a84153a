// Turning a control while a steady tone runs, as a user does: the change must reach the output
// as a glide, never as a step. Measured as a host would: the largest sample-to-sample step from
// just before the change to 50 ms after it, against the largest step of the same output in
// steady state (160 ms before the change and 60..250 ms after it).

#include "compressor/CompressorChoiceTables.h"
#include "compressor/engine/CompressorEngine.h"
#include "shared/processor/ChoiceRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vantorel::compressor::controlchange
{

constexpr double sampleRate = 48000.0;
constexpr int chunkSamples = 512;
constexpr int toneStartsOverAt = 36000; // a whole number of the tone's periods
constexpr int engineLatency = 67;
constexpr int steadyBeforeSamples = 7680; // 160 ms
constexpr int heardSamples = 2400 + engineLatency; // to 50 ms after the change
constexpr int steadyAfterFromSamples = 2880, steadyAfterToSamples = 12000; // 60..250 ms
constexpr double twoPi = 6.283185307179586;
constexpr double toneHz = 440.0;
constexpr double tonePeak = 0.5011872336272722; // -6 dBFS

/** The rows and values a user turns, by the names the plug-in shows. */
struct Controls
{
    double peak = 40.0;
    std::string preamp = "Clean";
    double drive = 25.0;
    std::string air = "Off";
    double mix = 100.0;
    int factor = 8;
};

template <typename Rows>
const auto& rowNamed (const Rows& rows, const std::string& label)
{
    const auto row = std::find_if (rows.begin(), rows.end(), [&] (const auto& r) { return label == r.label; });
    EXPECT_NE (row, rows.end()) << label;
    return row != rows.end() ? *row : rows.front();
}

/** A fresh instance's settings with these controls turned. */
CompressorSettings settingsOf (const Controls& controls)
{
    CompressorSettings s;
    s.peak = controls.peak;
    s.attackMs = rowNamed (responsePresets, "Warm").attackMs;
    s.releaseMs = rowNamed (responsePresets, "Warm").releaseMs;
    const auto& preamp = rowNamed (preampPresets, controls.preamp);
    s.preampGainDb = preamp.inputOffsetDb;
    s.preampDriveDb = preamp.drive;
    s.tapeDrive = controls.drive;
    const auto& air = rowNamed (airPresets, controls.air);
    s.airDb = air.percent / 100.0 * air.dB;
    s.deMud = air.deMud;
    s.mix = controls.mix;
    s.oversamplingFactor = controls.factor;
    return s;
}

double largestStep (const std::vector<float>& x, int from, int to)
{
    double largest = 0.0;

    for (int i = from; i < to; ++i)
        largest = std::max (largest, std::abs (static_cast<double> (x[static_cast<size_t> (i)]) - x[static_cast<size_t> (i - 1)]));

    return largest;
}

/** The click ratio of going from one setting to another at changeAt under the tone. A change
    at the tone's zero crossing hides a step of gain: changeAt picks the phase. */
double clickRatio (const CompressorSettings& from, const CompressorSettings& to, int changeAt)
{
    const auto heardFrom = changeAt - 8, heardTo = changeAt + heardSamples;
    const auto steadyAfterFrom = changeAt + steadyAfterFromSamples, steadyAfterTo = changeAt + steadyAfterToSamples;
    auto engine = CompressorEngine::create (sampleRate, 1, chunkSamples);
    std::vector<float> x (static_cast<size_t> (steadyAfterTo));

    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float> (tonePeak * std::sin (twoPi * toneHz * static_cast<double> (i) / sampleRate));

    for (int start = 0; start < steadyAfterTo;)
    {
        // A host splits its block where the change falls.
        const auto end = std::min ({ start + chunkSamples, steadyAfterTo, start < changeAt ? changeAt : steadyAfterTo });
        float* channel[] = { x.data() + start };
        engine->setParameters (start < changeAt ? from : to);
        engine->process (channel, 1, end - start);
        start = end;
    }

    const auto steady = std::max (largestStep (x, changeAt - steadyBeforeSamples, changeAt - 8),
                                  largestStep (x, steadyAfterFrom, steadyAfterTo));
    return largestStep (x, heardFrom, heardTo) / steady;
}

TEST (CompressorControlChange, TurningAControlUnderASteadyToneNeverSteps)
{
    // Each step the host's users heard (Peak Reduction: its make-up gain), in a fresh instance and with Mix 50 %, Preamp "Hot" and
    // Air "Bright" held. A clean change measures about 1; these measured 2.6 to 20 while the
    // engine took each setting per chunk and the air shelves came on from a stale history.
    constexpr double mostAllowed = 2.0;

    struct Case
    {
        const char* change;
        Controls from, to;
        int changeAt = toneStartsOverAt;
    };
    constexpr int atTheTonesPeak = toneStartsOverAt + 27; // a quarter of its period later

    const Controls fresh;
    Controls held;
    held.mix = 50.0;
    held.preamp = "Hot";
    held.air = "Bright";

    const auto with = [] (Controls c, auto field, auto value) {
        c.*field = value;
        return c;
    };
    using std::string;

    const Case cases[] {
        { "air Off to Clear", fresh, with (fresh, &Controls::air, string ("Clear")) },
        { "air Off to Bright", fresh, with (fresh, &Controls::air, string ("Bright")) },
        { "air Off to De-Mud", fresh, with (fresh, &Controls::air, string ("De-Mud")) },
        { "air Off to Focused", fresh, with (fresh, &Controls::air, string ("Focused")) },
        { "air Off to Deep Clean", fresh, with (fresh, &Controls::air, string ("Deep Clean")) },
        { "tape drive 100 to 0", with (fresh, &Controls::drive, 100.0), with (fresh, &Controls::drive, 0.0) },
        { "tape drive 100 to 0 with Quality 8x to 16x in the same chunk", with (fresh, &Controls::drive, 100.0),
          with (with (fresh, &Controls::drive, 0.0), &Controls::factor, 16) },
        { "mix 0 to 100", with (fresh, &Controls::mix, 0.0), with (fresh, &Controls::mix, 100.0) },
        { "peak reduction 0 to 100", with (fresh, &Controls::peak, 0.0), with (fresh, &Controls::peak, 100.0),
          atTheTonesPeak },
        { "preamp Transparent to Clean", with (fresh, &Controls::preamp, string ("Transparent")), fresh },
        { "preamp Clean to Driven", fresh, with (fresh, &Controls::preamp, string ("Driven")) },
        { "held: air Off to Bright", with (held, &Controls::air, string ("Off")), held },
        { "held: air Deep Clean to Bright", with (held, &Controls::air, string ("Deep Clean")), held },
        { "held: preamp Hot to Transparent", held, with (held, &Controls::preamp, string ("Transparent")) },
        { "held: preamp Transparent to Hot", with (held, &Controls::preamp, string ("Transparent")), held },
        { "held: preamp Hot to Clean", held, with (held, &Controls::preamp, string ("Clean")) },
        { "held: preamp Clean to Hot", with (held, &Controls::preamp, string ("Clean")), held },
        { "held: preamp Hot to Clean Boost", held, with (held, &Controls::preamp, string ("Clean Boost")) },
        { "held: preamp Hot to Clean Loud", held, with (held, &Controls::preamp, string ("Clean Loud")) },
        { "held: preamp Hot to Crushed", held, with (held, &Controls::preamp, string ("Crushed")) },
    };

    for (const auto& c : cases)
        EXPECT_LE (clickRatio (settingsOf (c.from), settingsOf (c.to), c.changeAt), mostAllowed) << c.change;
}

} // namespace vantorel::compressor::controlchange
