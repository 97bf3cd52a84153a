// The Compressor's engine on real signals: silence, the latency of every factor, switching
// factors while audio runs, the focus and air rows, mix, overflow and allocation.

#include "compressor/CompressorChoiceTables.h"
#include "compressor/engine/CompressorEngine.h"
#include "shared/processor/ChoiceRows.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vantorel::compressor
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
// The latency the tests expect from the engine at every oversampling factor.
constexpr int latency = 67;

using Signal = std::vector<std::vector<float>>;

// Writes the same sine, starting at phase 0, into every channel.
Signal sine (int channels, int samples, double hz, float peak)
{
    Signal signal (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (samples)));

    for (auto& channel : signal)
        for (size_t i = 0; i < channel.size(); ++i)
            channel[i] = peak * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * hz * static_cast<double> (i) / rate));

    return signal;
}

/** Runs the signal through in chunks, with settings changed by `change` before each chunk. */
template <typename Change>
Signal run (CompressorEngine& engine, Signal signal, Change&& change, int chunk = block)
{
    // Takes its length from the first channel. Every channel is assumed to be this long.
    const auto total = static_cast<int> (signal[0].size());

    for (int start = 0; start < total; start += chunk)
    {
        const auto n = std::min (chunk, total - start);
        // For a one-channel signal the second pointer is null, and the count passed to process is
        // 1.
        float* channels[] = { signal[0].data() + start, signal.size() > 1 ? signal[1].data() + start : nullptr };
        // Runs before each chunk is processed, so settings changes and resets take effect from the
        // sample at `start`.
        change (start);
        engine.process (channels, static_cast<int> (signal.size()), n);
    }

    return signal;
}

Signal runWith (CompressorEngine& engine, Signal signal, const CompressorSettings& settings)
{
    // Sets the same settings before every chunk, as a host that re-sends its parameters each block
    // would.
    return run (engine, std::move (signal), [&] (int) { engine.setParameters (settings); });
}

// Builds settings from the preset tables by row index. Fields not set here keep
// CompressorSettings' defaults.
CompressorSettings settingsFor (int tapeRow, int airRow = 0, int focusRow = 0)
{
    CompressorSettings s;
    s.peak = 40.0;
    s.tapeDrive = 25.0;
    const auto& tape = characterPresets[static_cast<size_t> (tapeRow)];
    s.characterValue = tape.value;
    s.characterMode = tape.mode;
    s.speedIps = tape.ips;
    const auto& air = airPresets[static_cast<size_t> (airRow)];
    // Air gain is the row's percent of its dB, so "Light" gives 40 % of 4 dB = 1.6 dB.
    s.airDb = air.percent / 100.0 * air.dB;
    s.deMud = air.deMud;
    const auto& focus = focusPresets[static_cast<size_t> (focusRow)];
    s.focusLow = focus.low;
    s.focusMid = focus.mid;
    s.focusHigh = focus.high;
    return s;
}

double rms (const std::vector<float>& x, int from, int to)
{
    double sum = 0.0;

    for (int i = from; i < to; ++i)
        sum += static_cast<double> (x[static_cast<size_t> (i)]) * x[static_cast<size_t> (i)];

    return std::sqrt (sum / (to - from));
}

TEST (CompressorEngine, SilenceGivesExactlyZeroForEveryTapeRowAndFactor)
{
    // The curve's offset follows the bias of the chosen row, and the saturator starts at rest on
    // it: no thump after creation, a reset or a change of row.
    for (int row = 0; row < static_cast<int> (characterPresets.size()); ++row)
        for (const auto factor : { 4, 8, 16 })
        {
            auto engine = CompressorEngine::create (rate, 2, block);
            auto settings = settingsFor (row, 6);
            settings.oversamplingFactor = factor;
            // Switches to a different tape row, three rows on modulo 8, halfway through the
            // signal, and resets the engine at sample 1024. Silence must stay exactly zero across
            // both events.
            const auto otherRow = settingsFor ((row + 3) % 8, 6);

            const auto out = run (*engine, Signal (2, std::vector<float> (4096, 0.0f)), [&] (int start) {
                engine->setParameters (start < 2048 ? settings : otherRow);

                if (start == 1024)
                    engine->reset();
            });

            for (const auto& channel : out)
                for (size_t i = 0; i < channel.size(); ++i)
                    ASSERT_EQ (channel[i], 0.0f) << "tape row " << row << ", " << factor << "x, sample " << i;
        }
}

