#include "TapeCoreTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// A tone update while the tape runs: the character rows and the preamp's drive, at once or in the
// steps the processor's 35 ms ramp gives them (one per chunk). The bias tone keeps the tape
// cycling round a loop in silence; a change must carry it over without a click.
namespace vantorel::machine
{
namespace
{
using testing::run;
using testing::sine;

struct Tone
{
    CharacterMode mode;
    double characterValue;
    double drive;
};

// The character rows' values and the preamp rows' drives that reach the core.
constexpr Tone vintageDark{characterModes::vintage, 130.0, 0.0};
constexpr Tone vintageGritty{characterModes::vintage, 75.0, 0.0};
constexpr Tone balanced{characterModes::balanced, 100.0, 0.0};
constexpr Tone modernCrisp{characterModes::modern, 88.0, 0.0};
constexpr Tone transparent{characterModes::balanced, 100.0, -6.0};
constexpr Tone hot{characterModes::balanced, 100.0, 12.0};
constexpr Tone grittyAndHot{characterModes::vintage, 75.0, 12.0};
constexpr Tone darkAndTransparent{characterModes::vintage, 130.0, -6.0};

struct Change
{
    const char* name;
    Tone from, to;
};

const Change changes[] = {
    {"Balanced to Vintage Dark", balanced, vintageDark},
    {"Balanced to Vintage Gritty", balanced, vintageGritty},
    {"Vintage Gritty to Vintage Dark", vintageGritty, vintageDark},
    {"Vintage Dark to Modern Crisp", vintageDark, modernCrisp},
    {"Clean to Transparent", balanced, transparent},
    {"Clean to Hot", balanced, hot},
    {"Hot to Clean", hot, balanced},
    {"gritty and hot to dark and transparent", grittyAndHot, darkAndTransparent},
};

constexpr double rate = 48000.0;
constexpr double speedIps = 15.0;
constexpr int changeAt = 4800;
constexpr int chunkSamples = 512;
constexpr int rampSamples = 1680; // 35 ms
// What a tone update may leave in silence at the core: 100 dB below full scale (a step in the
// tape's loop came through at about -40 dB).
constexpr float silenceCeiling = 1e-5f;

void apply (TapeCoreChannel& c, const Tone& t)
{
    c.setToneParameters (t.mode, t.drive, t.characterValue, speedIps);
}

/** Runs `input` through the channel, changing the tone at changeAt at once or, `ramped`, as the
    processor does: the ramp's value at the end of each chunk, chunk by chunk (the mode at once). */
std::vector<float>
runThroughChange (TapeCoreChannel& c, const Change& k, bool ramped, const std::vector<float>& input)
{
    std::vector<float> out;
    for (int n = 0; n < static_cast<int> (input.size()); ++n)
    {
        if (n >= changeAt && (n - changeAt) % chunkSamples == 0 && n - changeAt < (ramped ? rampSamples : 1))
        {
            const double t =
                ramped ? std::min (1.0, static_cast<double> (n - changeAt + chunkSamples) / rampSamples)
                       : 1.0;
            apply (c, {k.to.mode, k.from.characterValue + (k.to.characterValue - k.from.characterValue) * t,
                       k.from.drive + (k.to.drive - k.from.drive) * t});
        }
        out.push_back (c.pushAndProcess (input[static_cast<std::size_t> (n)]));
    }
    return out;
}

float loudest (const std::vector<float>& v, int from)
{
    float largest = 0.0f;
    for (std::size_t n = static_cast<std::size_t> (from); n < v.size(); ++n)
        largest = std::max (largest, std::abs (v[n]));
    return largest;
}

TEST (TapeCoreToneChange, SilenceStaysSilentThroughACharacterOrPreampChange)
{
    const std::vector<float> silence (24000, 0.0f);
    for (const int factor : {4, 8, 16})
        for (const Change& k : changes)
            for (const bool ramped : {false, true})
            {
                TapeCoreChannel c;
                c.prepare (1, factor, rate, k.from.mode, k.from.drive, k.from.characterValue, speedIps);
                const std::vector<float> out = runThroughChange (c, k, ramped, silence);
                EXPECT_LT (loudest (out, 0), silenceCeiling)
                    << k.name << " at " << factor << "x" << (ramped ? ", ramped" : ", at once");
            }
}

TEST (TapeCoreToneChange, SilenceStaysSilentInAStormOfChanges)
{
    // A new tone every 2 to 10 ms, each a step of the ramp or a whole new row.
    const Tone tones[] = {vintageDark, vintageGritty, balanced, modernCrisp, transparent, hot, grittyAndHot};
    for (const int factor : {4, 8})
    {
        TapeCoreChannel c;
        c.prepare (0, factor, rate, balanced.mode, balanced.drive, balanced.characterValue, speedIps);
        std::uint32_t rng = 2024;
        float largest = 0.0f;
        for (int n = 0, next = 0; n < 48000; ++n)
        {
            if (n == next)
            {
                rng = rng * 1664525u + 1013904223u;
                apply (c, tones[(rng >> 8) % std::size (tones)]);
                next += 96 + static_cast<int> ((rng >> 16) % 384);
            }
            largest = std::max (largest, std::abs (c.pushAndProcess (0.0f)));
        }
        EXPECT_LT (largest, silenceCeiling) << factor << "x";
    }
}

TEST (TapeCoreToneChange, AChangeUnderASineDoesNotStep)
{
    // A step shows in the output's sample-to-sample difference: around the change it must stay
    // within the largest difference the steady tone shows before or after it (a gain or timbre
    // that moves smoothly stays within the two; a click adds to them).
    for (const double frequency : {100.0, 1000.0})
        for (const Change& k : changes)
        {
            TapeCoreChannel c;
            c.prepare (0, 8, rate, k.from.mode, k.from.drive, k.from.characterValue, speedIps);
            const std::vector<float> out = runThroughChange (c, k, true, sine (0.25, frequency, 19200));

            const auto largestDifference = [&out] (int from, int to)
            {
                float largest = 0.0f;
                for (int n = from; n < to; ++n)
                    largest = std::max (largest, std::abs (out[static_cast<std::size_t> (n)] -
                                                           out[static_cast<std::size_t> (n - 1)]));
                return largest;
            };
            const float steady = std::max (largestDifference (changeAt - 2400, changeAt),
                                           largestDifference (changeAt + 9600, changeAt + 14400));
            EXPECT_LT (largestDifference (changeAt, changeAt + 9600), steady * 1.02f)
                << k.name << " under " << frequency << " Hz";
        }
}

TEST (TapeCoreToneChange, AResetMidGlideEqualsAFreshChannelAtTheNewSettings)
{
    // A host reset (or the engine's restart after a non-finite state) a few milliseconds after a
    // tone update lands while the stages still glide: the channel must come to rest at the new
    // settings, as a channel prepared for them does, alone and as a pair.
    const std::vector<float> before = testing::programmeSignal (0.5, 4800);
    const std::vector<float> after = testing::programmeSignal (0.3, 2400);
    constexpr int glideSamples = 240; // 5 ms into the glide

    // Channels 0 and 1 through the block path, the pair's; both hear the same input.
    const auto runPair = [] (TapeCoreChannel* pair, const std::vector<float>& input, std::size_t samples)
    {
        std::vector<std::vector<float>> out (2, std::vector<float> (samples));
        const float* in[2] = {input.data(), input.data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        TapeCoreChannel::processBlock (pair, 2, in, outs, static_cast<int> (samples));
        return out;
    };

    for (const int factor : {4, 8})
        for (const Change& k : changes)
        {
            SCOPED_TRACE (std::string (k.name) + " at " + std::to_string (factor) + "x");
            TapeCoreChannel alone, pair[2], freshAlone, freshPair[2];
            alone.prepare (0, factor, rate, k.from.mode, k.from.drive, k.from.characterValue, speedIps);
            freshAlone.prepare (0, factor, rate, k.to.mode, k.to.drive, k.to.characterValue, speedIps);
            freshAlone.reset();
            for (int c = 0; c < 2; ++c)
            {
                pair[c].prepare (c, factor, rate, k.from.mode, k.from.drive, k.from.characterValue, speedIps);
                freshPair[c].prepare (c, factor, rate, k.to.mode, k.to.drive, k.to.characterValue, speedIps);
                freshPair[c].reset();
            }

            run (alone, before);
            apply (alone, k.to);
            run (alone, std::vector<float> (before.begin(), before.begin() + glideSamples));
            alone.reset();
            EXPECT_EQ (run (alone, after), run (freshAlone, after)) << "alone";

            runPair (pair, before, before.size());
            for (TapeCoreChannel& c : pair)
                apply (c, k.to);
            runPair (pair, before, glideSamples);
            for (TapeCoreChannel& c : pair)
                c.reset();
            EXPECT_EQ (runPair (pair, after, after.size()), runPair (freshPair, after, after.size()))
                << "as a pair";
        }
}

TEST (TapeCoreToneChange, GlidesGoAlikeOnEveryPath)
{
    // While the tape glides to new settings a channel takes its calls alone: a pair's block, a
    // lone channel's block and the per-sample pair give each channel's results bit for bit.
    const std::vector<float> left = testing::programmeSignal (0.5, 12000);
    std::vector<float> right = testing::programmeSignal (0.2, 12000);
    std::reverse (right.begin(), right.end()); // loud where the left is silent, and back
    const Tone tones[] = {hot, vintageGritty, vintageDark, transparent, balanced};

    for (const int factor : {4, 8})
    {
        TapeCoreChannel single[2], paired[2], perSample[2], alone[1];
        for (int c = 0; c < 2; ++c)
        {
            single[c].prepare (c, factor, rate, balanced.mode, 3.0, 100.0, speedIps);
            paired[c].prepare (c, factor, rate, balanced.mode, 3.0, 100.0, speedIps);
            perSample[c].prepare (c, factor, rate, balanced.mode, 3.0, 100.0, speedIps);
        }
        alone[0].prepare (1, factor, rate, balanced.mode, 3.0, 100.0, speedIps);

        std::vector<float> expected[2], outPaired[2], outPerSample[2], outAlone;
        std::size_t changes = 0;
        // Uneven blocks, a tone update before every one: glides start, turn and end inside blocks.
        for (std::size_t start = 0, size = 700; start < left.size();
             start += size, size = size * 7 % 1031 + 64)
        {
            const std::size_t n = std::min (size, left.size() - start);
            const Tone& t = tones[changes++ % std::size (tones)];
            for (TapeCoreChannel* ch :
                 {&single[0], &single[1], &paired[0], &paired[1], &perSample[0], &perSample[1], &alone[0]})
                apply (*ch, t);

            const float* in[2] = {left.data() + start, right.data() + start};
            std::vector<float> blockOut[2] = {std::vector<float> (n), std::vector<float> (n)};
            std::vector<float> loneOut (n);
            float* out[2] = {blockOut[0].data(), blockOut[1].data()};
            float* loneOuts[1] = {loneOut.data()};
            TapeCoreChannel::processBlock (paired, 2, in, out, static_cast<int> (n));
            TapeCoreChannel::processBlock (alone, 1, in + 1, loneOuts, static_cast<int> (n));

            for (int c = 0; c < 2; ++c)
            {
                const std::vector<float> part (in[c], in[c] + n);
                const std::vector<float> one = run (single[c], part);
                expected[c].insert (expected[c].end(), one.begin(), one.end());
                outPaired[c].insert (outPaired[c].end(), blockOut[c].begin(), blockOut[c].end());
            }
            outAlone.insert (outAlone.end(), loneOut.begin(), loneOut.end());
            for (std::size_t i = 0; i < n; ++i)
            {
                float ya, yb;
                TapeCoreChannel::pushAndProcessPair (perSample[0], perSample[1], in[0][i], in[1][i], ya, yb);
                outPerSample[0].push_back (ya);
                outPerSample[1].push_back (yb);
            }
        }

        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (outPaired[c], expected[c]) << factor << "x, channel " << c;
            EXPECT_EQ (outPerSample[c], expected[c]) << factor << "x, channel " << c;
            EXPECT_EQ (paired[c].magnetisation, single[c].magnetisation) << factor << "x, channel " << c;
        }
        EXPECT_EQ (outAlone, expected[1]) << factor << "x";
    }
}

} // namespace
} // namespace vantorel::machine
