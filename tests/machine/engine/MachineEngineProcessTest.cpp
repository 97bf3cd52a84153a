/*
 * Tests MachineEngine::process on generated stereo material. It checks that chunking does not
 * change the output and that resetState makes a used engine sound like a fresh reset one. It also
 * checks how zero, negative, null and surplus channel arguments are handled, the reported latency,
 * and silence-in/silence-out both after settling and from the first sample. Finally it checks
 * recovery from non-finite or huge samples. Every engine comes from makeEngine, which stores the
 * settings, forces prepare and then calls setParameters, in that order. Stereo keeps the two
 * buffers plus the pointer array that process takes.
 */
#include "machine/engine/MachineEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace vantorel::machine
{
namespace
{

// Defaults are balanced mode at 15 ips with drive, compression, air and wow all at zero and 4x
// oversampling; several tests start from these.
struct Settings
{
    CharacterMode mode = characterModes::balanced;
    double drive = 0.0, characterValue = 100.0, speedIps = 15.0, compression = 0.0, air = 0.0,
           wowFlutter = 0.0;
    int oversamplingFactor = 4;
};

// Everything switched on: the stages that keep state across chunks all take part.
const Settings busy{characterModes::vintage, 8.0, 115.0, 7.5, 0.45, 0.47, 41.0, 8};

std::unique_ptr<MachineEngine>
makeEngine (const Settings& s, int channels = 2, double rate = 48000.0, int maxBlock = 256)
{
    // maxBlock defaults to 256 here, while the chunk sizes in use are 77, 256, 512 or a whole
    // buffer.
    auto engine = MachineEngine::create (rate, maxBlock, channels);
    engine->oversamplingFactor = s.oversamplingFactor;
    engine->drive = s.drive;
    engine->characterValue = s.characterValue;
    engine->speedIps = s.speedIps;
    engine->characterMode = s.mode;
    // The fields are written and needsPrepare raised before prepare runs, in the same order as the
    // golden test. setParameters then receives the same mode, drive, character value and speed.
    engine->needsPrepare = true;
    engine->prepare();
    engine->setParameters (s.mode, s.drive, s.characterValue, s.speedIps, s.compression, s.air, s.wowFlutter);
    return engine;
}

struct Stereo
{
    std::vector<float> left, right;

    // Copying a Stereo copies these pointers too, still aimed at the source's vectors.
    float* pointers[2]{};

    // This is why the pointers are refreshed on every call, so a copied Stereo hands out its own
    // buffers.
    float* const* channels()
    {
        pointers[0] = left.data();
        pointers[1] = right.data();
        return pointers;
    }

    // Taken from the left channel; both channels are built with the same length.
    int length() const { return static_cast<int> (left.size()); }
};

// Left is a 110 Hz sine and right a 2500 Hz sine, each with noise that is loud for the first 3000
// of every 9000 samples. One generator is drawn alternately for left and right, so a seed and
// length fix every sample.
Stereo music (std::size_t length, unsigned seed = 11)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    Stereo s{std::vector<float> (length), std::vector<float> (length)};

    for (std::size_t i = 0; i < length; ++i)
    {
        const double t = static_cast<double> (i) / 48000.0;
        const float bursts = (i / 3000) % 3 == 0 ? 0.3f : 0.02f;
        s.left[i] = static_cast<float> (0.3 * std::sin (2.0 * 3.141592653589793 * 110.0 * t)) +
                    bursts * noise (random);
        s.right[i] = static_cast<float> (0.25 * std::sin (2.0 * 3.141592653589793 * 2500.0 * t)) +
                     bursts * noise (random);
    }

    return s;
}

void processInChunks (MachineEngine& engine, Stereo& audio, int chunk)
{
    for (int offset = 0; offset < audio.length(); offset += chunk)
    {
        float* pieces[] = {audio.left.data() + offset, audio.right.data() + offset};
        // The last piece is cut to what remains, e.g. 177 samples of 4785 in 256-sample chunks.
        engine.process (pieces, 2, std::min (chunk, audio.length() - offset));
    }
}

TEST (MachineEngineProcess, ChunkingDoesNotChangeTheResult)
{
    // Longer than maxBlock (256) in one call, in maxBlock pieces, and in odd pieces: all equal.
    const auto input = music (3 * 256 + 17 + 4000);
    Stereo whole = input, pieces = input, odd = input;

    auto a = makeEngine (busy);
    a->process (whole.channels(), 2, whole.length());

    auto b = makeEngine (busy);
    processInChunks (*b, pieces, 256);

    auto c = makeEngine (busy);
    processInChunks (*c, odd, 77);

    EXPECT_EQ (whole.left, pieces.left);
    EXPECT_EQ (whole.right, pieces.right);
    EXPECT_EQ (whole.left, odd.left);
    EXPECT_EQ (whole.right, odd.right);
}

TEST (MachineEngineProcess, ResetStateMakesTheEngineSoundAsNew)
{
    auto used = makeEngine (busy);
    auto history = music (20000, 3);
    processInChunks (*used, history, 256);
    // Runs after 20000 samples of history, so the checks below see every stage moved away from its
    // start.
    used->resetState();

    EXPECT_EQ (used->compressionStage->makeupGain, 1.0);
    EXPECT_EQ (used->wow.clock, 0.0);
    EXPECT_EQ (used->wow.writeIndex, 0);
    EXPECT_EQ (used->wow.baseDelay, used->wow.baseDelayTarget);
    EXPECT_EQ (used->voicingChannels[1].historyClock, 0u);

    // A new engine glides its wow base delay from 16 samples; a reset one starts on the target.
    auto fresh = makeEngine (busy);
    fresh->resetState();
    auto x = music (6000, 4), y = x;
    // Both engines are reset before this, so matching bits show that the reset left no trace of
    // the history.
    processInChunks (*used, x, 256);
    processInChunks (*fresh, y, 256);
    EXPECT_EQ (x.left, y.left);
    EXPECT_EQ (x.right, y.right);
}

TEST (MachineEngineProcess, ZeroSamplesTouchNothing)
{
    auto engine = makeEngine (busy);
    auto audio = music (64);
    const auto before = audio;
    // A count of zero and a negative count must both do nothing, not even advance the wow clock.
    engine->process (audio.channels(), 2, 0);
    engine->process (audio.channels(), 2, -5);

    EXPECT_EQ (audio.left, before.left);
    EXPECT_EQ (engine->wow.clock, 0.0);
    EXPECT_EQ (engine->coreChannels[0].readCount, 0u);
}

TEST (MachineEngineProcess, NoChannelsOnlyRunTheWowClock)
{
    auto engine = makeEngine (busy);
    engine->resetState();
    auto audio = music (300);
    const auto before = audio;
    const double baseBefore = engine->wow.baseDelay;
    // After the reset, baseBefore equals the target, so the glide must end between 16 and that
    // target.
    engine->wow.baseDelay = 16.0; // away from its target, so the glide shows

    // With zero channels, 300 samples still advance the wow clock and write index by 300, while no
    // core or voicing state moves.
    engine->process (audio.channels(), 0, 300);

    EXPECT_EQ (audio.left, before.left);
    EXPECT_EQ (engine->wow.clock, 300.0);
    EXPECT_EQ (engine->wow.writeIndex, 300);
    EXPECT_GT (engine->wow.baseDelay, 16.0);
    EXPECT_LT (engine->wow.baseDelay, baseBefore);
    EXPECT_EQ (engine->coreChannels[0].readCount, 0u);
    EXPECT_EQ (engine->voicingChannels[0].historyClock, 0u);
}

TEST (MachineEngineProcess, NullChannelLeavesAudioAndStateUntouched)
{
    auto engine = makeEngine (busy);
    auto audio = music (300);
    const auto before = audio;
    float* withNull[] = {audio.left.data(), nullptr};

    // One null pointer among the requested channels, or a null array, makes the whole call a
    // no-op.
    engine->process (withNull, 2, 300);
    engine->process (nullptr, 2, 300);

    EXPECT_EQ (audio.left, before.left);
    EXPECT_EQ (engine->wow.clock, 0.0);
    EXPECT_EQ (engine->coreChannels[0].readCount, 0u);

    // One channel asked of a stereo engine: the second pointer is never read.
    engine->process (withNull, 1, 300);
    EXPECT_NE (audio.left, before.left);
}

TEST (MachineEngineProcess, ChannelsBeyondTheEngineAreIgnored)
{
    auto engine = makeEngine (busy, 1);
    auto audio = music (1000);
    const auto before = audio;
    // Entries 2 to 7 are null, yet the call below still runs. Only pointers within the engine's
    // own channel count, here one, are looked at.
    float* eight[8] = {audio.left.data(), audio.right.data()};

    engine->process (eight, 8, 1000);

    EXPECT_NE (audio.left, before.left);
    EXPECT_EQ (audio.right, before.right);
}

TEST (MachineEngineProcess, ImpulseComesOutAfterTheLatency)
{
    for (const int factor : {4, 8})
    {
        Settings plain;
        plain.oversamplingFactor = factor;
        auto engine = makeEngine (plain, 1);

        std::vector<float> x (2048, 0.0f);
        constexpr int impulseAt = 500;
        x[impulseAt] = 0.5f;
        float* channels[] = {x.data()};
        engine->process (channels, 1, 2048);

        // The strict > keeps the first of equal peaks.
        int peak = 0;

        for (int i = 0; i < 2048; ++i)
            if (std::abs (x[static_cast<std::size_t> (i)]) > std::abs (x[static_cast<std::size_t> (peak)]))
                peak = i;

        EXPECT_EQ (peak - impulseAt, engine->getLatencySamples()) << factor << "x";
        // With default settings a 0.5 impulse at 500 must peak at 540 with 4x oversampling and at
        // 545 with 8x.
        EXPECT_EQ (engine->getLatencySamples(), factor == 4 ? 40 : 45);
    }
}

TEST (MachineEngineProcess, SilenceGivesSilenceOnceSettled)
{
    // The bias tone and its products lie far above the audio band; after the start-up
    // transient, silence in must be silence out well below -120 dBFS.
    const Settings loudest{characterModes::vintage, 12.0, 130.0, 3.75, 1.0, 1.0, 150.0, 4};
    const Settings modern{characterModes::modern, 12.0, 88.0, 30.0, 1.0, 1.0, 0.0, 8};

    for (const auto& settings : {loudest, modern, Settings{}})
    {
        for (const double rate : {44100.0, 48000.0})
        {
            auto engine = makeEngine (settings, 2, rate, 512);
            // Two seconds of silence; only the second second is measured, giving the start-up
            // transient one second to die away.
            Stereo silence{std::vector<float> (static_cast<std::size_t> (rate * 2)),
                           std::vector<float> (static_cast<std::size_t> (rate * 2))};
            processInChunks (*engine, silence, 512);

            float settledPeak = 0.0f;

            for (std::size_t i = static_cast<std::size_t> (rate); i < silence.left.size(); ++i)
                settledPeak =
                    std::max ({settledPeak, std::abs (silence.left[i]), std::abs (silence.right[i])});

            EXPECT_LT (settledPeak, 1e-6f) << settings.oversamplingFactor << "x at " << rate;
        }
    }
}

float peakOf (const Stereo& audio)
{
    float peak = 0.0f;

    for (std::size_t i = 0; i < audio.left.size(); ++i)
        peak = std::max ({peak, std::abs (audio.left[i]), std::abs (audio.right[i])});

    return peak;
}

TEST (MachineEngineProcess, SilenceIsSilentFromTheFirstSample)
{
    // A fresh or reset engine rests where silence holds it: no click as it starts.
    constexpr float minus120Db = 1e-6f;
    constexpr int blockSize = 256;
    const Settings loudest{characterModes::vintage, 12.0, 130.0, 3.75, 1.0, 1.0, 150.0, 4};
    const Settings quiet{characterModes::modern, -6.0, 70.0, 30.0, 0.0, 0.0, 0.0, 4};

    // Runs every combination of 8 rates, 2 factors and 4 settings, each with a quarter second of
    // silence fresh and again after a reset.
    for (const double rate : {8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 50000.0})
        for (const int factor : {4, 8})
            for (Settings settings : {Settings{}, busy, loudest, quiet})
            {
                settings.oversamplingFactor = factor;
                auto engine = makeEngine (settings, 2, rate, blockSize);
                // For example, 12000 samples at 48 kHz or 2000 at 8 kHz.
                const auto length = static_cast<std::size_t> (rate / 4);
                const Stereo silence{std::vector<float> (length), std::vector<float> (length)};

                Stereo fresh = silence;
                processInChunks (*engine, fresh, blockSize);
                EXPECT_LT (peakOf (fresh), minus120Db) << "fresh, " << factor << "x at " << rate;

                // Music before the reset, so the engine has real state for resetState to clear.
                auto history = music (length, 5);
                processInChunks (*engine, history, blockSize);
                engine->resetState();

                Stereo afterReset = silence;
                processInChunks (*engine, afterReset, blockSize);
                EXPECT_LT (peakOf (afterReset), minus120Db) << "reset, " << factor << "x at " << rate;
            }
}

TEST (MachineEngineProcess, CompressionOffAfterResetKeepsUnitMakeup)
{
    Settings s = busy;
    s.compression = 0.0;
    auto engine = makeEngine (s);
    engine->resetState();
    auto audio = music (24000);
    processInChunks (*engine, audio, 256);
    // With compression at 0, 24000 samples after a reset must leave makeup exactly 1.
    EXPECT_EQ (engine->compressionStage->makeupGain, 1.0);
}

// Combined RMS of both channels over the last tail samples; tail must not exceed the length.
double rmsOfTail (const Stereo& audio, std::size_t tail)
{
    double sum = 0.0;

    for (std::size_t i = audio.left.size() - tail; i < audio.left.size(); ++i)
        sum += static_cast<double> (audio.left[i]) * audio.left[i] +
               static_cast<double> (audio.right[i]) * audio.right[i];

    return std::sqrt (sum / (2.0 * static_cast<double> (tail)));
}

TEST (MachineEngineProcess, NoSampleSilencesTheEngineForGood)
{
    // A huge sample overflows the filters before the tape core; within a second the engine
    // must sound as an untouched one does, whatever stage the overflow reached.
    const Settings loudest{characterModes::vintage, 12.0, 130.0, 3.75, 1.0, 1.0, 150.0, 4};
    const Settings brightest{characterModes::modern, 12.0, 88.0, 30.0, 1.0, 1.0, 0.0, 8};
    const float inf = std::numeric_limits<float>::infinity();
    const float largest = std::numeric_limits<float>::max();
    // Each run is 51000 samples and the RMS covers its last 12000, starting 36000 samples (0.75 s
    // at 48 kHz) after the burst.
    constexpr std::size_t second = 48000;
    constexpr std::size_t burstAt = 3000;

    for (const auto& settings : {Settings{}, busy, loudest, brightest})
    {
        auto clean = makeEngine (settings);
        auto reference = music (second + burstAt);
        processInChunks (*clean, reference, 256);
        const auto expected = rmsOfTail (reference, second / 4);

        for (const float burst :
             {inf, -inf, std::numeric_limits<float>::quiet_NaN(), largest, -largest, 3.0e38f})
        {
            auto engine = makeEngine (settings);
            auto audio = music (second + burstAt);
            audio.left[burstAt] = burst;
            // The burst lands one sample later on the right, so the two channels meet it in
            // different positions.
            audio.right[burstAt + 1] = burst;
            processInChunks (*engine, audio, 256);

            // Within 5% of the clean engine's RMS over the same stretch, for each settings and
            // burst pair.
            EXPECT_NEAR (rmsOfTail (audio, second / 4), expected, 0.05 * expected)
                << settings.oversamplingFactor << "x, " << settings.speedIps << " ips, burst " << burst;
        }
    }
}

} // namespace
} // namespace vantorel::machine