TEST (CompressorEngine, WetPathLinesUpWithTheLatencyAtEveryFactor)
{
    // A quiet click below the threshold, no drive: the wet peak lands at the latency, where the
    // dry signal of the mix is aligned too.
    for (const auto factor : { 4, 8, 16 })
    {
        auto engine = CompressorEngine::create (rate, 1, block);
        EXPECT_EQ (engine->getLatencySamples(), latency);
        CompressorSettings s;
        s.oversamplingFactor = factor;
        Signal click (1, std::vector<float> (2048, 0.0f));
        // A single 0.01 sample, far below the threshold, lets the wet path's impulse response show
        // its delay.
        click[0][1000] = 0.01f;
        const auto out = runWith (*engine, click, s);

        // Compares by absolute value, so a negative peak also counts.
        const auto peak = std::max_element (out[0].begin(), out[0].end(), [] (float a, float b) { return std::abs (a) < std::abs (b); });
        // For example, the click at 1000 must peak at index 1067 for factors 4, 8 and 16.
        EXPECT_EQ (peak - out[0].begin(), 1000 + latency) << factor << "x";
    }
}

TEST (CompressorEngine, MixAtZeroIsTheDelayedDryPathWhateverTheCompression)
{
    const auto input = sine (2, 8192, 997.0, 0.7f);
    Signal outputs[2];

    for (int k = 0; k < 2; ++k)
    {
        auto engine = CompressorEngine::create (rate, 2, block);
        auto s = settingsFor (5);
        s.mix = 0.0;
        // Case 0 has no reduction and no drive. Case 1 has both at their maximum of 100. Only the
        // wet path should differ between them.
        s.peak = k == 0 ? 0.0 : 100.0;
        s.tapeDrive = k == 0 ? 0.0 : 100.0;
        outputs[k] = runWith (*engine, input, s);
        // Both engines must still report their own reduction while mix is 0: more than 0 dB and
        // more than 10 dB.
        EXPECT_GT (engine->getGainReductionDb(), k == 0 ? 0.0 : 10.0);
    }

    // The outputs must be bit-identical, so at mix 0 the heavy compression and drive leave no
    // trace.
    EXPECT_EQ (outputs[0], outputs[1]);

    // The balanced row's speed equaliser is nearly flat at 1 kHz: the dry path is the input, 67 later.
    for (int i = 4000; i < 8192; ++i)
        ASSERT_NEAR (outputs[0][0][static_cast<size_t> (i)], input[0][static_cast<size_t> (i - latency)], 0.05f) << i;
}

TEST (CompressorEngine, SwitchingFactorKeepsTheSignalAndTheGainComputerRunning)
{
    // Half a second of a 440 Hz tone. The reference engine never changes factor.
    const auto input = sine (2, 24000, 440.0, 0.5f);
    auto reference = CompressorEngine::create (rate, 2, block);
    const auto steady = runWith (*reference, input, settingsFor (5));

    auto engine = CompressorEngine::create (rate, 2, block);
    auto settings = settingsFor (5);
    double reductionBefore = 0.0;

    const auto switched = run (*engine, input, [&] (int start) {
        // Factor 8 for the first 32 chunks, 16 for the next 32, then 4.
        settings.oversamplingFactor = start < 8192 ? 8 : (start < 16384 ? 16 : 4);

        // Captured before the first switch's chunk is processed, to show the gain computer is
        // already working when the factor changes.
        if (start == 8192)
            reductionBefore = engine->getGainReductionDb();

        // The counter lives only inside the lambda, so it measures just setParameters, including
        // the factor switch, which must not allocate.
        const testing::ScopedAllocationCounter allocations;
        engine->setParameters (settings);
        ASSERT_EQ (allocations.count(), 0u);
    });

    EXPECT_EQ (engine->getLatencySamples(), latency);
    EXPECT_GT (reductionBefore, 1.0);

    // No gap and no burst: around each switch the output stays close to the unswitched output.
    for (const auto at : { 8192, 16384 })
    {
        float worst = 0.0f;

        // Compares the 1024 samples after each switch with the unswitched reference, sample by
        // sample.
        for (int i = at; i < at + 1024; ++i)
            worst = std::max (worst, std::abs (switched[0][static_cast<size_t> (i)] - steady[0][static_cast<size_t> (i)]));

        EXPECT_LT (worst, 0.02f) << "around the switch at " << at;
    }
}

