#include "echo/EchoEngine.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// A change of oversampling factor while the echo plays, against the same engine left alone.
namespace vantorel::echo
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int chunk = 32;
constexpr int latency = 67;
constexpr double echoSec = 0.05;

/** An engine with every stage busy: wow and drift, feedback, three heads, compression, ducking. */
std::unique_ptr<EchoEngine> busyEngine()
{
    auto engine = EchoEngine::create (sampleRate, chunk, 2);
    auto& p = engine->parameters();
    p.setEchoTime (echoSec);
    p.feedbackParam = 0.7;
    p.mixParam = 0.5;
    p.wowDepthParam = 0.8;
    p.wowRate = 3.0;
    p.compAmount = 0.45;
    p.compTime = 0.55;
    p.duckParam = 0.3;
    p.headPattern = 2;
    return engine;
}

/** Noise bursts over a tone, chunk by chunk, the same for every run. */
struct Programme
{
    std::uint32_t seed = 5;
    int position = 0;

    void next (float (&left)[chunk], float (&right)[chunk])
    {
        for (int i = 0; i < chunk; ++i, ++position)
        {
            seed = seed * 1664525u + 1013904223u;
            const bool burst = (position / 3000) % 2 == 0;
            const float noise = burst ? static_cast<float> (seed >> 8) / 16777216.0f - 0.5f : 0.0f;
            left[i] = 0.3f * static_cast<float> (std::sin (0.01 * position)) + noise;
            right[i] = 0.5f * noise;
        }
    }
};

/** The left output of a run of `chunks` chunks at the factor `factorAt` gives for each chunk,
    and how many allocations the engine made. */
struct Rendered
{
    std::vector<float> left;
    std::size_t allocations = 0;
};

template <typename FactorAt>
Rendered render (EchoEngine& engine, int chunks, FactorAt factorAt)
{
    Programme programme;
    Rendered rendered;
    rendered.left.reserve (static_cast<std::size_t> (chunks * chunk));
    for (int k = 0; k < chunks; ++k)
    {
        float left[chunk], right[chunk];
        programme.next (left, right);
        float* channels[] = { left, right };
        {
            const testing::ScopedAllocationCounter allocations;
            engine.update (factorAt (k));
            engine.process (channels, 2, chunk);
            rendered.allocations += allocations.count();
        }
        rendered.left.insert (rendered.left.end(), left, left + chunk);
    }
    return rendered;
}

// Until the new factor's output has arrived, the factor being left plays the tape exactly as it
// would have without the switch, although the core already records at the new rate; and the
// switch allocates nothing.
TEST (EchoEngine, UntilTheNewFactorIsHeardTheOutputIsExactlyTheOldFactors)
{
    // Well into the session: the tape holds more than the echo time at every factor.
    constexpr int switchChunk = 400, chunks = 410;
    for (const auto& [from, to] : { std::pair { 4, 8 }, std::pair { 8, 16 }, std::pair { 4, 16 },
                                    std::pair { 8, 4 }, std::pair { 16, 8 }, std::pair { 16, 4 } })
    {
        auto alone = busyEngine();
        auto switched = busyEngine();
        const auto expected = render (*alone, chunks, [from = from] (int) { return from; }).left;
        const auto switchesAt = [from = from, to = to] (int k) { return k < switchChunk ? from : to; };
        const auto rendered = render (*switched, chunks, switchesAt);
        const auto& heard = rendered.left;
        EXPECT_EQ (rendered.allocations, 0u);
        EXPECT_EQ (switched->getLatencySamples(), latency);
        const int switchAt = switchChunk * chunk;
        for (int i = 0; i < switchAt + latency; ++i)
            ASSERT_EQ (heard[static_cast<size_t> (i)], expected[static_cast<size_t> (i)])
                << from << "x to " << to << "x, sample " << i;
        EXPECT_NE (heard, expected) << from << "x to " << to << "x: the new factor takes over";
    }
}

// Switched and switched straight back before the new factor was heard: the factor that stayed
// audible records on from where its playback had come, so nothing changes in what is heard until
// the tape written in between comes round to the heads.
TEST (EchoEngine, SwitchingStraightBackBeforeTheNewFactorIsHeardChangesNothingHeard)
{
    constexpr int switchChunk = 100;
    const int tapeComesRound = switchChunk * chunk + static_cast<int> (0.9 * echoSec * sampleRate / 3.0);
    const int chunks = tapeComesRound / chunk;

    auto alone = busyEngine();
    auto switched = busyEngine();
    const auto expected = render (*alone, chunks, [] (int) { return 8; }).left;
    const auto heard = render (*switched, chunks, [] (int k) { return k == switchChunk ? 16 : 8; }).left;
    EXPECT_EQ (heard, expected);
    EXPECT_FALSE (switched->getOversamplers().isHandingOver());
}

/** A sine alone, so that a step or a gap stands out against the signal's own steps. It fades in,
    so that neither it nor any of its echoes starts with a step. */
struct Tone
{
    static constexpr int fadeInSamples = 1000;
    double hz = 110.0;
    int position = 0;

    void next (float (&left)[chunk], float (&right)[chunk])
    {
        for (int i = 0; i < chunk; ++i, ++position)
        {
            const double pi = 3.141592653589793;
            const double fade = position < fadeInSamples ? 0.5 - 0.5 * std::cos (pi * position / fadeInSamples) : 1.0;
            left[i] = right[i] = static_cast<float> (0.25 * fade * std::sin (2.0 * pi * hz * position / sampleRate));
        }
    }
};

/** Full echoes with 90 % feedback and no wow: the wet signal is all that is heard. */
std::unique_ptr<EchoEngine> fullEchoEngine()
{
    auto engine = EchoEngine::create (sampleRate, chunk, 2);
    auto& p = engine->parameters();
    p.setEchoTime (echoSec);
    p.feedbackParam = 0.9;
    p.mixParam = 1.0;
    p.wowDepthParam = 0.0;
    return engine;
}

/** The tone's left output and the factor class of each chunk. */
struct TonePlayed
{
    std::vector<float> left;
    std::vector<int> factorClass;
};

template <typename FactorAt>
TonePlayed playTone (EchoEngine& engine, int chunks, FactorAt factorAt, double toneHz = 110.0)
{
    Tone tone;
    tone.hz = toneHz;
    TonePlayed played;
    for (int k = 0; k < chunks; ++k)
    {
        float left[chunk], right[chunk];
        tone.next (left, right);
        float* channels[] = { left, right };
        engine.update (factorAt (k));
        engine.process (channels, 2, chunk);
        played.left.insert (played.left.end(), left, left + chunk);
        played.factorClass.push_back (engine.state().factorClass);
    }
    return played;
}

int longestRunOfZeros (const std::vector<float>& x, size_t from)
{
    int longest = 0, run = 0;
    for (size_t i = from; i < x.size(); ++i)
    {
        run = x[i] == 0.0f ? run + 1 : 0;
        longest = std::max (longest, run);
    }
    return longest;
}

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float largest = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < to && i < x.size(); ++i)
        largest = std::max (largest, std::abs (x[i] - x[i - 1]));
    return largest;
}

// A faster factor's heads read further back along the tape in samples, but every head reads
// what lies before the change at the rate it was recorded: no further back in time than before.
// Right after the engine starts the change is therefore taken at once, and the heads never play
// tape that was never recorded (which would be a gap of silence).
TEST (EchoEngine, AFasterFactorOnAYoungTapeSwitchesAtOnceWithoutAGap)
{
    constexpr int askedAt = 20; // 640 samples: at 4x the tape holds 13 ms, the echo is 50 ms
    for (const auto& [from, to] : { std::pair { 4, 16 }, std::pair { 4, 8 }, std::pair { 8, 16 } })
    {
        auto engine = fullEchoEngine();
        const auto played = playTone (*engine, 340, [from = from, to = to] (int k) { return k < askedAt ? from : to; });

        EXPECT_EQ (played.factorClass[askedAt - 1], from) << from << "x to " << to << "x";
        EXPECT_EQ (played.factorClass[askedAt], to) << from << "x to " << to << "x";

        const auto firstEcho = static_cast<size_t> (echoSec * sampleRate + 2 * latency);
        EXPECT_LE (longestRunOfZeros (played.left, firstEcho), 1) << from << "x to " << to << "x";
    }
}

/** The frequency of a tone over [from, to), from its first to its last upward zero crossing. */
double toneHzOf (const std::vector<float>& x, size_t from, size_t to)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < to && i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double at = static_cast<double> (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            first = crossings == 0 ? at : first;
            last = at;
            ++crossings;
        }
    return crossings < 2 ? 0.0 : (crossings - 1) * sampleRate / (last - first);
}

// After a change every head reads what lies before it at the rate it was recorded: the echoes
// keep the tone's pitch, where they used to replay the tape at the new rate for one echo time
// (an octave up from 4x to 8x, two octaves down from 16x to 4x). So does the factor fading out
// after a second change within the echo time, which reads across the first one. (A 1 kHz tone:
// the feedback path's DC blocker sits at another corner at each rate, which shifts a low tone's
// phase a little where the recording changes rate.)
TEST (EchoEngine, TheEchoesKeepTheirPitchAcrossAChange)
{
    constexpr double toneHz = 1000.0;
    constexpr int switchChunk = 400;
    constexpr int secondAfterChunks = 20; // 640 samples: after the first change's fade
    const int echoSamples = static_cast<int> (echoSec * sampleRate);
    const int chunks = switchChunk + 3 * echoSamples / chunk;
    constexpr int window = 480; // ten periods
    struct Changes
    {
        int from, to, then; // then: 0 for a single change
    };
    const Changes cases[] = { { 4, 8, 0 },  { 8, 16, 0 }, { 4, 16, 0 }, { 8, 4, 0 },
                              { 16, 8, 0 }, { 16, 4, 0 }, { 8, 16, 4 }, { 4, 16, 8 } };
    for (const double feedback : { 0.0, 0.9 })
        for (const auto& c : cases)
        {
            auto engine = fullEchoEngine();
            engine->parameters().feedbackParam = feedback;
            const auto factorAt = [c] (int k)
            { return k < switchChunk ? c.from : (k < switchChunk + secondAfterChunks || c.then == 0 ? c.to : c.then); };
            const auto played = playTone (*engine, chunks, factorAt, toneHz);

            const auto switchAt = static_cast<size_t> (switchChunk * chunk);
            for (auto start = switchAt; start + window <= played.left.size(); start += window)
                EXPECT_NEAR (toneHzOf (played.left, start, start + window), toneHz, 0.01 * toneHz)
                    << c.from << "x to " << c.to << "x then " << c.then << "x, feedback " << feedback
                    << ", from sample " << start;
        }
}