TEST (CompressorEngine, FocusRowsTiltTheDetector)
{
    // The same level at 80 Hz and at 8 kHz. The tilt is how much more the low tone is reduced
    // than the high one; "Natural" (the plain peak, after the tape's record emphasis) sets the
    // reference and every other row leans toward the band it adds.
    enum class Leans { neither, low, high };

    struct Case
    {
        const char* row;
        Leans leans;
    };

    // Runs an 80 Hz and an 8 kHz tone at the same 0.2 peak through fresh engines and returns the
    // low tone's reduction minus the high tone's. A positive value means the detector leans low.
    const auto tiltOf = [] (int row) {
        double reduction[2] {};

        for (int band = 0; band < 2; ++band)
        {
            auto engine = CompressorEngine::create (rate, 2, block);
            runWith (*engine, sine (2, 24000, band == 0 ? 80.0 : 8000.0, 0.2f), settingsFor (5, 0, row));
            reduction[band] = engine->getGainReductionDb();
        }

        return reduction[0] - reduction[1];
    };

    const auto natural = tiltOf (0);
    // "Natural" must treat both bands within 2 dB of each other.
    EXPECT_LT (std::abs (natural), 2.0);

    const Case cases[] { { "Punch", Leans::low },     { "Body", Leans::low },   { "Vocal", Leans::high },
                         { "Presence", Leans::high }, { "Air", Leans::high },   { "Contour", Leans::neither },
                         { "Full", Leans::neither } };

    for (const auto& c : cases)
    {
        int row = 0;

        // Finds the row by its label, so the cases do not depend on the order of the table.
        while (std::string (focusPresets[static_cast<size_t> (row)].label) != c.row)
            ++row;

        const auto tilt = tiltOf (row);
        SCOPED_TRACE (c.row);

        // Neutral rows stay within 1.5 dB of Natural's tilt. Leaning rows must move more than 2 dB
        // toward their band.
        if (c.leans == Leans::neither)
            EXPECT_NEAR (tilt, natural, 1.5);
        else if (c.leans == Leans::low)
            EXPECT_GT (tilt, natural + 2.0);
        else
            EXPECT_LT (tilt, natural - 2.0);
    }
}

TEST (CompressorEngine, AirAndDeMudRows)
{
    struct Case
    {
        const char* row;
        bool airOn;
        double deMudAmount;
    };

    const Case cases[] { { "Off", false, 0.0 },    { "Light", true, 0.0 },     { "Bright", true, 0.0 },
                         { "De-Mud", true, 0.198 }, { "Focused", true, 0.198 }, { "Deep Clean", true, 0.33 } };

    for (const auto& c : cases)
    {
        int row = 0;

        while (std::string (airPresets[static_cast<size_t> (row)].label) != c.row)
            ++row;

        auto engine = CompressorEngine::create (rate, 2, block);
        // Only setParameters is called, without any processing, so the air and de-mud state must
        // follow from the settings alone.
        engine->setParameters (settingsFor (5, row));
        EXPECT_EQ (engine->isAirOn(), c.airOn) << c.row;
        EXPECT_NEAR (engine->getDeMudAmount(), c.deMudAmount, 1e-12) << c.row;
        // De-mud counts as on exactly when its amount is above zero.
        EXPECT_EQ (engine->isDeMudOn(), c.deMudAmount > 0.0) << c.row;
    }

    // "Light" lifts the top: more level at 14 kHz than with air off.
    double level[2] {};

    // Rows 0 ("Off") and 1 ("Light") with peak reduction at 0, so compression cannot change the
    // level being compared.
    for (int row = 0; row < 2; ++row)
    {
        auto engine = CompressorEngine::create (rate, 1, block);
        auto s = settingsFor (5, row);
        s.peak = 0.0;
        const auto out = runWith (*engine, sine (1, 8192, 14000.0, 0.05f), s);
        // Measures the second half, after the filters have settled.
        level[row] = rms (out[0], 4096, 8192);
    }

    // Allows 2.4 dB of lift at 14 kHz, with 0.6 dB either way. Of that, 1.6 dB is Light's air
    // gain.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (level[1] / level[0]), 1.6 + 0.8, 0.6);
}

TEST (CompressorEngine, TurnedControlsGlideAndLandExactlyOnTheirSettings)
{
    // A new engine has nothing to glide from: its first settings hold at once. A later change
    // glides, lands exactly on the setting within a fraction of a second, and a reset lands it.
    const auto landed = [] (const CompressorEngine& engine) {
        auto glides = engine.getGlides();
        bool all = true;
        // A glide has landed only when `now` equals `target` exactly. Being close is not enough.
        glides.forEach ([&] (const dsp::Glide& glide) { all = all && glide.now == glide.target; });
        return all;
    };

    auto busy = settingsFor (5, 6);
    busy.preampGainDb = 8.0;
    busy.preampDriveDb = 12.0;
    busy.mix = 50.0;

    auto engine = CompressorEngine::create (rate, 2, block);
    engine->setParameters (busy);
    // The first settings of a new engine hold at once: air is at 9 dB, and mix is stored as the
    // fraction 0.5.
    EXPECT_TRUE (landed (*engine));
    EXPECT_EQ (engine->getGlides().airDb.now, 9.0);
    EXPECT_EQ (engine->getGlides().mix.now, 0.5);

    auto quiet = settingsFor (5);
    // After one 256-sample chunk with the quiet settings, the glides are still moving and air is
    // above 0.
    run (*engine, sine (2, block, 440.0, 0.3f), [&] (int) { engine->setParameters (quiet); });
    EXPECT_FALSE (landed (*engine));
    EXPECT_GT (engine->getGlides().airDb.now, 0.0);

    // 14400 samples, 300 ms, must be enough for every glide to land exactly.
    run (*engine, sine (2, 14400, 440.0, 0.3f), [&] (int) { engine->setParameters (quiet); });
    EXPECT_TRUE (landed (*engine));
    EXPECT_EQ (engine->getGlides().airDb.now, 0.0);
    EXPECT_EQ (engine->getGlides().mix.now, 1.0);

    engine->setParameters (busy);
    // A reset made after a change lands every glide at its new target without any audio being
    // processed.
    engine->reset();
    EXPECT_TRUE (landed (*engine));
}

TEST (CompressorEngine, TurningControlsInSilenceStaysExactlySilent)
{
    // Every glide at once, both ways, air and de-mud coming on and going off.
    auto busy = settingsFor (5, 6);
    busy.preampGainDb = 12.0;
    busy.preampDriveDb = 12.0;
    busy.tapeDrive = 100.0;
    busy.mix = 20.0;
    const auto plain = settingsFor (5);

    auto engine = CompressorEngine::create (rate, 2, block);
    const auto out = run (*engine, Signal (2, std::vector<float> (8 * block, 0.0f)), [&] (int start) {
        // Chunks 0-1 use plain, 2-3 busy, 4-5 plain and 6-7 busy, so every glide turns both ways
        // twice.
        engine->setParameters ((start / (2 * block)) % 2 == 1 ? busy : plain);
    });

    for (const auto& channel : out)
        for (size_t i = 0; i < channel.size(); ++i)
            ASSERT_EQ (channel[i], 0.0f) << "sample " << i;
}

TEST (CompressorEngine, HugeInputLeavesNoStateStuck)
{
    auto engine = CompressorEngine::create (rate, 2, block);
    auto s = settingsFor (0, 6, 7);
    s.preampGainDb = 12.0;
    // Every sample is at the float maximum, with one negative extreme on the second channel.
    Signal huge (2, std::vector<float> (block, std::numeric_limits<float>::max()));
    huge[1][10] = -std::numeric_limits<float>::max();
    runWith (*engine, huge, s);

    // Afterward, a normal tone must come out finite everywhere and above 0.05 RMS in its second
    // half.
    const auto after = runWith (*engine, sine (2, 8192, 440.0, 0.3f), s);

    for (const auto& channel : after)
    {
        for (const auto v : channel)
            ASSERT_TRUE (std::isfinite (v));

        EXPECT_GT (rms (channel, 4096, 8192), 0.05);
    }
}