// What the feedback records after a change goes on from the echoes heard before it, so when that
// recording comes round to the heads one echo time later the echoes run on without a step (the
// tape's own pitch change aside). The feedback head used to jump with the others to where the new
// rate's delay lies, and the jump came round as a step up to 30 times the tone's own.
TEST (EchoEngine, TheRecordingAcrossAChangeComesRoundWithoutAStep)
{
    constexpr int switchChunk = 400;
    const int chunks = switchChunk + static_cast<int> (3 * echoSec * sampleRate) / chunk;
    for (const auto& [from, to] : { std::pair { 4, 8 }, std::pair { 8, 16 }, std::pair { 4, 16 },
                                    std::pair { 8, 4 }, std::pair { 16, 8 }, std::pair { 16, 4 } })
    {
        auto engine = fullEchoEngine();
        const auto switchesAt = [from = from, to = to] (int k) { return k < switchChunk ? from : to; };
        const auto played = playTone (*engine, chunks, switchesAt);
        const auto switchAt = static_cast<size_t> (switchChunk * chunk);
        const auto steadyStep = largestStep (played.left, switchAt - 4000, switchAt);
        // Faster, the tape's own steps grow with its pitch (and what it replays is a little louder).
        const auto pitch = static_cast<float> (std::max (1, to / from));
        EXPECT_LE (largestStep (played.left, switchAt, played.left.size()), std::max (2.0f, 1.25f * pitch) * steadyStep)
            << from << "x to " << to << "x";
    }
}

// A second change while the first one's fade runs waits for the fade to end, then fades on from
// there: the output glides, as after a single change.
TEST (EchoEngine, ASecondChangeDuringTheFadeWaitsForItsEnd)
{
    constexpr int firstAt = 400, total = 440;
    for (const auto& [to, then] : { std::pair { 16, 4 }, std::pair { 16, 8 }, std::pair { 4, 16 } })
        for (const int apart : { 3, 6, 9 }) // 96, 192 and 288 samples: within the fade
        {
            auto single = fullEchoEngine();
            auto twice = fullEchoEngine();
            const auto once = playTone (*single, total, [to = to] (int k) { return k < firstAt ? 8 : to; });
            const auto played = playTone (*twice, total, [to = to, then = then, apart] (int k)
                                          { return k < firstAt ? 8 : (k < firstAt + apart ? to : then); });

            const auto from = static_cast<size_t> (firstAt * chunk);
            const auto steadyStep = largestStep (once.left, from - 4000, from);
            EXPECT_LE (largestStep (played.left, from, played.left.size()), 4.0f * steadyStep)
                << "8x to " << to << "x, then " << then << "x " << apart * chunk << " samples later";
            EXPECT_EQ (played.factorClass.back(), then);
        }
}

// Switched straight back within the hold: the stretch the core recorded at the other rate in
// between goes onto the tape as the factor heard would have recorded it, so when it comes round
// the echoes run on as without the switch, with no sample of the input skipped.
TEST (EchoEngine, SwitchingStraightBackKeepsTheTapeWholeWhenItComesRound)
{
    constexpr int switchChunk = 400;
    const int chunks = switchChunk + static_cast<int> (2.5 * echoSec * sampleRate) / chunk;
    for (const int to : { 16, 4 })
    {
        auto alone = fullEchoEngine();
        auto switched = fullEchoEngine();
        const auto expected = playTone (*alone, chunks, [] (int) { return 8; }).left;
        const auto heard = playTone (*switched, chunks, [to] (int k) { return k == switchChunk ? to : 8; }).left;

        float worst = 0.0f, peak = 0.0f;
        for (size_t i = switchChunk * chunk; i < heard.size(); ++i)
        {
            worst = std::max (worst, std::abs (heard[i] - expected[i]));
            peak = std::max (peak, std::abs (expected[i]));
        }
        // The stretch was recorded through the other rate's filters: close, not the same.
        EXPECT_LT (worst, 0.1f * peak) << "8x to " << to << "x and back";
        const auto from = static_cast<size_t> (switchChunk * chunk);
        EXPECT_LE (largestStep (heard, from, heard.size()), 1.5f * largestStep (expected, from, heard.size()))
            << "8x to " << to << "x and back";
    }
}

} // namespace
} // namespace vantorel::echo