TEST (CompressorEngine, ANonFiniteSampleStartsItAfreshAndNeverHoldsItDown)
{
    // An infinity or NaN straight into the engine drives its filters, detector and curve
    // non-finite: the engine starts afresh after that chunk and is back at the untouched
    // engine's level, within 3 dB in every tenth of a second, half a second later. (A finite
    // sample beyond +100 dBFS never reaches it: the processor holds its input there.)
    constexpr int burstAt = 12000;
    // 60000 samples: the burst at 12000, then one second of tone.
    constexpr int total = burstAt + 48000;
    // Comparison starts half a second after the burst.
    constexpr int settledFrom = burstAt + 24000;
    // 4800 samples, a tenth of a second per window.
    constexpr int window = 4800;
    constexpr double toleranceDb = 3.0;
    const auto inf = std::numeric_limits<float>::infinity();

    auto busy = settingsFor (0, 6, 7);
    busy.preampGainDb = 12.0;
    auto dryOnly = settingsFor (1);
    dryOnly.mix = 0.0;

    const std::pair<const char*, CompressorSettings> cases[] { { "tape row 1", settingsFor (1) },
                                                                { "busy", busy },
                                                                { "mix 0", dryOnly } };

    for (const auto& [name, settings] : cases)
    {
        const auto input = sine (2, total, 440.0, 0.5f);
        auto clean = CompressorEngine::create (rate, 2, block);
        // The reference is a fresh engine with the same settings that never sees the burst.
        const auto expected = runWith (*clean, input, settings);

        for (const float burst : { inf, -inf, std::numeric_limits<float>::quiet_NaN() })
        {
            auto engine = CompressorEngine::create (rate, 2, block);
            auto spiked = input;
            // The burst hits the two channels one sample apart. Both samples fall in the chunk
            // that starts at 11776.
            spiked[0][burstAt] = burst;
            spiked[1][burstAt + 1] = burst;
            const auto heard = runWith (*engine, spiked, settings);

            for (size_t c = 0; c < heard.size(); ++c)
            {
                // Finiteness is required from the next chunk on: (12000 / 256 + 1) * 256 = 47 *
                // 256 = 12032.
                for (int i = (burstAt / block + 1) * block; i < total; ++i)
                    ASSERT_TRUE (std::isfinite (heard[c][static_cast<size_t> (i)]))
                        << name << ", burst " << burst << ", sample " << i;

                // Five windows, from 36000 to 60000.
                for (int start = settledFrom; start + window <= total; start += window)
                {
                    const auto ratio
                        = rms (heard[c], start, start + window) / rms (expected[c], start, start + window);
                    // A floor of -400 dB turns a silent output into a large failing number instead
                    // of negative infinity.
                    EXPECT_NEAR (juce::Decibels::gainToDecibels (ratio, -400.0), 0.0, toleranceDb)
                        << name << ", burst " << burst << ", channel " << c << ", from " << start;
                }
            }
        }
    }
}

TEST (CompressorEngine, ProcessingAllocatesNothing)
{
    auto engine = CompressorEngine::create (rate, 2, block);
    auto input = sine (2, block, 440.0, 0.5f);
    float* channels[] = { input[0].data(), input[1].data() };
    // The counter is opened before the loop, so it covers each setParameters, each process call
    // and the final reset.
    const testing::ScopedAllocationCounter allocations;

    for (int row = 0; row < 8; ++row)
    {
        // Every tape and focus row, air rows 0 to 6 and factors 4, 8 and 16 in turn, so every
        // change happens while processing.
        auto s = settingsFor (row, row % 7, row);
        s.oversamplingFactor = 4 << (row % 3);
        engine->setParameters (s);
        engine->process (channels, 2, block);
    }

    engine->reset();
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (CompressorEngine, ChunkPeakReductionReachesZeroOnceDecayed)
{
    auto engine = CompressorEngine::create (rate, 1, block);
    auto s = settingsFor (5);
    s.peak = 100.0;
    // 200 ms of a 0.9 peak tone with peak reduction at 100 must give more than 10 dB.
    runWith (*engine, sine (1, 9600, 440.0, 0.9f), s);
    EXPECT_GT (engine->getChunkPeakReductionDb(), 10.0);

    // After 20 s of silence, both readings must decay to exactly 0, not just approach it.
    runWith (*engine, Signal (1, std::vector<float> (48000 * 20, 0.0f)), s);
    EXPECT_EQ (engine->getChunkPeakReductionDb(), 0.0);
    EXPECT_EQ (engine->getGainReductionDb(), 0.0);
}

TEST (CompressorEngine, BrokenRatesAndChannelCountsAreMadeSafe)
{
    // A zero, negative or NaN rate falls back to 48000.
    for (const auto broken : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
    {
        const auto engine = CompressorEngine::create (broken, 2, block);
        EXPECT_EQ (engine->getSampleRate(), 48000.0);
    }

    // The tests expect 0 channels to become 1 and 6 channels to become 2.
    EXPECT_EQ (CompressorEngine::create (rate, 0, block)->getNumChannels(), 1);
    EXPECT_EQ (CompressorEngine::create (rate, 6, block)->getNumChannels(), 2);
}

} // namespace
} // namespace vantorel::compressor
